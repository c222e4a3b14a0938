// The filters that need no state: the plain copy, line-break tags and the
// document type line.
#pragma once

#include "filters/filter.h"

#include <string_view>

inline constexpr std::string_view break_tag = "<br>";
inline constexpr std::string_view doctype_line =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";

void filter_plain_copy(byte_source& input, byte_sink& output, byte_sink& console);
void filter_break_tags(byte_source& input, byte_sink& output, byte_sink& console);
void filter_doctype(byte_source& input, byte_sink& output, byte_sink& console);
