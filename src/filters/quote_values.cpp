#include "filters/quote_values.h"

#include "filters/simple_filters.h"

// Not written yet: copies the input unchanged.
void filter_quote_values(byte_source& input, byte_sink& output, byte_sink& console)
{
    filter_plain_copy(input, output, console);
}
