// The Shift_JIS content-type meta element after every "<head>".
#pragma once

#include "filters/filter.h"

#include <string_view>

// Written right after each "<head>"; it brings its own line end in front
// and none behind, so whatever followed the tag still follows the element.
inline constexpr std::string_view charset_meta_text =
    "\n<meta http-equiv=\"Content-Type\" content=\"text/html;charset=Shift_JIS\">";

void filter_charset_meta(byte_source& input, byte_sink& output, byte_sink& console);
