#include "stream/console.h"
#include "stream/open_streams.h"
#include "support/visible.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

// What is left unread after the answers taken so far.
std::string rest_of(console_source& in)
{
    // Reads the bytes beneath the console readers, so white space and whatever a failed read left
    // behind are returned too. This uses up the source, so it has to come last.
    std::string rest;
    for (int c = read_byte(in.bytes); c != end_of_input; c = read_byte(in.bytes))
        rest.push_back(static_cast<char>(c));
    return rest;
}

struct integer_case {
    const char* typed;
    int value;
    console_state state;
    const char* unread;
};

TEST(console_readers, integer_takes_sign_base_prefix_and_digits_up_to_fifteen_characters)
{
    // A leading 0 selects octal, so "08" gives 0 and leaves the 8 unread. Values out of range are
    // clamped: 0xFFFFFFFF becomes INT_MAX, not -1. In "-12345678901234567" the sign and 14 digits
    // make up the fifteen characters, which leaves "567". A sign or "0x" with no digit after it
    // fails but is still consumed, while "page" is left whole.
    const integer_case cases[] = {
        {"1\n", 1, console_state::readable, "\n"},
        {"  \t\n 4 y", 4, console_state::readable, " y"},
        {"0x4\n", 4, console_state::readable, "\n"},
        {"0X1f!", 31, console_state::readable, "!"},
        // Upper-case hexadecimal digits, each of them, after either "0x" or "0X".
        {"0XA\n", 10, console_state::readable, "\n"},
        {"0x0A", 10, console_state::readable, ""},
        {"0XB y", 11, console_state::readable, " y"},
        {"0xFEDCBA", 0xFEDCBA, console_state::readable, ""},
        {"0XaBcDeF", 0xABCDEF, console_state::readable, ""},
        {"010", 8, console_state::readable, ""},
        {"08\n", 0, console_state::readable, "8\n"},
        {"0", 0, console_state::readable, ""},
        {"-1", -1, console_state::readable, ""},
        {"+7x", 7, console_state::readable, "x"},
        {"-0x10", -16, console_state::readable, ""},
        {"4294967297", INT_MAX, console_state::readable, ""},
        {"2147483647", INT_MAX, console_state::readable, ""},
        {"2147483648", INT_MAX, console_state::readable, ""},
        {"-2147483648", INT_MIN, console_state::readable, ""},
        {"-2147483649", INT_MIN, console_state::readable, ""},
        {"0xFFFFFFFF", INT_MAX, console_state::readable, ""},
        // Fifteen characters at most, sign and "0x" included.
        {"1234567890123456", INT_MAX, console_state::readable, "6"},
        {"-12345678901234567", INT_MIN, console_state::readable, "567"},
        {"0x1234567890abcdef", INT_MAX, console_state::readable, "def"},
        {"000000000000000001", 0, console_state::readable, "001"},
        {"12a", 12, console_state::readable, "a"},
        {"page", 0, console_state::failed, "page"},
        {"-", 0, console_state::failed, ""},
        {"+ 1", 0, console_state::failed, " 1"},
        {"0x", 0, console_state::failed, ""},
        {"0xg", 0, console_state::failed, "g"},
        {"", 0, console_state::ended, ""},
        {" \n\t", 0, console_state::ended, ""},
    };
    for (const integer_case& c : cases) {
        SCOPED_TRACE(visible(c.typed));
        console_source in;
        open_memory_console(in, c.typed);
        EXPECT_EQ(read_integer(in), c.value);
        EXPECT_EQ(in.state, c.state);
        EXPECT_EQ(visible(rest_of(in)), visible(c.unread));
    }
}

TEST(console_readers, word_stops_at_white_space_and_keeps_high_bytes)
{
    console_source in;
    open_memory_console(in, "\t\v\f\r page \x83t\x83@1\n");
    EXPECT_EQ(read_word(in).bytes, "page");
    EXPECT_EQ(read_word(in).bytes, "\x83t\x83@1");
    EXPECT_EQ(in.state, console_state::readable);
    EXPECT_EQ(read_word(in).bytes, "");
    EXPECT_EQ(in.state, console_state::ended);
}

TEST(console_readers, typed_ahead_answers_are_read_in_turn)
{
    console_source in;
    open_memory_console(in, "page 1\nno\nnext 08 ");
    EXPECT_EQ(read_word(in).bytes, "page");
    EXPECT_EQ(read_integer(in), 1);
    EXPECT_EQ(read_answer_byte(in), 'n');
    EXPECT_EQ(read_word(in).bytes, "o");
    EXPECT_EQ(read_word(in).bytes, "next");
    EXPECT_EQ(read_integer(in), 0);
    EXPECT_EQ(read_answer_byte(in), '8');
    EXPECT_EQ(read_answer_byte(in), end_of_input);
    EXPECT_EQ(in.state, console_state::ended);
}

TEST(console_readers, failed_input_stays_failed)
{
    console_source in;
    open_memory_console(in, "word 1 y");
    EXPECT_EQ(read_integer(in), 0);
    EXPECT_EQ(in.state, console_state::failed);
    EXPECT_EQ(read_answer_byte(in), end_of_input);
    EXPECT_EQ(read_word(in).bytes, "");
    EXPECT_EQ(in.state, console_state::failed);
}

TEST(console_readers, end_of_file_mark_ends_input_only_at_line_start)
{
    struct mark_case {
        const char* typed;
        const char* word;
        console_state after_second_read;
    };
    const mark_case cases[] = {
        {"\x1A page\n", "", console_state::ended},
        {"page\n\x1A" "again\n", "page", console_state::ended},
        {"pa\x1Age\nagain", "pa\x1Age", console_state::readable},
        {"page \x1A", "page", console_state::readable},
    };
    for (const mark_case& c : cases) {
        SCOPED_TRACE(visible(c.typed));
        console_source in;
        open_memory_console(in, c.typed);
        EXPECT_EQ(read_word(in).bytes, c.word);
        read_word(in);
        EXPECT_EQ(in.state, c.after_second_read);
    }
}

TEST(console_readers, answer_byte_skips_white_space_only)
{
    console_source in;
    open_memory_console(in, "\n\n yes");
    EXPECT_EQ(read_answer_byte(in), 'y');
    EXPECT_EQ(rest_of(in), "es");
}

TEST(console_readers, tied_output_is_flushed_before_each_read)
{
    std::string shown;
    byte_sink out;
    open_memory_sink(out, &shown);
    console_source in;
    open_memory_console(in, "page 1");
    in.tied = &out;
    write_string(out, "prompt:");
    // The sink still holds the prompt in its buffer here; the read that follows is what makes it
    // appear.
    EXPECT_EQ(shown, "");
    read_word(in);
    EXPECT_EQ(shown, "prompt:");
    write_string(out, "menu\n");
    read_integer(in);
    EXPECT_EQ(shown, "prompt:menu\n");
}

} // namespace
