#include "stream/files.h"

#include <cerrno>
#include <cstddef>
#include <memory>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int open_retrying(const char* path, int flags, mode_t mode = 0)
{
    for (;;) {
        int fd = open(path, flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

bool is_regular_file(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

bool same_file(int a, int b)
{
    struct stat sa {}, sb {};
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Truncates only a file that has bytes: some file systems take truncating
// to zero as a sign of a file being replaced and write it out early at its
// first close, which costs a new work file a needless flush.
bool make_empty(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && (st.st_size == 0 || ftruncate(fd, 0) == 0);
}

// Drops O_NONBLOCK once open, so later reads and writes wait as usual.
bool make_blocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

constexpr std::size_t kernel_copy_chunk = std::size_t{1} << 30;
constexpr std::size_t user_copy_buffer = 256 * 1024;

bool copy_through_buffer(int from_fd, int to_fd)
{
    auto buffer = std::make_unique<char[]>(user_copy_buffer);
    for (;;) {
        ssize_t n = read_some(from_fd, buffer.get(), user_copy_buffer);
        if (n <= 0)
            return n == 0;
        if (!write_all(to_fd, buffer.get(), static_cast<std::size_t>(n)))
            return false;
    }
}

} // namespace

ssize_t read_some(int fd, void* into, std::size_t room)
{
    for (;;) {
        ssize_t n = read(fd, into, room);
        if (n >= 0 || errno != EINTR)
            return n;
    }
}

bool write_all(int fd, const void* bytes, std::size_t count)
{
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        ssize_t n = write(fd, from, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        from += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

int open_file_for_reading(const char* path)
{
    // O_NONBLOCK keeps a FIFO from hanging the open; it is refused below.
    int fd = open_retrying(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (!is_regular_file(fd) || !make_blocking(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

int open_file_for_writing(const char* path)
{
    return open_retrying(path, O_WRONLY | O_CREAT | O_TRUNC, 0666);
}

int open_work_file_for_writing(const char* path, int input_fd)
{
    int fd = open_retrying(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0)
        return -1;
    if (!is_regular_file(fd) || same_file(fd, input_fd) || !make_blocking(fd) ||
        flock(fd, LOCK_EX | LOCK_NB) != 0 || !make_empty(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

int open_work_file_for_reading(const char* path, int lock_fd)
{
    int fd = open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return -1;
    if (!same_file(fd, lock_fd) || !make_blocking(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

int duplicate_descriptor(int fd)
{
    return fcntl(fd, F_DUPFD_CLOEXEC, 0);
}

bool close_descriptor(int fd)
{
    return fd < 0 || close(fd) == 0;
}

bool copy_file_bytes(int from_fd, int to_fd)
{
    for (;;) {
        ssize_t n = copy_file_range(from_fd, nullptr, to_fd, nullptr, kernel_copy_chunk, 0);
        if (n == 0)
            return true;
        if (n > 0)
            continue;
        if (errno == EINTR)
            continue;
        // Not every pair of files can be copied in the kernel (other file
        // systems, older kernels, pipes): go on from where it stopped.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)
            return copy_through_buffer(from_fd, to_fd);
        return false;
    }
}

bool remove_file(const char* path)
{
    return unlink(path) == 0;
}
