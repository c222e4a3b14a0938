// Installing the build tree into a fresh prefix: the tool and its manual
// page must land where the usual search paths look, the installed tool
// must run, and the page must render cleanly as a UTF-8 terminal shows it.

#include "support/filter_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Built up in place: GCC 12 at -O3 warns (-Wrestrict) on the inlined
// "'" + std::string&& that the one-line form would be.
std::string quoted(const fs::path& path)
{
    std::string shell_word = "'";
    shell_word += path.string();
    shell_word += '\'';
    return shell_word;
}

// The exit status of a shell command, or -1 when it did not exit.
int run_shell(const std::string& command)
{
    int status = std::system(command.c_str());
    return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_command(const char* name)
{
    return run_shell(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

struct InstalledTree : ::testing::Test {
    fs::path prefix;
    fs::path logs;

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "tessalune-install-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        logs = pattern;
        prefix = logs / "prefix";
        std::string command = quoted(TESSALUNE_CMAKE) + " --install " +
                              quoted(TESSALUNE_BUILD_DIR) + " --prefix " + quoted(prefix) +
                              " >" + quoted(logs / "install.log") + " 2>&1";
        ASSERT_EQ(run_shell(command), 0) << read_file(logs / "install.log");
    }

    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(logs, ignored);
    }

    fs::path page() const { return prefix / "share/man/man1/tessalune.1"; }
};

TEST_F(InstalledTree, InstalledToolRuns)
{
    fs::path tool = prefix / "bin/tessalune";
    ASSERT_TRUE(fs::is_regular_file(tool));
    EXPECT_NE(fs::status(tool).permissions() & fs::perms::owner_exec, fs::perms::none);
    // A name that does not exist, then "y": the banner shows it is the
    // tool, and quitting gives its one exit status.
    std::string command = "cd " + quoted(logs) + " && printf 'no-such-page y\\n' | " +
                          quoted(tool) + " >" + quoted(logs / "out") + " 2>&1";
    EXPECT_EQ(run_shell(command), 1);
    EXPECT_EQ(visible(read_file(logs / "out").substr(0, 11)), visible("tessalune\n\n"));
}

TEST_F(InstalledTree, ManualPageRendersWithoutComplaint)
{
    ASSERT_TRUE(fs::is_regular_file(page()));
    if (!have_command("man") || !have_command("groff"))
        GTEST_SKIP() << "man or groff is not installed";

    std::string man = "cd " + quoted(logs) +
                      " && LANG=C.UTF-8 LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man -l " +
                      quoted(page()) + " >" + quoted(logs / "man.out") + " 2>" +
                      quoted(logs / "man.err");
    EXPECT_EQ(run_shell(man), 0);
    EXPECT_EQ(read_file(logs / "man.err"), "");

    std::string groff = "groff -man -Tutf8 -ww -z " + quoted(page()) + " 2>" +
                        quoted(logs / "groff.err");
    EXPECT_EQ(run_shell(groff), 0);
    EXPECT_EQ(read_file(logs / "groff.err"), "");

    // The Japanese texts are written as character escapes in the page; a
    // wrong escape shows up as a wrong character here.
    std::string shown = read_file(logs / "man.out");
    const char* texts[] = {
        "処理するファイル名を入力してください：",
        "何を行いますか？",
        "1.改行コードを検出し、改行タグを出力する",
        "2.ファイルの先頭にDOCTYPE宣言を加える",
        "3.<head>を検出し、その直後にエンコードを指定する文字列を出力する",
        "4.ダブルクォーテーション付加",
        "終了しますか？(y/n)",
        "ファイルをオープンできません",
        "buf.tempをオープンできません",
        "ファイルを読み込めません",
        "buf.tempに書き込めません",
        "ファイルに書き込めません。処理結果はbuf.tempに残してあります",
        "'buf.temp'が削除できませんでした",
    };
    for (const char* text : texts)
        EXPECT_NE(shown.find(text), std::string::npos) << "not in the page: " << text;
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES"})
        EXPECT_NE(shown.find(std::string("\n") + heading + "\n"), std::string::npos)
            << "no section " << heading;
}

} // namespace
