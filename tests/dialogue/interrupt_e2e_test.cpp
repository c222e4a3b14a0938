// Interrupts, hang-ups and kills at every stage of a pass, through the
// built binary started as a shell starts it. Before the page is changed,
// the pass is abandoned: the page as it was and no work file. From then
// on the signal waits until the page is complete and the work file gone.
// Either way the process then ends as the signal ends it. A reader of the
// console that goes away changes none of this.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

const std::string page = "<p>one</p>\n<p>two</p>\n<p>three</p>\n";
const std::string page_with_breaks = "<p>one</p><br>\r\n<p>two</p><br>\r\n<p>three</p><br>\r\n";

struct interrupt_case {
    std::string name = {};
    std::string typed = {};
    // The signal comes either from the preload library at a call...
    std::string fault = {};
    // ...or from the test once the console shows all of this.
    std::string shown_before_signal = {};
    int signal = 0;
    std::string console = {};
    std::string page_after = {};
};

void PrintTo(const interrupt_case& c, std::ostream* os)
{
    *os << c.name;
}

std::string case_name(const testing::TestParamInfo<interrupt_case>& info)
{
    return info.param.name;
}

class interrupt_e2e : public scratch_folder_test,
                      public testing::WithParamInterface<interrupt_case> {
protected:
    void SetUp() override
    {
        scratch_folder_test::SetUp();
        put("page.html", page);
    }

    run_result run_interrupted(const interrupt_case& c)
    {
        if (!c.fault.empty())
            return run_tessalune(folder, c.typed, with_faults(c.fault));
        running_tool run;
        EXPECT_TRUE(start_tessalune(folder, run));
        EXPECT_TRUE(send_input(run, c.typed));
        EXPECT_TRUE(wait_for_output(run, c.shown_before_signal)) << visible(run.result.output);
        kill(run.pid, c.signal);
        // As at a terminal, the input stays open: the signal alone ends it.
        return wait_for_end(run);
    }
};

TEST_P(interrupt_e2e, ends_as_the_signal_does_with_no_page_lost)
{
    const interrupt_case& c = GetParam();
    expect_run_ended(run_interrupted(c), c.console, -1, c.signal);
    expect_file(folder, "page.html", c.page_after);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing) << "buf.temp was left";
}

