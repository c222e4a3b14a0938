// The file calls on POSIX systems: mechanism only. Which file may be
// taken over, marked or removed is decided above this file.
#include "os/os.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/vfs.h>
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

// Retries a call that a caught signal cut short; the interrupt itself is
// looked at by the caller, between calls.
template <typename Call>
bool retrying(Call call)
{
    for (;;) {
        if (call() == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

std::int64_t nanoseconds_of(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * nanoseconds_per_second + time.tv_nsec;
}

file_identity identity_of(const struct stat& st)
{
    file_identity id;
    id.volume = static_cast<std::uint64_t>(st.st_dev);
    id.index = static_cast<std::uint64_t>(st.st_ino);
    id.size = static_cast<std::int64_t>(st.st_size);
    id.modified = nanoseconds_of(st.st_mtim);
    id.changed = nanoseconds_of(st.st_ctim);
    return id;
}

// The file systems' magic numbers, as statfs gives them.
file_system_type type_of_file_system(int fd)
{
    struct statfs fs {};
    if (fstatfs(fd, &fs) != 0)
        return file_system_type::ordinary;
    switch (static_cast<unsigned long>(fs.f_type) & 0xFFFFFFFFul) {
    case 0x4d44:  // MSDOS_SUPER_MAGIC: FAT
        return file_system_type::fat;
    case 0x2011BAB0:  // EXFAT_SUPER_MAGIC
        return file_system_type::exfat;
    case 0x5346544e:  // NTFS_SB_MAGIC
    case 0x7366746e:  // ntfs3
        return file_system_type::ntfs;
    case 0x65735546:  // FUSE_SUPER_MAGIC, fuse and fuseblk alike
        return file_system_type::fuse;
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x01021997:  // 9p
    case 0x00C36400:  // Ceph
    case 0x5346414F:  // AFS
    case 0x73757245:  // Coda
        return file_system_type::network;
    default:
        return file_system_type::ordinary;
    }
}

// Read and write permission for the file's group and for everyone else.
file_access access_of(const struct stat& st)
{
    file_access access;
    auto grant = [&](std::uint64_t trustee, mode_t read, mode_t write) {
        if ((st.st_mode & (read | write)) != 0)
            access.grants[access.grant_count++] = {trustee, (st.st_mode & read) != 0,
                                                   (st.st_mode & write) != 0};
    };
    grant(static_cast<std::uint64_t>(st.st_gid), S_IRGRP, S_IWGRP);
    grant(everyone, S_IROTH, S_IWOTH);
    return access;
}

file_kind kind_of(mode_t mode)
{
    if (S_ISREG(mode))
        return file_kind::regular;
    return S_ISDIR(mode) ? file_kind::folder : file_kind::other;
}

file_facts facts_of(const struct stat& st)
{
    file_facts facts;
    facts.kind = kind_of(st.st_mode);
    facts.owned_by_this_user = st.st_uid == geteuid();
    facts.links = static_cast<std::uint64_t>(st.st_nlink);
    facts.write_protected = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    facts.modified_seconds = static_cast<std::int64_t>(st.st_mtim.tv_sec);
    facts.identity = identity_of(st);
    facts.access = access_of(st);
    return facts;
}

bool same_inode(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

bool lock_whole(int fd)
{
    return retrying([&] { return flock(fd, LOCK_EX | LOCK_NB); });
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

std::ptrdiff_t posix_copy(os_file from, os_file to, std::size_t length)
{
    for (;;) {
        ssize_t n = copy_file_range(descriptor(from), nullptr, descriptor(to), nullptr, length, 0);
        if (n >= 0)
            return n;
        if (errno == EINTR && !interrupt_requested())
            continue;
        bool cannot = errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP;
        return cannot ? kernel_cannot_copy : -1;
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

bool posix_describe_file(os_file file, file_facts& facts)
{
    struct stat st {};
    if (fstat(descriptor(file), &st) != 0)
        return false;
    facts = facts_of(st);
    facts.file_system = type_of_file_system(descriptor(file));
    return true;
}

bool posix_sync_file(os_file file)
{
    return retrying([&] { return fsync(descriptor(file)); });
}

// A file system that cannot sync a folder says so with EINVAL (some with
// EBADF for a folder opened for reading); there is then nothing to force.
bool synced_or_unsupported(int fd)
{
    return posix_sync_file(fd) || errno == EINVAL || errno == EBADF;
}

bool posix_sync_folder(const char* folder, os_file file_in_it)
{
    int fd = open_retrying(folder, O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        bool synced = synced_or_unsupported(fd);
        close(fd);
        return synced;
    }
    // A folder one may write but not read cannot be opened; forcing the
    // whole file system it lies on forces its entries too.
    if ((errno == EACCES || errno == EPERM) && file_in_it != no_file)
        return retrying([&] { return syncfs(descriptor(file_in_it)); });
    return false;
}

bool posix_cut_file(os_file file, std::int64_t length)
{
    return retrying([&] { return ftruncate(descriptor(file), static_cast<off_t>(length)); });
}

// Never posix_fallocate: where the file system cannot reserve, glibc's
// writes a byte into every block, and it changes the size.
bool posix_reserve_space(os_file file, std::int64_t length)
{
#if defined(__linux__)
    return retrying([&] {
        return fallocate(descriptor(file), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(length));
    });
#else
    (void)file;
    (void)length;
    return false;
#endif
}

// O_NONBLOCK keeps a FIFO from hanging the open; on a regular file it
// changes nothing.
int flags_for(open_purpose purpose)
{
    switch (purpose) {
    case open_purpose::reading:
        return O_RDONLY | O_NONBLOCK;
    case open_purpose::writing:
        return O_WRONLY | O_NONBLOCK;
    case open_purpose::taking_over:
        return O_RDONLY | O_NONBLOCK | O_NOFOLLOW;
    }
    return O_RDONLY | O_NONBLOCK;
}

os_file posix_open_existing(const char* path, open_purpose purpose)
{
    int fd = open_retrying(path, flags_for(purpose));
    return fd < 0 ? no_file : fd;
}

// Set to 0600 after the create too, whatever the umask took away. A file
// system that refuses the change (FAT through FUSE) or shows other modes
// whatever it is asked (exFAT, NTFS) still gives a file: what it allows
// is what describe() reads back.
os_file posix_create_exclusively(const char* path)
{
    int fd = open_retrying(path, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return no_file;
    fchmod(fd, S_IRUSR | S_IWUSR);
    return fd;
}

// flock locks the whole file whatever the scope, and never keeps other
// programs from its bytes.
lock_result posix_lock(os_file file, lock_scope /*scope*/)
{
    if (lock_whole(descriptor(file)))
        return lock_result::locked;
    return errno == EWOULDBLOCK ? lock_result::held_elsewhere : lock_result::unavailable;
}

bool posix_is_named(const char* path, os_file file)
{
    struct stat named {};
    struct stat held {};
    return lstat(path, &named) == 0 && fstat(descriptor(file), &held) == 0 &&
           same_inode(named, held);
}

removal posix_remove_work_file(const char* path, os_file work)
{
    return posix_is_named(path, work) && unlink(path) == 0 ? removal::done : removal::failed;
}

// Whoever still holds the old file open keeps only the old file: the new
// one is another file under the same name, which the caller has just
// found to refer to the old one. The new one's lock can only be taken
// already by another run that found it and took it over; it is then that
// run's.
os_file posix_renew_work_file(const char* path, os_file old)
{
    bool removed = unlink(path) == 0;
    close(descriptor(old));
    if (!removed)
        return no_file;
    os_file fresh = posix_create_exclusively(path);
    if (fresh != no_file && posix_lock(fresh, lock_scope::whole_file) == lock_result::held_elsewhere) {
        close(descriptor(fresh));
        return no_file;
    }
    return fresh;
}

// Read by name, never through a link, and only if it is the held file.
os_file posix_open_work_file_again(const char* path, os_file work)
{
    int fd = open_retrying(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return no_file;
    struct stat named {};
    struct stat held {};
    if (fstat(fd, &named) != 0 || fstat(descriptor(work), &held) != 0 || !same_inode(named, held)) {
        close(fd);
        return no_file;
    }
    return fd;
}

// The access time is given as it is, not left out: some FUSE file
// systems pass a time change on only when both times are given.
void posix_mark(os_file file)
{
    int fd = descriptor(file);
    fchmod(fd, S_IRUSR);
    struct stat st {};
    struct timespec times[2] = {{0, UTIME_NOW}, {kept_mark_time, 0}};
    if (fstat(fd, &st) == 0)
        times[0] = st.st_atim;
    futimens(fd, times);
}

bool posix_rewind(os_file file)
{
    return lseek(descriptor(file), 0, SEEK_SET) == 0;
}

std::int64_t posix_now()
{
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds_of(now);
}

constexpr file_calls posix_calls = {
    .read = posix_read_file,
    .write = posix_write_file,
    .copy = posix_copy,
    .close = posix_close_file,
    .duplicate = posix_duplicate_file,
    .describe = posix_describe_file,
    .sync = posix_sync_file,
    .sync_folder = posix_sync_folder,
    .cut = posix_cut_file,
    .reserve = posix_reserve_space,
    .open_existing = posix_open_existing,
    .create_exclusively = posix_create_exclusively,
    .lock = posix_lock,
    .is_named = posix_is_named,
    .renew_work_file = posix_renew_work_file,
    .open_work_file_again = posix_open_work_file_again,
    .mark = posix_mark,
    .remove_work_file = posix_remove_work_file,
    .rewind = posix_rewind,
    .now = posix_now,
};

} // namespace

const file_calls& system_file_calls()
{
    return posix_calls;
}

std::size_t longest_path_bytes()
{
    return PATH_MAX;
}
