// The file calls on POSIX systems.
#include "os/os.h"

#include <cerrno>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int descriptor(os_file file)
{
    return static_cast<int>(file);
}

int open_retrying(const char* path, int flags, mode_t mode = 0)
{
    for (;;) {
        int fd = open(path, flags | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EINTR)
            return fd;
    }
}

file_identity identity_of(const struct stat& st)
{
    file_identity id;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.modified = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return id;
}

bool stat_of(int fd, struct stat& st)
{
    return fstat(fd, &st) == 0;
}

bool is_regular_file(int fd)
{
    struct stat st {};
    return stat_of(fd, st) && S_ISREG(st.st_mode);
}

bool same_inode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool refers_to(int fd, const struct stat& st)
{
    struct stat other {};
    return stat_of(fd, other) && same_inode(st, other);
}

// A kept result is a file nobody may write: no write permission at all.
bool is_marked(const struct stat& st)
{
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

bool is_listed(const struct stat& st, std::span<const file_identity> kept_results)
{
    file_identity id = identity_of(st);
    for (const file_identity& kept : kept_results)
        if (same_file(id, kept))
            return true;
    return false;
}

// The only existing work file that may be replaced: one of our own,
// which nobody else can hold through another name or a descriptor we
// would not revoke by removing it, and which holds nothing to keep.
bool may_replace(const struct stat& st, int page_fd, std::span<const file_identity> kept_results)
{
    return S_ISREG(st.st_mode) && st.st_uid == geteuid() && st.st_nlink == 1 &&
           !is_marked(st) && !refers_to(page_fd, st) && !is_listed(st, kept_results);
}

bool lock_now(int fd)
{
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// Removes the stale work file at path, the one lstat described, while
// holding its lock: a work file another run is still using is refused.
bool remove_stale_work_file(const char* path, const struct stat& st)
{
    int fd = open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false;
    bool removed = refers_to(fd, st) && lock_now(fd) && unlink(path) == 0;
    close(fd);
    return removed;
}

// A new file only its owner may read or write: created exclusively, so
// nothing planted under the name in the meantime is ever opened, and
// set to 0600 afterwards, whatever the umask took away.
int create_private_file(const char* path)
{
    int fd = open_retrying(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return -1;
    if (fchmod(fd, S_IRUSR | S_IWUSR) != 0) {
        close(fd);
        unlink(path);
        return -1;
    }
    // Only another run that found this file and took it over can hold it
    // already; it is that run's now.
    if (!lock_now(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

std::ptrdiff_t posix_read_file(os_file file, void* into, std::size_t room)
{
    for (;;) {
        ssize_t n = read(descriptor(file), into, room);
        if (n >= 0 || errno != EINTR)
            return n;
        if (interrupt_requested())
            return -1;
    }
}

bool posix_write_file(os_file file, const void* bytes, std::size_t count)
{
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        ssize_t n = write(descriptor(file), from, count);
        if (n < 0 && errno == EINTR && !interrupt_requested())
            continue;
        if (n <= 0)
            return false;
        from += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

constexpr std::size_t kernel_copy_chunk = std::size_t{1} << 30;
constexpr std::size_t user_copy_buffer = 256 * 1024;

bool copy_through_buffer(int from_fd, int to_fd)
{
    auto buffer = std::make_unique<char[]>(user_copy_buffer);
    for (;;) {
        std::ptrdiff_t n = posix_read_file(from_fd, buffer.get(), user_copy_buffer);
        if (n <= 0)
            return n == 0;
        if (!posix_write_file(to_fd, buffer.get(), static_cast<std::size_t>(n)))
            return false;
    }
}

// Where the kernel cannot copy between these two files (other file
// systems, older kernels, special files), a plain copy can.
bool kernel_cannot_copy(int error)
{
    return error == EXDEV || error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
}


bool posix_copy_file_bytes(os_file from, os_file to)
{
    for (;;) {
        ssize_t n = copy_file_range(descriptor(from), nullptr, descriptor(to), nullptr,
                                    kernel_copy_chunk, 0);
        if (n == 0)
            return true;
        if (n > 0 || errno == EINTR)
            continue;
        // Whatever was copied so far stays; the plain copy goes on from
        // both files' positions.
        if (kernel_cannot_copy(errno))
            return copy_through_buffer(descriptor(from), descriptor(to));
        return false;
    }
}

bool posix_close_file(os_file file)
{
    return file == no_file || close(descriptor(file)) == 0;
}

os_file posix_duplicate_file(os_file file)
{
    return fcntl(descriptor(file), F_DUPFD_CLOEXEC, 0);
}

bool posix_identify_file(os_file file, file_identity& identity)
{
    struct stat st {};
    if (!stat_of(descriptor(file), st))
        return false;
    identity = identity_of(st);
    return true;
}

bool posix_sync_file(os_file file)
{
    for (;;) {
        if (fsync(descriptor(file)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool posix_sync_folder_of(const char* path)
{
    std::string_view name(path);
    std::size_t slash = name.rfind('/');
    std::string folder = slash == std::string_view::npos ? "." : std::string(name.substr(0, slash + 1));
    int fd = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd < 0)
        return false;
    bool synced = posix_sync_file(fd) || errno == EINVAL || errno == EBADF;
    close(fd);
    return synced;
}

bool posix_cut_file(os_file file, std::int64_t length)
{
    for (;;) {
        if (ftruncate(descriptor(file), static_cast<off_t>(length)) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

os_file posix_open_page(const char* path)
{
    // O_NONBLOCK keeps a FIFO from hanging the open; it is refused below,
    // and on a regular file it changes nothing.
    int fd = open_retrying(path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return no_file;
    if (!is_regular_file(fd)) {
        close(fd);
        return no_file;
    }
    return fd;
}

page_lock posix_lock_page(os_file page)
{
    if (lock_now(descriptor(page)))
        return page_lock::locked;
    return errno == EWOULDBLOCK ? page_lock::held_elsewhere : page_lock::unavailable;
}

os_file posix_open_page_for_writing(const char* path)
{
    int fd = open_retrying(path, O_WRONLY | O_NONBLOCK);
    return fd < 0 ? no_file : fd;
}

os_file posix_create_work_file(const char* path, os_file page,
                             std::span<const file_identity> kept_results)
{
    struct stat st {};
    if (lstat(path, &st) == 0) {
        if (!may_replace(st, descriptor(page), kept_results) || !remove_stale_work_file(path, st))
            return no_file;
    } else if (errno != ENOENT) {
        return no_file;
    }
    int fd = create_private_file(path);
    return fd < 0 ? no_file : fd;
}

os_file posix_open_work_file_again(const char* path, os_file work)
{
    int fd = open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return no_file;
    struct stat st {};
    if (!stat_of(descriptor(work), st) || !refers_to(fd, st)) {
        close(fd);
        return no_file;
    }
    return fd;
}

bool posix_mark_kept_result(os_file work)
{
    return fchmod(descriptor(work), S_IRUSR) == 0;
}

bool posix_remove_work_file(const char* path, os_file /*work*/)
{
    return unlink(path) == 0;
}

constexpr file_calls posix_calls = {
    .read = posix_read_file,
    .write = posix_write_file,
    .copy = posix_copy_file_bytes,
    .close = posix_close_file,
    .duplicate = posix_duplicate_file,
    .identify = posix_identify_file,
    .sync = posix_sync_file,
    .sync_folder_of = posix_sync_folder_of,
    .cut = posix_cut_file,
    .open_page = posix_open_page,
    .lock_page = posix_lock_page,
    .open_page_for_writing = posix_open_page_for_writing,
    .create_work_file = posix_create_work_file,
    .open_work_file_again = posix_open_work_file_again,
    .mark_kept_result = posix_mark_kept_result,
    .remove_work_file = posix_remove_work_file,
};

} // namespace

const file_calls& system_file_calls()
{
    return posix_calls;
}
