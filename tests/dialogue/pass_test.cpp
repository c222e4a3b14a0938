// The failure table in-process, on every system: each pass runs in this
// process against a table of faulty file calls, over a scratch folder as
// the current folder and a console in memory, and must leave the console,
// the page and buf.temp exactly as the built binary does. Run one after
// another in one process, the passes must also give back every handle
// they took, on every failure path.

#include "dialogue/dialogue.h"
#include "dialogue/pass.h"
#include "dialogue/work_file.h"
#include "stream/console.h"
#include "support/e2e.h"
#include "support/failure_table.h"
#include "support/failing_allocations.h"
#include "support/faulty_file_calls.h"
#include "support/in_folder.h"
#include "support/open_handles.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <system_error>
#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace failure_table;
namespace fs = std::filesystem;

// The failing pass and the next one, on other.html, as the binary runs
// them after an "n" at the quit question, in the folder; what the console
// showed. What the failing pass left in buf.temp goes to *left.
std::string run_case_in(const std::string& folder, const failure_case& c,
                        std::optional<std::string>* left = nullptr)
{
    EXPECT_TRUE(write_file(folder, "page.html", page));
    EXPECT_TRUE(write_file(folder, "other.html", other));
    if (c.work_file_before) {
        EXPECT_TRUE(write_file(folder, work_file, *c.work_file_before));
    }
    if (c.page_age_seconds > 0) {
        std::error_code error;
        fs::path path = fs::path(folder) / "page.html";
        fs::last_write_time(path, fs::file_time_type::clock::now() -
                                      std::chrono::seconds(c.page_age_seconds), error);
        EXPECT_FALSE(error) << error.message();
    }
    std::string typed = failing_answers(c) + (c.result_kept ? "other\n" : "other\n1\n");
    return in_folder_with_console(folder, typed, [&] {
        forget_every_kept_result();
        use_faulty_file_calls(c.fault);
        run_pass();
        allow_allocations();
        stop_conditions();
        if (left != nullptr)
            *left = read_file(folder, work_file);
        run_pass();
        use_system_file_calls();
    });
}

class pass_in_process : public scratch_folder_test,
                        public testing::WithParamInterface<failure_case> {};

TEST_P(pass_in_process, leaves_what_the_binary_leaves)
{
    const failure_case& c = GetParam();
    std::string next_pass = c.result_kept ? prompt() + cannot_open_work_file() : prompt() + menu();
    std::optional<std::string> left;
    EXPECT_TRUE(same_bytes(run_case_in(folder, c, &left), failing_pass_console(c) + next_pass))
        << "on the console";
    EXPECT_EQ(left.has_value(), c.work_file_after.has_value()) << "buf.temp after the failing pass";
    if (left && c.work_file_after) {
        EXPECT_TRUE(same_bytes(*left, *c.work_file_after)) << "buf.temp after the failing pass";
    }
    expect_file(folder, "page.html", c.page_after);
    if (c.result_kept) {
        expect_file(folder, "other.html", other);
        ASSERT_TRUE(c.work_file_after.has_value());
        expect_file(folder, work_file, *c.work_file_after);
        EXPECT_EQ(is_read_only(folder, work_file), c.work_file_mode == kept_mode);
        EXPECT_TRUE(bears_kept_mark(folder, work_file)) << "buf.temp's mark";
    } else {
        expect_file(folder, "other.html", other_with_breaks);
        EXPECT_EQ(kind_of(folder, work_file), path_kind::missing) << "buf.temp was left";
    }
    expect_mark_only_on_the_complete_result(folder, page_with_breaks);
}

INSTANTIATE_TEST_SUITE_P(each_failure_point, pass_in_process, testing::ValuesIn(in_process_cases()),
                         case_name);

using moved_work_file = scratch_folder_test;

// A file moved away from under the name before the mark is not marked:
// no kept result is made that the name does not hold.
TEST_F(moved_work_file, bears_no_mark_when_moved_before_the_mark)
{
    failure_case c {.fault = "replace:buf.temp:copy_back"};
    run_case_in(folder, c);
    expect_file(folder, "buf.temp.moved", page_with_breaks);
    EXPECT_FALSE(bears_kept_mark(folder, "buf.temp.moved"));
    expect_file(folder, "page.html", page);
}

using pass_handles = scratch_folder_test;

TEST_F(pass_handles, every_failure_path_gives_back_every_handle)
{
    // GoogleTest's first trace on Windows starts a thread that keeps handles.
    SCOPED_TRACE("each failure case in turn");
    long before = open_handle_count();
    ASSERT_GT(before, 0);
    for (const failure_case& c : in_process_cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(make_folder(folder, c.name));
        run_case_in(folder + "/" + c.name, c);
    }
    EXPECT_EQ(open_handle_count(), before);
}

// ---- What a pass returns

struct outcome_case {
    std::string name;
    std::string typed;
    pass_outcome outcome;
    std::string console;  // after the prompt
    std::string page_after;
};

void PrintTo(const outcome_case& c, std::ostream* os)
{
    *os << c.name;
}

class pass_outcomes : public scratch_folder_test, public testing::WithParamInterface<outcome_case> {};

