// The Shift_JIS content-type meta element after every "<head>".
#pragma once

#include "filters/filter.h"

void filter_charset_meta(byte_source& input, byte_sink& output, byte_sink& console);
