#include "support/filter_run.h"

#include <cstdio>

filter_result run_filter_on(FilterFn filter, std::string_view input)
{
    filter_result result;
    byte_source in;
    byte_sink out;
    byte_sink console;
    open_memory_source(in, input);
    open_memory_sink(out, &result.output);
    open_memory_sink(console, &result.console);
    filter(in, out, console);
    close_sink(out);
    close_sink(console);
    return result;
}

std::string visible(std::string_view bytes)
{
    std::string shown;
    for (unsigned char c : bytes) {
        if (c == '\n')
            shown += "\\n";
        else if (c == '\r')
            shown += "\\r";
        else if (c == '\t')
            shown += "\\t";
        else if (c == '\\')
            shown += "\\\\";
        else if (c >= 0x20 && c < 0x7F)
            shown += static_cast<char>(c);
        else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            shown += hex;
        }
    }
    return shown;
}
