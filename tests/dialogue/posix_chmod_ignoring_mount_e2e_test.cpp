// A folder on a share that accepts every change of mode and keeps none,
// as SMB shares, virtual machines' shared folders and FUSE views do;
// bindfs --chmod-ignore makes one over a scratch folder. A kept result
// there is still marked, by its old modification time, and a new run,
// which knows nothing of the run that kept it, refuses it. Through the
// built binary.

#include "support/e2e.h"
#include "support/failure_table.h"
#include "support/posix_processes.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace failure_table;

class chmod_ignoring_mount_e2e : public scratch_folder_test {
protected:
    void SetUp() override
    {
        scratch_folder_test::SetUp();
        std::string bindfs = find_program("bindfs");
        if (bindfs.empty())
            GTEST_SKIP() << "bindfs is not installed: no mount that ignores modes is tried";
        if (access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no /dev/fuse here: no mount that ignores modes is tried";
        ASSERT_TRUE(make_folder(folder, "source"));
        ASSERT_TRUE(make_folder(folder, "view"));
        view = folder + "/view";
        std::string said;
        if (run_program({bindfs, "--chmod-ignore", folder + "/source", view}, &said) != 0)
            GTEST_SKIP() << "bindfs cannot mount here: " << said;
        mounted = true;
        ASSERT_TRUE(write_file(view, "page.html", page));
        ASSERT_TRUE(write_file(view, "other.html", other));
        int mode = mode_of(view, "other.html");
        ASSERT_EQ(chmod((view + "/other.html").c_str(), 0400), 0);
        ASSERT_EQ(mode_of(view, "other.html"), mode) << "the mount keeps modes after all";
    }

    void TearDown() override
    {
        if (mounted && run_program({"fusermount3", "-u", view}) != 0) {
            EXPECT_EQ(run_program({"fusermount", "-u", view}), 0) << "the view stays mounted";
        }
        scratch_folder_test::TearDown();
    }

    std::string view;
    bool mounted = false;
};

TEST_F(chmod_ignoring_mount_e2e, whole_pass_completes)
{
    expect_run(run_tessalune(view, "page\n1\ny\n"), banner() + pass());
    expect_file(view, "page.html", page_with_breaks);
    EXPECT_EQ(kind_of(view, work_file), path_kind::missing);
}

// Killed half-way through its copy-back (through the plain copy, which
// is cut short byte by byte), a pass leaves the whole result in a
// buf.temp whose mode is still writable.
TEST_F(chmod_ignoring_mount_e2e, result_kept_by_a_killed_pass_is_refused_by_a_new_run)
{
    run_result killed = run_tessalune(
        view, "page\n1\ny\n", with_faults("copy:page.html:EXDEV;SIGKILL@write:page.html:12"));
    expect_run_ended(killed, banner() + prompt() + menu(), -1, SIGKILL);
    expect_file(view, "page.html", overwritten(12));
    expect_file(view, work_file, page_with_breaks);
    EXPECT_FALSE(is_read_only(view, work_file)) << "the mount kept a mode after all";
    EXPECT_TRUE(bears_kept_mark(view, work_file)) << "the kept result is not marked";
    std::error_code error;
    auto kept_time = std::filesystem::last_write_time(view + "/" + work_file, error);

    expect_run(run_tessalune(view, "other\ny\n"),
               banner() + prompt() + cannot_open_work_file() + quit());
    expect_file(view, "other.html", other);
    expect_file(view, work_file, page_with_breaks);
    EXPECT_EQ(std::filesystem::last_write_time(view + "/" + work_file, error), kept_time)
        << "the kept result was touched";
    expect_mark_only_on_the_complete_result(view, page_with_breaks);
}

} // namespace
