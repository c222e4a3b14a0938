#include "filters/simple_filters.h"

void filter_plain_copy(byte_source& input, byte_sink& output, byte_sink& /*console*/)
{
    for (int c = read_byte(input); c != end_of_input; c = read_byte(input))
        write_byte(output, static_cast<unsigned char>(c));
}

// Every newline byte gets the tag in front of it, wherever it stands.
void filter_break_tags(byte_source& input, byte_sink& output, byte_sink& /*console*/)
{
    for (int c = read_byte(input); c != end_of_input; c = read_byte(input)) {
        if (c == '\n')
            write_string(output, break_tag);
        write_byte(output, static_cast<unsigned char>(c));
    }
}

// An existing declaration is not looked for: running it twice gives two.
void filter_doctype(byte_source& input, byte_sink& output, byte_sink& console)
{
    write_string(output, doctype_line);
    filter_plain_copy(input, output, console);
}
