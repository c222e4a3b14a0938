// A power cut at any moment of a pass loses no page. A small ext4 image
// on a loop device, mounted with a commit interval far longer than the
// test, holds the folder; before each file call of a pass in turn, the
// preload library shuts the file system down without writing its journal
// and kills the tool, so the disk keeps only what the pass had synced.
// Remounted, the folder must hold the page as it was or the complete
// result, or else buf.temp with the complete result, marked; and no
// marked buf.temp may hold anything but a complete result. ext4's fsync
// commits its whole journal, so a missing folder sync cannot show here:
// the call-order test in durability_e2e_test.cpp covers those.

#include "support/e2e.h"
#include "support/posix_processes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string page = "<p>one</p>\n<p>two</p>\n";
const std::string page_with_breaks = "<p>one</p><br>\r\n<p>two</p><br>\r\n";
const std::string other = "<p>x</p>\n<p>y</p>\n";
const std::string other_with_breaks = "<p>x</p><br>\r\n<p>y</p><br>\r\n";

// How the folder is when the pass starts.
struct start_case {
    std::string name = {};
    std::optional<std::string> stale_work_file = {};  // an unmarked buf.temp of ours
    bool other_page_kept = false;  // a kept result of other.html, whose pass was cut short
    std::string typed = "page\n1\ny\n";
    std::string console = {};      // when no power cut came
};

void PrintTo(const start_case& c, std::ostream* os)
{
    *os << c.name;
}

std::string case_name(const testing::TestParamInfo<start_case>& info)
{
    return info.param.name;
}

// Both signs of the mark, as the tool sets them.
bool mark_as_kept(const std::string& path)
{
    const timespec times[2] = {{0, UTIME_OMIT}, {315619200, 0}};
    return chmod(path.c_str(), 0400) == 0 && utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

class power_cut_e2e : public scratch_folder_test, public testing::WithParamInterface<start_case> {
protected:
    void SetUp() override
    {
        scratch_folder_test::SetUp();
        std::string mkfs = find_program("mkfs.ext4");
        if (geteuid() != 0 || mkfs.empty())
            GTEST_SKIP() << "no power cut is tried: it needs root and mkfs.ext4";
        disk = folder + "/disk";
        ASSERT_TRUE(make_folder(folder, "disk"));
        std::string image = folder + "/disk.img";
        ASSERT_TRUE(write_file(folder, "disk.img", ""));
        std::filesystem::resize_file(image, 8 << 20);
        std::string said;
        ASSERT_EQ(run_program({mkfs, "-q", "-F", image}, &said), 0) << said;
        if (run_program({"losetup", "-f", "--show", image}, &device) != 0)
            GTEST_SKIP() << "no power cut is tried: no loop device here: " << device;
        device.erase(device.find_last_not_of('\n') + 1);
        if (!mount_disk())
            GTEST_SKIP() << "no power cut is tried: an ext4 image cannot be mounted here: "
                         << std::strerror(errno);
    }

    void TearDown() override
    {
        if (mounted) {
            EXPECT_EQ(umount(disk.c_str()), 0) << std::strerror(errno);
        }
        if (device.starts_with("/dev/")) {
            EXPECT_EQ(run_program({"losetup", "-d", device}), 0) << "loop device " << device;
        }
        scratch_folder_test::TearDown();
    }

    bool mount_disk()
    {
        mounted = mount(device.c_str(), disk.c_str(), "ext4", 0, "commit=600") == 0;
        return mounted;
    }

    // Unmounted and mounted again: what the disk held when the power went.
    void remount()
    {
        ASSERT_EQ(umount(disk.c_str()), 0) << std::strerror(errno);
        mounted = false;
        ASSERT_TRUE(mount_disk()) << std::strerror(errno);
    }

    // The folder as the case starts it, committed to the disk.
    void set_up_start(const start_case& c)
    {
        for (const std::string& file : list_files(disk))
            ASSERT_EQ(unlink((disk + "/" + file).c_str()), 0) << file;
        ASSERT_TRUE(write_file(disk, "page.html", page));
        if (c.stale_work_file) {
            ASSERT_TRUE(write_file(disk, work_file, *c.stale_work_file));
        }
        if (c.other_page_kept) {
            std::string cut_short = other_with_breaks.substr(0, 5) + other.substr(5);
            ASSERT_TRUE(write_file(disk, "other.html", cut_short));
            ASSERT_TRUE(write_file(disk, work_file, other_with_breaks));
            ASSERT_TRUE(mark_as_kept(disk + "/" + work_file));
        }
        int fd = open(disk.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(syncfs(fd), 0);
        close(fd);
    }

    // No page lost: each page is whole, as it was or as the pass made it,
    // or its complete result is in buf.temp, marked.
    void expect_no_page_lost(const start_case& c)
    {
        std::optional<std::string> now = read_file(disk, "page.html");
        ASSERT_TRUE(now.has_value()) << "page.html is gone";
        bool kept =
            read_file(disk, work_file) == page_with_breaks && bears_kept_mark(disk, work_file);
        EXPECT_TRUE(*now == page || *now == page_with_breaks || kept)
            << "page.html holds " << visible(*now) << " and buf.temp does not keep the result";
        if (c.other_page_kept) {
            expect_file(disk, work_file, other_with_breaks);
            EXPECT_TRUE(bears_kept_mark(disk, work_file)) << "the kept result lost its mark";
        }
        expect_mark_only_on_the_complete_result(disk, c.other_page_kept ? other_with_breaks
                                                                         : page_with_breaks);
    }

    std::string disk;
    std::string device;
    bool mounted = false;
};

TEST_P(power_cut_e2e, before_any_file_call_loses_no_page)
{
    const start_case& c = GetParam();
    constexpr int most_calls = 200;
    for (int call = 1; call <= most_calls; ++call) {
        SCOPED_TRACE("power cut before file call " + std::to_string(call));
        ASSERT_NO_FATAL_FAILURE(set_up_start(c));
        run_setup cut = with_faults("power_cut:.:" + std::to_string(call));
        run_result r = run_tessalune(disk, c.typed, cut);
        ASSERT_NE(r.exit_status, 125) << "the preload library could not shut the file system down";
        if (r.signal != SIGKILL) {
            // The pass made fewer calls: every moment of it has been tried.
            expect_run(r, c.console);
            ASSERT_GT(call, 1) << "the pass made no file call";
            return;
        }
        ASSERT_NO_FATAL_FAILURE(remount());
        ASSERT_NO_FATAL_FAILURE(expect_no_page_lost(c));
    }
    FAIL() << "the pass made more than " << most_calls << " file calls";
}

std::vector<start_case> start_cases()
{
    return {
        {.name = "no_work_file", .console = banner() + pass()},
        {.name = "stale_work_file", .stale_work_file = "stale\n", .console = banner() + pass()},
        // Refused: the kept result outlives every power cut whole and marked.
        {.name = "kept_result_of_another_page", .other_page_kept = true, .typed = "page\ny\n",
         .console = banner() + prompt() + cannot_open_work_file() + quit()},
    };
}

INSTANTIATE_TEST_SUITE_P(each_start, power_cut_e2e, testing::ValuesIn(start_cases()), case_name);

} // namespace
