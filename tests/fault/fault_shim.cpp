// A preloaded stand-in for the C library's file calls that makes one of
// them fail on demand, for the end-to-end failure tests. It is loaded
// only by the tests (LD_PRELOAD); the tool itself knows nothing of it.
//
// TESSALUNE_FAULT names the one fault, as CALL:PATH or CALL:PATH:BYTES:
//   open_read:P    opening P for reading fails
//   open_write:P   opening P for writing fails
//   flock:P        locking P fails as if another process held it
//   read:P:N       reading P fails once N bytes have been read
//   write:P:N      writing P fails (disk full) once N bytes have been written
//   close:P        closing P after writing it fails
//   unlink:P       removing P fails
// The fault fires once; every later call behaves normally, so a test can
// show that the next pass works. P is compared with the path the tool
// passes to open or unlink; reads, writes and closes are matched by the
// file the descriptor refers to.
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum class fault_call { none, open_read, open_write, flock, read, write, close, unlink };

struct fault_plan {
    bool parsed = false;
    fault_call call = fault_call::none;
    char path[4096] = {};
    long long bytes = 0;
    bool fired = false;
    bool have_file = false;
    dev_t dev = 0;
    ino_t ino = 0;
    long long moved = 0;
};

fault_plan plan;

fault_call call_named(const char* name, std::size_t length)
{
    struct named {
        const char* name;
        fault_call call;
    };
    static const named calls[] = {
        {"open_read", fault_call::open_read}, {"open_write", fault_call::open_write},
        {"flock", fault_call::flock},         {"read", fault_call::read},
        {"write", fault_call::write},         {"close", fault_call::close},
        {"unlink", fault_call::unlink},
    };
    for (const named& n : calls)
        if (std::strlen(n.name) == length && std::strncmp(n.name, name, length) == 0)
            return n.call;
    return fault_call::none;
}

fault_plan& the_plan()
{
    if (plan.parsed)
        return plan;
    plan.parsed = true;
    const char* setting = std::getenv("TESSALUNE_FAULT");
    if (setting == nullptr)
        return plan;
    const char* colon = std::strchr(setting, ':');
    if (colon == nullptr)
        return plan;
    plan.call = call_named(setting, static_cast<std::size_t>(colon - setting));
    const char* path = colon + 1;
    const char* count = std::strrchr(path, ':');
    std::size_t path_length = std::strlen(path);
    if ((plan.call == fault_call::read || plan.call == fault_call::write) && count != nullptr) {
        path_length = static_cast<std::size_t>(count - path);
        plan.bytes = std::atoll(count + 1);
    }
    if (path_length >= sizeof plan.path)
        path_length = sizeof plan.path - 1;
    std::memcpy(plan.path, path, path_length);
    return plan;
}

