#include "filters/charset_meta.h"

#include "support/filter_rules.h"
#include "support/filter_run.h"
#include "support/refill_sizes.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

using namespace std::string_literals;
using namespace std::string_view_literals;

namespace {

// The element as the filter must write it, stated here rather than taken
// from the filter's header, so a slip in either shows.
const std::string meta = "\n<meta http-equiv=\"Content-Type\" content=\"text/html;charset=Shift_JIS\">";

struct meta_case {
    std::string_view input;
    std::string expected;
};

// Inputs with what the filter must make of them; the meta element goes
// right after each exact "<head>" and nowhere else.
const meta_case meta_cases[] = {
    {"", ""},
    {"<head>\n<title>", "<head>" + meta + "\n<title>"},
    {"<head><title>", "<head>" + meta + "<title>"},
    {"<html><head>", "<html><head>" + meta},
    {"<HEAD>", "<HEAD>"},
    {"<Head>", "<Head>"},
    {"<head lang=ja>", "<head lang=ja>"},
    {"<head >", "<head >"},
    {"<header>", "<header>"},
    {"<<head>", "<<head>" + meta},
    {"<hea<head>", "<hea<head>" + meta},
    {"<head><head>", "<head>" + meta + "<head>" + meta},
    {"<head<head>", "<head<head>" + meta},
    {"x<hea", "x<hea"},
    {"x<head", "x<head"},
    {"x<", "x<"},
    {"<head>>", "<head>" + meta + ">"},
    // 0xFF and NUL are ordinary bytes, not the end of input.
    {"\xFF<head>\xFF"sv, "\xFF<head>"s + meta + "\xFF"},
    {"a\0<head>\0b"sv, "a\0<head>"s + meta + "\0b"s},
};

// An independent reference for inputs the table does not list
// (support/filter_rules.h). On the full table inputs it must agree with
// the table, which the cut-off test below checks along the way.
std::string with_meta_after_every_head(std::string_view text)
{
    return filter_rules::charset_meta_after_heads(text).output;
}

TEST(charset_meta, inserts_the_element_after_every_exact_head_tag)
{
    for (const meta_case& c : meta_cases) {
        SCOPED_TRACE("input: " + visible(c.input));
        filter_result got = run_filter_on(filter_charset_meta, c.input);
        EXPECT_EQ(visible(got.output), visible(c.expected));
        EXPECT_EQ(visible(got.console), "");
    }
}

// The input may end at any read: a partial match left at the end is
// copied as it is, a match completed at the end still gets its element.
TEST(charset_meta, input_ending_at_any_byte_keeps_what_was_read)
{
    for (const meta_case& c : meta_cases) {
        for (std::size_t length = 0; length <= c.input.size(); ++length) {
            std::string_view prefix = c.input.substr(0, length);
            SCOPED_TRACE("input: " + visible(prefix));
            filter_result got = run_filter_on(filter_charset_meta, prefix);
            EXPECT_EQ(visible(got.output), visible(with_meta_after_every_head(prefix)));
        }
    }
}

TEST(charset_meta, buffer_boundary_inside_the_tag_changes_nothing)
{
    for (const meta_case& c : meta_cases) {
        SCOPED_TRACE("input: " + visible(c.input));
        expect_same_at_every_refill_size(filter_charset_meta, c.input, {c.expected, ""},
                                         c.input.size());
    }
}

// Long pages, scanned in blocks: every near miss and every match at every
// offset from a block start, then through refills of many sizes, so a
// block or buffer end falls between every pair of bytes of the tag.
TEST(charset_meta, long_pages_agree_with_the_reference)
{
    const std::string_view pieces[] = {"<head>", "<hea", "<h", "<<head>", "<Head>", "<", "x<head"};
    std::string page;
    for (int offset = 0; offset < 40; ++offset)
        for (std::string_view piece : pieces)
            page += std::string(static_cast<std::size_t>(offset), 'a') + std::string(piece);
    page += "<";
    const std::string expected = with_meta_after_every_head(page);
    EXPECT_EQ(visible(run_filter_on(filter_charset_meta, page).output), visible(expected));
    expect_same_at_every_refill_size(filter_charset_meta, page, {expected, ""}, 40);
}

} // namespace
