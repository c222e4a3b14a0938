// The built tool, end to end: typed answers in, exact console bytes, file
// bytes and exit status out, each run in a scratch folder of its own.

#include "support/e2e.h"
#include "support/expected_texts.h"
#include "support/filter_run.h"
#include "support/shift_jis.h"
#include "support/tessalune_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace std::string_literals;

namespace {

// A page with LF line ends, so every completed pass visibly rewrites it.
const std::string page = "<p>one</p>\n<p>two</p>\n";
const std::string page_copied = "<p>one</p>\r\n<p>two</p>\r\n";
const std::string page_with_breaks = "<p>one</p><br>\r\n<p>two</p><br>\r\n";
const std::string page_with_doctype =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\r\n" + page_copied;

struct file_bytes {
    std::string path;
    std::string bytes;
};

struct dialogue_case {
    std::string name;
    std::string typed;
    std::vector<file_bytes> before;
    std::string console;
    std::vector<file_bytes> after;  // every file there must be, buf.temp aside
    std::optional<std::string> work_file_after;  // nullopt: no buf.temp left
};

void PrintTo(const dialogue_case& c, std::ostream* os)
{
    *os << c.name;
}

class dialogue_e2e : public scratch_folder_test,
                     public testing::WithParamInterface<dialogue_case> {};

TEST_P(dialogue_e2e, console_files_and_status)
{
    const dialogue_case& c = GetParam();
    for (const file_bytes& f : c.before)
        put(f.path, f.bytes);

    expect_run(run_tessalune(folder, c.typed), c.console);

    std::vector<std::string> want_files;
    for (const file_bytes& f : c.after) {
        expect_file(folder, f.path, f.bytes);
        want_files.push_back(f.path);
    }
    if (c.work_file_after) {
        expect_file(folder, work_file, *c.work_file_after);
        want_files.push_back(work_file);
    }
    std::sort(want_files.begin(), want_files.end());
    EXPECT_EQ(list_files(folder), want_files) << "the files left in the folder";
}

std::string case_name(const testing::TestParamInfo<dialogue_case>& info)
{
    return info.param.name;
}

const std::string long_name(200, 'n');
const std::string too_long_name(300, 'n');

std::vector<dialogue_case> menu_and_quit_cases()
{
    const std::vector<file_bytes> just_page = {{"page.html", page}};
    return {
        // Menu choices.
        {"choice_0_copies", "page\n0\ny\n", just_page, banner() + pass(),
         {{"page.html", page_copied}}, std::nullopt},
        {"choice_1_break_tags", "page\n1\ny\n", just_page, banner() + pass(),
         {{"page.html", page_with_breaks}}, std::nullopt},
        {"choice_2_doctype", "page\n2\ny\n", just_page, banner() + pass(),
         {{"page.html", page_with_doctype}}, std::nullopt},
        {"choice_5_copies", "page\n5\ny\n", just_page, banner() + pass(),
         {{"page.html", page_copied}}, std::nullopt},
        {"choice_minus_1_copies", "page\n-1\ny\n", just_page, banner() + pass(),
         {{"page.html", page_copied}}, std::nullopt},
        {"choice_plus_2_doctype", "page\n+2\ny\n", just_page, banner() + pass(),
         {{"page.html", page_with_doctype}}, std::nullopt},
        {"choice_hex_0x2_doctype", "page\n0x2\ny\n", just_page, banner() + pass(),
         {{"page.html", page_with_doctype}}, std::nullopt},
        // Upper-case hexadecimal digits are digits: 10 and 11 copy, and the
        // answers after them are read as typed, none left over.
        {"choice_hex_0XA_copies", "page\n0XA\nn\npage\n1\ny\n", just_page,
         banner() + pass() + pass(), {{"page.html", page_with_breaks}}, std::nullopt},
        {"choice_hex_0x0A_copies", "page\n0x0A\nn\npage\n2\ny\n", just_page,
         banner() + pass() + pass(), {{"page.html", page_with_doctype}}, std::nullopt},
        {"choice_hex_0XB_copies", "page\n0XB\nn\npage\n1\ny\n", just_page,
         banner() + pass() + pass(), {{"page.html", page_with_breaks}}, std::nullopt},
        {"choice_octal_010_copies", "page\n010\ny\n", just_page, banner() + pass(),
         {{"page.html", page_copied}}, std::nullopt},
        // 8 is no octal digit: it is left over and answers the quit question.
        {"choice_08_leaves_8_for_quit", "page\n08\npage\n1\ny\n", just_page,
         banner() + pass() + pass(), {{"page.html", page_with_breaks}}, std::nullopt},
        // 2^32 + 1 must clamp, not wrap round to 1.
        {"choice_beyond_int_copies", "page\n4294967297\ny\n", just_page, banner() + pass(),
         {{"page.html", page_copied}}, std::nullopt},
        // Fifteen digits are taken; the sixteenth answers the quit question.
        {"choice_16_digits_leaves_last_for_quit", "page\n1234567890123456\npage\n2\ny\n",
         just_page, banner() + pass() + pass(), {{"page.html", page_with_doctype}}, std::nullopt},
        // No digit: the copy still runs, then nothing more is read.
        {"choice_word_copies_then_ends", "page\nabc\nn\npage\n1\ny\n", just_page,
         banner() + pass(), {{"page.html", page_copied}}, std::nullopt},
        {"choice_bare_0x_copies_then_ends", "page\n0x\nn\npage\n1\ny\n", just_page,
         banner() + pass(), {{"page.html", page_copied}}, std::nullopt},
        {"choice_bare_sign_copies_then_ends", "page\n-\nn\npage\n1\ny\n", just_page,
         banner() + pass(), {{"page.html", page_copied}}, std::nullopt},
        {"answers_typed_ahead", "page 1 y", just_page, banner() + pass(),
         {{"page.html", page_with_breaks}}, std::nullopt},
        {"answers_with_cr_lf", "page\r\n1\r\ny\r\n", just_page, banner() + pass(),
         {{"page.html", page_with_breaks}}, std::nullopt},

        // Quit answers.
        {"quit_yes_quits", "page\n0\nyes\npage\n1\ny\n", just_page, banner() + pass(),
         {{"page.html", page_copied}}, std::nullopt},
        {"quit_capital_y_goes_on", "page\n0\nY\npage\n2\ny\n", just_page,
         banner() + pass() + pass(), {{"page.html", page_with_doctype}}, std::nullopt},
        {"quit_n_goes_on", "page\n0\nn\npage\n1\ny\n", just_page, banner() + pass() + pass(),
         {{"page.html", page_with_breaks}}, std::nullopt},
        {"quit_no_leaves_o_as_next_name", "page\n0\nno\n1\ny\n",
         {{"page.html", page}, {"o.html", page}}, banner() + pass() + pass(),
         {{"page.html", page_copied}, {"o.html", page_with_breaks}}, std::nullopt},

        // Input that ends.
        {"input_ends_at_name", "", just_page, banner() + prompt(), just_page, std::nullopt},
        {"input_ends_at_name_after_white_space", " \t\r\n\n", just_page, banner() + prompt(),
         just_page, std::nullopt},
        // The abandoned pass leaves the page as it was and no work file.
        {"input_ends_at_menu", "page\n", just_page, banner() + prompt() + menu(), just_page,
         std::nullopt},
        {"input_ends_at_menu_with_stale_work_file", "page\n",
         {{"page.html", page}, {"buf.temp", "stale"}}, banner() + prompt() + menu(), just_page,
         std::nullopt},
        {"input_ends_right_after_name", "page", just_page, banner() + prompt() + menu(),
         just_page, std::nullopt},
        {"input_ends_right_after_menu_answer", "page\n1", just_page, banner() + pass(),
         {{"page.html", page_with_breaks}}, std::nullopt},
        {"input_ends_at_quit", "page\n0\n", just_page, banner() + pass(),
         {{"page.html", page_copied}}, std::nullopt},
        {"input_ends_at_second_name", "page\n0\nn\n", just_page, banner() + pass() + prompt(),
         {{"page.html", page_copied}}, std::nullopt},
        {"eof_byte_at_line_start_ends_at_name", "\x1Apage\n0\ny\n", just_page,
         banner() + prompt(), just_page, std::nullopt},
        {"eof_byte_at_line_start_ends_at_menu", "page\n\x1A\n1\ny\n", just_page,
         banner() + prompt() + menu(), just_page, std::nullopt},
        {"eof_byte_after_cr_lf_ends_at_menu", "page\r\n\x1A" "1\r\ny\r\n", just_page,
         banner() + prompt() + menu(), just_page, std::nullopt},
        // Not at a line start, 0x1A is a plain byte: here a menu answer with no digit.
        {"eof_byte_inside_line_is_a_byte", "page \x1A\nn\npage\n1\ny\n", just_page,
         banner() + pass(), {{"page.html", page_copied}}, std::nullopt},
    };
}

std::vector<dialogue_case> name_cases()
{
    return {
        {"missing_file", "nothere\ny\n", {}, banner() + failed_open(), {}, std::nullopt},
        // The work file is only touched once the page is open.
        {"missing_file_leaves_work_file", "nothere\ny\n", {{"buf.temp", "stale"}},
         banner() + failed_open(), {}, "stale"},
        // A new pass after a failure starts at the prompt, without the banner.
        {"missing_file_then_next_pass", "nothere\nn\npage\n1\ny\n", {{"page.html", page}},
         banner() + failed_open() + pass(), {{"page.html", page_with_breaks}}, std::nullopt},
        {"suffix_appended_to_html_name", "page.html\ny\n", {{"page.html", page}},
         banner() + failed_open(), {{"page.html", page}}, std::nullopt},
        {"suffix_appended_even_when_present", "page.html\n1\ny\n",
         {{"page.html", page}, {"page.html.html", page}}, banner() + pass(),
         {{"page.html", page}, {"page.html.html", page_with_breaks}}, std::nullopt},
        {"name_in_sub_folder", "sub/page\n1\ny\n",
         {{"sub/page.html", page}, {"sub/buf.temp", "other"}}, banner() + pass(),
         {{"sub/page.html", page_with_breaks}, {"sub/buf.temp", "other"}}, std::nullopt},
        {"work_file_truncated_and_removed", "page\n0\ny\n",
         {{"page.html", page}, {"buf.temp", std::string(1000, 'x') + "\n"}}, banner() + pass(),
         {{"page.html", page_copied}}, std::nullopt},
        // The name is cut at a NUL, as a zero-terminated buffer would cut it.
        {"nul_in_name_ends_it", "pa\0ge\n1\ny\n"s, {{"pa.html", page}}, banner() + pass(),
         {{"pa.html", page_with_breaks}}, std::nullopt},
        {"japanese_name", sjis("頁") + "\n1\ny\n", {{sjis("頁") + ".html", page}},
         banner() + pass(), {{sjis("頁") + ".html", page_with_breaks}}, std::nullopt},
        // A name has no length limit of its own: 200 bytes are one name.
        {"long_name", long_name + "\n1\ny\n", {{long_name + ".html", page}}, banner() + pass(),
         {{long_name + ".html", page_with_breaks}}, std::nullopt},
        {"name_too_long_for_the_system", too_long_name + "\nn\npage\n0\ny\n",
         {{"page.html", page}}, banner() + failed_open() + pass(),
         {{"page.html", page_copied}}, std::nullopt},
    };
}

// A plain-copy pass over the bytes: what the line-end handling leaves.
dialogue_case line_end_case(std::string name, std::string before, std::string after)
{
    return {std::move(name), "page\n0\ny\n", {{"page.html", std::move(before)}},
            banner() + pass(), {{"page.html", std::move(after)}}, std::nullopt};
}

// The file layer reads 64 KiB at a time; these put a CR on that boundary.
const std::size_t buffer_size = 64 * 1024;
const std::string to_boundary(buffer_size - 1, 'a');

std::vector<dialogue_case> line_end_cases()
{
    return {
        line_end_case("empty_file", "", ""),
        line_end_case("cr_lf_kept", "a\r\nb\r\n", "a\r\nb\r\n"),
        line_end_case("lone_lf_becomes_cr_lf", "a\nb\n", "a\r\nb\r\n"),
        line_end_case("lone_cr_kept", "a\rb\r\n", "a\rb\r\n"),
        line_end_case("cr_before_cr_lf", "a\r\r\nb", "a\r\r\nb"),
        line_end_case("cr_at_the_very_end", "a\nb\r", "a\r\nb\r"),
        line_end_case("no_line_end_at_all", "ab", "ab"),
        line_end_case("eof_byte_is_ordinary", "a\x1A" "b\n\x1A", "a\x1A" "b\r\n\x1A"),
        line_end_case("all_byte_values", [] {
            std::string all;
            for (int c = 0; c < 256; ++c)
                if (c != '\r')
                    all.push_back(static_cast<char>(c));
            return all;
        }(), [] {
            std::string all;
            for (int c = 0; c < 256; ++c) {
                if (c == '\n')
                    all += "\r\n";
                else if (c != '\r')
                    all.push_back(static_cast<char>(c));
            }
            return all;
        }()),
        line_end_case("cr_lf_across_buffer_boundary", to_boundary + "\r\nb\n",
                      to_boundary + "\r\nb\r\n"),
        line_end_case("lone_cr_at_buffer_boundary", to_boundary + "\rb\n",
                      to_boundary + "\rb\r\n"),
    };
}

INSTANTIATE_TEST_SUITE_P(menu_and_quit, dialogue_e2e, testing::ValuesIn(menu_and_quit_cases()),
                         case_name);
INSTANTIATE_TEST_SUITE_P(names, dialogue_e2e, testing::ValuesIn(name_cases()), case_name);
INSTANTIATE_TEST_SUITE_P(line_ends, dialogue_e2e, testing::ValuesIn(line_end_cases()),
                         case_name);

using dialogue_e2e_setup = scratch_folder_test;

TEST_F(dialogue_e2e_setup, folder_named_like_the_page_is_not_opened)
{
    ASSERT_TRUE(make_folder(folder, "x.html"));
    expect_run(run_tessalune(folder, "x\ny\n"), banner() + failed_open());
    EXPECT_EQ(kind_of(folder, "x.html"), path_kind::folder);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

TEST_F(dialogue_e2e_setup, folder_named_like_the_work_file_stops_the_pass)
{
    put("page.html", page);
    ASSERT_TRUE(make_folder(folder, work_file));
    // After the message the next pass begins without the banner.
    expect_run(run_tessalune(folder, "page\nn\nnothere\ny\n"),
               banner() + prompt() + cannot_open_work_file() + quit() + failed_open());
    expect_file(folder, "page.html", page);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::folder);
}

// A FIFO must be refused at once, not block the open or the first read.
TEST_F(dialogue_e2e_setup, fifo_as_page_or_work_file_is_refused)
{
    put("page.html", page);
    ASSERT_TRUE(make_fifo(folder, "pipe.html"));
    ASSERT_TRUE(make_fifo(folder, work_file));
    expect_run(run_tessalune(folder, "pipe\nn\npage\ny\n"),
               banner() + failed_open() + prompt() + cannot_open_work_file() + quit());
    expect_file(folder, "page.html", page);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::other);
}

