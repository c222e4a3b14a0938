#include "filters/quote_values.h"

#include "support/filter_run.h"
#include "support/refill_sizes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace std::string_view_literals;

namespace {

struct quote_case {
    std::string_view input;
    std::string_view output;
    std::string_view trace;
};

// Whole small inputs with the file output and the console trace they give.
const quote_case quote_cases[] = {
    {"<a href=x>t</a>", "<a href=\"x\">t</a>", "<------>\n</->\n"},
    {"<a href=\"x\">", "<a href=\"x\">", "<------->\n"},
    {"<a b=c d>", "<a b=\"c\" d>", "<----->\n"},
    {"<img src=a.gif alt=b>", "<img src=\"a.gif\" alt=\"b\">", "<----------->\n"},
    {"<td width=10 align=center>", "<td width=\"10\" align=\"center\">", "<-------------->\n"},
    {"<a href=\"x y\">", "<a href=\"x\" y\">", "<--------->\n"},
    {"<a b=\"x y=z\">", "<a b=\"x\" y=\"z\">", "<------>\n"},
    {"<a title=\"a>b\">", "<a title=\"a\">b\">", "<------->\n"},
    {"<a b=\"\">", "<a b=\"\">", "<---->\n"},
    {"<a b=c\"d>", "<a b=\"c\"d>", "<----->\n"},
    {"<a href=x=y>", "<a href=\"x=y\">", "<------>\n"},
    {"<a b==c>", "<a b=\"=c\">", "<--->\n"},
    {"<a b=>c>", "<a b=\">c\">", "<--->\n"},
    {"<a b= c>", "<a b=\" c\">", "<--->\n"},
    {"<p>", "<p>", "<->\n"},
    {"<br>", "<br>", "<-->\n"},
    {"<br/>", "<br/>", "<--->\n"},
    {"<>x>", "<>x>", "<-->\n"},
    {"<<a>", "<<a>", "<-->\n"},
    {"< /a>", "< /a>", "<--->\n"},
    {"</div>", "</div>", "</--->\n"},
    {"</>", "</>", "</>\n"},
    {"</a b=c>", "</a b=c>", "</----->\n"},
    {"<!-- c=d -->", "<!-- c=\"d\" -->", "<-------->\n"},
    {"plain text", "plain text", ""},
    {"text<", "text<", "<"},
    {"<a b=c", "<a b=\"c", "<--"},
    {"<a b=", "<a b=", "<--"},
    {"</a", "</a", "</"},
    // Tabs and line ends are value bytes, kept inside the quotes.
    {"<a b=c\td>", "<a b=\"c\td\">", "<--->\n"},
    {"<a b=c\nd>", "<a b=\"c\nd\">", "<--->\n"},
    {"", "", ""},
    // An "=" between tags is text.
    {"a=b <p>", "a=b <p>", "<->\n"},
    // 0xFF and NUL are ordinary bytes, not the end of input.
    {"\xFF<a b=\xFF>\xFF", "\xFF<a b=\"\xFF\">\xFF", "<--->\n"},
    {"<a b=\0>\0"sv, "<a b=\"\0\">\0"sv, "<--->\n"},
};

// The filter writes every byte as soon as it has read it, and every quote
// it adds just before the byte that made it add one: a value's first byte,
// or the space or ">" that ends the value. So the output for the first
// `length` input bytes is the full output cut right after the place where
// the last of them landed. An added quote is always followed by a byte
// other than a double quote, so matching each input byte to the earliest
// fitting output byte finds those places, and any output byte left over
// must be an added double quote.
std::string output_for_first(std::size_t length, std::string_view input, std::string_view output)
{
    std::size_t matched = 0;
    std::size_t at = 0;
    for (; at < output.size() && matched < length; ++at) {
        if (output[at] == input[matched])
            ++matched;
        else if (output[at] != '"')
            ADD_FAILURE() << "byte " << at << " of " << visible(output)
                          << " is neither read nor an added quote";
    }
    if (matched < length)
        ADD_FAILURE() << visible(output) << " lacks input bytes";
    return std::string(output.substr(0, at));
}

TEST(quote_values, quotes_values_and_traces_tags)
{
    for (const quote_case& c : quote_cases) {
        SCOPED_TRACE("input: " + visible(c.input));
        filter_result got = run_filter_on(filter_quote_values, c.input);
        EXPECT_EQ(visible(got.output), visible(c.output));
        EXPECT_EQ(visible(got.console), visible(c.trace));
    }
}

// The input may end at any read; the filter then stops at once: no
// closing quote, and the trace only ever shows what the longer input
// would also have shown by then.
TEST(quote_values, input_ending_at_any_byte_adds_nothing)
{
    for (const quote_case& c : quote_cases) {
        for (std::size_t length = 0; length <= c.input.size(); ++length) {
            std::string_view prefix = c.input.substr(0, length);
            SCOPED_TRACE("input: " + visible(prefix));
            filter_result got = run_filter_on(filter_quote_values, prefix);
            EXPECT_EQ(visible(got.output), visible(output_for_first(length, c.input, c.output)));
            EXPECT_TRUE(c.trace.starts_with(got.console))
                << visible(got.console) << " is not how " << visible(c.trace) << " begins";
        }
    }
}

TEST(quote_values, buffer_boundary_anywhere_changes_nothing)
{
    for (const quote_case& c : quote_cases) {
        SCOPED_TRACE("input: " + visible(c.input));
        expect_same_at_every_refill_size(filter_quote_values, c.input,
                                         {std::string(c.output), std::string(c.trace)},
                                         c.input.size());
    }
}

// Long pages, scanned in blocks: every table input that ends between tags,
// after text of every length up to a few blocks, one after another (each
// leaves the scan between tags, so the outputs and traces just add up),
// in memory and through refills of many sizes.
TEST(quote_values, long_pages_add_up_the_table_rows)
{
    std::string page;
    std::string output;
    std::string trace;
    for (std::size_t offset = 0; offset < 34; ++offset) {
        for (const quote_case& c : quote_cases) {
            if (!c.trace.empty() && c.trace.back() != '\n')
                continue;
            const std::string text(offset, 'a');
            page += text + std::string(c.input);
            output += text + std::string(c.output);
            trace += c.trace;
        }
    }
    filter_result got = run_filter_on(filter_quote_values, page);
    EXPECT_EQ(first_difference(got.output, output), "") << "in the output";
    EXPECT_EQ(first_difference(got.console, trace), "") << "in the trace";
    expect_same_at_every_refill_size(filter_quote_values, page, {output, trace}, 40);
}

} // namespace

