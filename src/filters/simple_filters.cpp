#include "filters/simple_filters.h"

void filter_plain_copy(byte_source& input, byte_sink& output, byte_sink& /*console*/)
{
    copy_to_end(input, output);
}

// Every newline byte gets the tag in front of it, wherever it stands.
void filter_break_tags(byte_source& input, byte_sink& output, byte_sink& /*console*/)
{
    while (copy_up_to_line_end(input, output).stop != end_of_input) {
        write_string(output, break_tag);
        write_byte(output, '\n');
    }
}

// An existing declaration is not looked for: running it twice gives two.
void filter_doctype(byte_source& input, byte_sink& output, byte_sink& console)
{
    write_string(output, doctype_line);
    filter_plain_copy(input, output, console);
}
