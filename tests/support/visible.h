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

// Where two long texts first differ, with a few bytes on either side, in
// place of both whole texts; empty where they are the same.
inline std::string first_difference(std::string_view got, std::string_view want)
{
    if (got == want)
        return {};
    std::size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    constexpr std::size_t context = 24;
    std::size_t from = at > context ? at - context : 0;
    return "first difference at byte " + std::to_string(at) + " (got " +
           std::to_string(got.size()) + " bytes, wanted " + std::to_string(want.size()) +
           ")\n  got    ..." + visible(got.substr(from, at - from + context)) +
           "\n  wanted ..." + visible(want.substr(from, at - from + context));
}
