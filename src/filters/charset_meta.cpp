#include "filters/charset_meta.h"

namespace {

// Only this exact, lower-case spelling counts: "<HEAD>" or a head tag with
// attributes is left alone.
constexpr std::string_view head_tag = "<head>";

// Copies a "<" and as much of the rest of the head tag as follows it. When
// the whole tag has been copied, the meta element goes out after it, even
// if the input ends there. Returns the byte that follows what was copied,
// or end_of_input; the caller handles that byte afresh, so a "<" that
// breaks one match starts the next.
int copy_head_tag(byte_source& input, byte_sink& output)
{
    write_byte(output, '<');
    for (std::size_t matched = 1; matched < head_tag.size(); ++matched) {
        int c = read_byte(input);
        if (c != static_cast<unsigned char>(head_tag[matched]))
            return c;
        write_byte(output, static_cast<unsigned char>(c));
    }
    int next = read_byte(input);
    write_string(output, charset_meta_text);
    return next;
}

} // namespace

// Every byte is copied; the only change is the meta element after each
// head tag. The pattern cannot overlap itself, so the one byte that can
// begin a new match inside a broken one is "<". Between matches, a "<"
// that the rest of the tag does not follow can begin none and is copied
// with the run.
void filter_charset_meta(byte_source& input, byte_sink& output, byte_sink& /*console*/)
{
    int c = copy_up_to_text<head_tag>(input, output);
    while (c != end_of_input) {
        c = copy_head_tag(input, output);
        if (c != '<' && c != end_of_input) {
            write_byte(output, static_cast<unsigned char>(c));
            c = copy_up_to_text<head_tag>(input, output);
        }
    }
}
