#include "os/os.h"
#include "os/posix_console_encoding.h"

#include "dialogue/console_texts.h"
#include "support/expected_texts.h"
#include "support/visible.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Conversion is process-wide; every test leaves it off again, as it is
// for a console that is not a terminal.
struct console_encoding : ::testing::Test {
    void TearDown() override { use_console_codeset(nullptr); }
};

// Shift_JIS names need no conversion; ASCII ones get one, but no text with
// Japanese in it converts whole, so every text still shows as its bytes.
TEST_F(console_encoding, shift_jis_and_ascii_names_show_the_texts_unchanged)
{
    struct name_case {
        const char* codeset;
        bool shift_jis;
    };
    const name_case cases[] = {
        {"SHIFT_JIS", true},       {"Shift-JIS", true}, {"shift_jis", true}, {"SJIS", true},
        {"cp932", true},           {"WINDOWS-31J", true}, {"MS_KANJI", true},
        {"ANSI_X3.4-1968", false}, {"ASCII", false},   {"US-ASCII", false}, {"", false},
    };
    for (const name_case& c : cases) {
        SCOPED_TRACE(c.codeset);
        EXPECT_EQ(is_shift_jis_codeset(c.codeset), c.shift_jis);
        use_console_codeset(c.codeset);
        for (const console_text& text : console_texts)
            EXPECT_EQ(visible(shown_console_text(text.bytes)), visible(text.bytes));
    }
    for (const char* other : {"UTF-8", "EUC-JP", "ISO-8859-1", "SHIFT_JIS2"})
        EXPECT_FALSE(is_shift_jis_codeset(other)) << other;
}

// A locale that is not installed is known only by its name; the part
// after the dot, up to a modifier, is the terminal's character set.
TEST_F(console_encoding, character_set_is_taken_from_the_locale_name)
{
    struct locale_case {
        std::string_view name;
        std::string_view codeset;
    };
    const locale_case cases[] = {
        {"ja_JP.UTF-8", "UTF-8"},  {"ja_JP.utf8", "utf8"},
        {"ja_JP.eucJP@cjk", "eucJP"}, {"de_DE.ISO-8859-15@euro", "ISO-8859-15"},
        {"ja_JP", ""},             {"ja_JP@cjk", ""},
        {"", ""},                  {"C.", ""},
    };
    for (const locale_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(codeset_in_locale_name(c.name), c.codeset);
    }
}

TEST_F(console_encoding, unknown_character_set_leaves_the_texts_alone)
{
    EXPECT_FALSE(use_console_codeset("NO-SUCH-CHARACTER-SET"));
    std::string_view prompt = console_text_bytes(text_id::name_prompt);
    EXPECT_EQ(visible(shown_console_text(prompt)), visible(prompt));
}

// Each text as a UTF-8 terminal must show it, written here in UTF-8 from
// its Japanese wording, so a wrong byte in the Shift_JIS table shows too.
TEST_F(console_encoding, every_text_reads_as_its_japanese_in_utf8)
{
    struct utf8_case {
        text_id id;
        std::string_view utf8;
    };
    using namespace expected_text;
    const utf8_case cases[] = {
        {text_id::banner, banner},
        {text_id::name_prompt, name_prompt},
        {text_id::cannot_open_file, cannot_open_file},
        {text_id::cannot_open_work_file, cannot_open_work_file},
        {text_id::menu_heading, menu_heading},
        {text_id::menu_line_1, menu_line_1},
        {text_id::menu_line_2, menu_line_2},
        {text_id::menu_line_3, menu_line_3},
        {text_id::menu_line_4, menu_line_4},
        {text_id::cannot_remove_work_file, cannot_remove_work_file},
        {text_id::quit_question, quit_question},
        {text_id::cannot_read_file, cannot_read_file},
        {text_id::cannot_write_work_file, cannot_write_work_file},
        {text_id::cannot_write_file, cannot_write_file},
        {text_id::cannot_keep_result, cannot_keep_result},
    };
    ASSERT_TRUE(use_console_codeset("UTF-8"));
    for (const utf8_case& c : cases) {
        std::string_view shift_jis = console_text_bytes(c.id);
        SCOPED_TRACE(visible(shift_jis));
        EXPECT_EQ(visible(shown_console_text(shift_jis)), visible(c.utf8));
    }
}

// A terminal whose character set has no room for Japanese gets the whole
// text unconverted rather than a part of it.
TEST_F(console_encoding, text_that_cannot_be_converted_is_shown_as_its_shift_jis_bytes)
{
    ASSERT_TRUE(use_console_codeset("ISO-8859-1"));
    std::string_view message = console_text_bytes(text_id::cannot_open_work_file);
    EXPECT_EQ(visible(shown_console_text(message)), visible(message));
    EXPECT_EQ(visible(shown_console_text("tessalune\n\n")), "tessalune\\n\\n");
}

// In a character set with shift states every text ends back in ASCII, so
// the tag trace and typed answers after a prompt read correctly.
TEST_F(console_encoding, stateful_character_set_is_shifted_back_after_every_text)
{
    ASSERT_TRUE(use_console_codeset("ISO-2022-JP"));
    const std::string_view back_to_ascii = "\x1b(B";
    for (int round = 0; round < 2; ++round) {
        std::string shown(shown_console_text(console_text_bytes(text_id::name_prompt)));
        SCOPED_TRACE(visible(shown));
        EXPECT_EQ(shown.substr(0, 3), "\x1b$B");
        ASSERT_GE(shown.size(), back_to_ascii.size());
        EXPECT_EQ(shown.substr(shown.size() - back_to_ascii.size()), back_to_ascii);
    }
}

} // namespace
