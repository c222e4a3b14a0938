// Other processes as Linux shows them in /proc, and helper programs run
// from a test: what a running tool holds open and is doing, how much CPU
// it has used, and the system programs (mount, strace, mkfs) a test needs.
#pragma once

#include "support/tessalune_run.h"

#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Where each open descriptor of the process leads, by descriptor number.
std::vector<std::pair<int, std::string>> open_files_of(pid_t pid);

// Whether the process has the file at this path open.
bool holds_open(pid_t pid, const std::string& path);

// The processes whose parent is this one.
std::vector<pid_t> children_of(pid_t pid);

// The system call the process is stopped in (or blocked in) and its
// first argument; nullopt while it runs or is in none.
struct current_call {
    long number = -1;
    long long first_argument = 0;
};
std::optional<current_call> call_in_progress(pid_t pid);

// The CPU time the process has used so far, in clock ticks (user and system).
long long cpu_ticks(pid_t pid);

// Asks again and again, a millisecond apart, until it holds; false if it
// still does not after the time limit.
bool becomes_true(const std::function<bool()>& condition, int limit_ms = 10000);

// The program's full path, looked up on PATH and in the system folders;
// empty when there is none.
std::string find_program(const std::string& name);

// Runs the program (no shell) with the test's environment and every
// signal at its default, with standard input /dev/null; what it writes
// to its standard output and error goes to `output` when one is given,
// and is dropped otherwise. The exit status, -1 when it did not exit.
int run_program(const std::vector<std::string>& command, std::string* output = nullptr);

// Stops a process and lets it go on again when the scope ends, however it ends.
class stopped_process {
public:
    explicit stopped_process(pid_t pid);
    ~stopped_process();
    stopped_process(const stopped_process&) = delete;
    stopped_process& operator=(const stopped_process&) = delete;

private:
    pid_t pid_;
};

// A run started under strace (the program `strace` names), which holds
// the tool's first call of this kind ("flock", "fsync") on the file at
// `path` for `delay_us` microseconds before it is made; stopping strace
// meanwhile holds the tool for as long as a test needs. LeakSanitizer
// cannot run under a tracer, so it is off.
run_setup held_at_first_call(const std::string& strace, const std::string& path,
                             const std::string& call, long delay_us);

// Whether a tool that `tracer` traces is held in the system call
// `number` on the file at `path`.
bool is_held_in_call(pid_t tracer, long number, const std::string& path);
