// The built tool, end to end: typed answers in, exact console bytes, file
// bytes and exit status out, each run in a scratch folder of its own.

#include "support/e2e.h"
#include "support/expected_texts.h"
#include "support/filter_run.h"
#include "support/shift_jis.h"
#include "support/tessalune_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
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
    std::string name = {};
    std::string typed = {};
    std::vector<file_bytes> before = {};
    std::string console = {};
    std::vector<file_bytes> after = {};  // every file there must be, buf.temp aside
    std::optional<std::string> work_file_after = {};  // nullopt: no buf.temp left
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
        {.name = "choice_0_copies", .typed = "page\n0\ny\n", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_copied}}},
        {.name = "choice_1_break_tags", .typed = "page\n1\ny\n", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_with_breaks}}},
        {.name = "choice_2_doctype", .typed = "page\n2\ny\n", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_with_doctype}}},
        {.name = "choice_5_copies", .typed = "page\n5\ny\n", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_copied}}},
        {.name = "choice_minus_1_copies", .typed = "page\n-1\ny\n", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_copied}}},
        {.name = "choice_plus_2_doctype", .typed = "page\n+2\ny\n", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_with_doctype}}},
        {.name = "choice_hex_0x2_doctype", .typed = "page\n0x2\ny\n", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_with_doctype}}},
        // Upper-case hexadecimal digits are digits: 10 and 11 copy, and the
        // answers after them are read as typed, none left over.
        {.name = "choice_hex_0XA_copies", .typed = "page\n0XA\nn\npage\n1\ny\n",
         .before = just_page, .console = banner() + pass() + pass(),
         .after = {{"page.html", page_with_breaks}}},
        {.name = "choice_hex_0x0A_copies", .typed = "page\n0x0A\nn\npage\n2\ny\n",
         .before = just_page, .console = banner() + pass() + pass(),
         .after = {{"page.html", page_with_doctype}}},
        {.name = "choice_hex_0XB_copies", .typed = "page\n0XB\nn\npage\n1\ny\n",
         .before = just_page, .console = banner() + pass() + pass(),
         .after = {{"page.html", page_with_breaks}}},
        {.name = "choice_octal_010_copies", .typed = "page\n010\ny\n", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_copied}}},
        // 8 is no octal digit: it is left over and answers the quit question.
        {.name = "choice_08_leaves_8_for_quit", .typed = "page\n08\npage\n1\ny\n",
         .before = just_page, .console = banner() + pass() + pass(),
         .after = {{"page.html", page_with_breaks}}},
        // 2^32 + 1 must clamp, not wrap round to 1.
        {.name = "choice_beyond_int_copies", .typed = "page\n4294967297\ny\n", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_copied}}},
        // Fifteen digits are taken; the sixteenth answers the quit question.
        {.name = "choice_16_digits_leaves_last_for_quit",
         .typed = "page\n1234567890123456\npage\n2\ny\n", .before = just_page,
         .console = banner() + pass() + pass(), .after = {{"page.html", page_with_doctype}}},
        // No digit: the copy still runs, then nothing more is read.
        {.name = "choice_word_copies_then_ends", .typed = "page\nabc\nn\npage\n1\ny\n",
         .before = just_page, .console = banner() + pass(), .after = {{"page.html", page_copied}}},
        {.name = "choice_bare_0x_copies_then_ends", .typed = "page\n0x\nn\npage\n1\ny\n",
         .before = just_page, .console = banner() + pass(), .after = {{"page.html", page_copied}}},
        {.name = "choice_bare_sign_copies_then_ends", .typed = "page\n-\nn\npage\n1\ny\n",
         .before = just_page, .console = banner() + pass(), .after = {{"page.html", page_copied}}},
        {.name = "answers_typed_ahead", .typed = "page 1 y", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_with_breaks}}},
        {.name = "answers_with_cr_lf", .typed = "page\r\n1\r\ny\r\n", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_with_breaks}}},

        // Quit answers.
        {.name = "quit_yes_quits", .typed = "page\n0\nyes\npage\n1\ny\n", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_copied}}},
        {.name = "quit_capital_y_goes_on", .typed = "page\n0\nY\npage\n2\ny\n", .before = just_page,
         .console = banner() + pass() + pass(), .after = {{"page.html", page_with_doctype}}},
        {.name = "quit_n_goes_on", .typed = "page\n0\nn\npage\n1\ny\n", .before = just_page,
         .console = banner() + pass() + pass(), .after = {{"page.html", page_with_breaks}}},
        {.name = "quit_no_leaves_o_as_next_name", .typed = "page\n0\nno\n1\ny\n",
         .before = {{"page.html", page}, {"o.html", page}}, .console = banner() + pass() + pass(),
         .after = {{"page.html", page_copied}, {"o.html", page_with_breaks}}},

        // Input that ends.
        {.name = "input_ends_at_name", .typed = "", .before = just_page,
         .console = banner() + prompt(), .after = just_page},
        {.name = "input_ends_at_name_after_white_space", .typed = " \t\r\n\n", .before = just_page,
         .console = banner() + prompt(), .after = just_page},
        // The abandoned pass leaves the page as it was and no work file.
        {.name = "input_ends_at_menu", .typed = "page\n", .before = just_page,
         .console = banner() + prompt() + menu(), .after = just_page},
        {.name = "input_ends_at_menu_with_stale_work_file", .typed = "page\n",
         .before = {{"page.html", page}, {"buf.temp", "stale"}},
         .console = banner() + prompt() + menu(), .after = just_page},
        {.name = "input_ends_right_after_name", .typed = "page", .before = just_page,
         .console = banner() + prompt() + menu(), .after = just_page},
        {.name = "input_ends_right_after_menu_answer", .typed = "page\n1", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_with_breaks}}},
        {.name = "input_ends_at_quit", .typed = "page\n0\n", .before = just_page,
         .console = banner() + pass(), .after = {{"page.html", page_copied}}},
        {.name = "input_ends_at_second_name", .typed = "page\n0\nn\n", .before = just_page,
         .console = banner() + pass() + prompt(), .after = {{"page.html", page_copied}}},
        {.name = "eof_byte_at_line_start_ends_at_name", .typed = "\x1Apage\n0\ny\n",
         .before = just_page, .console = banner() + prompt(), .after = just_page},
        {.name = "eof_byte_at_line_start_ends_at_menu", .typed = "page\n\x1A\n1\ny\n",
         .before = just_page, .console = banner() + prompt() + menu(), .after = just_page},
        {.name = "eof_byte_after_cr_lf_ends_at_menu", .typed = "page\r\n\x1A" "1\r\ny\r\n",
         .before = just_page, .console = banner() + prompt() + menu(), .after = just_page},
        // Not at a line start, 0x1A is a plain byte: here a menu answer with no digit.
        {.name = "eof_byte_inside_line_is_a_byte", .typed = "page \x1A\nn\npage\n1\ny\n",
         .before = just_page, .console = banner() + pass(), .after = {{"page.html", page_copied}}},
    };
}

