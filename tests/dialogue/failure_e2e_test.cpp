// Whatever fails, the page is either exactly as it was or holds the
// complete result; when it may hold neither, buf.temp holds the complete
// result, marked read-only, the console says so, and no later pass writes
// over it. Each case makes file calls of the real binary fail (through
// the test-only preload library, or a file size limit, which stops root
// too) and checks the console, the page, buf.temp and its mode, and what
// the next pass in the same process does.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

// Long enough that a fault part-way through is really part-way.
const std::string page = "<p>one</p>\n<p>two</p>\n<p>three</p>\n";
const std::string page_with_breaks = "<p>one</p><br>\r\n<p>two</p><br>\r\n<p>three</p><br>\r\n";
const std::string other = "x\n";
const std::string other_with_breaks = "x<br>\r\n";

// What a copy-back cut off after `bytes` leaves: the page is written over
// in place, so its old bytes follow the part of the result that got there.
std::string overwritten(std::size_t bytes)
{
    return page_with_breaks.substr(0, bytes) + page.substr(bytes);
}

constexpr int private_mode = 0600;
constexpr int kept_mode = 0400;

struct failure_case {
    std::string name = {};
    std::string fault = {};              // for the preload library; empty for none
    long long file_size_limit = -1;      // or a limit on every file written
    std::optional<std::string> work_file_before = {};
    std::string message = {};            // what the failing pass says before the quit question
    bool reaches_menu = true;
    std::string page_after = {};
    std::optional<std::string> work_file_after = {};  // nullopt: no buf.temp left
    int work_file_mode = private_mode;
    bool result_kept = false;            // later passes are refused the work file
};

void PrintTo(const failure_case& c, std::ostream* os)
{
    *os << c.name;
}

std::string case_name(const testing::TestParamInfo<failure_case>& info)
{
    return info.param.name;
}

run_setup setup_for(const failure_case& c)
{
    run_setup setup = c.fault.empty() ? run_setup{} : with_faults(c.fault);
    setup.file_size_limit = c.file_size_limit;
    return setup;
}

// The answers to a pass that fails: a pass stopped before the menu asks
// no menu question.
std::string failing_answers(const failure_case& c)
{
    return c.reaches_menu ? "page\n1\n" : "page\n";
}

std::string failing_pass(const failure_case& c)
{
    return prompt() + (c.reaches_menu ? menu() : "") + c.message + quit();
}

class failure_e2e : public scratch_folder_test,
                    public testing::WithParamInterface<failure_case> {
protected:
    void SetUp() override
    {
        scratch_folder_test::SetUp();
        put("page.html", page);
        put("other.html", other);
        if (GetParam().work_file_before)
            put(work_file, *GetParam().work_file_before);
    }

    void expect_work_file(const failure_case& c)
    {
        if (!c.work_file_after) {
            EXPECT_EQ(kind_of(folder, work_file), path_kind::missing) << "buf.temp was left";
            return;
        }
        expect_file(folder, work_file, *c.work_file_after);
        if (!c.work_file_before) {
            EXPECT_EQ(mode_of(folder, work_file), c.work_file_mode) << "buf.temp's mode";
        }
    }
};

TEST_P(failure_e2e, leaves_the_page_whole_or_the_result_in_the_work_file)
{
    const failure_case& c = GetParam();
    expect_run(run_tessalune(folder, failing_answers(c) + "y\n", setup_for(c)),
               banner() + failing_pass(c));
    expect_file(folder, "page.html", c.page_after);
    expect_work_file(c);
}

// A kept result stays as it is through the next pass, which is refused the
// work file; after any other failure the next pass works as usual.
TEST_P(failure_e2e, next_pass_keeps_a_kept_result_and_otherwise_works)
{
    const failure_case& c = GetParam();
    std::string next_answers = c.result_kept ? "other\ny\n" : "other\n1\ny\n";
    std::string next_pass = c.result_kept ? prompt() + cannot_open_work_file() + quit() : pass();
    expect_run(run_tessalune(folder, failing_answers(c) + "n\n" + next_answers, setup_for(c)),
               banner() + failing_pass(c) + next_pass);
    expect_file(folder, "page.html", c.page_after);
    if (c.result_kept) {
        expect_file(folder, "other.html", other);
        expect_work_file(c);
    } else {
        expect_file(folder, "other.html", other_with_breaks);
        EXPECT_EQ(kind_of(folder, work_file), path_kind::missing) << "buf.temp was left";
    }
}

