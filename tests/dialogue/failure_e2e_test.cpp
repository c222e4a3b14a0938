// Whatever fails, the page is either exactly as it was or holds the
// complete result; when it may hold neither, buf.temp holds the complete
// result, marked as kept, the console says so, and no later pass writes
// over it. Each case makes file calls of the real binary fail (through
// the test-only preload library, or a file size limit, which stops root
// too) and checks the console, the page, buf.temp and its mode, and what
// the next pass in the same process does.

#include "support/e2e.h"
#include "support/failure_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace failure_table;

run_setup setup_for(const failure_case& c)
{
    run_setup setup = c.fault.empty() ? run_setup{} : with_faults(c.fault);
    setup.file_size_limit = c.file_size_limit;
    return setup;
}

std::string failing_pass(const failure_case& c)
{
    return failing_pass_console(c) + quit();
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
            EXPECT_EQ(bears_kept_mark(folder, work_file), c.result_kept) << "buf.temp's mark";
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
    expect_mark_only_on_the_complete_result(folder, page_with_breaks);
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
    expect_mark_only_on_the_complete_result(folder, page_with_breaks);
}

INSTANTIATE_TEST_SUITE_P(each_failure_point, failure_e2e, testing::ValuesIn(binary_cases()),
                         case_name);

} // namespace
