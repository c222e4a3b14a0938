// The real binary at a real terminal: the prompt must be visible before
// anything is typed, a UTF-8 terminal must show the texts as Japanese, and
// wherever the console is not a UTF-8 terminal the Shift_JIS bytes must
// come out unchanged. In every case a whole pass must still work.

#include "dialogue/console_texts.h"
#include "support/filter_run.h"
#include "support/pty_session.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr int wait_ms = 10000;

// What the console shows of one pass, in the character set it is shown in.
struct screen {
    std::string banner_and_prompt;
    std::string menu;
    std::string quit_question;
};

// The texts as a UTF-8 terminal shows them, written here in UTF-8 straight
// from their Japanese wording.
screen utf8_screen()
{
    return {
        "tessalune\n\n処理するファイル名を入力してください：",
        "\n何を行いますか？\n"
        "1.改行コードを検出し、改行タグを出力する\n"
        "2.ファイルの先頭にDOCTYPE宣言を加える\n"
        "3.<head>を検出し、その直後にエンコードを指定する文字列を出力する\n"
        "4.ダブルクォーテーション付加\n",
        "終了しますか？(y/n)",
    };
}

std::string bytes_of(text_id id)
{
    return std::string(console_text_bytes(id));
}

// The texts left as the Shift_JIS bytes they are stored as.
screen shift_jis_screen()
{
    return {
        bytes_of(text_id::banner) + bytes_of(text_id::name_prompt),
        bytes_of(text_id::menu_heading) + bytes_of(text_id::menu_line_1) +
            bytes_of(text_id::menu_line_2) + bytes_of(text_id::menu_line_3) +
            bytes_of(text_id::menu_line_4),
        bytes_of(text_id::quit_question),
    };
}

struct terminal_case {
    const char* name;
    std::vector<std::string> locale;  // the locale variables, "NAME=value"
    bool output_to_pipe;
    screen shown;
};

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh folder for one run of the binary, removed afterwards.
struct temp_folder {
    fs::path path;

    temp_folder()
    {
        std::string pattern = (fs::temp_directory_path() / "tessalune-pty-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr)
            path = pattern;
    }
    temp_folder(const temp_folder&) = delete;
    temp_folder& operator=(const temp_folder&) = delete;
    ~temp_folder()
    {
        std::error_code ignored;
        if (!path.empty())
            fs::remove_all(path, ignored);
    }
};

// One pass of choice 1 on a file named at the prompt, then "y".
void run_one_pass(const terminal_case& c)
{
    SCOPED_TRACE(c.name);
    temp_folder folder;
    ASSERT_FALSE(folder.path.empty()) << "no temporary folder";
    const fs::path& dir = folder.path;
    {
        std::ofstream(dir / "page.html", std::ios::binary) << "a\nb\r\nc\rd\n";
    }
    pty_options options;
    options.program = TESSALUNE_BINARY;
    options.directory = dir.string();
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
    EXPECT_EQ(visible(read_file(dir / "page.html")), visible("a<br>\r\nb<br>\r\nc\rd<br>\r\n"));
    EXPECT_FALSE(fs::exists(dir / "buf.temp"));

    mark = s.seen.size();
    ASSERT_TRUE(type_text(s, "y\n")) << s.error;
    EXPECT_EQ(wait_for_exit(s, wait_ms), 1) << s.error;
    EXPECT_EQ(visible(s.seen.substr(mark)), "");
}

TEST(TerminalSession, Utf8TerminalShowsTheTextsAsJapanese)
{
    run_one_pass({"UTF-8 terminal", {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, false, utf8_screen()});
}

// The C locale's ASCII cannot hold the texts, and a pipe is not a
// terminal whatever the locale says: both get the Shift_JIS bytes.
TEST(TerminalSession, OtherConsolesGetTheShiftJisBytes)
{
    const terminal_case cases[] = {
        {"C locale terminal", {"LANG=C.UTF-8", "LC_ALL=C"}, false, shift_jis_screen()},
        {"UTF-8 locale, output to a pipe", {"LANG=C.UTF-8", "LC_ALL=C.UTF-8"}, true,
         shift_jis_screen()},
    };
    for (const terminal_case& c : cases)
        run_one_pass(c);
}

// Minimal systems often have no locale installed but C.UTF-8. The locale
// that LC_ALL, LC_CTYPE or LANG names is then known only by its name: the
// character set after the dot, or none, which keeps the Shift_JIS bytes.
// (xx_XX is installed nowhere; ja_JP.UTF-8 would show the same if it were.)
TEST(TerminalSession, LocaleThatIsNotInstalledIsKnownByItsName)
{
    const terminal_case cases[] = {
        {"LANG=ja_JP.UTF-8", {"LANG=ja_JP.UTF-8"}, false, utf8_screen()},
        {"LC_CTYPE before LANG", {"LC_CTYPE=xx_XX.UTF-8", "LANG=C"}, false, utf8_screen()},
        {"LC_ALL without a character set", {"LC_ALL=xx_XX", "LANG=C.UTF-8"}, false,
         shift_jis_screen()},
    };
    for (const terminal_case& c : cases)
        run_one_pass(c);
}

} // namespace
