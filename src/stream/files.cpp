#include "stream/files.h"

#include <cerrno>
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

// Drops O_NONBLOCK once open, so later reads and writes wait as usual.
bool make_blocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0;
}

} // namespace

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

int open_work_file_for_writing(const char* path)
{
    int fd = open_retrying(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0666);
    if (fd < 0)
        return -1;
    if (!is_regular_file(fd) || !make_blocking(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0 ||
        ftruncate(fd, 0) != 0) {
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

void close_descriptor(int fd)
{
    if (fd >= 0)
        close(fd);
}

bool remove_file(const char* path)
{
    return unlink(path) == 0;
}
