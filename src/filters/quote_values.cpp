#include "filters/quote_values.h"

#include <string_view>

namespace {

// The tag trace: one line per tag, a dash for every step of its scan.
constexpr unsigned char trace_tag_start = '<';
constexpr unsigned char trace_closing = '/';
constexpr unsigned char trace_step = '-';
constexpr std::string_view trace_tag_end = ">\n";

// A tag's trace line, counted while the tag is scanned and written in one
// piece when it ends, or when the input ends inside it. Nothing else
// writes to the console while a filter runs, so the bytes are those that
// writing each one as it comes would give.
struct tag_trace {
    bool closing = false;
    std::size_t steps = 0;
};

void write_trace(byte_sink& console, const tag_trace& trace, bool tag_ended)
{
    write_byte(console, trace_tag_start);
    if (trace.closing)
        write_byte(console, trace_closing);
    write_repeated(console, trace_step, trace.steps);
    if (tag_ended)
        write_string(console, trace_tag_end);
}

// Reads one byte and copies it straight through; returns it, or
// end_of_input, which is not written.
inline int copy_byte(byte_source& input, byte_sink& output)
{
    int c = read_byte(input);
    if (c != end_of_input)
        write_byte(output, static_cast<unsigned char>(c));
    return c;
}

// Copies the value after an "=", opening it with a double quote unless it
// already starts with one. Its first byte belongs to it whatever it is.
// The value closes at a space or ">", which get a double quote in front,
// or at a double quote, which is taken as the closing one. Whether the
// value was opened by the input or by us is not remembered, so a quoted
// value with a space in it is closed at that space. Returns the byte that
// ended the value, or end_of_input, in which case no quote is added.
int copy_value(byte_source& input, byte_sink& output)
{
    int c = read_byte(input);
    if (c == end_of_input)
        return end_of_input;
    if (c != '"')
        write_byte(output, '"');
    write_byte(output, static_cast<unsigned char>(c));
    // After its first byte, a value ends at a space, a double quote or ">".
    c = copy_up_to<' ', '"', '>'>(input, output).stop;
    if (c == end_of_input)
        return end_of_input;
    if (c != '"')
        write_byte(output, '"');
    write_byte(output, static_cast<unsigned char>(c));
    return c;
}

// A closing tag is copied as it is, up to and including its ">", as one
// run. The byte right after the "/" gets no dash, every later one does,
// the ">" included: as many dashes as the run copied before its ">", or
// one fewer when the input ends first. Returns false if it did.
bool copy_closing_tag(byte_source& input, byte_sink& output, tag_trace& trace)
{
    trace.closing = true;
    copy_result rest = copy_through<'>'>(input, output);
    bool ended = rest.stop != end_of_input;
    trace.steps = rest.copied - (!ended && rest.copied > 0 ? 1 : 0);
    return ended;
}

// Scans an opening tag, one step per byte, except that an "=" takes its
// whole value and the byte that ended it into the same step. The tag ends
// at a ">", also one that ended a value. Plain bytes go through a run at
// a time, a dash each. Returns false if the input ended first; the cut-
// short step then gets no dash.
bool scan_opening_tag(byte_source& input, byte_sink& output, tag_trace& trace)
{
    for (;;) {
        // Every byte but "=" and ">" is a step of its own.
        copy_result plain = copy_through<'=', '>'>(input, output);
        trace.steps += plain.copied;
        int c = plain.stop;
        if (c == end_of_input)
            return false;
        if (c == '=')
            c = copy_value(input, output);
        if (c == end_of_input)
            return false;
        ++trace.steps;
        if (c == '>')
            return true;
    }
}

} // namespace

// Text between tags passes unchanged, "=" in it included. The byte right
// after "<" decides only between a closing tag and an opening one; it is
// not scanned, so "<>" or "<=" neither ends the tag nor starts a value.
// Comments and declarations are scanned as opening tags.
void filter_quote_values(byte_source& input, byte_sink& output, byte_sink& console)
{
    while (copy_through<'<'>(input, output).stop != end_of_input) {
        tag_trace trace;
        int c = copy_byte(input, output);
        bool tag_ended = c != end_of_input &&
                         (c == '/' ? copy_closing_tag(input, output, trace)
                                   : scan_opening_tag(input, output, trace));
        write_trace(console, trace, tag_ended);
        if (!tag_ended)
            return;
    }
}
