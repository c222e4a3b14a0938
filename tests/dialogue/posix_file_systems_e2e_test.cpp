// Passes on real mounts of the file systems users keep pages on, each a
// small scratch one made for the test: ext4 with whole-second times
// (128-byte inodes), exFAT, NTFS and FAT through FUSE, a view that shows
// every file write-protected (bindfs --perms=a-w), XFS, btrfs and tmpfs.
// What differs there is what the file system shows of a file: times in
// whole seconds or coarser, or none that a change moves; the same mode for
// every file, or a change of mode refused; a cut to a file's own length
// refused. Through the built binary; a kind whose programs, loop devices
// or FUSE are missing here is skipped.

#include "support/e2e.h"
#include "support/failure_table.h"
#include "support/posix_processes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace failure_table;

enum class fs_kind { ext4, exfat, ntfs, fat, read_only_view, xfs, btrfs, tmpfs };

// How a scratch mount of a kind is made, and what it shows of a new file.
struct kind_setup {
    const char* name = "";
    long long image_bytes = 0;         // 0: no image
    std::vector<std::string> mkfs = {};  // the image follows
    bool on_loop_device = false;
    const char* kernel_type = nullptr; // mounted by mount(2) as this type
    std::vector<std::string> fuse = {};  // or by this program: source and folder follow
    int new_file_mode = 0600;          // what a buf.temp made 0600 shows there
};

kind_setup setup_of(fs_kind kind)
{
    constexpr long long mib = 1 << 20;
    switch (kind) {
    case fs_kind::ext4:
        return {.name = "ext4", .image_bytes = 32 * mib,
                .mkfs = {"mkfs.ext4", "-q", "-F", "-I", "128"}, .on_loop_device = true,
                .kernel_type = "ext4"};
    case fs_kind::exfat:
        // exfat-fuse mounts block devices only.
        return {.name = "exFAT", .image_bytes = 32 * mib, .mkfs = {"mkfs.exfat"},
                .on_loop_device = true, .fuse = {"mount.exfat-fuse"}, .new_file_mode = 0777};
    case fs_kind::ntfs:
        return {.name = "NTFS", .image_bytes = 32 * mib, .mkfs = {"mkntfs", "-F", "-Q"},
                .fuse = {"ntfs-3g"}, .new_file_mode = 0777};
    case fs_kind::fat:
        return {.name = "FAT", .image_bytes = 32 * mib, .mkfs = {"mkfs.vfat"},
                .fuse = {"fusefat", "-o", "rw+"}, .new_file_mode = 0700};
    case fs_kind::read_only_view:
        return {.name = "bindfs --perms=a-w", .fuse = {"bindfs", "--perms=a-w"},
                .new_file_mode = 0400};
    case fs_kind::xfs:
        return {.name = "XFS", .image_bytes = 320 * mib, .mkfs = {"mkfs.xfs", "-q"},
                .on_loop_device = true, .kernel_type = "xfs"};
    case fs_kind::btrfs:
        return {.name = "btrfs", .image_bytes = 128 * mib, .mkfs = {"mkfs.btrfs", "-q"},
                .on_loop_device = true, .kernel_type = "btrfs"};
    case fs_kind::tmpfs:
        return {.name = "tmpfs", .kernel_type = "tmpfs"};
    }
    return {};
}

struct stat stat_of(const std::string& path)
{
    struct stat st {};
    if (stat(path.c_str(), &st) != 0)
        st.st_ino = 0;
    return st;
}

// Both times: FUSE file systems and bindfs ignore a change of the
// modification time alone.
bool set_times(const std::string& path, const timespec& accessed, const timespec& modified)
{
    const timespec times[2] = {accessed, modified};
    return utimensat(AT_FDCWD, path.c_str(), times, 0) == 0;
}

timespec seconds_ago(long long seconds, long nanoseconds = 0)
{
    return {std::time(nullptr) - seconds, nanoseconds};
}

