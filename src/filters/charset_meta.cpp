#include "filters/charset_meta.h"

#include "filters/simple_filters.h"

// Not written yet: copies the input unchanged.
void filter_charset_meta(byte_source& input, byte_sink& output, byte_sink& console)
{
    filter_plain_copy(input, output, console);
}
