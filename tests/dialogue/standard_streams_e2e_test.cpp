// The tool started by any parent, not only by a shell: with a standard
// stream closed, the null device, a folder or the wrong end of a pipe as
// its input, or an output that takes no writes. An input that cannot give
// an answer ends the dialogue at once, as its end does, with nothing
// touched; an output that takes nothing lets the pass go on. Through the
// built binary, on every system with the starts it has (Windows has only
// missing handles and the NUL device).

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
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
    if (!can_start_with(setup_for(c)))
        GTEST_SKIP() << "this system has no such start";
    run_result r = run_tessalune(folder, "page\n1\ny\n", setup_for(c));
    EXPECT_FALSE(r.timed_out) << "the tool did not end; output so far: " << visible(r.output);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 1);
    // Only what the test can read of the console: nothing when the output is not its pipe.
    if (c.output == start_stream::usual) {
        std::string console = banner() + (c.pass_runs ? pass() : prompt());
        EXPECT_TRUE(same_bytes(r.output, console_bytes(console))) << "on the console";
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

} // namespace