// A link planted as the work file must not lead the tool to write, create
// or empty whatever it points at.
TEST_F(dialogue_e2e_setup, symlink_as_work_file_is_refused)
{
    put("page.html", page);
    put("precious.txt", "keep me\n");
    for (const char* target : {"precious.txt", "not-yet-there.txt"}) {
        SCOPED_TRACE(target);
        ASSERT_TRUE(make_symlink(folder, target, work_file));
        expect_run(run_tessalune(folder, "page\ny\n"),
                   banner() + prompt() + cannot_open_work_file() + quit());
        expect_file(folder, "page.html", page);
        expect_file(folder, "precious.txt", "keep me\n");
        EXPECT_EQ(kind_of(folder, "not-yet-there.txt"), path_kind::missing);
        EXPECT_EQ(kind_of(folder, work_file), path_kind::symlink);
        ASSERT_EQ(unlink((folder + "/" + work_file).c_str()), 0);
    }
}

// A page that is the work file under another name (a symbolic or hard
// link) would be emptied before it is read.
TEST_F(dialogue_e2e_setup, page_that_is_the_work_file_is_not_emptied)
{
    put(work_file, page);
    ASSERT_TRUE(make_symlink(folder, work_file, "page.html"));
    expect_run(run_tessalune(folder, "page\ny\n"),
               banner() + prompt() + cannot_open_work_file() + quit());
    expect_file(folder, work_file, page);
    EXPECT_EQ(kind_of(folder, "page.html"), path_kind::symlink);
}

