// A preloaded stand-in for the C library's file calls that makes chosen
// calls fail, or raise a signal, on demand, and can log the calls in the
// order they happen, for the end-to-end tests. It is loaded only by the
// tests (LD_PRELOAD); the tool itself knows nothing of it.
//
// TESSALUNE_FAULT names the faults, as fault_spec.h describes them. The
// library knows four more:
//   copy:P:ERROR   copying onto P inside the kernel fails with that error
//                  (EXDEV, EINVAL, ENOSYS, EOPNOTSUPP or EIO), as where the
//                  kernel or the file system cannot copy
//   power_cut:P:N  before the Nth call that the log below would list, the
//                  ext4 file system that holds P is shut down without
//                  writing its journal, as a power cut leaves the disk, and
//                  the process is killed (SIGKILL); it exits with status
//                  125 instead where the shutdown fails
//   copy_interrupted:P  the signal named in front (SIGTERM when none is)
//                  arrives while the kernel copies onto P: where the process
//                  catches it, the copy is cut short with EINTR; where it
//                  holds it, the copy goes on and the signal waits
//   SIGNAME@FAULT  at the moment the fault would fire, the process raises
//                  that signal (SIGTERM, SIGINT, SIGHUP, SIGQUIT or SIGKILL)
//                  instead, and the call then goes on as normal
// Reads, writes and syncs are matched by the file the descriptor refers
// to, which the library learns when the tool opens it by name.
//
// The mark of a kept result is the two changes that fchmod to a mode
// without write permission and futimens make; mark:P and mark_ignored:P
// meet each of them once.
//
// TESSALUNE_CALL_LOG names a file to which every matched kind of call on
// a file opened by name is appended as a line "CALL PATH" before it is
// made, so a test can check the order of writes and syncs: open_read,
// open_write, write (also a copy inside the kernel onto the file),
// fsync, syncfs (of the file system that holds the file), fchmod_MODE,
// futimens, ftruncate, fallocate and unlink.
// The stand-ins replace the library's own functions, so they must not
// meet its fortified inline wrappers of the same names.
#undef _FORTIFY_SOURCE

#include "fault_spec.h"

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cstdint>
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The files opened by name, so that later calls on a descriptor can be
// matched to a path.
struct known_file {
    dev_t dev;
    ino_t ino;
    char path[1024];
};

constexpr int most_files = 64;

struct shim_state {
    bool parsed = false;
    fault faults[most_faults];
    int fault_count = 0;
    known_file files[most_files];
    int file_count = 0;
    int log_fd = -1;
};

shim_state state;

