/*
 * Runs three byte filters on strings and compares their output with the exact bytes expected. Each
 * test hands pairs of input and output to expect_filter, which also requires that the filter wrote
 * nothing to the console.
 */
#include "filters/simple_filters.h"
#include "support/filter_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

const std::string doctype =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";

struct filter_case {
    std::string input;
    std::string output;
};

void expect_filter(FilterFn filter, const filter_case& c)
{
    SCOPED_TRACE(visible(c.input));
    filter_result got = run_filter_on(filter, c.input);
    EXPECT_EQ(visible(got.output), visible(c.output));
    EXPECT_EQ(got.console, "");
}

TEST(simple_filters, plain_copy_copies_every_byte)
{
    std::string every_byte;
    for (int c = 0; c < 256; ++c)
        every_byte.push_back(static_cast<char>(c));
    for (const filter_case& c : {filter_case{"", ""}, filter_case{every_byte, every_byte}})
        expect_filter(filter_plain_copy, c);
}

TEST(simple_filters, break_tags_go_before_every_newline)
{
    // Only the LF counts: one inside a tag still gets its <br>, a line that already ends in <br>
    // gets a second, and a CR or an unfinished last line gets none.
    const filter_case cases[] = {
        {"", ""},
        {"a\n\nb\n", "a<br>\n<br>\nb<br>\n"},
        {"last line", "last line"},
        {"<p\nclass=x>", "<p<br>\nclass=x>"},
        {"\r\r", "\r\r"},
        {"<br>\n", "<br><br>\n"},
        {"\x83\n\n", "\x83<br>\n<br>\n"},
    };
    for (const filter_case& c : cases)
        expect_filter(filter_break_tags, c);
}

TEST(simple_filters, doctype_line_goes_on_top)
{
    const filter_case cases[] = {
        {"", doctype},
        {"<html>\n", doctype + "<html>\n"},
        {doctype + "x", doctype + doctype + "x"},
    };
    for (const filter_case& c : cases)
        expect_filter(filter_doctype, c);
}

TEST(simple_filters, long_input_crosses_sink_buffers)
{
    std::string input;
    std::string expected;
    // 5000 lines of 5 bytes make 25000 bytes of input, and 9 bytes a line make 45000 of output.
    for (int i = 0; i < 5000; ++i) {
        input += "line\n";
        expected += "line<br>\n";
    }
    expect_filter(filter_break_tags, {input, expected});
}

} // namespace
