// The tool started by any parent, not only by a shell: with a standard
// stream closed, the null device, a folder or the wrong end of a pipe as
// its input, or an output that takes no writes. An input that cannot give
// an answer ends the dialogue at once, as its end does, with nothing
// touched; an output that takes nothing lets the pass go on. Whatever the
// tool opens never takes the place of a closed standard stream, and
// while it waits for an answer, also on an input left non-blocking, it
// uses no CPU. Through the built binary.

#include "support/e2e.h"
#include "support/posix_processes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

const std::string page = "<p>one</p>\n<p>two</p>\n";
const std::string page_with_breaks = "<p>one</p><br>\r\n<p>two</p><br>\r\n";

class waiting_tool_e2e : public scratch_folder_test {
protected:
    void SetUp() override
    {
        scratch_folder_test::SetUp();
        put("page.html", page);
    }

    // Whether the tool holds buf.temp open: it has opened the pass's files
    // and waits at the menu.
    bool at_the_menu(const running_tool& run) const
    {
        std::filesystem::path work = std::filesystem::canonical(folder) / work_file;
        return holds_open(run.pid, work.string());
    }
};

// A standard stream that was closed is the null device while the tool
// runs: nothing it opened took its place.
TEST_F(waiting_tool_e2e, closed_standard_stream_is_the_null_device)
{
    for (int fd : {1, 2}) {
        SCOPED_TRACE(fd);
        put("page.html", page);
        run_setup setup;
        (fd == 1 ? setup.output : setup.error) = start_stream::closed;
        running_tool run;
        ASSERT_TRUE(start_tessalune(folder, run, setup));
        EXPECT_TRUE(send_input(run, "page\n"));
        ASSERT_TRUE(becomes_true([&] { return at_the_menu(run); })) << "the pass never started";
        std::string target;
        for (const auto& [open_fd, path] : open_files_of(run.pid))
            if (open_fd == fd)
                target = path;
        EXPECT_EQ(target, "/dev/null");
        run_result r = finish_tessalune(run, "1\ny\n");
        EXPECT_EQ(r.exit_status, 1);
        expect_file(folder, "page.html", page_with_breaks);
    }
}

// A wait that returned at once and was tried again would spin at full
// CPU unseen; so would reads tried again and again on an input its parent
// made non-blocking, which give EAGAIN until an answer comes. Not a
// measure of speed: a blocked process uses no ticks at all, a spinning
// one about one per 10 ms of the wait.
TEST_F(waiting_tool_e2e, waits_at_every_question_without_using_the_cpu)
{
    struct question {
        const char* name;
        std::string shown;  // the console once the tool waits there
        const char* answer;
    };
    const question questions[] = {
        {"the name prompt", banner() + prompt(), "page\n"},
        {"the menu", banner() + prompt() + menu(), "1\n"},
        {"the quit question", banner() + pass(), "y\n"},
    };
    for (bool non_blocking : {false, true}) {
        SCOPED_TRACE(non_blocking ? "non-blocking input" : "blocking input");
        put("page.html", page);
        run_setup setup;
        setup.input_nonblocking = non_blocking;
        running_tool run;
        ASSERT_TRUE(start_tessalune(folder, run, setup));
        for (const question& q : questions) {
            SCOPED_TRACE(q.name);
            ASSERT_TRUE(wait_for_output(run, q.shown)) << visible(run.result.output);
            long long before = cpu_ticks(run.pid);
            ASSERT_GE(before, 0);
            usleep(300 * 1000);
            EXPECT_LE(cpu_ticks(run.pid) - before, 2) << "CPU ticks used while waiting";
            EXPECT_TRUE(send_input(run, q.answer));
        }
        expect_run(finish_tessalune(run, ""), banner() + pass());
        expect_file(folder, "page.html", page_with_breaks);
    }
}

} // namespace
