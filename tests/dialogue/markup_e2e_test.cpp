// Whole passes of the mark-up clean-ups through the built binary, on pages
// with both CR LF and LF line ends, and on hostile pages: every byte
// value, a huge line, tags that never close, odd file names.

#include "filters/charset_meta.h"
#include "filters/quote_values.h"
#include "filters/simple_filters.h"
#include "support/cr_lf.h"
#include "support/e2e.h"
#include "support/filter_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace std::string_literals;

namespace {

const std::string mixed_page =
    "<html>\r\n<head>\n<title>t</title>\r\n</head>\n<body bgcolor=white>\r\n"
    "<a href=x.html>x</a>\n</body>\n";

std::string pass_with_trace(const std::string& trace)
{
    return prompt() + menu() + trace + quit();
}

using markup_e2e = scratch_folder_test;

TEST_F(markup_e2e, choice_3_puts_the_meta_element_after_the_head_tag)
{
    put("page.html", mixed_page);
    expect_run(run_tessalune(folder, "page\n3\ny\n"), banner() + pass());
    expect_file(folder, "page.html",
                "<html>\r\n<head>\r\n"
                "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=Shift_JIS\">\r\n"
                "<title>t</title>\r\n</head>\r\n<body bgcolor=white>\r\n"
                "<a href=x.html>x</a>\r\n</body>\r\n");
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

TEST_F(markup_e2e, choice_4_quotes_values_and_traces_each_tag_before_the_quit_question)
{
    put("page.html", mixed_page);
    const std::string trace = "<---->\n"      // <html>
                              "<---->\n"      // <head>
                              "<----->\n"     // <title>
                              "</----->\n"    // </title>
                              "</---->\n"     // </head>
                              "<------------>\n"  // <body bgcolor=white>
                              "<------>\n"    // <a href=x.html>
                              "</->\n"        // </a>
                              "</---->\n";    // </body>
    expect_run(run_tessalune(folder, "page\n4\ny\n"), banner() + pass_with_trace(trace));
    expect_file(folder, "page.html",
                "<html>\r\n<head>\r\n<title>t</title>\r\n</head>\r\n"
                "<body bgcolor=\"white\">\r\n<a href=\"x.html\">x</a>\r\n</body>\r\n");
}

// A page ending inside each state of the quoting scan: nothing is added
// after the last byte, and the unfinished tag's trace line stays open.
TEST_F(markup_e2e, choice_4_on_a_page_that_ends_inside_a_tag)
{
    struct cut_case {
        std::string page;
        std::string result;
        std::string trace;
    };
    const cut_case cases[] = {
        {"text<", "text<", "<"},
        {"</", "</", "</"},
        {"</a", "</a", "</"},
        {"<a", "<a", "<"},
        {"<a b", "<a b", "<--"},
        {"<a b=", "<a b=", "<--"},
        {"<a b=c", "<a b=\"c", "<--"},
        {"<a b=\"c", "<a b=\"c", "<--"},
        {"<a b=c\nd", "<a b=\"c\r\nd", "<--"},
    };
    for (const cut_case& c : cases) {
        SCOPED_TRACE(visible(c.page));
        put("page.html", c.page);
        expect_run(run_tessalune(folder, "page\n4\ny\n"), banner() + pass_with_trace(c.trace));
        expect_file(folder, "page.html", c.result);
    }
}

// Every byte value, NUL and 0x1A among them, inside and outside tags and
// values, next to line ends of every kind.
std::string hostile_page()
{
    std::string page = "<head><a b=";
    for (int c = 0; c < 256; ++c)
        page.push_back(static_cast<char>(c));
    page += "\r\n<p x=\x1A y=\"\0\">\0\x1A\r\r\r\n\n<head\r\n>"s;
    for (int c = 255; c >= 0; --c)
        page.push_back(static_cast<char>(c));
    return page + "\r";
}

TEST_F(markup_e2e, every_byte_value_survives_every_choice)
{
    struct choice_case {
        const char* answer;
        FilterFn filter;
    };
    const choice_case choices[] = {
        {"0", filter_plain_copy},   {"1", filter_break_tags},   {"2", filter_doctype},
        {"3", filter_charset_meta}, {"4", filter_quote_values},
    };
    const std::string page = hostile_page();
    for (const choice_case& c : choices) {
        SCOPED_TRACE(std::string("choice ") + c.answer);
        put("page.html", page);
        // The file layer in front of and behind the filter, by the rules.
        filter_result in_memory = run_filter_on(c.filter, without_cr_lf(page));
        expect_run(run_tessalune(folder, std::string("page\n") + c.answer + "\ny\n"),
                   banner() + pass_with_trace(in_memory.console));
        expect_file(folder, "page.html", with_cr_lf(in_memory.output));
    }
}

TEST_F(markup_e2e, huge_line_in_a_tag_that_never_closes)
{
    const std::string body(64 * 1024 * 1024, 'x');
    put("page.html", "<a b=" + body);
    expect_run(run_tessalune(folder, "page\n4\ny\n"), banner() + pass_with_trace("<--"));
    expect_file(folder, "page.html", "<a b=\"" + body);
    expect_run(run_tessalune(folder, "page\n1\ny\n"), banner() + pass());
    expect_file(folder, "page.html", "<a b=\"" + body);
}

TEST_F(markup_e2e, japanese_file_names_are_used_as_typed)
{
    const std::string names[] = {sjis("ページ"), name_on_this_system("ページ")};
    for (const std::string& name : names) {
        SCOPED_TRACE(visible(name));
        put(name + ".html", "a\n");
        expect_run(run_tessalune(folder, name + "\n1\ny\n"), banner() + pass());
        expect_file(folder, name + ".html", "a<br>\r\n");
    }
}

TEST_F(markup_e2e, names_that_cannot_be_opened)
{
    const std::string names[] = {"nosuch/page", std::string(5000, 'n'), "a/" + std::string(300, 'n')};
    put("page.html", "a\n");
    for (const std::string& name : names) {
        SCOPED_TRACE(visible(name.substr(0, 20)));
        expect_run(run_tessalune(folder, name + "\ny\n"), banner() + failed_open());
        EXPECT_EQ(list_files(folder), std::vector<std::string>{"page.html"});
    }
}

} // namespace
