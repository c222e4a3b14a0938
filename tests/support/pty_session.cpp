#include "support/pty_session.h"

#include "support/child_signals.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

using steady = std::chrono::steady_clock;

int milliseconds_left(steady::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - steady::now());
    return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

std::string system_error(const char* what)
{
    return std::string(what) + ": " + std::strerror(errno);
}

std::vector<char*> c_strings(const std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (const std::string& s : strings)
        pointers.push_back(const_cast<char*>(s.c_str()));
    pointers.push_back(nullptr);
    return pointers;
}

// In the child, between fork and exec: only async-signal-safe calls.
// The pty becomes the controlling terminal of a new session, so the
// program sees exactly what it would see at a terminal.
[[noreturn]] void become_program(const char* slave_name, int pipe_write, const char* directory,
                                 char* const* argv, char* const* envp)
{
    reset_child_signals();
    if (setsid() < 0)
        _exit(126);
    int slave = open(slave_name, O_RDWR);
    if (slave < 0 || ioctl(slave, TIOCSCTTY, 0) < 0)
        _exit(126);
    termios t;
    if (tcgetattr(slave, &t) < 0)
        _exit(126);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
    t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
    if (tcsetattr(slave, TCSANOW, &t) < 0)
        _exit(126);
    if (dup2(slave, 0) < 0 || dup2(pipe_write >= 0 ? pipe_write : slave, 1) < 0 ||
        dup2(slave, 2) < 0)
        _exit(126);
    if (slave > 2)
        close(slave);
    if (pipe_write > 2)
        close(pipe_write);
    if (chdir(directory) < 0)
        _exit(126);
    execve(argv[0], argv, envp);
    _exit(127);
}

bool open_master(pty_session& s, std::string& slave_name)
{
    s.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (s.master < 0 || grantpt(s.master) < 0 || unlockpt(s.master) < 0) {
        s.error = system_error("posix_openpt");
        return false;
    }
    const char* name = ptsname(s.master);
    if (name == nullptr) {
        s.error = system_error("ptsname");
        return false;
    }
    slave_name = name;
    fcntl(s.master, F_SETFD, FD_CLOEXEC);
    return true;
}

void kill_program(pty_session& s)
{
    if (s.pid <= 0)
        return;
    kill(s.pid, SIGKILL);
    waitpid(s.pid, nullptr, 0);
    s.pid = -1;
}

// Reads what is there within the time; false at the end of the output.
bool read_more(pty_session& s, int timeout_ms, bool& timed_out)
{
    pollfd p{s.output, POLLIN, 0};
    int ready = poll(&p, 1, timeout_ms);
    if (ready < 0 && errno == EINTR)
        return true;
    timed_out = ready == 0;
    if (ready <= 0)
        return false;
    char buffer[4096];
    ssize_t n = read(s.output, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR)
        return true;
    // A pty master reports EIO once the program has closed the slave.
    if (n <= 0)
        return false;
    s.seen.append(buffer, static_cast<std::size_t>(n));
    return true;
}

} // namespace

pty_session::~pty_session()
{
    kill_program(*this);
    if (output >= 0 && output != master)
        close(output);
    if (master >= 0)
        close(master);
}

bool start_on_pty(pty_session& s, const pty_options& options)
{
    std::string slave_name;
    if (!open_master(s, slave_name))
        return false;
    int pipe_ends[2] = {-1, -1};
    if (options.output_to_pipe && pipe2(pipe_ends, O_CLOEXEC) < 0) {
        s.error = system_error("pipe");
        return false;
    }
    std::vector<std::string> args = {options.program};
    std::vector<char*> argv = c_strings(args);
    std::vector<char*> envp = c_strings(options.env);
    s.pid = fork();
    if (s.pid < 0) {
        s.error = system_error("fork");
        return false;
    }
    if (s.pid == 0)
        become_program(slave_name.c_str(), pipe_ends[1], options.directory.c_str(), argv.data(),
                       envp.data());
    if (options.output_to_pipe)
        close(pipe_ends[1]);
    s.output = options.output_to_pipe ? pipe_ends[0] : s.master;
    return true;
}

bool read_until(pty_session& s, std::string_view wanted, std::size_t from, int timeout_ms)
{
    steady::time_point deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (s.seen.size() >= from && s.seen.find(wanted, from) != std::string::npos)
            return true;
        bool timed_out = false;
        if (!read_more(s, milliseconds_left(deadline), timed_out)) {
            s.error = timed_out ? "timed out" : "the output ended";
            return false;
        }
    }
}

bool type_text(pty_session& s, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = write(s.master, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            s.error = system_error("write to the pty");
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

int wait_for_exit(pty_session& s, int timeout_ms)
{
    steady::time_point deadline = steady::now() + std::chrono::milliseconds(timeout_ms);
    bool timed_out = false;
    while (read_more(s, milliseconds_left(deadline), timed_out)) {
    }
    int status = 0;
    for (;;) {
        pid_t done = waitpid(s.pid, &status, WNOHANG);
        if (done == s.pid)
            break;
        if (done < 0 && errno != EINTR) {
            s.error = system_error("waitpid");
            return -1;
        }
        if (milliseconds_left(deadline) == 0) {
            s.error = "the program did not end in time";
            kill_program(s);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    s.pid = -1;
    if (!WIFEXITED(status)) {
        s.error = "ended by a signal";
        return -1;
    }
    return WEXITSTATUS(status);
}
