#include "dialogue/page_check.h"

namespace {

constexpr std::int64_t second = nanoseconds_per_second;

// Within two seconds of the clock a change may share the page's time on
// a file system with fine times; where the time has no part of a second,
// the file system may keep whole seconds or coarser, so the margin is
// wider.
constexpr std::int64_t near_the_clock = 2 * second;
constexpr std::int64_t near_a_coarse_clock = 10 * second;

bool times_are_kept_here_and_exactly(file_system_type type)
{
    return type == file_system_type::ordinary;
}

} // namespace

bool times_may_hide_a_change(const file_facts& page, std::int64_t now)
{
    if (!times_are_kept_here_and_exactly(page.file_system))
        return true;
    std::int64_t modified = page.identity.modified;
    if (modified >= now - near_the_clock)
        return true;
    return modified % second == 0 && modified >= now - near_a_coarse_clock;
}

bool page_reads_as(const std::string& name, const content_digest& as_read,
                   unsigned char* buffer, std::size_t size)
{
    os_file page = open_existing_file(name.c_str(), open_purpose::reading);
    if (page == no_file)
        return false;
    content_digest now;
    std::ptrdiff_t n = 0;
    while ((n = read_file(page, buffer, size)) > 0)
        add_to_digest(now, buffer, static_cast<std::size_t>(n));
    close_file(page);
    return n == 0 && now.length == as_read.length && digest_value(now) == digest_value(as_read);
}
