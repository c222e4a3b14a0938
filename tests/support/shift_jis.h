// Expected console bytes, derived from readable UTF-8 text by the C
// library's converter rather than from the tool's own byte table.
#pragma once

#include <string>
#include <string_view>

// The Shift_JIS bytes of the UTF-8 text. A text that does not convert is
// a mistake in the test itself, so it stops the test binary with a message.
std::string sjis(std::string_view utf8);
