// Ctrl-C at every stage of a pass, through tessalune.exe on a console it
// shares with the test, its input and output still pipes. Before the page
// is changed the pass is abandoned: the page as it was and no work file;
// once the copy-back has begun it is finished first. Either way the
// process then ends as Ctrl-C ends any program, with STATUS_CONTROL_C_EXIT.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>

namespace {

const int interrupted = static_cast<int>(STATUS_CONTROL_C_EXIT);
const std::string page = "<p>one</p>\n<p>two</p>\n";
const std::string page_with_breaks = "<p>one</p><br>\r\n<p>two</p><br>\r\n";

// Ctrl-C reaches every process on the console; this one lets it pass by.
// A handler, unlike the flag that ignores Ctrl-C, is not inherited.
BOOL WINAPI let_ctrl_c_pass(DWORD event)
{
    return event == CTRL_C_EVENT;
}

class windows_interrupt_e2e : public scratch_folder_test {
protected:
    void SetUp() override
    {
        scratch_folder_test::SetUp();
        // A console of this test's own, which the tools it starts share.
        FreeConsole();
        ASSERT_TRUE(AllocConsole());
        ASSERT_TRUE(SetConsoleCtrlHandler(let_ctrl_c_pass, TRUE));
        put("page.html", page);
    }
    void TearDown() override
    {
        SetConsoleCtrlHandler(let_ctrl_c_pass, FALSE);
        scratch_folder_test::TearDown();
    }

    // Presses Ctrl-C and waits for the tool to end by itself, its input
    // left open: Ctrl-C arrives on a thread of its own, so the end of the
    // input could otherwise come first. (The console never shows a NUL.)
    static run_result ctrl_c(running_tool& run)
    {
        EXPECT_TRUE(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
        EXPECT_FALSE(wait_for_output(run, std::string(1, '\0')));
        return run.result;
    }

    // Starts the tool, types the answers, waits until the console shows
    // all of `shown` and presses Ctrl-C.
    run_result interrupted_after(const std::string& typed, const std::string& shown)
    {
        running_tool run;
        EXPECT_TRUE(start_tessalune(folder, run));
        EXPECT_TRUE(send_input(run, typed));
        EXPECT_TRUE(wait_for_output(run, shown)) << visible(run.result.output);
        return ctrl_c(run);
    }
};

TEST_F(windows_interrupt_e2e, at_the_name_prompt_ends_at_once)
{
    expect_run_ended(interrupted_after("", banner() + prompt()), banner() + prompt(), interrupted,
                     0);
    expect_file(folder, "page.html", page);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

TEST_F(windows_interrupt_e2e, at_the_menu_abandons_the_pass)
{
    put(work_file, "stale\n");
    std::string shown = banner() + prompt() + menu();
    expect_run_ended(interrupted_after("page\n", shown), shown, interrupted, 0);
    expect_file(folder, "page.html", page);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

TEST_F(windows_interrupt_e2e, at_the_quit_question_ends_after_the_pass)
{
    expect_run_ended(interrupted_after("page\n1\n", banner() + pass()), banner() + pass(),
                     interrupted, 0);
    expect_file(folder, "page.html", page_with_breaks);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

// Whenever it comes during a long pass, in the filter, the syncs or the
// copy-back, the page is either as it was or holds the whole result, and
// buf.temp is gone.
TEST_F(windows_interrupt_e2e, during_a_pass_leaves_the_page_as_it_was_or_complete)
{
    std::string line = "<p>a line of the page</p>\n";
    std::string line_with_break = "<p>a line of the page</p><br>\r\n";
    std::string big;
    std::string big_with_breaks;
    for (int i = 0; i < 600000; ++i) {
        big += line;
        big_with_breaks += line_with_break;
    }
    for (DWORD delay_ms : {0, 15, 30, 45, 60, 90}) {
        SCOPED_TRACE(delay_ms);
        put("page.html", big);
        running_tool run;
        ASSERT_TRUE(start_at_the_menu(folder, run));
        EXPECT_TRUE(send_input(run, "1\n"));
        Sleep(delay_ms);
        run_result r = ctrl_c(run);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.exit_status, interrupted);
        std::optional<std::string> now = read_file(folder, "page.html");
        ASSERT_TRUE(now.has_value());
        EXPECT_TRUE(*now == big || *now == big_with_breaks) << "the page has " << now->size()
                                                            << " bytes";
        EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
    }
}

} // namespace
