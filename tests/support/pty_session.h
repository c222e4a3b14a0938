// Running a program on a real pseudo-terminal, as a user at a terminal
// would: the program's controlling terminal is the pty, its standard
// streams are the pty's slave side, and the test talks to the master.
//
// Every wait has a time limit, so a program that hangs fails the test
// instead of the run; a session that is still running when it goes out of
// scope is killed.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

struct pty_options {
    std::string program;
    std::string directory;          // the program's working directory
    std::vector<std::string> env;   // its whole environment, "NAME=value"
    // Standard output goes to a pipe instead of the pty (standard input
    // and the controlling terminal stay the pty).
    bool output_to_pipe = false;
};

struct pty_session {
    pid_t pid = -1;
    int master = -1;
    int output = -1;      // what the test reads: the master, or the pipe
    std::string seen;     // everything read from output so far
    std::string error;    // what went wrong, for the failure message

    pty_session() = default;
    pty_session(const pty_session&) = delete;
    pty_session& operator=(const pty_session&) = delete;
    ~pty_session();
};

// Starts the program. The slave side is set up raw enough for exact byte
// comparisons: no echo of what is typed, and "\n" written as it is rather
// than as "\r\n". Lines are still delivered to the program a line at a
// time, as a terminal does. False (with s.error) when it could not start.
bool start_on_pty(pty_session& s, const pty_options& options);

// Reads until `wanted` has appeared in s.seen after position `from`.
// False when the time runs out or the output ends first.
bool read_until(pty_session& s, std::string_view wanted, std::size_t from, int timeout_ms);

// Types the bytes at the terminal.
bool type_text(pty_session& s, std::string_view bytes);

// Reads the rest of the output and waits for the program to end. Returns
// its exit status, or -1 (with s.error; the program killed) when it did
// not end by itself in time or was ended by a signal.
int wait_for_exit(pty_session& s, int timeout_ms);
