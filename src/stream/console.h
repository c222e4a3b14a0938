// The console: buffered output, and the three answer readers over a
// buffered standard input.
//
// Console input reads CR LF as one newline, and a line that begins with the
// byte 0x1A ends it, as a Windows console does. Once input has ended or an
// answer could not be read, the input stays unusable, as a failed C++
// input stream does.
#pragma once

#include "stream/byte_stream.h"

#include <string>
#include <string_view>

enum class console_state {
    readable,  // the last answer was read
    ended,     // input ended before an answer began
    failed,    // an answer began but held no number
};

struct console_source {
    byte_source bytes;
    console_state state = console_state::readable;
    bool at_line_start = true;
    byte_sink* tied = nullptr;  // flushed before every answer is read
};

// The process's console streams.
byte_sink& console_output();
console_source& console_input();

// Sets both up over standard output and standard input. Console output
// ends its lines as the system's console programs do; its texts are shown
// in the console's character set where that is not Shift_JIS. False when
// there is no memory for their buffers.
bool open_console();

// The one way a console text reaches the user.
void write_console_text(byte_sink& console, std::string_view text);

// Writes out what the console holds.
void flush_console(byte_sink& console);

// For tests: a console reading the given bytes.
void open_memory_console(console_source& in, std::string_view bytes);

// For tests that run the dialogue in-process: the process's console reads
// the given bytes, which the caller keeps alive, and appends what it
// writes to *output, unconverted.
void use_memory_console(std::string_view input, std::string* output);

struct typed_word {
    std::string bytes;
    bool cut = false;  // it was longer than the longest kept: the rest was dropped
};

// One white-space-delimited word (white space being 0x09-0x0D and 0x20);
// the white space after it stays unread. Only its first `longest` bytes
// are kept; the rest is read to the word's end and dropped, so a word
// without end takes no more memory than that. Empty, with state ended,
// when input ends before a word begins, and also when there is no memory
// for the word.
typed_word read_word(console_source& in, std::size_t longest = static_cast<std::size_t>(-1));

// A number: after white space, at most 15 characters, sign and prefix
// included: an optional "+" or "-", then "0x" or "0X" and hexadecimal
// digits (a-f and A-F alike), or a 0 and octal digits, or decimal digits.
// The first character that cannot continue the number stays unread, and
// so does everything after the fifteenth. A value beyond the int range
// reads as INT_MAX, or INT_MIN when negative. No digit at all (a word, a
// lone sign, "0x" with no digit after it) gives 0 with state failed.
int read_integer(console_source& in);

// The first byte after white space, or end_of_input with state ended.
int read_answer_byte(console_source& in);

