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
// The page the tool's own banner would name, were it read as an answer.
const std::string unnamed_page = "<p>nobody named me</p>\n";

struct stream_case {
    std::string name = {};
    start_stream input = start_stream::usual;
    start_stream output = start_stream::usual;
    start_stream error = start_stream::usual;
    bool pass_runs = false;  // the typed answers reach the tool: one whole pass
};

void PrintTo(const stream_case& c, std::ostream* os)
{
    *os << c.name;
}

std::string case_name(const testing::TestParamInfo<stream_case>& info)
{
    return info.param.name;
}

run_setup setup_for(const stream_case& c)
{
    run_setup setup;
    setup.input = c.input;
    setup.output = c.output;
    setup.error = c.error;
    return setup;
}

class standard_streams_e2e : public scratch_folder_test,
                             public testing::WithParamInterface<stream_case> {
protected:
    void SetUp() override
    {
        scratch_folder_test::SetUp();
        put("page.html", page);
        put("tessalune.html", unnamed_page);
    }
};

TEST_P(standard_streams_e2e, start_ends_at_once_without_an_input_and_goes_on_without_an_output)
{
    const stream_case& c = GetParam();
    run_result r = run_tessalune(folder, "page\n1\ny\n", setup_for(c));
    EXPECT_FALSE(r.timed_out) << "the tool did not end; output so far: " << visible(r.output);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    // Only what the test can read of the console: nothing when the output is not its pipe.
    if (c.output == start_stream::usual) {
        std::string console = banner() + (c.pass_runs ? pass() : prompt());
        EXPECT_TRUE(same_bytes(r.output, console)) << "on the console";
    }
    expect_file(folder, "page.html", c.pass_runs ? page_with_breaks : page);
    expect_file(folder, "tessalune.html", unnamed_page);
    EXPECT_EQ(list_files(folder), (std::vector<std::string> {"page.html", "tessalune.html"}));
}

std::vector<stream_case> stream_cases()
{
    using enum start_stream;
    return {
        {.name = "input_closed", .input = closed},
        {.name = "output_closed", .output = closed, .pass_runs = true},
        {.name = "error_closed", .error = closed, .pass_runs = true},
        // What the tool writes must never come back to it as an answer.
        {.name = "input_and_output_closed", .input = closed, .output = closed},
        {.name = "input_the_null_device", .input = null_device},
        {.name = "input_a_folder", .input = folder},
        // As `tessalune 0>&1 | cat` leaves it: a read fails at once, and
        // no input ever arrives.
        {.name = "input_the_write_end_of_a_pipe", .input = write_end_of_a_pipe},
        {.name = "output_read_only", .output = read_only, .pass_runs = true},
    };
}

INSTANTIATE_TEST_SUITE_P(each_start, standard_streams_e2e, testing::ValuesIn(stream_cases()),
                         case_name);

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
