// The POSIX file calls as mechanism: each does what its declaration says
// and nothing more, whatever a pass would make of it.
#include "os/os.h"
#include "support/scratch_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string some_bytes()
{
    std::string bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.push_back(static_cast<char>(i * 7 + i / 256));
    return bytes;
}

TEST(copy_in_kernel, copies_no_more_than_it_is_asked_for)
{
    const std::string bytes = some_bytes();
    scratch_file from(bytes);
    scratch_file to;
    int in = open(from.path.c_str(), O_RDONLY);
    int out = open(to.path.c_str(), O_WRONLY | O_TRUNC);
    std::size_t copied = 0;
    while (copied < 100000) {
        std::ptrdiff_t n = copy_in_kernel(in, out, 100000 - copied);
        ASSERT_GT(n, 0);
        copied += static_cast<std::size_t>(n);
    }
    EXPECT_EQ(copied, 100000u);
    EXPECT_EQ(lseek(in, 0, SEEK_CUR), 100000) << "nothing read past the length";
    // At the end of the source it says so.
    ASSERT_EQ(lseek(in, 0, SEEK_END), static_cast<off_t>(bytes.size()));
    EXPECT_EQ(copy_in_kernel(in, out, 10), 0);
    close(in);
    close(out);
    EXPECT_TRUE(to.bytes() == bytes.substr(0, 100000));
}

// A pipe cannot take a copy inside the kernel: the caller is told so, and
// copies through a buffer of its own.
TEST(copy_in_kernel, says_where_the_kernel_cannot_copy)
{
    scratch_file from("<p>small</p>\r\n");
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int in = open(from.path.c_str(), O_RDONLY);
    EXPECT_EQ(copy_in_kernel(in, fds[1], 14), kernel_cannot_copy);
    close(in);
    close(fds[0]);
    close(fds[1]);
}

TEST(mark_file, sets_both_signs_of_a_kept_result)
{
    scratch_file file("result");
    int fd = open(file.path.c_str(), O_RDWR);
    file_facts before;
    ASSERT_TRUE(describe_file(fd, before));
    EXPECT_FALSE(before.write_protected);
    EXPECT_GE(before.modified_seconds, end_of_kept_mark_times);
    mark_file(fd);
    file_facts after;
    ASSERT_TRUE(describe_file(fd, after));
    close(fd);
    EXPECT_TRUE(after.write_protected);
    EXPECT_EQ(after.modified_seconds, kept_mark_time);
    struct stat st {};
    ASSERT_EQ(stat(file.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0400u);
    EXPECT_EQ(st.st_mtim.tv_sec, 315619200) << "1980-01-02 00:00:00 UTC";
    EXPECT_EQ(file.bytes(), "result") << "the bytes are left alone";
}

// The removal and the identity checks go by the file held, never by
// whatever the name refers to now.
TEST(remove_work_file, removes_only_the_held_file)
{
    scratch_file held("held");
    int fd = open(held.path.c_str(), O_RDONLY);
    const std::string moved = held.folder + "/moved";
    ASSERT_EQ(rename(held.path.c_str(), moved.c_str()), 0);
    ASSERT_TRUE(write_file(held.folder, scratch_file::name, "another"));
    EXPECT_FALSE(is_named(held.path.c_str(), fd));
    EXPECT_EQ(open_work_file_again(held.path.c_str(), fd), no_file);
    EXPECT_EQ(remove_work_file(held.path.c_str(), fd), removal::failed);
    EXPECT_EQ(held.bytes(), "another");
    // A link under the name to the held file is not the held file's name.
    ASSERT_EQ(unlink(held.path.c_str()), 0);
    ASSERT_EQ(symlink("moved", held.path.c_str()), 0);
    EXPECT_FALSE(is_named(held.path.c_str(), fd));
    EXPECT_EQ(remove_work_file(held.path.c_str(), fd), removal::failed);
    ASSERT_EQ(unlink(held.path.c_str()), 0);
    ASSERT_EQ(rename(moved.c_str(), held.path.c_str()), 0);
    EXPECT_TRUE(is_named(held.path.c_str(), fd));
    EXPECT_EQ(remove_work_file(held.path.c_str(), fd), removal::done);
    EXPECT_EQ(access(held.path.c_str(), F_OK), -1);
    close(fd);
}

TEST(create_file_exclusively, never_opens_what_is_already_there)
{
    scratch_file file("planted");
    EXPECT_EQ(create_file_exclusively(file.path.c_str()), no_file);
    const std::string link = file.folder + "/link";
    ASSERT_EQ(symlink("nowhere", link.c_str()), 0);
    EXPECT_EQ(create_file_exclusively(link.c_str()), no_file) << "a dangling link is not followed";
    EXPECT_EQ(access((file.folder + "/nowhere").c_str(), F_OK), -1);
    EXPECT_EQ(file.bytes(), "planted");
}

} // namespace

namespace {

// Room set aside keeps the size, so the work file still reads as empty
// and a failed pass leaves no bytes of zeros behind; where the file
// system sets it aside, the blocks show.
TEST(reserve_space, sets_blocks_aside_and_keeps_the_size)
{
    scratch_file file;
    int fd = open(file.path.c_str(), O_RDWR | O_TRUNC);
    ASSERT_GE(fd, 0);
    constexpr std::int64_t length = 1 << 20;
    bool reserved = reserve_file_space(fd, length);
    struct stat facts {};
    ASSERT_EQ(fstat(fd, &facts), 0);
    EXPECT_EQ(facts.st_size, 0) << "the size stays where it was";
    if (reserved) {
        EXPECT_GE(static_cast<std::int64_t>(facts.st_blocks) * 512, length);
    }
    close(fd);
}

} // namespace
