// Bytes shown readably: printable ASCII as it is, everything else as \n,
// \r, \t or \xNN, so a failing comparison shows exactly which byte differs.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

inline std::string visible(std::string_view bytes)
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