template <typename Fn>
Fn next_fn(const char* name)
{
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

int signal_named(const char* name)
{
    struct named {
        const char* name;
        int number;
    };
    static const named signals[] = {
        {"SIGTERM", SIGTERM}, {"SIGINT", SIGINT},   {"SIGHUP", SIGHUP},
        {"SIGQUIT", SIGQUIT}, {"SIGKILL", SIGKILL},
    };
    for (const named& n : signals)
        if (std::strcmp(n.name, name) == 0)
            return n.number;
    return 0;
}

int error_named(const char* name)
{
    struct named {
        const char* name;
        int number;
    };
    static const named errors[] = {
        {"EXDEV", EXDEV}, {"EINVAL", EINVAL}, {"ENOSYS", ENOSYS}, {"EOPNOTSUPP", EOPNOTSUPP},
        {"EIO", EIO}, {"ENOLCK", ENOLCK}, {"ENOTSUP", ENOTSUP},
    };
    for (const named& n : errors)
        if (std::strcmp(n.name, name) == 0)
            return n.number;
    return EIO;
}

void open_log()
{
    const char* log = std::getenv("TESSALUNE_CALL_LOG");
    if (log == nullptr)
        return;
    using open_fn = int (*)(const char*, int, ...);
    state.log_fd = next_fn<open_fn>("open")(log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

shim_state& the_state()
{
    if (state.parsed)
        return state;
    state.parsed = true;
    open_log();
    const char* setting = std::getenv("TESSALUNE_FAULT");
    if (setting != nullptr)
        state.fault_count = parse_faults(setting, state.faults);
    return state;
}

bool stat_fd(int fd, struct stat& st)
{
    return fstat(fd, &st) == 0;
}

const char* path_of(int fd)
{
    struct stat st {};
    if (!stat_fd(fd, st))
        return nullptr;
    for (int i = the_state().file_count - 1; i >= 0; --i)
        if (state.files[i].dev == st.st_dev && state.files[i].ino == st.st_ino)
            return state.files[i].path;
    return nullptr;
}

void remember_file(const char* path, int fd)
{
    struct stat st {};
    if (fd < 0 || path == nullptr || !stat_fd(fd, st))
        return;
    shim_state& s = the_state();
    // When the table is full, the newest entry gives way.
    known_file& f = s.files[s.file_count < most_files ? s.file_count++ : most_files - 1];
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    std::snprintf(f.path, sizeof f.path, "%s", path);
}

fault* power_cut_armed()
{
    shim_state& s = the_state();
    for (int i = 0; i < s.fault_count; ++i)
        if (s.faults[i].call == fault_call::power_cut && !s.faults[i].fired)
            return &s.faults[i];
    return nullptr;
}

// The request and flag of <linux/ext4.h>, which not every system installs:
// stop the file system at once, dropping what its journal has not written.
constexpr unsigned long ext4_shutdown_request = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t ext4_going_without_log_flush = 0x2;

// What the disk holds now is all that a power cut would leave; nothing
// the process does after it can reach the disk, so it is simply killed.
void cut_power_if_due()
{
    fault* f = power_cut_armed();
    if (f == nullptr || !call_is_due(*f))
        return;
    f->fired = true;
    using open_fn = int (*)(const char*, int, ...);
    int fd = next_fn<open_fn>("open")(f->path, O_RDONLY | O_CLOEXEC);
    std::uint32_t how = ext4_going_without_log_flush;
    if (fd < 0 || ioctl(fd, ext4_shutdown_request, &how) != 0)
        _exit(125);
    kill(getpid(), SIGKILL);
}

// Every call the log lists passes here before it is made.
void log_call(const char* call, const char* path)
{
    if (path == nullptr)
        return;
    cut_power_if_due();
    if (the_state().log_fd < 0)
        return;
    char line[1200];
    int n = std::snprintf(line, sizeof line, "%s %s\n", call, path);
    using write_fn = ssize_t (*)(int, const void*, std::size_t);
    static auto real_write = next_fn<write_fn>("write");
    if (n > 0)
        real_write(state.log_fd, line, static_cast<std::size_t>(n));
}

void log_fd_call(const char* call, int fd)
{
    if ((the_state().log_fd >= 0 || power_cut_armed() != nullptr) && fd != state.log_fd)
        log_call(call, path_of(fd));
}

fault* armed_for_path(fault_call call, const char* path)
{
    shim_state& s = the_state();
    return armed_fault(s.faults, s.fault_count, call, path);
}

fault* armed_for_fd(fault_call call, int fd)
{
    shim_state& s = the_state();
    for (int i = 0; i < s.fault_count; ++i)
        if (s.faults[i].call == call && !s.faults[i].fired)
            return armed_for_path(call, path_of(fd));
    return nullptr;
}

// Fires the fault: raises its signal (and the call goes on, true), or
// makes the call fail with the error (false).
bool survive(fault& f, int error)
{
    f.fired = true;
    if (int signal_number = signal_named(f.signal); signal_number != 0) {
        raise(signal_number);
        return true;
    }
    errno = error;
    return false;
}

int open_via(const char* real_name, int dirfd, const char* path, int flags, mode_t mode)
{
    bool for_writing = (flags & O_ACCMODE) != O_RDONLY;
    log_call(for_writing ? "open_write" : "open_read", path);
    fault* f = armed_for_path(for_writing ? fault_call::open_write : fault_call::open_read, path);
    if (f != nullptr && !survive(*f, EACCES))
        return -1;
    int fd;
    if (dirfd == AT_FDCWD) {
        using open_fn = int (*)(const char*, int, ...);
        fd = next_fn<open_fn>(real_name)(path, flags, mode);
    } else {
        using openat_fn = int (*)(int, const char*, int, ...);
        fd = next_fn<openat_fn>(real_name)(dirfd, path, flags, mode);
    }
    remember_file(path, fd);
    return fd;
}

mode_t mode_argument(int flags, va_list args)
{
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// A read or write of `count` bytes on fd, cut so that exactly the fault's
// bytes go through before it fires; `transfer` does the real call.
template <typename Transfer>
ssize_t cut_short(fault_call call, int fd, std::size_t count, int error, Transfer transfer)
{
    fault* f = armed_for_fd(call, fd);
    if (f == nullptr)
        return transfer(count);
    std::size_t allowed = bytes_before_fault(*f, count);
    if (allowed == 0) {
        if (!survive(*f, error))
            return -1;
        return transfer(count);
    }
    ssize_t n = transfer(allowed);
    if (n > 0)
        f->seen += n;
    return n;
}

// ends_early:P:N: once N bytes have gone through, the file reads as
// ended, as a file cut short behind the reader's back would.
template <typename Transfer>
ssize_t ending_early(fault& f, std::size_t count, Transfer transfer)
{
    std::size_t allowed = bytes_before_fault(f, count);
    if (allowed == 0) {
        f.fired = true;
        return 0;
    }
    ssize_t n = transfer(allowed);
    if (n > 0)
        f.seen += n;
    return n;
}

ssize_t read_via(ssize_t (*real)(int, void*, std::size_t), int fd, void* into, std::size_t room)
{
    auto transfer = [&](std::size_t allowed) { return real(fd, into, allowed); };
    if (fault* f = armed_for_fd(fault_call::ends_early, fd); f != nullptr)
        return ending_early(*f, room, transfer);
    return cut_short(fault_call::read, fd, room, EIO, transfer);
}

bool is_blocked(int signal_number)
{
    sigset_t blocked;
    return sigprocmask(SIG_BLOCK, nullptr, &blocked) == 0 && sigismember(&blocked, signal_number);
}

// SIGNAME@copy_interrupted:P: the signal arrives while the kernel copies
// onto P. Caught, it cuts the copy short (EINTR, nothing copied); held, it
// waits until the process lets it in, and the copy goes on.
template <typename Copy>
ssize_t copy_with_signal_arriving(fault& f, std::size_t count, Copy copy)
{
    f.fired = true;
    int signal_number = signal_named(f.signal);
    if (signal_number == 0)
        signal_number = SIGTERM;
    bool held = is_blocked(signal_number);
    raise(signal_number);
    if (held)
        return copy(count);
    errno = EINTR;
    return -1;
}

// A call on fd that the fault of this kind may fail or interrupt.
template <typename Call>
int on_fd(fault_call call, const char* log_name, int fd, int error, Call real_call)
{
    log_fd_call(log_name, fd);
    fault* f = armed_for_fd(call, fd);
    if (f != nullptr && call_is_due(*f) && !survive(*f, error))
        return -1;
    return real_call();
}

// A sync: fsync:P fails it with EIO at its Nth call, unsupported:P with
// EINVAL, as a file system that cannot sync a folder does.
template <typename Call>
int sync_call(int fd, Call real_call)
{
    if (fault* f = armed_for_fd(fault_call::unsupported, fd); f != nullptr) {
        log_fd_call("fsync", fd);
        if (!survive(*f, EINVAL))
            return -1;
        return real_call();
    }
    return on_fd(fault_call::fsync, "fsync", fd, EIO, real_call);
}

enum mark_change { permission_sign = 1, time_sign = 2 };

// mark:P and mark_ignored:P meet each change of the mark once; they have
// fired when they have met both.
fault* mark_fault_meeting(int fd, mark_change change)
{
    const fault_call calls[] = {fault_call::mark, fault_call::mark_ignored};
    for (fault_call call : calls) {
        fault* f = armed_for_fd(call, fd);
        if (f == nullptr || (f->seen & change) != 0)
            continue;
        f->seen |= change;
        f->fired = f->seen == (permission_sign | time_sign);
        return f;
    }
    return nullptr;
}

// One change of the mark: refused (EPERM) by mark:P, and by chmod:P when
// it is the permissions; reported done, and not made, by mark_ignored:P.
template <typename Call>
int mark_change_call(int fd, mark_change change, Call real_call)
{
    if (fault* f = mark_fault_meeting(fd, change); f != nullptr) {
        if (f->call == fault_call::mark_ignored)
            return 0;
        errno = EPERM;
        return -1;
    }
    if (fault* f = change == permission_sign ? armed_for_fd(fault_call::chmod, fd) : nullptr;
        f != nullptr && !survive(*f, EPERM))
        return -1;
    return real_call();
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
    log_fd_call("write", fd);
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
    log_fd_call("write", to_fd);
    auto copy = [&](std::size_t allowed) {
        return real(from_fd, from_offset, to_fd, to_offset, allowed, flags);
    };
    if (fault* f = armed_for_fd(fault_call::copy, to_fd); f != nullptr && !survive(*f, error_named(f->number)))
        return -1;
    if (fault* f = armed_for_fd(fault_call::copy_interrupted, to_fd); f != nullptr)
        return copy_with_signal_arriving(*f, count, copy);
    if (fault* f = armed_for_fd(fault_call::ends_early, from_fd); f != nullptr)
        return ending_early(*f, count, copy);
    if (armed_for_fd(fault_call::read, from_fd) != nullptr)
        return cut_short(fault_call::read, from_fd, count, EIO, copy);
    return cut_short(fault_call::write, to_fd, count, ENOSPC, copy);
}

int fsync(int fd)
{
    static auto real = next_fn<int (*)(int)>("fsync");
    return sync_call(fd, [&] { return real(fd); });
}

int fdatasync(int fd)
{
    static auto real = next_fn<int (*)(int)>("fdatasync");
    return sync_call(fd, [&] { return real(fd); });
}

int syncfs(int fd)
{
    static auto real = next_fn<int (*)(int)>("syncfs");
    log_fd_call("syncfs", fd);
    return real(fd);
}

// A mode without any write permission is one sign of a kept result.
int fchmod(int fd, mode_t mode)
{
    static auto real = next_fn<int (*)(int, mode_t)>("fchmod");
    char name[16];
    std::snprintf(name, sizeof name, "fchmod_%03o", static_cast<unsigned>(mode & 07777));
    log_fd_call(name, fd);
    if ((mode & 0222) != 0)
        return real(fd, mode);
    return mark_change_call(fd, permission_sign, [&] { return real(fd, mode); });
}

// An old modification time is the other.
int futimens(int fd, const struct timespec times[2])
{
    static auto real = next_fn<int (*)(int, const struct timespec*)>("futimens");
    log_fd_call("futimens", fd);
    return mark_change_call(fd, time_sign, [&] { return real(fd, times); });
}

// The same through the descriptor form of utimensat, where a caller uses it.
int utimensat(int dirfd, const char* path, const struct timespec times[2], int flags)
{
    using utimensat_fn = int (*)(int, const char*, const struct timespec*, int);
    static auto real = next_fn<utimensat_fn>("utimensat");
    // futimens calls it with a null path, whatever its declaration says.
    bool named = reinterpret_cast<std::uintptr_t>(path) != 0;
    if (named && !(path[0] == '\0' && (flags & AT_EMPTY_PATH) != 0))
        return real(dirfd, path, times, flags);
    log_fd_call("futimens", dirfd);
    return mark_change_call(dirfd, time_sign, [&] { return real(dirfd, path, times, flags); });
}

int ftruncate(int fd, off_t length)
{
    static auto real = next_fn<int (*)(int, off_t)>("ftruncate");
    return on_fd(fault_call::ftruncate, "ftruncate", fd, EIO, [&] { return real(fd, length); });
}

// The tool's one way of setting room aside; glibc's fallocate64 is the
// same call where off_t is 64 bits.
int fallocate(int fd, int mode, off_t offset, off_t length)
{
    static auto real = next_fn<int (*)(int, int, off_t, off_t)>("fallocate");
    return on_fd(fault_call::fallocate, "fallocate", fd, ENOSPC,
                 [&] { return real(fd, mode, offset, length); });
}

int close(int fd)
{
    static auto real = next_fn<int (*)(int)>("close");
    fault* f = (fcntl(fd, F_GETFL) & O_ACCMODE) != O_RDONLY ? armed_for_fd(fault_call::close, fd)
                                                             : nullptr;
    int result = real(fd);
    if (f != nullptr && !survive(*f, EIO))
        return -1;
    return result;
}

int unlink(const char* path)
{
    static auto real = next_fn<int (*)(const char*)>("unlink");
    log_call("unlink", path);
    fault* f = armed_for_path(fault_call::unlink, path);
    if (f != nullptr && !survive(*f, EACCES))
        return -1;
    return real(path);
}

int flock(int fd, int operation)
{
    static auto real = next_fn<int (*)(int, int)>("flock");
    if ((operation & LOCK_EX) != 0) {
        if (fault* f = armed_for_fd(fault_call::flock, fd); f != nullptr && !survive(*f, EWOULDBLOCK))
            return -1;
        if (fault* f = armed_for_fd(fault_call::nolock, fd);
            f != nullptr && !survive(*f, f->number[0] != '\0' ? error_named(f->number) : ENOLCK))
            return -1;
    }
    return real(fd, operation);
}

} // extern "C"