// The dialogue ends the process on what a pass returns, so each way a
// pass can end must say which it was, with nothing left behind.
TEST_P(pass_outcomes, say_how_the_pass_ended)
{
    const outcome_case& c = GetParam();
    forget_every_kept_result();
    put("page.html", page);
    pass_outcome outcome {};
    std::string console = in_folder_with_console(folder, c.typed, [&] { outcome = run_pass(); });
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_TRUE(same_bytes(console, prompt() + c.console)) << "on the console";
    expect_file(folder, "page.html", c.page_after);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing) << "buf.temp was left";
}

INSTANTIATE_TEST_SUITE_P(
    each_ending, pass_outcomes,
    testing::Values(
        outcome_case {"complete", "page\n1\n", pass_outcome::done, menu(), page_with_breaks},
        outcome_case {"page_cannot_be_opened", "nothing\n", pass_outcome::failed,
                      cannot_open_file(), page},
        outcome_case {"input_ends_at_the_name_prompt", "", pass_outcome::input_ended, "", page},
        // The work file was made for the menu; it goes, and the page stays.
        outcome_case {"input_ends_at_the_menu", "page\n", pass_outcome::input_ended, menu(),
                      page},
        // A word is no number: the plain copy runs, and only later
        // answers can no longer be read.
        outcome_case {"a_word_at_the_menu", "page\nword\n", pass_outcome::done, menu(),
                      "<p>one</p>\r\n<p>two</p>\r\n<p>three</p>\r\n"}),
    [](const testing::TestParamInfo<outcome_case>& info) { return info.param.name; });

// ---- Memory that runs out

class pass_memory : public scratch_folder_test {
protected:
    // One pass on page.html with choice 1, in the folder, with the
    // allocations after the first `allowed` failing; what the console
    // showed.
    std::string run_pass_with_memory(std::size_t allowed)
    {
        return in_folder_with_console(folder, "page\n1\n", [&] {
            allow_allocations();
            fail_allocations_after(allowed);
            run_pass();
            last_count = allow_allocations();
        });
    }

    void remove_kept_result()
    {
        fs::path kept = fs::path(folder) / work_file;
        fs::permissions(kept, fs::perms::owner_write, fs::perm_options::add);
        fs::remove(kept);
    }

    std::size_t last_count = 0;
};

// Wherever memory runs out, the pass ends with its message or completes,
// the process goes on, and the page is never left half-written; the next
// pass, with memory again, takes over anything the failed one left.
TEST_F(pass_memory, running_out_at_any_allocation_of_a_pass_loses_nothing)
{
    forget_every_kept_result();
    put("page.html", page);
    ASSERT_EQ(run_pass_with_memory(static_cast<std::size_t>(-1)), prompt() + menu());
    std::size_t allocations = last_count;
    ASSERT_GT(allocations, 0u);
    for (std::size_t allowed = 0; allowed < allocations; ++allowed) {
        SCOPED_TRACE(testing::Message() << "allocations allowed: " << allowed);
        put("page.html", page);
        std::string console = run_pass_with_memory(allowed);
        std::optional<std::string> after = read_file(folder, "page.html");
        ASSERT_TRUE(after.has_value());
        EXPECT_TRUE(*after == page || *after == page_with_breaks) << visible(*after);
        // Only what a complete page no longer needs (the last sync of the
        // folder) may fail unseen.
        if (console == prompt() + menu()) {
            EXPECT_EQ(*after, page_with_breaks) << "a pass that says nothing is complete";
        }
        expect_mark_only_on_the_complete_result(folder, page_with_breaks);
        // Short of memory, no step leaves a work file nobody needs: only a
        // copy-back that could not open the page or the work file again
        // (names take memory on Windows) leaves the result, unmarked.
        if (kind_of(folder, work_file) == path_kind::file && !bears_kept_mark(folder, work_file)) {
            EXPECT_TRUE(console == prompt() + menu() + cannot_open_file() ||
                        console == prompt() + menu() + cannot_open_work_file())
                << "an unmarked buf.temp was left after " << visible(console);
        }
        // A kept result waits for the user, who removes it once the page
        // is seen to be whole.
        if (kind_of(folder, work_file) == path_kind::file && bears_kept_mark(folder, work_file))
            remove_kept_result();
        put("page.html", page);
        EXPECT_EQ(run_pass_with_memory(static_cast<std::size_t>(-1)), prompt() + menu());
        expect_file(folder, "page.html", page_with_breaks);
        EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
    }
}

// A work file removed at the end of its pass is forgotten: a later stale
// buf.temp that the file system gave the same number is an ordinary one.
TEST_F(pass_memory, a_removed_work_file_is_forgotten)
{
    forget_every_kept_result();
    put("page.html", page);
    put("other.html", other);
    std::string console = in_folder_with_console(folder, "page\n1\nother\n1\n", [&] {
        use_faulty_file_calls("one_inode:buf.temp");
        run_pass();
        EXPECT_TRUE(write_file(folder, work_file, "stale\n"));
        run_pass();
        use_system_file_calls();
    });
    EXPECT_EQ(console, prompt() + menu() + prompt() + menu());
    expect_file(folder, "other.html", other_with_breaks);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

} // namespace
