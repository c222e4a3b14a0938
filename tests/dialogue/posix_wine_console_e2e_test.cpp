// tessalune.exe at a console window: Wine gives a program started at a
// terminal a console of its own (conhost), so inside tmux the tool reads
// what is typed through ReadConsoleW and writes through WriteConsoleW, as
// at a Windows console, and the test reads the screen back from tmux.
//
// The terminal is UTF-8 and the console's code page Wine's default for it
// (437), so Japanese shows on the screen, and a Japanese name typed there
// opens its page, only if the tool converts between the console's UTF-16
// and its own Shift_JIS itself.
//
// The .exe is a Windows build's, named at configure time by
// TESSALUNE_WINDOWS_EXE (.ci/windows.sh names the zipped one); without it,
// Wine or tmux this file is not built, and configure says which is
// missing and what brings it. The Wine prefix is WINEPREFIX, or else the
// Windows build's own beside the .exe; cmake/wine-run starts its wineserver
// and leaves it running for the next test (`cmake/wine-run PREFIX --stop`
// ends it, as .ci/windows.sh does).
//
// Wine's console can be slow to take its first keys (about ten seconds in
// one prefix tried, whose desktop process waited for a service that never
// started), so every step waits for the screen it expects, up to a
// deadline.

#include "support/e2e.h"
#include "support/posix_processes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <ostream>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

constexpr auto screen_deadline = std::chrono::seconds(60);
// What Wine hands its Unix parent of an exit code is the low byte:
// STATUS_CONTROL_C_EXIT, 0xC000013A, gives 0x3A, 58.
constexpr int interrupted_status = 0x3A;

const std::string page = "a\nb\n";
const std::string page_with_breaks = "a<br>\r\nb<br>\r\n";
// 表 (0x95 0x5C) has the byte of "\" as its second byte.
const std::string japanese_name = "表のページ";
const std::string head_page = "<head>\nページ\n";
const std::string head_page_declared =
    "<head>\r\n<meta http-equiv=\"Content-Type\" content=\"text/html;charset=Shift_JIS\">\r\n"
    "ページ\r\n";

std::string shown_menu()
{
    using namespace expected_text;
    return std::string(menu_heading) + std::string(menu_line_1) + std::string(menu_line_2) +
           std::string(menu_line_3) + std::string(menu_line_4);
}

std::string shown_start()
{
    return std::string(expected_text::banner) + std::string(expected_text::name_prompt);
}

// The shell in the pane: runs its arguments, then notes their exit status.
// Its own errors (such as "Killed") go nowhere, the program's to the pane.
const std::string status_file = "exit-status";
const std::string noting_shell =
    "trap : INT; exec 3>&2 2>/dev/null; (\"$@\") 2>&3 3>&-; echo $? >" + status_file;

// The screen as tmux shows it, without the blanks at the ends of lines
// and the empty lines below the text.
std::string trimmed_screen(const std::string& captured)
{
    std::string screen;
    std::size_t from = 0;
    while (from < captured.size()) {
        std::size_t end = captured.find('\n', from);
        if (end == std::string::npos)
            end = captured.size();
        std::string line = captured.substr(from, end - from);
        line.erase(line.find_last_not_of(' ') + 1);
        screen += line + "\n";
        from = end + 1;
    }
    screen.erase(screen.find_last_not_of('\n') + 1);
    return screen;
}

// One tmux server of the test's own, with one window: a shell that runs
// tessalune.exe under Wine and then notes its exit status in a file (tmux
// itself now and then misses the end of a pane's program). The shell
// catches Ctrl-C for itself, as an interactive one does, so the tool
// starts with it at its default. The pane stays once the shell has ended,
// so the screen can still be read.
class tmux_console {
public:
    explicit tmux_console(const std::string& folder)
        : folder_(folder), socket_(folder + "/tmux.socket"), config_(folder + "/tmux.conf")
    {
    }
    tmux_console(const tmux_console&) = delete;
    tmux_console& operator=(const tmux_console&) = delete;
    ~tmux_console() { tmux({"kill-server"}); }

