// The real binary at a real terminal: the prompt must be visible before
// anything is typed, a UTF-8 terminal must show the texts as Japanese, and
// wherever the console is not a UTF-8 terminal the Shift_JIS bytes must
// come out unchanged. In every case a whole pass must still work.

#include "support/expected_texts.h"
#include "support/pty_session.h"
#include "support/shift_jis.h"
#include "support/tessalune_run.h"
#include "support/visible.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr int wait_ms = 10000;

// What the console shows of one pass, in the character set it is shown in.
struct screen {
    std::string banner_and_prompt;
    std::string menu;
    std::string quit_question;
};

// Each text passed through `shown`: as UTF-8, or as its Shift_JIS bytes.
template <typename Shown>
screen screen_of(Shown shown)
{
    using namespace expected_text;
    return {
        shown(banner) + shown(name_prompt),
        shown(menu_heading) + shown(menu_line_1) + shown(menu_line_2) + shown(menu_line_3) +
            shown(menu_line_4),
        shown(quit_question),
    };
}

screen utf8_screen()
{
    return screen_of([](std::string_view text) { return std::string(text); });
}

screen shift_jis_screen()
{
    return screen_of([](std::string_view text) { return sjis(text); });
}

struct terminal_case {
    std::string name;
    std::vector<std::string> locale;  // the locale variables, "NAME=value"
    bool output_to_pipe;
    screen shown;
};

void PrintTo(const terminal_case& c, std::ostream* os)
{
    *os << c.name;
}

// One pass of choice 1 on a file named at the prompt, then "y".
class terminal_e2e : public testing::TestWithParam<terminal_case> {
protected:
    void SetUp() override
    {
        folder = make_scratch_folder();
        ASSERT_FALSE(folder.empty()) << "no scratch folder";
        ASSERT_TRUE(write_file(folder, "page.html", "a\nb\r\nc\rd\n"));
    }
    void TearDown() override { remove_scratch_folder(folder); }

    std::string folder;
};

// One pass of choice 1 at a pseudo-terminal, then "y".
TEST_P(terminal_e2e, shows_the_texts_in_the_character_set_of_the_console)
{
    const terminal_case& c = GetParam();
    pty_options options;
    options.program = TESSALUNE_BINARY;
    options.directory = folder;
    options.env = c.locale;
    options.env.push_back("TERM=dumb");
    options.output_to_pipe = c.output_to_pipe;
    pty_session s;
    ASSERT_TRUE(start_on_pty(s, options)) << s.error;

    // The prompt has no line end: it can only have arrived before
    // anything is typed if the output was flushed for the read.
    ASSERT_TRUE(read_until(s, c.shown.banner_and_prompt, 0, wait_ms))
        << s.error << "; seen: " << visible(s.seen);
    EXPECT_EQ(visible(s.seen), visible(c.shown.banner_and_prompt));

    std::size_t mark = s.seen.size();
    ASSERT_TRUE(type_text(s, "page\n")) << s.error;
    ASSERT_TRUE(read_until(s, c.shown.menu, mark, wait_ms))
        << s.error << "; seen: " << visible(s.seen.substr(mark));
    EXPECT_EQ(visible(s.seen.substr(mark)), visible(c.shown.menu));

    mark = s.seen.size();
    ASSERT_TRUE(type_text(s, "1\n")) << s.error;
    ASSERT_TRUE(read_until(s, c.shown.quit_question, mark, wait_ms))
        << s.error << "; seen: " << visible(s.seen.substr(mark));
    EXPECT_EQ(visible(s.seen.substr(mark)), visible(c.shown.quit_question));

    // The pass is over once the quit question is shown.
    EXPECT_EQ(visible(read_file(folder, "page.html").value_or("")),
              visible("a<br>\r\nb<br>\r\nc\rd<br>\r\n"));
    EXPECT_EQ(kind_of(folder, "buf.temp"), path_kind::missing);

    mark = s.seen.size();
    ASSERT_TRUE(type_text(s, "y\n")) << s.error;
    EXPECT_EQ(wait_for_exit(s, wait_ms), 1) << s.error;
    EXPECT_EQ(visible(s.seen.substr(mark)), "");
}

std::string case_name(const testing::TestParamInfo<terminal_case>& info)
{
    return info.param.name;
}

// The C locale's ASCII cannot hold the texts, and a pipe is not a terminal
// whatever the locale says: both get the Shift_JIS bytes. Minimal systems
// often have no locale installed but C.UTF-8: the locale that LC_ALL,
// LC_CTYPE or LANG names is then known only by its name, the character set
// after the dot, or none, which keeps the Shift_JIS bytes. (xx_XX is
// installed nowhere; ja_JP.UTF-8 would show the same if it were.)
INSTANTIATE_TEST_SUITE_P(
    each_console, terminal_e2e,
    testing::Values(
        terminal_case{"utf8_terminal", {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, false, utf8_screen()},
        terminal_case{"c_locale_terminal", {"LANG=C.UTF-8", "LC_ALL=C"}, false, shift_jis_screen()},
        terminal_case{"utf8_locale_output_to_a_pipe", {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, true,
                      shift_jis_screen()},
        terminal_case{"lang_not_installed_names_utf8", {"LANG=ja_JP.UTF-8"}, false, utf8_screen()},
        terminal_case{"lc_ctype_before_lang", {"LC_CTYPE=xx_XX.UTF-8", "LANG=C"}, false,
                      utf8_screen()},
        terminal_case{"lc_all_without_a_character_set", {"LC_ALL=xx_XX", "LANG=C.UTF-8"}, false,
                      shift_jis_screen()}),
    case_name);

} // namespace
