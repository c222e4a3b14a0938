// Running the built tool end to end: in a fresh scratch folder, with given
// bytes as its console input, capturing its console output and exit status.
//
// Every run has a time limit; a run that outlives it is killed and marked
// timed_out, so a hang fails its test instead of stalling the suite; one
// that writes without end is killed once its output passes 16 MiB. The
// tool gets a fixed environment (LC_ALL=C, and the sanitizers' settings
// when the tests run under them), so nothing it might read from the locale
// can change the bytes a test expects.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

struct run_result {
    std::string output;      // every byte written to standard output
    int exit_status = -1;    // -1 when it did not exit by itself
    int signal = 0;          // the signal that ended it, 0 when it exited
    bool timed_out = false;  // killed at the time limit
    bool output_cut = false; // killed for writing far more than any test expects
};

// How one of the tool's standard descriptors starts.
enum class start_stream {
    usual,                // input from the test, output to it; error the test's own
    closed,
    null_device,          // /dev/null, read on 0, written on 1 and 2
    folder,               // the scratch folder itself, opened for reading
    write_end_of_a_pipe,  // standard input only: the test holds the read end open
                          // until the run ends
    read_only,            // a descriptor opened for reading only: every write fails
};

// What a run has beyond the plain one: more environment entries (for a
// preloaded test library), a limit on the size of any file it writes,
// signals ignored from the start (as nohup leaves them), and a umask.
struct run_setup {
    std::vector<std::string> environment;  // NAME=value entries
    long long file_size_limit = -1;        // bytes; -1 for none
    long long address_space_limit = -1;    // bytes of memory it may map; -1 for none (POSIX)
    std::vector<int> ignored_signals;
    int umask = -1;                        // -1: the test process's own
    // The reader of the console goes away once it has this many bytes,
    // as `tessalune | head -c N` does.
    std::size_t reader_leaves_after = static_cast<std::size_t>(-1);
    // Standard input, output and error as a parent other than a shell
    // might leave them; the test can then type or see nothing through
    // one that is not usual.
    start_stream input = start_stream::usual;
    start_stream output = start_stream::usual;
    start_stream error = start_stream::usual;
    // Standard input left non-blocking by its parent: reads give EAGAIN.
    bool input_nonblocking = false;
    // The tool runs as this user and group (and no others) where the
    // test runs as root; -1: as the test itself.
    int user = -1;
    int group = -1;
    // A program and its arguments that start the tool in its place (a
    // tracer, say); the tool's path follows them.
    std::vector<std::string> started_by;
};

// A run still going, for tests that talk to it while it waits.
struct running_tool {
    pid_t pid = -1;
    int input_fd = -1;
    int output_fd = -1;
    long long deadline_ms = 0;
    std::size_t reader_leaves_after = static_cast<std::size_t>(-1);
    bool finished = false;
    run_result result;  // result.output grows as the tool writes
    int held_fd = -1;   // the read end of a pipe given as standard input
};

// What the console shows of the tool's texts on this system: every LF
// written as CR LF on Windows, the bytes as they are elsewhere.
std::string console_bytes(std::string_view text);

// A file name as a test can use it here: on Windows names are Shift_JIS,
// so raw bytes that are not become the Shift_JIS of the same text (taken
// as UTF-8); elsewhere any bytes are a name.
std::string name_on_this_system(std::string_view raw);

// A new empty folder under $TMPDIR (or /tmp); empty string on failure.
std::string make_scratch_folder();

// Removes the folder and everything in it, never following a link.
void remove_scratch_folder(const std::string& folder);

// Whether this system can start the tool as the setup says (Windows has
// no umask, signals, users or descriptors of POSIX's kinds).
bool can_start_with(const run_setup& setup);

// Runs the tool in the folder with the input piped in, then closed.
run_result run_tessalune(const std::string& folder, std::string_view input,
                         const run_setup& setup = {});

// Starts the tool in the folder with nothing typed yet; false if it could
// not be started.
bool start_tessalune(const std::string& folder, running_tool& run, const run_setup& setup = {});

// Types more input, without closing it.
bool send_input(running_tool& run, std::string_view input);

// Waits until the output so far contains the bytes, as console_bytes()
// gives them; false if the tool ends or the time limit passes first (the
// run is then over and reaped).
bool wait_for_output(running_tool& run, std::string_view wanted);

// Types the rest of the input, closes it and waits for the tool to end.
run_result finish_tessalune(running_tool& run, std::string_view rest);

// Waits for the tool to end by itself while its input stays open, as a
// terminal's does (POSIX).
run_result wait_for_end(running_tool& run);

// Files in the scratch folder, by path relative to it.
bool write_file(const std::string& folder, const std::string& path, std::string_view bytes);
// Adds the bytes at the end of an existing file, as another program
// writing to it would.
bool append_file(const std::string& folder, const std::string& path, std::string_view bytes);
bool make_folder(const std::string& folder, const std::string& path);
bool make_fifo(const std::string& folder, const std::string& path);
bool make_symlink(const std::string& folder, const std::string& target, const std::string& path);
// A second name for an existing file, both relative to the folder.
bool make_hard_link(const std::string& folder, const std::string& existing, const std::string& path);
// The file's bytes; nullopt when it is missing or is not a readable file.
std::optional<std::string> read_file(const std::string& folder, const std::string& path);

enum class path_kind { missing, file, folder, symlink, other };
path_kind kind_of(const std::string& folder, const std::string& path);

// Every entry below the folder that is not itself a folder, by relative
// path, sorted: what a run left behind.
std::vector<std::string> list_files(const std::string& folder);
