#include "support/posix_processes.h"

#include "support/child_signals.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

std::string proc_path(pid_t pid, const std::string& rest)
{
    return "/proc/" + std::to_string(pid) + "/" + rest;
}

std::string link_target(const std::string& path)
{
    char target[4096];
    ssize_t n = readlink(path.c_str(), target, sizeof target);
    return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
}

std::string contents_of(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The numbered entries of a /proc folder.
std::vector<long> numbers_in(const std::string& folder)
{
    std::vector<long> numbers;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr)
        return numbers;
    while (dirent* entry = readdir(dir)) {
        char* end = nullptr;
        long n = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0')
            numbers.push_back(n);
    }
    closedir(dir);
    return numbers;
}

// The fields of /proc/PID/stat after the name, which may hold spaces
// and parentheses itself: field 3 (the state) comes first.
std::vector<std::string> stat_fields(pid_t pid)
{
    std::string stat = contents_of(proc_path(pid, "stat"));
    std::size_t name_end = stat.rfind(')');
    std::vector<std::string> fields;
    if (name_end == std::string::npos)
        return fields;
    std::istringstream rest(stat.substr(name_end + 1));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// Field N of /proc/PID/stat as the manual page numbers them.
long long stat_field(pid_t pid, std::size_t number)
{
    std::vector<std::string> fields = stat_fields(pid);
    return number >= 3 && number - 3 < fields.size() ? std::atoll(fields[number - 3].c_str()) : -1;
}

} // namespace

std::vector<std::pair<int, std::string>> open_files_of(pid_t pid)
{
    std::vector<std::pair<int, std::string>> files;
    std::string folder = proc_path(pid, "fd");
    for (long fd : numbers_in(folder))
        files.emplace_back(static_cast<int>(fd), link_target(folder + "/" + std::to_string(fd)));
    return files;
}

bool holds_open(pid_t pid, const std::string& path)
{
    for (const auto& [fd, target] : open_files_of(pid))
        if (target == path)
            return true;
    return false;
}

std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> children;
    for (long other : numbers_in("/proc"))
        if (stat_field(static_cast<pid_t>(other), 4) == pid)
            children.push_back(static_cast<pid_t>(other));
    return children;
}

std::optional<current_call> call_in_progress(pid_t pid)
{
    std::istringstream line(contents_of(proc_path(pid, "syscall")));
    current_call call;
    std::string argument;
    if (!(line >> call.number >> argument) || call.number < 0)
        return std::nullopt;
    call.first_argument = std::strtoll(argument.c_str(), nullptr, 16);
    return call;
}

long long cpu_ticks(pid_t pid)
{
    return stat_field(pid, 14) + stat_field(pid, 15);
}

bool becomes_true(const std::function<bool()>& condition, int limit_ms)
{
    auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= give_up)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

std::string find_program(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string folders = std::string(path != nullptr ? path : "");
    folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
    std::istringstream each(folders);
    for (std::string folder; std::getline(each, folder, ':');) {
        std::string candidate = folder + "/" + name;
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return {};
}

int run_program(const std::vector<std::string>& command, std::string* output)
{
    std::vector<char*> argv;
    for (const std::string& word : command)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = fork();
    if (pid == 0) {
        reset_child_signals();
        int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        dup2(null_fd, STDIN_FILENO);
        dup2(output != nullptr ? out[1] : null_fd, STDOUT_FILENO);
        dup2(output != nullptr ? out[1] : null_fd, STDERR_FILENO);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    close(out[1]);
    char buffer[4096];
    ssize_t n;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR))
        if (n > 0 && output != nullptr)
            output->append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    if (pid < 0)
        return -1;
    int status = 0;
    pid_t done;
    do
        done = waitpid(pid, &status, 0);
    while (done < 0 && errno == EINTR);
    return done == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

stopped_process::stopped_process(pid_t pid) : pid_(pid)
{
    kill(pid_, SIGSTOP);
}

stopped_process::~stopped_process()
{
    kill(pid_, SIGCONT);
}

run_setup held_at_first_call(const std::string& strace, const std::string& path,
                             const std::string& call, long delay_us)
{
    run_setup setup;
    setup.started_by = {strace, "-f", "-qq", "-o", "/dev/null", "-P", path, "-e", "trace=" + call,
                        "-e", "inject=" + call + ":delay_enter=" + std::to_string(delay_us) +
                                  ":when=1"};
    const char* asan = std::getenv("ASAN_OPTIONS");
    setup.environment = {std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") +
                         ":detect_leaks=0"};
    return setup;
}

bool is_held_in_call(pid_t tracer, long number, const std::string& path)
{
    for (pid_t tool : children_of(tracer)) {
        std::optional<current_call> call = call_in_progress(tool);
        if (!call || call->number != number)
            continue;
        for (const auto& [fd, open_path] : open_files_of(tool))
            if (fd == call->first_argument && open_path == path)
                return true;
    }
    return false;
}
