// The console's descriptors, interrupts and the end of the process on
// POSIX systems.
//
// An interrupt is only recorded when it arrives: the handler sets a flag
// and writes a byte to a pipe of the process's own. A wait for console
// input watches that pipe beside standard input, so a signal that arrives
// just before the wait begins still ends it; the file calls give up when
// a signal cuts them short and the flag is set. The dialogue then decides,
// at a moment of its choosing, to end the process as the signal would
// have, so a pass never stops half-way through rewriting a page.
#include "os/os.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

constexpr int interrupt_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

volatile std::sig_atomic_t the_interrupt = 0;
int wake_read_fd = -1;
int wake_write_fd = -1;

extern "C" void record_interrupt(int signal_number)
{
    int saved_errno = errno;
    if (the_interrupt == 0)
        the_interrupt = signal_number;
    if (wake_write_fd >= 0) {
        char wake = 0;
        [[maybe_unused]] ssize_t ignored = write(wake_write_fd, &wake, 1);
    }
    errno = saved_errno;
}

sigset_t interrupt_set()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : interrupt_signals)
        sigaddset(&set, s);
    return set;
}

bool was_ignored(int signal_number)
{
    struct sigaction current {};
    return sigaction(signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN;
}

// Without SA_RESTART, so a blocked call returns and its caller looks at
// the flag; a signal ignored from the start (nohup, a background job)
// stays ignored.
void catch_interrupt(int signal_number)
{
    if (was_ignored(signal_number))
        return;
    struct sigaction action {};
    action.sa_handler = record_interrupt;
    action.sa_mask = interrupt_set();
    action.sa_flags = 0;
    sigaction(signal_number, &action, nullptr);
}

// A descriptor of 0-2 that the parent left closed gets the null device,
// before anything else is opened: otherwise the next file opened would
// become standard input or output, and the tool would read or write it
// as the console.
void fill_closed_standard_descriptors()
{
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        int null_fd = open("/dev/null", fd == STDIN_FILENO ? O_RDONLY : O_WRONLY);
        if (null_fd >= 0 && null_fd != fd) {
            dup2(null_fd, fd);
            close(null_fd);
        }
    }
}

// Standard input opened for writing only (the write end of a pipe, say)
// can never be read: waiting for it to become readable would wait for
// ever.
bool can_be_read(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags != -1 && (flags & O_ACCMODE) != O_WRONLY;
}

void open_wake_pipe()
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    wake_read_fd = fds[0];
    wake_write_fd = fds[1];
}

// Until there is console input to read, an interrupt, or nothing more to
// wait for; false when an interrupt ended the wait.
bool wait_for_console(int fd)
{
    for (;;) {
        if (interrupt_requested())
            return false;
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_read_fd, POLLIN, 0}};
        nfds_t count = wake_read_fd >= 0 ? 2 : 1;
        int ready = poll(fds, count, -1);
        if (ready < 0 && errno != EINTR)
            return true;  // the read reports what is wrong
        if (ready > 0 && fds[0].revents != 0)
            return !interrupt_requested();
    }
}

} // namespace

os_file standard_input()
{
    return can_be_read(STDIN_FILENO) ? STDIN_FILENO : no_file;
}

os_file standard_output()
{
    return STDOUT_FILENO;
}

std::ptrdiff_t read_console(os_file console, void* into, std::size_t room)
{
    int fd = static_cast<int>(console);
    for (;;) {
        if (!wait_for_console(fd))
            return -1;
        ssize_t n = read(fd, into, room);
        if (n >= 0)
            return n;
        // Input that someone else made non-blocking: wait for it again.
        if (errno != EINTR && errno != EAGAIN)
            return -1;
    }
}

bool write_console(os_file console, const void* bytes, std::size_t count)
{
    // A terminal gets its texts converted before they are written.
    return system_file_calls().write(console, bytes, count);
}

bool console_line_ends_are_cr_lf()
{
    return false;
}

void prepare_process()
{
    // A write past a file size limit fails with EFBIG, and one to a
    // console reader that has gone away with EPIPE; both take the tool's
    // own error paths instead of killing it half-way through a pass.
    fill_closed_standard_descriptors();
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    open_wake_pipe();
    for (int s : interrupt_signals)
        catch_interrupt(s);
}

bool interrupt_requested()
{
    return the_interrupt != 0;
}

void hold_interrupts()
{
    sigset_t set = interrupt_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
}

void stop_holding_interrupts()
{
    sigset_t set = interrupt_set();
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void end_as_interrupted()
{
    int signal_number = the_interrupt;
    std::signal(signal_number, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal_number);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(signal_number);
    // Only if the signal could not end the process.
    _exit(128 + signal_number);
}

void exit_process(int status)
{
    std::exit(status);
}