    bool start(const std::vector<std::string>& program)
    {
        if (!write_file(folder_, "tmux.conf",
                        "set -g remain-on-exit on\nset -g remain-on-exit-format \"\"\n"
                        "set -g status off\n"))
            return false;
        // A UTF-8 terminal, whatever the test's locale.
        std::vector<std::string> args = {"-f", config_, "new-session", "-d", "-s", "tool",
                                         "-x", "100", "-y", "40", "-c", folder_,
                                         "-e", "LANG=C.UTF-8", "-e", "LC_ALL=C.UTF-8",
                                         "sh", "-c", noting_shell, "sh"};
        args.insert(args.end(), program.begin(), program.end());
        return tmux(args) == 0;
    }

    // Typed as keys at the terminal: the text itself, or key names.
    bool type(const std::string& text)
    {
        return tmux({"send-keys", "-t", "tool", "-l", text}) == 0;
    }
    bool press(const std::string& key)
    {
        return tmux({"send-keys", "-t", "tool", key}) == 0;
    }

    std::string screen()
    {
        std::string captured;
        tmux({"capture-pane", "-p", "-t", "tool"}, &captured);
        return trimmed_screen(captured);
    }

    // Waits until the screen is exactly the text (as trimmed_screen gives
    // it); false at the deadline, with the screen then in last_screen.
    bool shows(const std::string& text)
    {
        const std::string wanted = trimmed_screen(text);
        steady::time_point end = steady::now() + screen_deadline;
        for (;;) {
            last_screen = screen();
            if (last_screen == wanted)
                return true;
            if (steady::now() >= end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The program's exit status as the shell gives it (128 + n when
    // signal n ended it), once it has ended; nullopt at the deadline.
    std::optional<int> exit_status()
    {
        steady::time_point end = steady::now() + screen_deadline;
        while (steady::now() < end) {
            std::optional<std::string> noted = read_file(folder_, status_file);
            if (noted.has_value() && noted->ends_with('\n'))
                return std::atoi(noted->c_str());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return std::nullopt;
    }

    std::string last_screen;

private:
    // The exit status of the tmux command; what it writes goes to output.
    int tmux(std::vector<std::string> args, std::string* output = nullptr)
    {
        args.insert(args.begin(), {"tmux", "-S", socket_});
        return run_program(args, output);
    }

    std::string folder_;
    std::string socket_;
    std::string config_;
};

class wine_console_e2e : public scratch_folder_test {
protected:
    void SetUp() override
    {
        // Configure saw it; a build of the Windows tree since may have
        // removed it.
        tool = TESSALUNE_WINDOWS_EXE;
        ASSERT_TRUE(fs::is_regular_file(tool)) << "TESSALUNE_WINDOWS_EXE=" << tool
                                               << " is no file now: configure again";
        const char* prefix = std::getenv("WINEPREFIX");
        wine_prefix = prefix != nullptr && *prefix != '\0'
                          ? std::string(prefix)
                          : (fs::path(tool).parent_path() / "wine").string();
        std::string said;
        ASSERT_EQ(run_program({TESSALUNE_WINE_RUN, wine_prefix, "--start"}, &said), 0)
            << "cmake/wine-run --start: " << said;
        scratch_folder_test::SetUp();
        console.emplace(folder);
        ASSERT_TRUE(console->start({TESSALUNE_WINE_RUN, wine_prefix, tool}));
    }

    void TearDown() override
    {
        console.reset();
        scratch_folder_test::TearDown();
    }

    // Types the text, waits for the console to show it after what it
    // showed so far (the echo: the console has taken the keys), and ends
    // the line, which the screen so far then ends with.
    testing::AssertionResult type_line(std::string& shown, const std::string& text)
    {
        if (!console->type(text))
            return testing::AssertionFailure() << "tmux could not type " << text;
        if (!console->shows(shown + text))
            return testing::AssertionFailure() << screens(shown + text);
        if (!console->press("Enter"))
            return testing::AssertionFailure() << "tmux could not press Enter";
        shown += text + "\n";
        return testing::AssertionSuccess();
    }

    // Waits for the screen to be what it showed so far and then the text.
    testing::AssertionResult shows_next(std::string& shown, const std::string& text)
    {
        shown += text;
        if (!console->shows(shown))
            return testing::AssertionFailure() << screens(shown);
        return testing::AssertionSuccess();
    }

    std::string screens(const std::string& wanted) const
    {
        return "the screen, wanted:\n" + wanted + "\n---- shown:\n" + console->last_screen +
               "\n----";
    }

    std::string tool;
    std::string wine_prefix;
    std::optional<tmux_console> console;
};

TEST_F(wine_console_e2e, a_whole_session_at_the_console_window)
{
    put("sample.html", page);
    put(japanese_name + ".html", head_page);
    using namespace expected_text;
    std::string shown;
    ASSERT_TRUE(shows_next(shown, shown_start()));

    ASSERT_TRUE(type_line(shown, "sample"));
    ASSERT_TRUE(shows_next(shown, shown_menu()));
    ASSERT_TRUE(type_line(shown, "1"));
    ASSERT_TRUE(shows_next(shown, std::string(quit_question)));
    // The pass is over once the quit question shows.
    expect_file(folder, "sample.html", page_with_breaks);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);

    ASSERT_TRUE(type_line(shown, "n"));
    ASSERT_TRUE(shows_next(shown, std::string(name_prompt)));
    // Typed as UTF-8 at the terminal, read as UTF-16, opened by the tool
    // as its Shift_JIS name; Wine names the file on the disk by the same
    // text in UTF-8.
    ASSERT_TRUE(type_line(shown, japanese_name));
    ASSERT_TRUE(shows_next(shown, shown_menu()));
    ASSERT_TRUE(type_line(shown, "3"));
    ASSERT_TRUE(shows_next(shown, std::string(quit_question)));
    expect_file(folder, japanese_name + ".html", head_page_declared);

    ASSERT_TRUE(type_line(shown, "y"));
    EXPECT_EQ(console->exit_status(), 1);
    EXPECT_EQ(console->screen(), trimmed_screen(shown)) << "nothing more after the last answer";
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

struct interrupt_case {
    std::string name;
    std::string typed_name;  // empty: Ctrl-C at the name prompt
};

void PrintTo(const interrupt_case& c, std::ostream* os)
{
    *os << c.name;
}

class wine_console_interrupt_e2e : public wine_console_e2e,
                                   public testing::WithParamInterface<interrupt_case> {};

// Ctrl-C while the tool waits for a console read: at the name prompt it
// ends at once, at the menu it abandons the pass (the page as it was, no
// work file); either way it writes nothing more and ends as Ctrl-C ends a
// program. At a Wine console in a terminal, Ctrl-C reaches Wine as
// SIGINT, which it hands to the tool as the console's Ctrl-C event.
//
// Wine 8 now and then kills a process that ends right after its Ctrl-C
// handler ran (SIGKILL, once SIGSEGV): a few runs in a hundred here, more
// when wineserver is slow. Its exit code is then not seen from this side;
// windows_interrupt_e2e reads it through Win32 under Wine.
TEST_P(wine_console_interrupt_e2e, ends_the_tool_as_ctrl_c_ends_a_program)
{
    const interrupt_case& c = GetParam();
    put("page.html", page);
    std::string shown;
    ASSERT_TRUE(shows_next(shown, shown_start()));
    if (!c.typed_name.empty()) {
        ASSERT_TRUE(type_line(shown, c.typed_name));
        ASSERT_TRUE(shows_next(shown, shown_menu()));
        EXPECT_EQ(kind_of(folder, work_file), path_kind::file);
    }
    ASSERT_TRUE(console->press("C-c"));
    std::optional<int> status = console->exit_status();
    ASSERT_TRUE(status.has_value()) << "the tool did not end";
    if (*status == 128 + SIGKILL || *status == 128 + SIGSEGV)
        std::cout << "note: Wine killed the process as it ended (status " << *status
                  << "): its exit code is not seen\n";
    else
        EXPECT_EQ(*status, interrupted_status);
    EXPECT_EQ(console->screen(), trimmed_screen(shown));
    expect_file(folder, "page.html", page);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

std::string case_name(const testing::TestParamInfo<interrupt_case>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(at_each_read, wine_console_interrupt_e2e,
                         testing::Values(interrupt_case{"at_the_name_prompt", ""},
                                         interrupt_case{"at_the_menu", "page"}),
                         case_name);

} // namespace
