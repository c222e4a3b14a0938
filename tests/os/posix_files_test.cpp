#include "os/os.h"
#include "support/scratch_file.h"
#include "support/visible.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

// What a pipe holds once its writing end is closed.
std::string read_pipe(int fd)
{
    std::string bytes;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    return bytes;
}

std::string some_bytes()
{
    std::string bytes;
    for (int i = 0; i < 300000; ++i)
        bytes.push_back(static_cast<char>(i * 7 + i / 256));
    return bytes;
}

TEST(copy_file_bytes, copies_file_to_file_exactly)
{
    const std::string bytes = some_bytes();
    scratch_file from(bytes);
    scratch_file to("old, longer content that the copy must not leave behind");
    int in = open(from.path.c_str(), O_RDONLY);
    int out = open(to.path.c_str(), O_WRONLY | O_TRUNC);
    EXPECT_TRUE(copy_file_bytes(in, out));
    close(in);
    close(out);
    EXPECT_TRUE(to.bytes() == bytes);
}

// A pipe cannot take a copy inside the kernel; the copy goes on through a
// buffer instead.
TEST(copy_file_bytes, falls_back_where_the_kernel_cannot_copy)
{
    const std::string bytes = "<p>small enough for a pipe</p>\r\n";
    scratch_file from(bytes);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int in = open(from.path.c_str(), O_RDONLY);
    EXPECT_TRUE(copy_file_bytes(in, fds[1]));
    close(in);
    close(fds[1]);
    EXPECT_EQ(visible(read_pipe(fds[0])), visible(bytes));
    close(fds[0]);
}

TEST(copy_file_bytes, reports_a_full_disk)
{
    scratch_file from(some_bytes());
    int in = open(from.path.c_str(), O_RDONLY);
    int out = open("/dev/full", O_WRONLY);
    EXPECT_FALSE(copy_file_bytes(in, out));
    close(in);
    close(out);
}

} // namespace
