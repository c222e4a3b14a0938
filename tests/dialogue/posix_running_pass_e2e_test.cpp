// What another run may not do to a pass that is still running, and what
// no input can do to the tool: through the built binary.
//
// Run A waits at its menu, holding its page and its work file, while run
// B starts on another page in the same folder. B must leave A's work
// file alone: also where nothing can be locked (B cannot tell a stale
// file from A's, the preload library making every lock of buf.temp fail
// as such a file system does), and also when A's work file is an old one
// that A took over. Whatever then becomes of A's copy-back, the complete
// result is in buf.temp or in the page.

#include "support/e2e.h"
#include "support/failure_table.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace {

using namespace failure_table;

struct lockless_case {
    std::string name;
    std::string lock_error;  // what B's lock of buf.temp fails with
    std::string a_copy_back; // the faults of A's copy-back
    bool a_killed;
};

void PrintTo(const lockless_case& c, std::ostream* os)
{
    *os << c.name;
}

class lockless_e2e : public scratch_folder_test, public testing::WithParamInterface<lockless_case> {
protected:
    void SetUp() override
    {
        scratch_folder_test::SetUp();
        put("page.html", page);
        put("other.html", other);
    }
};

TEST_P(lockless_e2e, another_run_leaves_a_running_pass_s_work_file_alone)
{
    const lockless_case& c = GetParam();
    running_tool a;
    ASSERT_TRUE(start_at_the_menu(folder, a, "page", with_faults("nolock:buf.temp;" + c.a_copy_back)));

    expect_run(run_tessalune(folder, "other\ny\n", with_faults("nolock:buf.temp:" + c.lock_error)),
               banner() + prompt() + cannot_open_work_file() + quit());
    expect_file(folder, "other.html", other);

    run_result ended = finish_tessalune(a, "1\ny\n");
    if (c.a_killed) {
        expect_run_ended(ended, banner() + prompt() + menu(), -1, SIGKILL);
    } else {
        expect_run(ended, banner() + prompt() + menu() + sjis(expected_text::cannot_write_file) +
                              quit());
    }
    expect_file(folder, "page.html", overwritten(12));
    expect_file(folder, work_file, page_with_breaks);
    EXPECT_TRUE(bears_kept_mark(folder, work_file)) << "the result A left is not marked";
}

INSTANTIATE_TEST_SUITE_P(
    each_lock_error, lockless_e2e,
    testing::Values(
        lockless_case {"no_lock_service_and_a_kill", "ENOLCK",
                       "copy:page.html:EXDEV;SIGKILL@write:page.html:12", true},
        lockless_case {"locks_unsupported_and_a_write_error", "EOPNOTSUPP", "write:page.html:12",
                       false},
        // An error no file system without locks gives: whatever it is, a
        // lock that is not held takes nothing over.
        lockless_case {"lock_failing_with_eio_and_a_kill", "EIO",
                       "copy:page.html:EXDEV;SIGKILL@write:page.html:12", true}),
    [](const testing::TestParamInfo<lockless_case>& info) { return info.param.name; });

using running_pass_e2e = scratch_folder_test;

// The old buf.temp that A took over is A's: B must find it locked.
TEST_F(running_pass_e2e, a_work_file_taken_over_stays_locked)
{
    put("page.html", page);
    put("other.html", other);
    put(work_file, "stale\n");
    running_tool a;
    ASSERT_TRUE(start_at_the_menu(folder, a));
    expect_run(run_tessalune(folder, "other\ny\n"),
               banner() + prompt() + cannot_open_work_file() + quit());
    expect_file(folder, "other.html", other);
    expect_run(finish_tessalune(a, "1\ny\n"), banner() + pass());
    expect_file(folder, "page.html", page_with_breaks);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

// A page another program holds locked: the lock that failed leaves its
// error behind, and the input that then ends must still end the tool.
TEST_F(running_pass_e2e, input_ending_after_a_page_held_elsewhere_ends_the_tool)
{
    put("page.html", page);
    int held = open((folder + "/page.html").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX), 0);
    expect_run(run_tessalune(folder, "page\n"), banner() + failed_open());
    close(held);
    expect_file(folder, "page.html", page);
}

// A word longer than any path, far longer than the memory the tool may
// have: it is read to its end in the memory a path takes, and opens
// nothing. The sanitizers' shadow memory alone outgrows such a limit.
TEST_F(running_pass_e2e, word_longer_than_any_path_opens_nothing_in_little_memory)
{
    if (std::getenv("ASAN_OPTIONS") != nullptr)
        GTEST_SKIP() << "the sanitizers need more address space than the limit tried";
    put("page.html", page);
    run_setup setup;
    setup.address_space_limit = 64LL << 20;
    std::string word(100 << 20, 'p');
    expect_run(run_tessalune(folder, word + "\ny\n", setup), banner() + failed_open());
    expect_file(folder, "page.html", page);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

} // namespace