std::vector<dialogue_case> name_cases()
{
    return {
        {.name = "missing_file", .typed = "nothere\ny\n", .before = {},
         .console = banner() + failed_open(), .after = {}},
        // The work file is only touched once the page is open.
        {.name = "missing_file_leaves_work_file", .typed = "nothere\ny\n",
         .before = {{"buf.temp", "stale"}}, .console = banner() + failed_open(), .after = {},
         .work_file_after = "stale"},
        // A new pass after a failure starts at the prompt, without the banner.
        {.name = "missing_file_then_next_pass", .typed = "nothere\nn\npage\n1\ny\n",
         .before = {{"page.html", page}}, .console = banner() + failed_open() + pass(),
         .after = {{"page.html", page_with_breaks}}},
        {.name = "suffix_appended_to_html_name", .typed = "page.html\ny\n",
         .before = {{"page.html", page}}, .console = banner() + failed_open(),
         .after = {{"page.html", page}}},
        {.name = "suffix_appended_even_when_present", .typed = "page.html\n1\ny\n",
         .before = {{"page.html", page}, {"page.html.html", page}}, .console = banner() + pass(),
         .after = {{"page.html", page}, {"page.html.html", page_with_breaks}}},
        {.name = "name_in_sub_folder", .typed = "sub/page\n1\ny\n",
         .before = {{"sub/page.html", page}, {"sub/buf.temp", "other"}},
         .console = banner() + pass(),
         .after = {{"sub/page.html", page_with_breaks}, {"sub/buf.temp", "other"}}},
        // A stale work file of ours is replaced: none of its bytes outlast
        // a shorter result, nor an empty one.
        {.name = "stale_work_file_longer_than_the_result", .typed = "page\n0\ny\n",
         .before = {{"page.html", page}, {"buf.temp", std::string(1000, 'x') + "\n"}},
         .console = banner() + pass(), .after = {{"page.html", page_copied}}},
        {.name = "stale_work_file_and_an_empty_result", .typed = "page\n0\ny\n",
         .before = {{"page.html", ""}, {"buf.temp", "stale\n"}}, .console = banner() + pass(),
         .after = {{"page.html", ""}}},
        // The name is cut at a NUL, as a zero-terminated buffer would cut it.
        {.name = "nul_in_name_ends_it", .typed = "pa\0ge\n1\ny\n"s, .before = {{"pa.html", page}},
         .console = banner() + pass(), .after = {{"pa.html", page_with_breaks}}},
        {.name = "japanese_name", .typed = sjis("頁") + "\n1\ny\n",
         .before = {{sjis("頁") + ".html", page}}, .console = banner() + pass(),
         .after = {{sjis("頁") + ".html", page_with_breaks}}},
        // A name has no length limit of its own: 200 bytes are one name.
        {.name = "long_name", .typed = long_name + "\n1\ny\n",
         .before = {{long_name + ".html", page}}, .console = banner() + pass(),
         .after = {{long_name + ".html", page_with_breaks}}},
        {.name = "name_too_long_for_the_system", .typed = too_long_name + "\nn\npage\n0\ny\n",
         .before = {{"page.html", page}}, .console = banner() + failed_open() + pass(),
         .after = {{"page.html", page_copied}}},
    };
}

