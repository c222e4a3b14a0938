#include "os/os.h"
#include "support/filter_run.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {

struct scratch_file {
    std::string path;
    explicit scratch_file(const std::string& bytes)
    {
        char name[] = "/tmp/tessalune-files-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
        path = name;
    }
    ~scratch_file() { std::remove(path.c_str()); }
};

std::string read_all(int fd)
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

TEST(CopyFileBytes, CopiesFileToFileExactly)
{
    const std::string bytes = some_bytes();
    scratch_file from(bytes);
    scratch_file to("old, longer content that the copy must not leave behind");
    int in = open(from.path.c_str(), O_RDONLY);
    int out = open(to.path.c_str(), O_WRONLY | O_TRUNC);
    EXPECT_TRUE(copy_file_bytes(in, out));
    close(in);
    close(out);
    int check = open(to.path.c_str(), O_RDONLY);
    EXPECT_TRUE(read_all(check) == bytes);
    close(check);
}

// A pipe cannot take a copy inside the kernel; the copy goes on through a
// buffer instead.
TEST(CopyFileBytes, FallsBackWhereTheKernelCannotCopy)
{
    const std::string bytes = "<p>small enough for a pipe</p>\r\n";
    scratch_file from(bytes);
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    int in = open(from.path.c_str(), O_RDONLY);
    EXPECT_TRUE(copy_file_bytes(in, fds[1]));
    close(in);
    close(fds[1]);
    EXPECT_EQ(visible(read_all(fds[0])), visible(bytes));
    close(fds[0]);
}

TEST(CopyFileBytes, ReportsAFullDisk)
{
    scratch_file from(some_bytes());
    int in = open(from.path.c_str(), O_RDONLY);
    int out = open("/dev/full", O_WRONLY);
    EXPECT_FALSE(copy_file_bytes(in, out));
    close(in);
    close(out);
}

} // namespace
