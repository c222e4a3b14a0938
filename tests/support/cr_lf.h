// The line-end rules as plain byte loops, written apart from the stream
// layer so that its translation, and every pass through it, can be
// checked against them: reading, every CR LF pair is one newline byte and
// any other CR stays; writing, every newline byte is CR LF. Nothing here
// needs GoogleTest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The text as a translating source reads it from these bytes on disk.
inline std::string without_cr_lf(std::string_view on_disk)
{
    std::string text;
    for (std::size_t i = 0; i < on_disk.size(); ++i)
        if (!(on_disk[i] == '\r' && i + 1 < on_disk.size() && on_disk[i + 1] == '\n'))
            text.push_back(on_disk[i]);
    return text;
}

// The bytes a translating sink writes for the text, as text mode writes it.
inline std::string with_cr_lf(std::string_view text)
{
    std::string bytes;
    for (char c : text) {
        if (c == '\n')
            bytes.push_back('\r');
        bytes.push_back(c);
    }
    return bytes;
}
