// A stale buf.temp taken over late: run A opens it and is held up before
// it locks it, while another run makes a kept result of that name, or
// the file's own run turns it into one. Whatever happened in between, A
// decides on the file it has locked and refuses what is not stale any
// longer, and the kept result stays whole. strace holds A's first lock
// of buf.temp; stopping strace itself then holds A for as long as the
// test needs. Through the built binary.

#include "support/e2e.h"
#include "support/failure_table.h"
#include "support/posix_processes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/syscall.h>
#include <vector>

namespace {

using namespace failure_table;

class takeover_race_e2e : public scratch_folder_test {
protected:
    void SetUp() override
    {
        scratch_folder_test::SetUp();
        strace = find_program("strace");
        if (strace.empty())
            GTEST_SKIP() << "strace is not installed: a takeover held before its lock is not tried";
        if (run_program({strace, "-qq", "-o", "/dev/null", "/bin/true"}) != 0)
            GTEST_SKIP() << "strace cannot trace a process here";
        put("page.html", page);
        put("other.html", other);
        work_path = (std::filesystem::canonical(folder) / work_file).string();
    }

    // Run A, whose first lock of buf.temp waits two seconds before it is
    // made.
    run_setup held_before_its_lock() const
    {
        return held_at_first_call(strace, work_path, "flock", 2000000);
    }

    bool in_its_lock(pid_t tracer) const { return is_held_in_call(tracer, SYS_flock, work_path); }

    // Starts run A on other.html and waits until it has opened buf.temp and
    // is held before its lock.
    void start_held_run(running_tool& a)
    {
        ASSERT_TRUE(start_tessalune(folder, a, held_before_its_lock()));
        EXPECT_TRUE(send_input(a, "other\n"));
        ASSERT_TRUE(becomes_true([&] { return in_its_lock(a.pid); }))
            << "run A never reached its lock of buf.temp";
    }

    // A refuses buf.temp, touches nothing, and the kept result of
    // page.html is whole and marked.
    void expect_refused_and_the_result_kept(running_tool& a)
    {
        expect_run(finish_tessalune(a, "y\n"),
                   banner() + prompt() + cannot_open_work_file() + quit());
        expect_file(folder, "other.html", other);
        expect_file(folder, work_file, page_with_breaks);
        EXPECT_TRUE(bears_kept_mark(folder, work_file)) << "the kept result lost its mark";
        expect_mark_only_on_the_complete_result(folder, page_with_breaks);
    }

    std::string strace;
    std::string work_path;
};

// While A is held, run B removes the stale file A opened, makes buf.temp
// anew and is killed half-way through its copy-back.
TEST_F(takeover_race_e2e, another_run_keeps_a_result_under_the_name_meanwhile)
{
    put(work_file, "stale\n");
    running_tool a;
    ASSERT_NO_FATAL_FAILURE(start_held_run(a));
    {
        stopped_process hold(a.pid);
        run_result b = run_tessalune(
            folder, "page\n1\ny\n", with_faults("copy:page.html:EXDEV;SIGKILL@write:page.html:12"));
        expect_run_ended(b, banner() + prompt() + menu(), -1, SIGKILL);
        expect_file(folder, "page.html", overwritten(12));
    }
    expect_refused_and_the_result_kept(a);
}

// buf.temp is the work file of run C, waiting at its menu, when A opens
// it; while A is held, C runs its filter and keeps its result, as its
// copy-back fails.
TEST_F(takeover_race_e2e, its_own_run_keeps_its_result_meanwhile)
{
    running_tool c;
    ASSERT_TRUE(start_tessalune(folder, c, with_faults("write:page.html:12")));
    EXPECT_TRUE(send_input(c, "page\n"));
    ASSERT_TRUE(wait_for_output(c, banner() + prompt() + menu())) << visible(c.result.output);
    running_tool a;
    ASSERT_NO_FATAL_FAILURE(start_held_run(a));
    {
        stopped_process hold(a.pid);
        expect_run(finish_tessalune(c, "1\ny\n"),
                   banner() + prompt() + menu() + sjis(expected_text::cannot_write_file) + quit());
        expect_file(folder, "page.html", overwritten(12));
    }
    expect_refused_and_the_result_kept(a);
}

} // namespace