// The first moment of the next second of the clock, so that what follows
// shares one second of a file system's whole-second times.
void wait_for_a_new_second()
{
    timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    std::this_thread::sleep_for(std::chrono::nanoseconds(1'000'000'000 - now.tv_nsec + 1'000'000));
}

// Each test gets a scratch mount of its own, `disk`, in its scratch folder;
// it is gone again after the test, however the test ended.
// A run that refused its work file, the page in `pages` as it was, or
// one whole pass of choice 1 over it.
void expect_refused_or_cleaned(const run_result& r, const std::string& pages, bool refused)
{
    if (refused) {
        expect_run(r, banner() + prompt() + cannot_open_work_file() + quit());
        expect_file(pages, "page.html", page);
    } else {
        expect_run(r, banner() + pass());
        expect_file(pages, "page.html", page_with_breaks);
    }
}

class mounted_e2e : public scratch_folder_test {
protected:
    void TearDown() override
    {
        if (mounted)
            unmount();
        if (device.starts_with("/dev/")) {
            EXPECT_EQ(run_program({"losetup", "-d", device}), 0) << "loop device " << device;
        }
        scratch_folder_test::TearDown();
    }

    // Skips the test where this kind cannot be mounted here.
    void mount_kind(fs_kind kind)
    {
        kind_setup k = setup_of(kind);
        if (geteuid() != 0)
            GTEST_SKIP() << "no " << k.name << " mount is tried: it needs root";
        std::vector<std::string> mkfs = k.mkfs;
        std::vector<std::string> fuse = k.fuse;
        for (std::vector<std::string>* command : {&mkfs, &fuse}) {
            if (command->empty())
                continue;
            std::string program = find_program(command->front());
            if (program.empty())
                GTEST_SKIP() << "no " << k.name << " mount is tried: " << command->front()
                             << " is not installed";
            command->front() = program;
        }
        if (!fuse.empty() && access("/dev/fuse", R_OK | W_OK) != 0)
            GTEST_SKIP() << "no " << k.name << " mount is tried: no /dev/fuse here";
        disk = folder + "/disk";
        ASSERT_TRUE(make_folder(folder, "disk"));
        std::string source = kind == fs_kind::tmpfs ? "tmpfs" : folder + "/source";
        if (k.image_bytes > 0) {
            source = folder + "/disk.img";
            ASSERT_TRUE(write_file(folder, "disk.img", ""));
            std::filesystem::resize_file(source, static_cast<std::uintmax_t>(k.image_bytes));
            std::string said;
            mkfs.push_back(source);
            ASSERT_EQ(run_program(mkfs, &said), 0) << said;
        } else if (kind == fs_kind::read_only_view) {
            ASSERT_TRUE(make_folder(folder, "source"));
        }
        if (k.on_loop_device) {
            if (run_program({"losetup", "-f", "--show", source}, &device) != 0)
                GTEST_SKIP() << "no " << k.name << " mount is tried: no loop device here: "
                             << device;
            device.erase(device.find_last_not_of('\n') + 1);
            source = device;
        }
        if (k.kernel_type != nullptr) {
            const char* options = kind == fs_kind::tmpfs ? "size=32m" : nullptr;
            if (mount(source.c_str(), disk.c_str(), k.kernel_type, 0, options) != 0)
                GTEST_SKIP() << "no " << k.name << " mount is tried: it cannot be mounted here: "
                             << std::strerror(errno);
        } else {
            // The programs stay in the background, holding whatever
            // output they are given: they get none.
            fuse.push_back(source);
            fuse.push_back(disk);
            if (run_program(fuse) != 0)
                GTEST_SKIP() << "no " << k.name << " mount is tried: " << k.fuse.front()
                             << " cannot mount here";
        }
        mounted = true;
        ASSERT_NE(stat_of(disk).st_dev, stat_of(folder).st_dev)
            << "nothing is mounted on " << disk;
        files_in = kind == fs_kind::read_only_view ? folder + "/source" : disk;
    }

    // A FUSE mount is busy until its program has answered the last call of
    // the run that used it; a mount left behind would keep the scratch
    // folder from going.
    void unmount()
    {
        for (int tries = 0; umount2(disk.c_str(), 0) != 0; ++tries) {
            if (errno != EBUSY || tries == 100) {
                ADD_FAILURE() << disk << " stays mounted: " << std::strerror(errno);
                umount2(disk.c_str(), MNT_DETACH);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        mounted = false;
    }

    // A file the test puts on the mount as another program would, where the
    // tool will find it (through the view's source, which may be written).
    void put_on_disk(const std::string& path, const std::string& bytes)
    {
        ASSERT_TRUE(write_file(files_in, path, bytes)) << path;
    }

    std::string disk;
    std::string files_in;
    std::string device;
    bool mounted = false;
};

template <typename Case>
class on_each_kind : public mounted_e2e, public testing::WithParamInterface<Case> {
protected:
    void SetUp() override
    {
        mounted_e2e::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            mount_kind(this->GetParam().kind);
    }
};

template <typename Case>
std::string case_name(const testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}

// ---- A whole pass, run on the mount

std::string libfaketime_path()
{
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/usr/lib", error)) {
        std::string candidate = entry.path().string() + "/faketime/libfaketime.so.1";
        if (access(candidate.c_str(), R_OK) == 0)
            return candidate;
    }
    return access("/usr/lib/faketime/libfaketime.so.1", R_OK) == 0
               ? "/usr/lib/faketime/libfaketime.so.1"
               : "";
}

struct pass_case {
    std::string name = {};
    fs_kind kind = fs_kind::ext4;
    // The tool's clock (and so what it is shown of every file's times)
    // set back to 1980, when every new file seems to bear the mark.
    bool clock_before_1981 = false;
    // The file system refuses to cut a file to the length it has.
    bool refuses_cut_to_own_length = false;
    bool refused = false;  // buf.temp is not used: it bears a sign of the mark when made
};

void PrintTo(const pass_case& c, std::ostream* os)
{
    *os << c.name;
}

using whole_pass_e2e = on_each_kind<pass_case>;

TEST_P(whole_pass_e2e, pass_in_the_folder_of_the_page)
{
    const pass_case& c = GetParam();
    run_setup setup;
    if (c.clock_before_1981) {
        std::string faketime = libfaketime_path();
        if (faketime.empty())
            GTEST_SKIP() << "libfaketime is not installed: no clock before 1981 is tried";
        const char* asan = std::getenv("ASAN_OPTIONS");
        setup.environment = {
            "LD_PRELOAD=" + faketime, "FAKETIME=@1980-06-01 00:00:00",
            std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                ":verify_asan_link_order=0"};
    }
    if (c.refuses_cut_to_own_length) {
        // Or the pass below would not show that such a refusal is no failure.
        int probe = open((disk + "/probe").c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(probe, 0) << std::strerror(errno);
        EXPECT_EQ(write(probe, "xyz", 3), 3);
        EXPECT_NE(ftruncate(probe, 3), 0) << "the mount now cuts a file to its own length";
        close(probe);
        ASSERT_EQ(unlink((disk + "/probe").c_str()), 0);
    }
    put_on_disk("page.html", page);

    run_result r = run_tessalune(disk, c.refused ? "page\ny\n" : "page\n1\ny\n", setup);
    expect_refused_or_cleaned(r, disk, c.refused);
    EXPECT_EQ(list_files(disk), std::vector<std::string> {"page.html"}) << "what the run left";
}

std::vector<pass_case> pass_cases()
{
    return {
        {.name = "ext4_whole_seconds", .kind = fs_kind::ext4},
        {.name = "exFAT", .kind = fs_kind::exfat},
        {.name = "NTFS", .kind = fs_kind::ntfs},
        {.name = "FAT", .kind = fs_kind::fat, .refuses_cut_to_own_length = true},
        {.name = "XFS", .kind = fs_kind::xfs},
        {.name = "btrfs", .kind = fs_kind::btrfs},
        {.name = "tmpfs", .kind = fs_kind::tmpfs},
        {.name = "view_showing_every_file_write_protected", .kind = fs_kind::read_only_view,
         .refused = true},
        {.name = "ext4_with_a_clock_before_1981", .kind = fs_kind::ext4,
         .clock_before_1981 = true, .refused = true},
    };
}

INSTANTIATE_TEST_SUITE_P(file_systems, whole_pass_e2e, testing::ValuesIn(pass_cases()),
                         case_name<pass_case>);

// ---- Another program rewrites the page after the filter read it

// What tells the tool that the page changed.
enum class what_tells {
    bytes_only,   // every field of the page's stat is as it was
    change_time,  // its change time alone
};

struct rewrite_case {
    std::string name = {};
    fs_kind kind = fs_kind::ext4;
    long long page_age_seconds = 0;  // both its times set so far back; 0: as written
    what_tells tells = what_tells::bytes_only;
    // Its change time, in whole seconds, moves with the rewrite unless
    // both fall in one second.
    bool change_time_in_whole_seconds = false;
};

void PrintTo(const rewrite_case& c, std::ostream* os)
{
    *os << c.name;
}

// The filter reads the page only once the menu is answered, so a change
// made while the menu waits is in the bytes it reads; the one that can be
// lost lands after that read. The tool runs under strace, which holds
// its first sync of buf.temp, right after the filter, for half a second
// before it is made; stopping strace meanwhile holds the tool for as long
// as the test needs.
class rewrite_e2e : public on_each_kind<rewrite_case> {
protected:
    void SetUp() override
    {
        on_each_kind<rewrite_case>::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        strace = find_program("strace");
        if (strace.empty())
            GTEST_SKIP() << "strace is not installed: no pass is held after its filter";
        if (run_program({strace, "-qq", "-o", "/dev/null", "/bin/true"}) != 0)
            GTEST_SKIP() << "strace cannot trace a process here";
        work_path = (std::filesystem::canonical(disk) / work_file).string();
    }

    run_setup held_at_its_first_sync() const
    {
        return held_at_first_call(strace, work_path, "fsync", 500000);
    }

    bool in_its_sync(pid_t tracer) const { return is_held_in_call(tracer, SYS_fsync, work_path); }

    // Its second byte's letter case changed in place, and both its times
    // put back, as a program that keeps a file's times does.
    void rewrite_in_place(const std::string& path, const struct stat& before)
    {
        int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(pwrite(fd, &page_rewritten[1], 1, 1), 1) << std::strerror(errno);
        EXPECT_EQ(close(fd), 0);
        ASSERT_TRUE(set_times(path, before.st_atim, before.st_mtim)) << std::strerror(errno);
    }

    std::string strace;
    std::string work_path;
};

bool same_time(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The result is of the old bytes: written over the page, it would undo
// the other program's work. Where nothing in the page's stat tells, only
// its bytes keep the result out.
TEST_P(rewrite_e2e, page_rewritten_after_it_was_read_is_left_as_rewritten)
{
    const rewrite_case& c = GetParam();
    const std::string path = disk + "/page.html";
    // A whole-second clock may tick between the page's writing and the
    // rewrite; then the change time tells after all, and it is tried again.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        // Made anew: FAT through FUSE keeps a file's length when it is
        // opened to be cut to nothing.
        unlink(path.c_str());
        unlink(work_path.c_str());
        if (c.change_time_in_whole_seconds)
            wait_for_a_new_second();
        put_on_disk("page.html", page);
        if (c.page_age_seconds > 0) {
            ASSERT_TRUE(set_times(path, seconds_ago(c.page_age_seconds),
                                  seconds_ago(c.page_age_seconds)));
        }
        struct stat before = stat_of(path);

        running_tool run;
        ASSERT_TRUE(start_at_the_menu(disk, run, "page", held_at_its_first_sync()));
        ASSERT_TRUE(send_input(run, "1\n"));
        ASSERT_TRUE(becomes_true([&] { return in_its_sync(run.pid); }))
            << "the pass never reached its sync of buf.temp: " << visible(run.result.output);
        struct stat after {};
        {
            stopped_process hold(run.pid);
            ASSERT_NO_FATAL_FAILURE(rewrite_in_place(path, before));
            after = stat_of(path);
        }
        expect_run(finish_tessalune(run, "y\n"),
                   banner() + prompt() + menu() + cannot_open_file() + quit());
        expect_file(disk, "page.html", page_rewritten);
        expect_file(disk, work_file, page_with_breaks);
        EXPECT_EQ(mode_of(disk, work_file), setup_of(c.kind).new_file_mode);
        EXPECT_FALSE(bears_kept_mark(disk, work_file)) << "a result never needed is marked";

        ASSERT_EQ(after.st_ino, before.st_ino);
        ASSERT_EQ(after.st_size, before.st_size);
        ASSERT_TRUE(same_time(after.st_mtim, before.st_mtim)) << "the page's time was not put back";
        bool change_time_tells = !same_time(after.st_ctim, before.st_ctim);
        if (c.tells == what_tells::change_time) {
            EXPECT_TRUE(change_time_tells) << "the rewrite did not move the change time";
            return;
        }
        if (!change_time_tells)
            return;
    }
    FAIL() << "the clock ticked between the page's writing and its rewrite every time";
}

std::vector<rewrite_case> rewrite_cases()
{
    constexpr long long an_hour = 3600;
    return {
        // Fresh pages, whose times may hide a change.
        {.name = "ext4_whole_seconds", .kind = fs_kind::ext4,
         .change_time_in_whole_seconds = true},
        // Their change time is their modification time.
        {.name = "exFAT", .kind = fs_kind::exfat},
        {.name = "FAT", .kind = fs_kind::fat},
        // Times kept in 100 ns steps, but through FUSE.
        {.name = "NTFS", .kind = fs_kind::ntfs, .tells = what_tells::change_time},
        // Old pages: through FUSE, what the page's age says counts for nothing...
        {.name = "exFAT_page_an_hour_old", .kind = fs_kind::exfat, .page_age_seconds = an_hour},
        // ... elsewhere only the change time tells.
        {.name = "XFS_page_an_hour_old", .kind = fs_kind::xfs, .page_age_seconds = an_hour,
         .tells = what_tells::change_time},
        {.name = "tmpfs_page_an_hour_old", .kind = fs_kind::tmpfs, .page_age_seconds = an_hour,
         .tells = what_tells::change_time},
    };
}

INSTANTIATE_TEST_SUITE_P(file_systems, rewrite_e2e, testing::ValuesIn(rewrite_cases()),
                         case_name<rewrite_case>);

// ---- The work file on the mount, the page elsewhere

enum class page_place {
    private_outside,  // mode 0600, in a folder of mode 0700, on another file system
    open_outside,     // mode 0666 there
    on_the_mount,     // in a folder of the mount
};

struct place_case {
    std::string name = {};
    fs_kind kind = fs_kind::exfat;
    page_place place = page_place::private_outside;
    bool refused = false;
};

void PrintTo(const place_case& c, std::ostream* os)
{
    *os << c.name;
}

using page_elsewhere_e2e = on_each_kind<place_case>;

// A work file that shows more access than the page gives would hand the
// page's bytes to whoever may read it; only a page on the same mount,
// which shows it the same, may have one.
TEST_P(page_elsewhere_e2e, pass_from_a_folder_on_the_mount)
{
    const place_case& c = GetParam();
    std::string pages = disk + "/pages";
    if (c.place == page_place::on_the_mount) {
        ASSERT_TRUE(make_folder(disk, "pages"));
    } else {
        pages = folder + "/private";
        ASSERT_TRUE(make_folder(folder, "private"));
        ASSERT_EQ(chmod(pages.c_str(), 0700), 0);
    }
    ASSERT_TRUE(write_file(pages, "page.html", page));
    if (c.place != page_place::on_the_mount) {
        int mode = c.place == page_place::private_outside ? 0600 : 0666;
        ASSERT_EQ(chmod((pages + "/page.html").c_str(), static_cast<mode_t>(mode)), 0);
    }

    run_result r = run_tessalune(disk, pages + (c.refused ? "/page\ny\n" : "/page\n1\ny\n"));
    expect_refused_or_cleaned(r, pages, c.refused);
    EXPECT_EQ(kind_of(disk, work_file), path_kind::missing);
}

std::vector<place_case> place_cases()
{
    return {
        // New files show 0777 there, fchmod or not.
        {.name = "exFAT_private_page_outside", .kind = fs_kind::exfat, .refused = true},
        {.name = "exFAT_open_page_outside", .kind = fs_kind::exfat,
         .place = page_place::open_outside, .refused = true},
        {.name = "exFAT_page_on_the_mount", .kind = fs_kind::exfat,
         .place = page_place::on_the_mount},
        {.name = "NTFS_private_page_outside", .kind = fs_kind::ntfs, .refused = true},
        {.name = "NTFS_open_page_outside", .kind = fs_kind::ntfs,
         .place = page_place::open_outside, .refused = true},
        {.name = "NTFS_page_on_the_mount", .kind = fs_kind::ntfs,
         .place = page_place::on_the_mount},
        // New files show 0700 there, however fchmod fails: private enough.
        {.name = "FAT_private_page_outside", .kind = fs_kind::fat},
    };
}

INSTANTIATE_TEST_SUITE_P(file_systems, page_elsewhere_e2e, testing::ValuesIn(place_cases()),
                         case_name<place_case>);

// ---- FAT: the mode cannot be changed, only the time marks a kept result

class file_systems_fat_e2e : public mounted_e2e {
protected:
    void SetUp() override
    {
        mounted_e2e::SetUp();
        if (!IsSkipped() && !HasFatalFailure())
            mount_kind(fs_kind::fat);
    }
};

// Killed half-way through its copy-back, through the plain copy, cut
// short byte by byte.
TEST_F(file_systems_fat_e2e, result_kept_by_a_killed_pass_is_marked_and_refused_by_a_new_run)
{
    put_on_disk("page.html", page);
    put_on_disk("other.html", other);
    run_result killed = run_tessalune(
        disk, "page\n1\ny\n", with_faults("copy:page.html:EXDEV;SIGKILL@write:page.html:12"));
    expect_run_ended(killed, banner() + prompt() + menu(), -1, SIGKILL);
    expect_file(disk, "page.html", overwritten(12));
    expect_file(disk, work_file, page_with_breaks);
    EXPECT_FALSE(is_read_only(disk, work_file)) << "FAT took a mode after all";
    EXPECT_TRUE(bears_kept_mark(disk, work_file)) << "the kept result is not marked";
    struct stat kept = stat_of(disk + "/" + work_file);

    expect_run(run_tessalune(disk, "other\ny\n"),
               banner() + prompt() + cannot_open_work_file() + quit());
    expect_file(disk, "other.html", other);
    expect_file(disk, work_file, page_with_breaks);
    EXPECT_TRUE(same_time(stat_of(disk + "/" + work_file).st_mtim, kept.st_mtim))
        << "the kept result was touched";
    expect_mark_only_on_the_complete_result(disk, page_with_breaks);
}

// ---- How often a pass opens the page

struct reading_case {
    std::string name = {};
    fs_kind kind = fs_kind::ext4;
    long long page_age_seconds = 0;  // both its times set so far back; 0: as written
    long page_age_nanoseconds = 0;   // and this fraction of a second
    int page_opened = 1;             // times opened for reading
};

void PrintTo(const reading_case& c, std::ostream* os)
{
    *os << c.name;
}

using page_reading_e2e = on_each_kind<reading_case>;

// Where its times tell any change, the page is read once; where they may
// hide one, it is read again by name before it is written over.
TEST_P(page_reading_e2e, page_read_again_only_where_its_times_may_hide_a_change)
{
    const reading_case& c = GetParam();
    put_on_disk("page.html", page);
    if (c.page_age_seconds > 0) {
        timespec when = seconds_ago(c.page_age_seconds, c.page_age_nanoseconds);
        ASSERT_TRUE(set_times(disk + "/page.html", when, when)) << std::strerror(errno);
    }
    std::string log = folder + "/calls";
    expect_run(run_tessalune(disk, "page\n1\ny\n", with_faults("", log)), banner() + pass());
    expect_file(disk, "page.html", page_with_breaks);
    std::vector<std::string> calls = lines_of(read_file(folder, "calls").value_or(""));
    SCOPED_TRACE(testing::PrintToString(calls));
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "open_read page.html"), c.page_opened);
}

std::vector<reading_case> reading_cases()
{
    constexpr long long an_hour = 3600;
    constexpr long half_a_second = 500'000'000;
    return {
        {.name = "ext4_whole_seconds_fresh", .kind = fs_kind::ext4, .page_opened = 2},
        {.name = "ext4_whole_seconds_an_hour_old", .kind = fs_kind::ext4,
         .page_age_seconds = an_hour},
        // A time in whole seconds may come from a coarse clock.
        {.name = "ext4_whole_seconds_5_s_old", .kind = fs_kind::ext4, .page_age_seconds = 5,
         .page_opened = 2},
        {.name = "XFS_fresh", .kind = fs_kind::xfs, .page_opened = 2},
        {.name = "XFS_an_hour_old", .kind = fs_kind::xfs, .page_age_seconds = an_hour},
        {.name = "XFS_5_s_old_with_a_fraction_of_a_second", .kind = fs_kind::xfs,
         .page_age_seconds = 5, .page_age_nanoseconds = half_a_second},
        {.name = "btrfs_fresh", .kind = fs_kind::btrfs, .page_opened = 2},
        {.name = "btrfs_an_hour_old", .kind = fs_kind::btrfs, .page_age_seconds = an_hour},
        {.name = "tmpfs_fresh", .kind = fs_kind::tmpfs, .page_opened = 2},
        {.name = "tmpfs_an_hour_old", .kind = fs_kind::tmpfs, .page_age_seconds = an_hour},
        // Through FUSE the times are whatever its program says.
        {.name = "exFAT_an_hour_old", .kind = fs_kind::exfat, .page_age_seconds = an_hour,
         .page_opened = 2},
    };
}

INSTANTIATE_TEST_SUITE_P(file_systems, page_reading_e2e, testing::ValuesIn(reading_cases()),
                         case_name<reading_case>);

} // namespace