template <typename Fn>
Fn next_fn(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

bool armed(fault_call call)
{
    fault_plan& p = the_plan();
    return p.call == call && !p.fired;
}

bool names_target(const char* path)
{
    return path != nullptr && std::strcmp(path, the_plan().path) == 0;
}

bool refers_to_target(int fd)
{
    struct stat st {};
    return plan.have_file && fstat(fd, &st) == 0 && st.st_dev == plan.dev && st.st_ino == plan.ino;
}

void remember_target(const char* path, int fd)
{
    struct stat st {};
    if (fd >= 0 && names_target(path) && fstat(fd, &st) == 0) {
        plan.have_file = true;
        plan.dev = st.st_dev;
        plan.ino = st.st_ino;
    }
}

int fail_with(int error)
{
    plan.fired = true;
    errno = error;
    return -1;
}

// Whether this open is the one that must fail.
bool open_fails(const char* path, int flags)
{
    bool for_writing = (flags & O_ACCMODE) != O_RDONLY;
    return names_target(path) && ((for_writing && armed(fault_call::open_write)) ||
                                  (!for_writing && armed(fault_call::open_read)));
}

int open_via(const char* real_name, int dirfd, const char* path, int flags, mode_t mode)
{
    if (open_fails(path, flags))
        return fail_with(EACCES);
    int fd;
    if (dirfd == AT_FDCWD) {
        using open_fn = int (*)(const char*, int, ...);
        fd = next_fn<open_fn>(real_name)(path, flags, mode);
    } else {
        using openat_fn = int (*)(int, const char*, int, ...);
        fd = next_fn<openat_fn>(real_name)(dirfd, path, flags, mode);
    }
    remember_target(path, fd);
    return fd;
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// Cuts a transfer so that exactly the allowed bytes go through before the
// failure; returns the count to pass on, or -1 when it fails now.
long long allowed_now(std::size_t wanted)
{
    long long left = plan.bytes - plan.moved;
    if (left <= 0)
        return -1;
    return static_cast<long long>(wanted) < left ? static_cast<long long>(wanted) : left;
}

// A read or write of `count` bytes on fd, cut short or failed with `error`
// when it is the armed fault's; `transfer` does the real call.
template <typename Transfer>
ssize_t cut_short(fault_call call, int fd, std::size_t count, int error, Transfer transfer)
{
    if (!armed(call) || !refers_to_target(fd))
        return transfer(count);
    long long allowed = allowed_now(count);
    if (allowed < 0)
        return fail_with(error);
    ssize_t n = transfer(static_cast<std::size_t>(allowed));
    if (n > 0)
        plan.moved += n;
    return n;
}

ssize_t read_via(ssize_t (*real)(int, void*, std::size_t), int fd, void* into, std::size_t room)
{
    return cut_short(fault_call::read, fd, room, EIO,
                     [&](std::size_t allowed) { return real(fd, into, allowed); });
}

} // namespace

extern "C" {

int open(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_via("open", AT_FDCWD, path, flags, mode);
}

int open64(const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_via("open64", AT_FDCWD, path, flags, mode);
}

int openat(int dirfd, const char* path, int flags, ...)
{
    va_list args;
    va_start(args, flags);
    mode_t mode = mode_argument(flags, args);
    va_end(args);
    return open_via("openat", dirfd, path, flags, mode);
}

int __open_2(const char* path, int flags)
{
    return open_via("open", AT_FDCWD, path, flags, 0);
}

int __open64_2(const char* path, int flags)
{
    return open_via("open64", AT_FDCWD, path, flags, 0);
}

ssize_t read(int fd, void* into, std::size_t room)
{
    static auto real = next_fn<ssize_t (*)(int, void*, std::size_t)>("read");
    return read_via(real, fd, into, room);
}

ssize_t __read_chk(int fd, void* into, std::size_t room, std::size_t /*size*/)
{
    static auto real = next_fn<ssize_t (*)(int, void*, std::size_t)>("read");
    return read_via(real, fd, into, room);
}

ssize_t write(int fd, const void* bytes, std::size_t count)
{
    static auto real = next_fn<ssize_t (*)(int, const void*, std::size_t)>("write");
    return cut_short(fault_call::write, fd, count, ENOSPC,
                     [&](std::size_t allowed) { return real(fd, bytes, allowed); });
}

// The copy-back may move bytes inside the kernel; the read and write
// faults cut it short the same way.
ssize_t copy_file_range(int from_fd, off64_t* from_offset, int to_fd, off64_t* to_offset,
                        std::size_t count, unsigned int flags)
{
    using copy_fn = ssize_t (*)(int, off64_t*, int, off64_t*, std::size_t, unsigned int);
    static auto real = next_fn<copy_fn>("copy_file_range");
    auto copy = [&](std::size_t allowed) {
        return real(from_fd, from_offset, to_fd, to_offset, allowed, flags);
    };
    if (armed(fault_call::read) && refers_to_target(from_fd))
        return cut_short(fault_call::read, from_fd, count, EIO, copy);
    return cut_short(fault_call::write, to_fd, count, ENOSPC, copy);
}

int close(int fd)
{
    static auto real = next_fn<int (*)(int)>("close");
    bool fails = armed(fault_call::close) && refers_to_target(fd) &&
                 (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY;
    int result = real(fd);
    return fails ? fail_with(EIO) : result;
}

int unlink(const char* path)
{
    static auto real = next_fn<int (*)(const char*)>("unlink");
    if (armed(fault_call::unlink) && names_target(path))
        return fail_with(EACCES);
    return real(path);
}

int flock(int fd, int operation)
{
    static auto real = next_fn<int (*)(int, int)>("flock");
    if (armed(fault_call::flock) && (operation & LOCK_EX) != 0 && refers_to_target(fd))
        return fail_with(EWOULDBLOCK);
    return real(fd, operation);
}

} // extern "C"