// The prompt must be on the console before the tool waits for the name,
// and the work file lies in the current folder whatever folder the page is in.
TEST_F(dialogue_e2e_setup, work_file_lies_in_current_folder_while_menu_waits)
{
    put("sub/page.html", page);
    running_tool run;
    ASSERT_TRUE(start_tessalune(folder, run));
    EXPECT_TRUE(wait_for_output(run, banner() + prompt())) << visible(run.result.output);
    EXPECT_TRUE(send_input(run, "sub/page\n"));
    EXPECT_TRUE(wait_for_output(run, banner() + prompt() + menu())) << visible(run.result.output);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::file);
    EXPECT_EQ(kind_of(folder, "sub/buf.temp"), path_kind::missing);

    expect_run(finish_tessalune(run, "1\ny\n"), banner() + pass());
    expect_file(folder, "sub/page.html", page_with_breaks);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

// While one run holds the page and the work file at its menu, a second
// run in the same folder is refused the page, or for another page the work
// file, and must neither empty the work file nor touch either page.
TEST_F(dialogue_e2e_setup, second_run_is_refused_the_page_and_the_work_file_in_use)
{
    put("page.html", page);
    put("other.html", page);
    running_tool first;
    ASSERT_TRUE(start_tessalune(folder, first));
    EXPECT_TRUE(send_input(first, "page\n"));
    EXPECT_TRUE(wait_for_output(first, banner() + prompt() + menu()))
        << visible(first.result.output);

    expect_run(run_tessalune(folder, "page\ny\n"), banner() + failed_open());
    expect_run(run_tessalune(folder, "other\ny\n"),
               banner() + prompt() + cannot_open_work_file() + quit());
    expect_file(folder, "page.html", page);
    expect_file(folder, "other.html", page);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::file);

    expect_run(finish_tessalune(first, "2\ny\n"), banner() + pass());
    expect_file(folder, "page.html", page_with_doctype);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

} // namespace
