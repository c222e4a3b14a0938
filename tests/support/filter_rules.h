// Every filter's rules as a plain loop over the bytes a filter reads,
// written apart from the filters and the stream layer, so that a filter
// run through any kind of stream, block scan or buffer size can be
// checked against them: the tests and the fuzz targets compare with
// these. The inserted texts are stated here again, so a slip in a
// filter's own copy shows too. Nothing here needs GoogleTest.
#pragma once

#include "support/filter_run.h"

#include <string>
#include <string_view>

namespace filter_rules {

inline constexpr std::string_view break_tag = "<br>";
inline constexpr std::string_view doctype_line =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";
inline constexpr std::string_view head_tag = "<head>";
inline constexpr std::string_view charset_meta =
    "\n<meta http-equiv=\"Content-Type\" content=\"text/html;charset=Shift_JIS\">";

inline filter_result plain_copy(std::string_view text)
{
    return {std::string(text), ""};
}

inline filter_result break_tags(std::string_view text)
{
    filter_result want;
    for (char c : text) {
        if (c == '\n')
            want.output += break_tag;
        want.output += c;
    }
    return want;
}

inline filter_result doctype(std::string_view text)
{
    return {std::string(doctype_line) + std::string(text), ""};
}

// The pattern cannot overlap itself, so plain searching finds exactly
// the matches a byte-at-a-time scan finds.
inline filter_result charset_meta_after_heads(std::string_view text)
{
    filter_result want;
    std::size_t from = 0;
    for (;;) {
        std::size_t at = text.find(head_tag, from);
        if (at == std::string_view::npos)
            break;
        std::size_t after = at + head_tag.size();
        want.output.append(text.substr(from, after - from));
        want.output.append(charset_meta);
        from = after;
    }
    want.output.append(text.substr(from));
    return want;
}

// The quoting rules, one byte at a time, by a small state machine: the
// output and the tag trace.
inline filter_result quote_values(std::string_view text)
{
    enum class place { text, after_open, after_slash, closing_tag, opening_tag, value_start, value };
    filter_result want;
    std::string& out = want.output;
    std::string& trace = want.console;
    place at = place::text;
    for (char c : text) {
        bool ends_tag = false;
        switch (at) {
        case place::text:
            out += c;
            if (c == '<') {
                trace += '<';
                at = place::after_open;
            }
            break;
        case place::after_open:  // decides the kind of tag, and is no step
            out += c;
            if (c == '/')
                trace += '/';
            at = c == '/' ? place::after_slash : place::opening_tag;
            break;
        case place::after_slash:  // gets no dash
        case place::closing_tag:
            out += c;
            if (at == place::closing_tag)
                trace += '-';
            ends_tag = c == '>';
            at = place::closing_tag;
            break;
        case place::opening_tag:  // each byte a step, but "=" begins one with its value
            out += c;
            if (c == '=') {
                at = place::value_start;
                break;
            }
            trace += '-';
            ends_tag = c == '>';
            break;
        case place::value_start:  // never ends the value
            if (c != '"')
                out += '"';
            out += c;
            at = place::value;
            break;
        case place::value:
            if (c == ' ' || c == '>')
                out += '"';
            out += c;
            if (c == ' ' || c == '"' || c == '>') {
                trace += '-';  // the "=" step ends with the byte that ended the value
                at = place::opening_tag;
                ends_tag = c == '>';
            }
            break;
        }
        if (ends_tag) {
            trace += ">\n";
            at = place::text;
        }
    }
    return want;
}

} // namespace filter_rules
