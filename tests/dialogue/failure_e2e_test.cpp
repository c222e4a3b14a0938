// Whatever fails, no data is lost: the page is either exactly as it was or
// holds the complete result, and when it does not, buf.temp holds the
// complete result and the console says so. Each case makes one file call
// of the real binary fail (through the test-only preload library, or a
// file size limit, which stops root too) and checks the console, the page,
// buf.temp, and that the next pass works.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

// The part of the result that a copy-back cut off after `bytes` left behind.
std::string first_bytes(std::size_t bytes)
{
    return page_with_breaks.substr(0, bytes);
}

struct failure_case {
    std::string name;
    std::string fault;                   // what the preload library breaks; empty for none
    long long file_size_limit = -1;      // or a limit on every file written
    std::optional<std::string> work_file_before;
    std::string message;                 // what the failing pass says before the quit question
    bool reaches_menu = true;
    std::string page_after;
    std::optional<std::string> work_file_after;  // nullopt: no buf.temp left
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
    run_setup setup;
    setup.file_size_limit = c.file_size_limit;
    if (!c.fault.empty()) {
        const char* asan = std::getenv("ASAN_OPTIONS");
        setup.environment = {
            "LD_PRELOAD=" TESSALUNE_FAULT_SHIM,
            "TESSALUNE_FAULT=" + c.fault,
            // A sanitized tool would refuse a library preloaded before its runtime.
            std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                ":verify_asan_link_order=0",
        };
    }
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
};

TEST_P(failure_e2e, leaves_the_page_whole_or_the_result_in_the_work_file)
{
    const failure_case& c = GetParam();
    expect_run(run_tessalune(folder, failing_answers(c) + "y\n", setup_for(c)), banner() + failing_pass(c));
    expect_file(folder, "page.html", c.page_after);
    if (c.work_file_after)
        expect_file(folder, work_file, *c.work_file_after);
    else
        EXPECT_EQ(kind_of(folder, work_file), path_kind::missing) << "buf.temp was left";
}

TEST_P(failure_e2e, next_pass_works)
{
    const failure_case& c = GetParam();
    expect_run(run_tessalune(folder, failing_answers(c) + "n\nother\n1\ny\n", setup_for(c)),
               banner() + failing_pass(c) + pass());
    expect_file(folder, "page.html", c.page_after);
    expect_file(folder, "other.html", other_with_breaks);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing) << "buf.temp was left";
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
        {"page_cannot_be_opened", "open_read:page.html", -1, std::nullopt, cannot_open, false,
         page, std::nullopt},
        {"work_file_cannot_be_opened", "open_write:buf.temp", -1, std::nullopt,
         cannot_open_work, false, page, std::nullopt},
        // A work file locked elsewhere is neither truncated nor removed.
        {"work_file_locked_elsewhere", "flock:buf.temp", -1, other_run, cannot_open_work, false,
         page, other_run},
        {"page_read_fails_part_way", "read:page.html:10", -1, std::nullopt, cannot_read, true,
         page, std::nullopt},
        {"work_file_write_fails_part_way", "write:buf.temp:10", -1, std::nullopt,
         cannot_write_work, true, page, std::nullopt},
        {"work_file_full_at_size_limit", "", 10, std::nullopt, cannot_write_work, true, page,
         std::nullopt},
        {"work_file_close_fails", "close:buf.temp", -1, std::nullopt, cannot_write_work, true,
         page, std::nullopt},
        // The result is complete in buf.temp and the page not yet touched.
        {"work_file_cannot_be_reopened", "open_read:buf.temp", -1, std::nullopt,
         cannot_open_work, true, page, page_with_breaks},
        {"page_cannot_be_opened_for_writing", "open_write:page.html", -1, std::nullopt,
         cannot_open, true, page, page_with_breaks},
        // The page is cut short; buf.temp keeps the whole result, and says so.
        {"page_write_fails_part_way", "write:page.html:12", -1, std::nullopt, kept_in_work_file,
         true, first_bytes(12), page_with_breaks},
        {"work_file_read_back_fails_part_way", "read:buf.temp:12", -1, std::nullopt,
         kept_in_work_file, true, first_bytes(12), page_with_breaks},
        {"page_close_fails", "close:page.html", -1, std::nullopt, kept_in_work_file, true,
         page_with_breaks, page_with_breaks},
        // The pass itself is complete.
        {"work_file_cannot_be_removed", "unlink:buf.temp", -1, std::nullopt, cannot_remove,
         true, page_with_breaks, page_with_breaks},
    };
}

INSTANTIATE_TEST_SUITE_P(each_failure_point, failure_e2e, testing::ValuesIn(failure_cases()),
                         case_name);

} // namespace
