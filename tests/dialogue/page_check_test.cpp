// When the pass checks a page by its bytes: wherever its times, as the
// file system gives them, could hide a change made during the pass.
#include "dialogue/page_check.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

constexpr std::int64_t second = nanoseconds_per_second;
constexpr std::int64_t now = 1800000000 * second + 123456789;  // some moment in 2027

struct times_case {
    std::string name;
    file_system_type file_system;
    std::int64_t modified;  // the page's modification time as first read
    bool checked;
};

void PrintTo(const times_case& c, std::ostream* os)
{
    *os << c.name;
}

class content_check : public testing::TestWithParam<times_case> {};

TEST_P(content_check, is_made_where_the_times_cannot_tell)
{
    const times_case& c = GetParam();
    file_facts page;
    page.file_system = c.file_system;
    page.identity.modified = c.modified;
    EXPECT_EQ(times_may_hide_a_change(page, now), c.checked);
}

constexpr std::int64_t whole(std::int64_t t)
{
    return t / second * second;
}

INSTANTIATE_TEST_SUITE_P(
    each_page, content_check,
    testing::Values(
        // Fine times, kept here: an old page costs nothing more.
        times_case {"old_page", file_system_type::ordinary, now - 3600 * second, false},
        times_case {"three_seconds_old", file_system_type::ordinary, now - 3 * second, false},
        times_case {"written_a_moment_ago", file_system_type::ordinary, now - second / 2, true},
        times_case {"two_seconds_old", file_system_type::ordinary, now - 2 * second, true},
        times_case {"later_than_the_clock", file_system_type::ordinary, now + 3600 * second, true},
        // No part of a second: the clock may be coarse, how coarse unknown.
        times_case {"whole_seconds_five_seconds_old", file_system_type::ordinary,
                    whole(now - 5 * second), true},
        times_case {"whole_seconds_nine_seconds_old", file_system_type::ordinary,
                    whole(now) - 9 * second, true},
        times_case {"whole_seconds_eleven_seconds_old", file_system_type::ordinary,
                    whole(now) - 11 * second, false},
        // Times that are coarse, set late or another machine's, however old.
        times_case {"old_page_on_fat", file_system_type::fat, now - 3600 * second, true},
        times_case {"old_page_on_exfat", file_system_type::exfat, now - 3600 * second, true},
        times_case {"old_page_on_ntfs", file_system_type::ntfs, now - 3600 * second, true},
        times_case {"old_page_through_fuse", file_system_type::fuse, now - 3600 * second, true},
        times_case {"old_page_on_the_network", file_system_type::network, now - 3600 * second,
                    true}),
    [](const testing::TestParamInfo<times_case>& info) { return info.param.name; });

} // namespace