std::vector<interrupt_case> interrupt_cases()
{
    const std::string at_prompt = banner() + prompt();
    const std::string at_menu = at_prompt + menu();
    const std::string answers = "page\n1\ny\n";
    std::vector<interrupt_case> cases = {
        // Outside a pass, the process ends at once.
        {.name = "at_the_name_prompt", .shown_before_signal = at_prompt, .signal = SIGINT,
         .console = at_prompt, .page_after = page},
        {.name = "at_the_quit_question", .typed = "page\n1\n",
         .shown_before_signal = banner() + pass(), .signal = SIGTERM,
         .console = banner() + pass(), .page_after = page_with_breaks},
        // Before the page is changed, the pass is abandoned.
        {.name = "while_the_filter_reads_the_page", .typed = answers,
         .fault = "SIGTERM@read:page.html:10", .signal = SIGTERM, .console = at_menu,
         .page_after = page},
        {.name = "while_the_filter_writes_the_work_file", .typed = answers,
         .fault = "SIGHUP@write:buf.temp:10", .signal = SIGHUP, .console = at_menu,
         .page_after = page},
        {.name = "while_the_work_file_is_synced", .typed = answers,
         .fault = "SIGINT@fsync:buf.temp", .signal = SIGINT, .console = at_menu,
         .page_after = page},
        {.name = "while_the_folder_is_synced", .typed = answers, .fault = "SIGQUIT@fsync:.",
         .signal = SIGQUIT, .console = at_menu, .page_after = page},
        // From the mark on, the pass finishes first.
        {.name = "while_the_mark_is_synced", .typed = answers,
         .fault = "SIGTERM@fsync:buf.temp:2", .signal = SIGTERM, .console = at_menu,
         .page_after = page_with_breaks},
        {.name = "during_the_copy_back", .typed = answers, .fault = "SIGTERM@write:page.html:12",
         .signal = SIGTERM, .console = at_menu, .page_after = page_with_breaks},
        // A signal that a long copy inside the kernel would give way to.
        {.name = "during_the_kernel_copy_back", .typed = answers,
         .fault = "SIGTERM@copy_interrupted:page.html", .signal = SIGTERM, .console = at_menu,
         .page_after = page_with_breaks},
        {.name = "while_the_page_is_synced", .typed = answers, .fault = "SIGHUP@fsync:page.html",
         .signal = SIGHUP, .console = at_menu, .page_after = page_with_breaks},
        {.name = "while_the_work_file_is_removed", .typed = answers,
         .fault = "SIGQUIT@unlink:buf.temp", .signal = SIGQUIT, .console = at_menu,
         .page_after = page_with_breaks},
    };
    // Every interrupt the tool catches, while the menu waits.
    for (auto [signal, name] : {std::pair{SIGINT, "SIGINT"}, std::pair{SIGTERM, "SIGTERM"},
                                std::pair{SIGHUP, "SIGHUP"}, std::pair{SIGQUIT, "SIGQUIT"}})
        cases.push_back({.name = std::string("at_the_menu_") + name, .typed = "page\n",
                         .shown_before_signal = at_menu, .signal = signal, .console = at_menu,
                         .page_after = page});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(each_stage, interrupt_e2e, testing::ValuesIn(interrupt_cases()),
                         case_name);

using interrupt_e2e_setup = scratch_folder_test;

// nohup, or a job started in the background, leaves these ignored.
TEST_F(interrupt_e2e_setup, signals_ignored_at_start_stay_ignored)
{
    put("page.html", page);
    run_setup setup;
    setup.ignored_signals = {SIGINT, SIGHUP};
    running_tool run;
    ASSERT_TRUE(start_at_the_menu(folder, run, "page", setup));
    kill(run.pid, SIGINT);
    kill(run.pid, SIGHUP);
    expect_run(finish_tessalune(run, "1\ny\n"), banner() + pass());
    expect_file(folder, "page.html", page_with_breaks);
}

// A kill cannot wait. The page is left cut short, but the work file holds
// the whole result, read-only, and a later run leaves it alone.
TEST_F(interrupt_e2e_setup, kill_during_the_copy_back_leaves_the_result_kept)
{
    put("page.html", page);
    const std::string cut_page = page_with_breaks.substr(0, 12) + page.substr(12);
    expect_run_ended(run_tessalune(folder, "page\n1\ny\n", with_faults("SIGKILL@write:page.html:12")),
                     banner() + prompt() + menu(), -1, SIGKILL);
    expect_file(folder, "page.html", cut_page);
    expect_file(folder, work_file, page_with_breaks);
    EXPECT_EQ(mode_of(folder, work_file), 0400);

    expect_run(run_tessalune(folder, "page\ny\n"),
               banner() + prompt() + cannot_open_work_file() + quit());
    expect_file(folder, "page.html", cut_page);
    expect_file(folder, work_file, page_with_breaks);
    EXPECT_EQ(mode_of(folder, work_file), 0400);
}

// `... | tessalune | head -c 100`: the console's reader leaves while the
// tag trace is far larger than a pipe holds; the page is still rewritten.
TEST_F(interrupt_e2e_setup, console_reader_going_away_leaves_the_pass_complete)
{
    std::string big_page;
    std::string big_result;
    while (big_page.size() < 256 * 1024) {
        big_page += "<a href=x>t</a>\n";
        big_result += "<a href=\"x\">t</a>\r\n";
    }
    put("page.html", big_page);
    run_setup setup;
    setup.reader_leaves_after = 100;
    run_result r = run_tessalune(folder, "page\n4\ny\n", setup);
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_TRUE(same_bytes(r.output, (banner() + prompt() + menu()).substr(0, 100)));
    expect_file(folder, "page.html", big_result);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

} // namespace