namespace {

// The trace counts what the filter reads: a CR LF in the page is one
// newline byte and so one step, also where it is the first byte of a run
// (right after the byte that opens a tag, after a value, after "</"), in
// the inline look as in the runs past it, and wherever a read ends.
struct translated_case {
    std::string_view on_disk;
    std::string_view trace;
};

const translated_case translated_cases[] = {
    {"<a\r\nb>", "<--->\n"},
    {"<a\r\n\r\n>", "<--->\n"},
    {"<a b=c\r\nd>", "<--->\n"},
    {"<a b=\"c\"\r\n>", "<----->\n"},
    {"</\r\nx>", "</-->\n"},
    {"</x\r\n\r\n>", "</--->\n"},
    {"<a\r\nxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx>",
     "<--------------------------------------------------------------------------->\n"},
    {"<a\r\r\nb>", "<---->\n"},
};

TEST(quote_values, counts_a_cr_lf_as_one_step_wherever_a_run_starts)
{
    for (const translated_case& c : translated_cases) {
        std::string on_disk = std::string(c.on_disk) + std::string(40, 'z');
        for (std::size_t read : {std::size_t {1}, std::size_t {2}, std::size_t {3}, std::size_t {4096}}) {
            filter_result got = run_filter_translating(filter_quote_values, on_disk, {read}, 4096);
            EXPECT_EQ(visible(got.console), visible(c.trace))
                << visible(c.on_disk) << " in reads of " << read;
        }
    }
}

} // namespace
