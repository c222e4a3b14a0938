// Installing the build tree into a fresh prefix: the tool and its manual
// page must land where the usual search paths look, the installed tool
// must run, and the page must render cleanly as a UTF-8 terminal shows it.

#include "support/child_signals.h"
#include "support/expected_texts.h"
#include "support/tessalune_run.h"
#include "support/visible.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Built up in place: GCC 12 at -O3 warns (-Wrestrict) on the inlined
// "'" + std::string&& that the one-line form would be.
std::string quoted(const fs::path& path)
{
    std::string shell_word = "'";
    shell_word += path.string();
    shell_word += '\'';
    return shell_word;
}

// The exit status of a shell command, or -1 when it did not exit. The
// shell starts as a user's would, whatever signals this process ignores.
int run_shell(const std::string& command)
{
    pid_t pid = fork();
    if (pid == 0) {
        reset_child_signals();
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_command(const char* name)
{
    return run_shell(std::string("command -v ") + name + " >/dev/null 2>&1") == 0;
}

// The text as the manual page shows it on a line of its own.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && text.front() == '\n')
        text.remove_prefix(1);
    while (!text.empty() && text.back() == '\n')
        text.remove_suffix(1);
    return text;
}

struct installed_tree : ::testing::Test {
    fs::path prefix;
    fs::path logs;

    void SetUp() override
    {
        logs = make_scratch_folder();
        ASSERT_FALSE(logs.empty()) << "no scratch folder";
        prefix = logs / "prefix";
        std::string command = quoted(TESSALUNE_CMAKE) + " --install " +
                              quoted(TESSALUNE_BUILD_DIR) + " --prefix " + quoted(prefix) +
                              " >" + quoted(logs / "install.log") + " 2>&1";
        ASSERT_EQ(run_shell(command), 0) << log("install.log");
    }

    void TearDown() override { remove_scratch_folder(logs.string()); }

    std::string log(const char* name) const { return read_file(logs.string(), name).value_or(""); }

    fs::path page() const { return prefix / "share/man/man1/tessalune.1"; }
};

TEST_F(installed_tree, installed_tool_runs)
{
    fs::path tool = prefix / "bin/tessalune";
    ASSERT_TRUE(fs::is_regular_file(tool));
    EXPECT_NE(fs::status(tool).permissions() & fs::perms::owner_exec, fs::perms::none);
    // A name that does not exist, then "y": the banner shows it is the
    // tool, and quitting gives its one exit status.
    std::string command = "cd " + quoted(logs) + " && printf 'no-such-page y\\n' | " +
                          quoted(tool) + " >" + quoted(logs / "out") + " 2>&1";
    EXPECT_EQ(run_shell(command), 1);
    EXPECT_EQ(visible(log("out").substr(0, 11)), visible("tessalune\n\n"));
}

TEST_F(installed_tree, manual_page_renders_without_complaint)
{
    ASSERT_TRUE(fs::is_regular_file(page()));
    if (!have_command("man") || !have_command("groff"))
        GTEST_SKIP() << "man or groff is not installed";

    std::string man = "cd " + quoted(logs) +
                      " && LANG=C.UTF-8 LC_ALL=C.UTF-8 MANWIDTH=80 MANPAGER=cat PAGER=cat man -l " +
                      quoted(page()) + " >" + quoted(logs / "man.out") + " 2>" +
                      quoted(logs / "man.err");
    EXPECT_EQ(run_shell(man), 0);
    EXPECT_EQ(log("man.err"), "");

    std::string groff = "groff -man -Tutf8 -ww -z " + quoted(page()) + " 2>" +
                        quoted(logs / "groff.err");
    EXPECT_EQ(run_shell(groff), 0);
    EXPECT_EQ(log("groff.err"), "");

    // The Japanese texts are written as character escapes in the page; a
    // wrong escape shows up as a wrong character here.
    std::string shown = log("man.out");
    using namespace expected_text;
    for (std::string_view text :
         {name_prompt, menu_heading, menu_line_1, menu_line_2, menu_line_3, menu_line_4,
          quit_question, cannot_open_file, cannot_open_work_file, cannot_read_file,
          cannot_write_work_file, cannot_write_file, cannot_remove_work_file})
        EXPECT_NE(shown.find(trimmed(text)), std::string::npos) << "not in the page: " << text;
    for (const char* heading : {"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "FILES"})
        EXPECT_NE(shown.find(std::string("\n") + heading + "\n"), std::string::npos)
            << "no section " << heading;
}

} // namespace