// A plain-copy pass over the bytes: what the line-end handling leaves.
dialogue_case line_end_case(std::string name, std::string before, std::string after)
{
    return {.name = std::move(name), .typed = "page\n0\ny\n",
            .before = {{"page.html", std::move(before)}}, .console = banner() + pass(),
            .after = {{"page.html", std::move(after)}}};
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

// ---- Things in the folder that are not what a page or a work file should be

struct setup_case {
    std::string name = {};
    // Makes the setup in the folder; false if it could not.
    std::function<bool(const std::string& folder)> plant = {};
    std::string typed = {};
    std::string console = {};
    std::vector<file_bytes> files_after = {};
    std::vector<std::pair<std::string, path_kind>> kinds_after = {};
};

void PrintTo(const setup_case& c, std::ostream* os)
{
    *os << c.name;
}

std::string setup_case_name(const testing::TestParamInfo<setup_case>& info)
{
    return info.param.name;
}

class dialogue_e2e_setup : public scratch_folder_test,
                           public testing::WithParamInterface<setup_case> {};

TEST_P(dialogue_e2e_setup, is_refused_with_nothing_touched)
{
    const setup_case& c = GetParam();
    ASSERT_TRUE(c.plant(folder)) << "the setup";
    expect_run(run_tessalune(folder, c.typed), c.console);
    for (const file_bytes& f : c.files_after)
        expect_file(folder, f.path, f.bytes);
    for (const auto& [path, kind] : c.kinds_after)
        EXPECT_EQ(kind_of(folder, path), kind) << path;
}

// A page and, beside it, what the test plants.
std::function<bool(const std::string&)> page_and(std::function<bool(const std::string&)> plant)
{
    return [plant](const std::string& f) { return write_file(f, "page.html", page) && plant(f); };
}

std::vector<setup_case> setup_cases()
{
    const std::string refused_work_file = prompt() + cannot_open_work_file() + quit();
    const std::vector<file_bytes> page_untouched = {{"page.html", page}};
    return {
        {.name = "folder_named_like_the_page",
         .plant = [](const std::string& f) { return make_folder(f, "x.html"); },
         .typed = "x\ny\n", .console = banner() + failed_open(),
         .kinds_after = {{"x.html", path_kind::folder}, {work_file, path_kind::missing}}},
        // After the message the next pass begins without the banner.
        {.name = "folder_named_like_the_work_file",
         .plant = page_and([](const std::string& f) { return make_folder(f, work_file); }),
         .typed = "page\nn\nnothere\ny\n", .console = banner() + refused_work_file + failed_open(),
         .files_after = page_untouched, .kinds_after = {{work_file, path_kind::folder}}},
        // A FIFO must be refused at once, not block the open or the first read.
        {.name = "fifo_as_page_or_work_file",
         .plant = page_and([](const std::string& f) {
             return make_fifo(f, "pipe.html") && make_fifo(f, work_file);
         }),
         .typed = "pipe\nn\npage\ny\n", .console = banner() + failed_open() + refused_work_file,
         .files_after = page_untouched, .kinds_after = {{work_file, path_kind::other}}},
        // A link planted as the work file must not lead the tool to write,
        // create or empty whatever it points at.
        {.name = "link_as_work_file_to_a_file",
         .plant = page_and([](const std::string& f) {
             return write_file(f, "precious.txt", "keep me\n") &&
                    make_symlink(f, "precious.txt", work_file);
         }),
         .typed = "page\ny\n", .console = banner() + refused_work_file,
         .files_after = {{"page.html", page}, {"precious.txt", "keep me\n"}},
         .kinds_after = {{work_file, path_kind::symlink}}},
        {.name = "link_as_work_file_to_nothing_yet",
         .plant = page_and([](const std::string& f) {
             return make_symlink(f, "not-yet-there.txt", work_file);
         }),
         .typed = "page\ny\n", .console = banner() + refused_work_file,
         .files_after = page_untouched,
         .kinds_after = {{work_file, path_kind::symlink}, {"not-yet-there.txt", path_kind::missing}}},
        // A page that is the work file under another name would be emptied
        // before it is read.
        {.name = "page_that_is_the_work_file_by_a_link",
         .plant = [](const std::string& f) {
             return write_file(f, work_file, page) && make_symlink(f, work_file, "page.html");
         },
         .typed = "page\ny\n", .console = banner() + refused_work_file,
         .files_after = {{work_file, page}}, .kinds_after = {{"page.html", path_kind::symlink}}},
        {.name = "page_that_is_the_work_file_by_a_hard_link",
         .plant = [](const std::string& f) {
             return write_file(f, work_file, page) && make_hard_link(f, work_file, "page.html");
         },
         .typed = "page\ny\n", .console = banner() + refused_work_file,
         .files_after = {{work_file, page}, {"page.html", page}}},
    };
}

INSTANTIATE_TEST_SUITE_P(odd_files, dialogue_e2e_setup, testing::ValuesIn(setup_cases()),
                         setup_case_name);

using dialogue_e2e_waiting = scratch_folder_test;

// The prompt must be on the console before the tool waits for the name,
// and the work file lies in the current folder whatever folder the page is in.
TEST_F(dialogue_e2e_waiting, work_file_lies_in_current_folder_while_menu_waits)
{
    put("sub/page.html", page);
    running_tool run;
    ASSERT_TRUE(start_at_the_menu(folder, run, "sub/page"));
    EXPECT_EQ(kind_of(folder, work_file), path_kind::file);
    EXPECT_EQ(kind_of(folder, "sub/buf.temp"), path_kind::missing);

    expect_run(finish_tessalune(run, "1\ny\n"), banner() + pass());
    expect_file(folder, "sub/page.html", page_with_breaks);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

// While one run holds the page and the work file at its menu, a second
// run in the same folder is refused the page, or for another page the work
// file, and must neither empty the work file nor touch either page.
TEST_F(dialogue_e2e_waiting, second_run_is_refused_the_page_and_the_work_file_in_use)
{
    put("page.html", page);
    put("other.html", page);
    running_tool first;
    ASSERT_TRUE(start_at_the_menu(folder, first));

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
