// Expected console bytes, derived from readable UTF-8 text by the C
// library's converter rather than from the tool's own byte table.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

// Shift_JIS's code page on Windows, as the tests know it.
inline constexpr unsigned shift_jis_code_page = 932;

// The Shift_JIS bytes of the UTF-8 text. A text that does not convert is
// a mistake in the test itself, so it stops the test binary with a message.
std::string sjis(std::string_view utf8);

// That message, and the stop; for the converters on each system.
[[noreturn]] inline void sjis_conversion_failed(std::string_view utf8)
{
    std::fprintf(stderr, "cannot convert to Shift_JIS: %.*s\n", static_cast<int>(utf8.size()),
                 utf8.data());
    std::abort();
}