std::vector<failure_case> failure_cases()
{
    const std::string cannot_open = sjis(expected_text::cannot_open_file);
    const std::string cannot_open_work = sjis(expected_text::cannot_open_work_file);
    const std::string cannot_read = sjis(expected_text::cannot_read_file);
    const std::string cannot_write_work = sjis(expected_text::cannot_write_work_file);
    const std::string kept_in_work_file = sjis(expected_text::cannot_write_file);
    const std::string cannot_remove = sjis(expected_text::cannot_remove_work_file);
    const std::string other_run = "another run's work";
    return {
        // Before anything is written: the page is as it was.
        {.name = "page_cannot_be_opened", .fault = "open_read:page.html", .message = cannot_open,
         .reaches_menu = false, .page_after = page},
        {.name = "page_in_use_by_another_pass", .fault = "flock:page.html",
         .message = cannot_open, .reaches_menu = false, .page_after = page},
        // Where the file system cannot lock at all, the pass goes on.
        {.name = "page_on_a_file_system_without_locks", .fault = "nolock:page.html",
         .page_after = page_with_breaks},
        {.name = "work_file_cannot_be_created", .fault = "open_write:buf.temp",
         .message = cannot_open_work, .reaches_menu = false, .page_after = page},
        // A work file locked elsewhere is neither truncated nor removed.
        {.name = "work_file_locked_elsewhere", .fault = "flock:buf.temp",
         .work_file_before = other_run, .message = cannot_open_work, .reaches_menu = false,
         .page_after = page, .work_file_after = other_run},
        {.name = "page_read_fails_part_way", .fault = "read:page.html:10",
         .message = cannot_read, .page_after = page},
        {.name = "work_file_write_fails_part_way", .fault = "write:buf.temp:10",
         .message = cannot_write_work, .page_after = page},
        {.name = "work_file_full_at_size_limit", .file_size_limit = 10,
         .message = cannot_write_work, .page_after = page},
        {.name = "work_file_close_fails", .fault = "close:buf.temp",
         .message = cannot_write_work, .page_after = page},
        {.name = "work_file_sync_fails", .fault = "fsync:buf.temp", .message = cannot_write_work,
         .page_after = page},
        {.name = "folder_sync_fails", .fault = "fsync:.", .message = cannot_write_work,
         .page_after = page},
        // The result is complete in buf.temp and the page not yet touched;
        // the next pass may replace it.
        {.name = "work_file_cannot_be_reopened", .fault = "open_read:buf.temp",
         .message = cannot_open_work, .page_after = page, .work_file_after = page_with_breaks},
        {.name = "page_cannot_be_opened_for_writing", .fault = "open_write:page.html",
         .message = cannot_open, .page_after = page, .work_file_after = page_with_breaks},
        // Where the kernel cannot copy between the two files, a plain copy
        // does the whole copy-back; any other error keeps the result.
        {.name = "kernel_copy_across_file_systems", .fault = "copy:page.html:EXDEV",
         .page_after = page_with_breaks},
        {.name = "kernel_copy_refused_for_these_files", .fault = "copy:page.html:EINVAL",
         .page_after = page_with_breaks},
        {.name = "kernel_copy_missing", .fault = "copy:page.html:ENOSYS",
         .page_after = page_with_breaks},
        {.name = "kernel_copy_unsupported_by_the_file_system", .fault = "copy:page.html:EOPNOTSUPP",
         .page_after = page_with_breaks},
        {.name = "kernel_copy_fails", .fault = "copy:page.html:EIO", .message = kept_in_work_file,
         .page_after = page, .work_file_after = page_with_breaks, .work_file_mode = kept_mode,
         .result_kept = true},
        // The mark could not be made durable: the page is still untouched.
        {.name = "mark_sync_fails", .fault = "fsync:buf.temp:2", .message = cannot_write_work,
         .page_after = page},
        // The page may be incomplete; buf.temp keeps the whole result, and says so.
        {.name = "page_write_fails_part_way", .fault = "write:page.html:12",
         .message = kept_in_work_file, .page_after = overwritten(12),
         .work_file_after = page_with_breaks, .work_file_mode = kept_mode, .result_kept = true},
        {.name = "work_file_read_back_fails_part_way", .fault = "read:buf.temp:12",
         .message = kept_in_work_file, .page_after = overwritten(12),
         .work_file_after = page_with_breaks, .work_file_mode = kept_mode, .result_kept = true},
        {.name = "page_cannot_be_cut_to_length", .fault = "ftruncate:page.html",
         .message = kept_in_work_file, .page_after = page_with_breaks,
         .work_file_after = page_with_breaks, .work_file_mode = kept_mode, .result_kept = true},
        {.name = "page_sync_fails", .fault = "fsync:page.html", .message = kept_in_work_file,
         .page_after = page_with_breaks, .work_file_after = page_with_breaks,
         .work_file_mode = kept_mode, .result_kept = true},
        {.name = "page_close_fails", .fault = "close:page.html", .message = kept_in_work_file,
         .page_after = page_with_breaks, .work_file_after = page_with_breaks,
         .work_file_mode = kept_mode, .result_kept = true},
        // A file system that cannot keep the mark: this process still
        // knows the file it kept.
        {.name = "mark_not_kept_by_the_file_system", .fault = "fchmod:buf.temp:2;write:page.html:12",
         .message = kept_in_work_file, .page_after = overwritten(12),
         .work_file_after = page_with_breaks, .work_file_mode = private_mode,
         .result_kept = true},
        // The pass itself is complete; the copy left behind is still marked.
        {.name = "work_file_cannot_be_removed", .fault = "unlink:buf.temp",
         .message = cannot_remove, .page_after = page_with_breaks,
         .work_file_after = page_with_breaks, .work_file_mode = kept_mode, .result_kept = true},
    };
}

INSTANTIATE_TEST_SUITE_P(each_failure_point, failure_e2e, testing::ValuesIn(failure_cases()),
                         case_name);

} // namespace
