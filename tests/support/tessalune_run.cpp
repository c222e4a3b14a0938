#include "support/tessalune_run.h"

#include "support/child_signals.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr long long time_limit_ms = 20000;
// A tool caught writing in a loop is stopped long before memory runs out.
constexpr std::size_t output_limit = 16 * 1024 * 1024;

long long now_ms()
{
    timespec t {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

void close_fd(int& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

bool make_nonblocking(int fd)
{
    int flags = fcntl(fd, F_GETFL);
    return flags >= 0 && fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// In the child between fork and exec: only async-signal-safe calls.
// dup2 onto itself would keep close-on-exec, so that case clears it.
void move_fd(int from, int to)
{
    if (from == to)
        fcntl(to, F_SETFD, 0);
    else
        dup2(from, to);
}

// The tool's whole environment: the fixed locale, the sanitizers' own
// settings passed on, and the run's entries, which replace any of the same name.
std::vector<std::string> tool_environment(const run_setup& setup)
{
    std::vector<std::string> entries = {"LC_ALL=C"};
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* value = std::getenv(name))
            entries.push_back(std::string(name) + "=" + value);
    for (const std::string& entry : setup.environment) {
        std::string name = entry.substr(0, entry.find('=') + 1);
        std::erase_if(entries, [&](const std::string& e) { return e.starts_with(name); });
        entries.push_back(entry);
    }
    return entries;
}

bool set_limit(int resource, long long value)
{
    rlimit limit {static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
    return setrlimit(resource, &limit) == 0;
}

// In the child: standard descriptor `target` as `how` says; `given` is
// the descriptor made for it before the fork, if any. A closed one is
// closed later, once nothing opened here can land on it.
void start_as(start_stream how, int target, int given, const char* folder)
{
    int fd = given;
    if (how == start_stream::null_device)
        fd = open("/dev/null", (target == STDIN_FILENO ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
    else if (how == start_stream::read_only)
        fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    else if (how == start_stream::folder)
        fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    else if (how == start_stream::closed || (how == start_stream::usual && given < 0))
        return;
    if (fd < 0)
        _exit(126);
    move_fd(fd, target);
}

void start_streams(const run_setup& setup, const int (&given)[3], const char* folder)
{
    const start_stream how[3] = {setup.input, setup.output, setup.error};
    for (int target = 0; target < 3; ++target)
        start_as(how[target], target, given[target], folder);
    for (int target = 0; target < 3; ++target)
        if (how[target] == start_stream::closed)
            close(target);
    if (setup.input_nonblocking && !make_nonblocking(STDIN_FILENO))
        _exit(126);
}

bool become_user(const run_setup& setup)
{
    if (setup.group >= 0 &&
        (setgroups(0, nullptr) != 0 || setgid(static_cast<gid_t>(setup.group)) != 0))
        return false;
    return setup.user < 0 || setuid(static_cast<uid_t>(setup.user)) == 0;
}

[[noreturn]] void exec_tool(const char* program, const char* folder, const int (&given)[3],
                            char* const* argv, char* const* envp, const run_setup& setup)
{
    reset_child_signals(setup.ignored_signals);
    start_streams(setup, given, folder);
    if (!become_user(setup) || chdir(folder) != 0 || !set_limit(RLIMIT_CORE, 0))
        _exit(126);
    if (setup.file_size_limit >= 0 && !set_limit(RLIMIT_FSIZE, setup.file_size_limit))
        _exit(126);
    if (setup.address_space_limit >= 0 && !set_limit(RLIMIT_AS, setup.address_space_limit))
        _exit(126);
    if (setup.umask >= 0)
        umask(static_cast<mode_t>(setup.umask));
    execve(program, argv, envp);
    _exit(127);
}

// Hands over what the pipe takes now; input the tool no longer reads is dropped.
void write_some(running_tool& run, std::string& pending)
{
    ssize_t n = write(run.input_fd, pending.data(), pending.size());
    if (n > 0)
        pending.erase(0, static_cast<std::size_t>(n));
    else if (n < 0 && errno != EAGAIN && errno != EINTR)
        pending.clear();
}

void read_some(running_tool& run)
{
    char buffer[64 * 1024];
    std::size_t room = run.reader_leaves_after - run.result.output.size();
    ssize_t n = read(run.output_fd, buffer, room < sizeof buffer ? room : sizeof buffer);
    if (n > 0) {
        run.result.output.append(buffer, static_cast<std::size_t>(n));
        run.result.output_cut = run.result.output.size() > output_limit;
    }
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR) ||
        run.result.output.size() >= run.reader_leaves_after)
        close_fd(run.output_fd);
}

// Moves bytes both ways, so neither side can block the other, until the
// goal is met: with `wanted`, the output holds it (false if the output ends
// first); without, all input is handed over, or with close_after the input
// is closed and the output has ended. Always false at the time limit or
// once the output grew too long.
bool exchange(running_tool& run, std::string pending, bool close_after, const std::string* wanted)
{
    for (;;) {
        if (run.result.output_cut)
            return false;
        if (run.input_fd < 0)
            pending.clear();
        if (pending.empty() && close_after)
            close_fd(run.input_fd);
        if (wanted != nullptr && run.result.output.find(*wanted) != std::string::npos)
            return true;
        if (wanted == nullptr && pending.empty() && (!close_after || run.output_fd < 0))
            return true;
        if (run.output_fd < 0 && pending.empty())
            return false;
        long long left = run.deadline_ms - now_ms();
        if (left <= 0)
            return false;
        pollfd fds[2] = {{run.output_fd, POLLIN, 0}, {run.input_fd, POLLOUT, 0}};
        nfds_t count = pending.empty() ? 1 : 2;
        if (poll(fds, count, static_cast<int>(left)) <= 0)
            continue;
        if (fds[0].revents != 0)
            read_some(run);
        if (count == 2 && fds[1].revents != 0)
            write_some(run, pending);
    }
}

// Waits for the tool to end by itself until the time limit, then kills it.
void reap(running_tool& run)
{
    close_fd(run.input_fd);
    close_fd(run.output_fd);
    close_fd(run.held_fd);
    int status = 0;
    for (;;) {
        pid_t done = waitpid(run.pid, &status, WNOHANG);
        if (done == run.pid || (done < 0 && errno != EINTR))
            break;
        if (now_ms() >= run.deadline_ms) {
            run.result.timed_out = true;
            kill(run.pid, SIGKILL);
            waitpid(run.pid, &status, 0);
            break;
        }
        usleep(1000);
    }
    run.result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.result.signal = WIFSIGNALED(status) && !run.result.timed_out ? WTERMSIG(status) : 0;
    run.finished = true;
}

// Ends the run, killing the tool first when it is to be stopped.
void end_run(running_tool& run, bool stop)
{
    if (stop) {
        run.result.timed_out = !run.result.output_cut;
        kill(run.pid, SIGKILL);
    }
    reap(run);
}

std::string joined(const std::string& folder, const std::string& path)
{
    return folder + "/" + path;
}

// Creates the folders that lead to the path, as mkdir -p would.
bool make_parents(const std::string& full)
{
    for (std::size_t slash = full.find('/', 1); slash != std::string::npos;
         slash = full.find('/', slash + 1)) {
        std::string part = full.substr(0, slash);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

int remove_entry(const char* path, const struct stat*, int, FTW*)
{
    return remove(path);
}

std::vector<std::string>* listed = nullptr;
std::size_t listed_prefix = 0;

int list_entry(const char* path, const struct stat*, int type, FTW*)
{
    if (type != FTW_D && type != FTW_DP)
        listed->push_back(std::string(path).substr(listed_prefix));
    return 0;
}

} // namespace

bool can_start_with(const run_setup&)
{
    return true;
}

std::string console_bytes(std::string_view text)
{
    return std::string(text);
}

std::string name_on_this_system(std::string_view raw)
{
    return std::string(raw);
}

std::string make_scratch_folder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                          "/tessalune-e2e-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    return pattern;
}

void remove_scratch_folder(const std::string& folder)
{
    if (!folder.empty())
        nftw(folder.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

namespace {

// A copy of the built tool that any user may run, for runs as another
// user: the build tree may lie in a folder only its owner can enter. Made
// once, in a folder of its own under /tmp, and removed when the tests end.
std::string the_shared_copy;

void remove_shared_copy()
{
    if (!the_shared_copy.empty()) {
        unlink(the_shared_copy.c_str());
        rmdir(the_shared_copy.substr(0, the_shared_copy.rfind('/')).c_str());
    }
}

std::string copy_anybody_can_run()
{
    if (!the_shared_copy.empty())
        return the_shared_copy;
    char folder[] = "/tmp/tessalune-tool-XXXXXX";
    std::optional<std::string> bytes = read_file("/", TESSALUNE_BINARY);
    if (!bytes || mkdtemp(folder) == nullptr || chmod(folder, 0755) != 0)
        return TESSALUNE_BINARY;
    std::string copy = std::string(folder) + "/tessalune";
    if (!write_file(folder, "tessalune", *bytes) || chmod(copy.c_str(), 0755) != 0) {
        rmdir(folder);
        return TESSALUNE_BINARY;
    }
    the_shared_copy = copy;
    std::atexit(remove_shared_copy);
    return copy;
}

std::string tool_path(const run_setup& setup)
{
    return setup.user >= 0 ? copy_anybody_can_run() : std::string(TESSALUNE_BINARY);
}

// The command line: the tool's name alone, or the program that starts
// it, its arguments and the tool's path.
std::vector<std::string> tool_command(const run_setup& setup)
{
    if (setup.started_by.empty())
        return {"tessalune"};
    std::vector<std::string> command = setup.started_by;
    command.push_back(tool_path(setup));
    return command;
}

std::vector<char*> pointers_to(std::vector<std::string>& strings)
{
    std::vector<char*> pointers;
    for (std::string& s : strings)
        pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

// The harness's end of a pipe the tool does not get is closed at once.
void keep_if_used(int& fd, start_stream how)
{
    if (how != start_stream::usual)
        close_fd(fd);
}

} // namespace

bool start_tessalune(const std::string& folder, running_tool& run, const run_setup& setup)
{
    // Built before the fork: the child only calls what is safe there.
    std::vector<std::string> environment = tool_environment(setup);
    std::vector<char*> envp = pointers_to(environment);
    std::vector<std::string> command = tool_command(setup);
    std::vector<char*> argv = pointers_to(command);
    const std::string tool = tool_path(setup);
    const char* program = setup.started_by.empty() ? tool.c_str() : command[0].c_str();
    // Writing to a tool that has already ended must fail, not kill the tests.
    std::signal(SIGPIPE, SIG_IGN);
    run = running_tool{};
    int input[2] = {-1, -1};
    int output[2] = {-1, -1};
    int held[2] = {-1, -1};
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0 ||
        (setup.input == start_stream::write_end_of_a_pipe && pipe2(held, O_CLOEXEC) != 0)) {
        for (int* fd : {&input[0], &input[1], &output[0], &output[1], &held[0], &held[1]})
            close_fd(*fd);
        return false;
    }
    int given[3] = {setup.input == start_stream::usual ? input[0] : held[1], output[1], -1};
    pid_t pid = fork();
    if (pid == 0)
        exec_tool(program, folder.c_str(), given, argv.data(), envp.data(), setup);
    close(input[0]);
    close(output[1]);
    close_fd(held[1]);
    run.input_fd = input[1];
    run.output_fd = output[0];
    run.held_fd = held[0];
    keep_if_used(run.input_fd, setup.input);
    keep_if_used(run.output_fd, setup.output);
    if (pid < 0) {
        close_fd(run.input_fd);
        close_fd(run.output_fd);
        close_fd(run.held_fd);
        return false;
    }
    run.pid = pid;
    run.deadline_ms = now_ms() + time_limit_ms;
    run.reader_leaves_after = setup.reader_leaves_after;
    return (run.input_fd < 0 || make_nonblocking(run.input_fd)) &&
           (run.output_fd < 0 || make_nonblocking(run.output_fd));
}

bool send_input(running_tool& run, std::string_view input)
{
    if (run.finished)
        return false;
    if (exchange(run, std::string(input), false, nullptr))
        return true;
    end_run(run, true);
    return false;
}

bool wait_for_output(running_tool& run, std::string_view wanted)
{
    if (run.finished)
        return run.result.output.find(wanted) != std::string::npos;
    std::string target(wanted);
    if (exchange(run, {}, false, &target))
        return true;
    end_run(run, run.output_fd >= 0 || run.result.output_cut);
    return false;
}

run_result finish_tessalune(running_tool& run, std::string_view rest)
{
    if (!run.finished)
        end_run(run, !exchange(run, std::string(rest), true, nullptr));
    return run.result;
}

// The tool's output ends when it does: until then, only its output moves.
run_result wait_for_end(running_tool& run)
{
    if (run.finished)
        return run.result;
    while (run.output_fd >= 0 && !run.result.output_cut) {
        long long left = run.deadline_ms - now_ms();
        if (left <= 0)
            break;
        pollfd output = {run.output_fd, POLLIN, 0};
        if (poll(&output, 1, static_cast<int>(left)) > 0)
            read_some(run);
    }
    end_run(run, run.output_fd >= 0 || run.result.output_cut);
    return run.result;
}

run_result run_tessalune(const std::string& folder, std::string_view input,
                         const run_setup& setup)
{
    running_tool run;
    if (!start_tessalune(folder, run, setup)) {
        if (run.pid > 0)
            end_run(run, true);
        return run.result;
    }
    return finish_tessalune(run, input);
}

namespace {

bool write_through(const std::string& folder, const std::string& path, std::string_view bytes,
                   int flags)
{
    std::string full = joined(folder, path);
    if (!make_parents(full))
        return false;
    int fd = open(full.c_str(), O_WRONLY | O_CLOEXEC | flags, 0666);
    if (fd < 0)
        return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        ok = n > 0;
        if (ok)
            bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return close(fd) == 0 && ok;
}

} // namespace

bool write_file(const std::string& folder, const std::string& path, std::string_view bytes)
{
    return write_through(folder, path, bytes, O_CREAT | O_TRUNC);
}

bool append_file(const std::string& folder, const std::string& path, std::string_view bytes)
{
    return write_through(folder, path, bytes, O_APPEND);
}

bool make_folder(const std::string& folder, const std::string& path)
{
    std::string full = joined(folder, path);
    return make_parents(full) && mkdir(full.c_str(), 0777) == 0;
}

bool make_fifo(const std::string& folder, const std::string& path)
{
    std::string full = joined(folder, path);
    return make_parents(full) && mkfifo(full.c_str(), 0666) == 0;
}

bool make_symlink(const std::string& folder, const std::string& target, const std::string& path)
{
    std::string full = joined(folder, path);
    return make_parents(full) && symlink(target.c_str(), full.c_str()) == 0;
}

bool make_hard_link(const std::string& folder, const std::string& existing, const std::string& path)
{
    std::string full = joined(folder, path);
    return make_parents(full) && link(joined(folder, existing).c_str(), full.c_str()) == 0;
}

std::optional<std::string> read_file(const std::string& folder, const std::string& path)
{
    int fd = open(joined(folder, path).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    std::string bytes;
    char buffer[64 * 1024];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        bytes.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    if (n < 0)
        return std::nullopt;
    return bytes;
}

path_kind kind_of(const std::string& folder, const std::string& path)
{
    struct stat st {};
    if (lstat(joined(folder, path).c_str(), &st) != 0)
        return path_kind::missing;
    if (S_ISREG(st.st_mode))
        return path_kind::file;
    if (S_ISDIR(st.st_mode))
        return path_kind::folder;
    if (S_ISLNK(st.st_mode))
        return path_kind::symlink;
    return path_kind::other;
}

std::vector<std::string> list_files(const std::string& folder)
{
    std::vector<std::string> files;
    listed = &files;
    listed_prefix = folder.size() + 1;
    nftw(folder.c_str(), list_entry, 16, FTW_PHYS);
    listed = nullptr;
    std::sort(files.begin(), files.end());
    return files;
}
