#include "stream/console.h"

#include "os/os.h"
#include "stream/open_streams.h"

#include <climits>
#include <cstdint>
#include <new>

namespace {

byte_sink the_console_output;
console_source the_console_input;

constexpr int end_of_file_mark = 0x1A;
constexpr int longest_number = 15;

// Waits until something is typed, or an interrupt is requested (-1 then).
std::ptrdiff_t read_typed(byte_source& in, unsigned char* into, std::size_t room)
{
    return read_console(in.file, into, room);
}

bool is_white_space(int c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// The next console byte without taking it. A 0x1A at the start of a line
// ends console input for good: what follows it is never read.
int peek_console(console_source& in)
{
    int c = peek_byte(in.bytes);
    if (c == end_of_file_mark && in.at_line_start) {
        end_input(in.bytes);
        return end_of_input;
    }
    return c;
}

// Takes the byte peek_console has just returned; a newline puts the next
// one at a line start.
void take_console(console_source& in)
{
    in.at_line_start = take_peeked_byte(in.bytes) == '\n';
}

// Flushes the tied output and skips white space; false, and the input
// unusable, when there is no answer to read.
bool begin_answer(console_source& in)
{
    if (in.state != console_state::readable)
        return false;
    if (in.tied != nullptr)
        flush_console(*in.tied);
    for (;;) {
        int c = peek_console(in);
        if (c == end_of_input) {
            in.state = console_state::ended;
            return false;
        }
        if (!is_white_space(c))
            return true;
        take_console(in);
    }
}

int digit_value(int c, int base)
{
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d < base ? d : -1;
}

int clamp_to_int(std::uint64_t magnitude, bool negative)
{
    if (negative) {
        if (magnitude >= static_cast<std::uint64_t>(INT_MAX) + 1)
            return INT_MIN;
        return -static_cast<int>(magnitude);
    }
    return magnitude > static_cast<std::uint64_t>(INT_MAX) ? INT_MAX
                                                           : static_cast<int>(magnitude);
}

// The sign before a number, if any: whether it is a minus.
bool take_sign(console_source& in, int& taken)
{
    int c = peek_console(in);
    if (c != '+' && c != '-')
        return false;
    take_console(in);
    ++taken;
    return c == '-';
}

// The base a number's prefix gives: "0x" or "0X" 16, a lone "0" 8 (the
// 0 a digit already), else 10.
int take_base(console_source& in, int& taken, bool& any_digit)
{
    if (peek_console(in) != '0')
        return 10;
    take_console(in);
    ++taken;
    any_digit = true;
    int c = peek_console(in);
    if (c != 'x' && c != 'X')
        return 8;
    take_console(in);
    ++taken;
    any_digit = false;
    return 16;
}

} // namespace

byte_sink& console_output()
{
    return the_console_output;
}

console_source& console_input()
{
    return the_console_input;
}

bool open_console()
{
    if (!open_file_sink(the_console_output, standard_output(), console_line_ends_are_cr_lf()))
        return false;
    the_console_output.console = true;
    the_console_input = console_source{};
    os_file input = standard_input();
    if (!open_file_source(the_console_input.bytes, input, true))
        return false;
    // Input that cannot be read at all has ended before it began.
    the_console_input.bytes.reader = input != no_file ? read_typed : nullptr;
    the_console_input.tied = &the_console_output;
    choose_console_encoding(standard_output());
    return true;
}

void write_console_text(byte_sink& console, std::string_view text)
{
    // Converted a whole text at a time, never byte by byte; the tag trace,
    // written straight onto the sink, is ASCII and needs no conversion.
    write_string(console, shown_console_text(text));
}

void flush_console(byte_sink& console)
{
    flush_sink(console);
}

void open_memory_console(console_source& in, std::string_view bytes)
{
    in = console_source{};
    open_memory_source(in.bytes, bytes);
}

void use_memory_console(std::string_view input, std::string* output)
{
    open_memory_sink(the_console_output, output);
    open_memory_console(the_console_input, input);
    the_console_input.tied = &the_console_output;
    choose_console_encoding(no_file);
}

typed_word read_word(console_source& in, std::size_t longest)
{
    typed_word word;
    if (!begin_answer(in))
        return word;
    try {
        for (int c = peek_console(in); c != end_of_input && !is_white_space(c);
             c = peek_console(in)) {
            if (word.bytes.size() < longest)
                word.bytes.push_back(static_cast<char>(c));
            else
                word.cut = true;
            take_console(in);
        }
    } catch (const std::bad_alloc&) {
        // Nothing more can be read as an answer.
        end_input(in.bytes);
        in.state = console_state::ended;
        return typed_word{};
    }
    return word;
}

int read_integer(console_source& in)
{
    if (!begin_answer(in))
        return 0;
    int taken = 0;
    bool negative = take_sign(in, taken);
    bool any_digit = false;
    int base = take_base(in, taken, any_digit);
    std::uint64_t magnitude = 0;
    int c = peek_console(in);
    for (int d = digit_value(c, base); taken < longest_number && d >= 0;
         d = digit_value(c, base)) {
        magnitude = magnitude * static_cast<unsigned>(base) + static_cast<unsigned>(d);
        any_digit = true;
        take_console(in);
        ++taken;
        c = peek_console(in);
    }
    if (!any_digit) {
        in.state = console_state::failed;
        return 0;
    }
    return clamp_to_int(magnitude, negative);
}

int read_answer_byte(console_source& in)
{
    if (!begin_answer(in))
        return end_of_input;
    int c = peek_console(in);
    take_console(in);
    return c;
}

