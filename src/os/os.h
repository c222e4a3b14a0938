// Every operating-system call the tool makes, behind one small interface.
//
// The streams, line ends, answer readers, filters and the dialogue are the
// same everywhere; only this interface has one implementation per system.
// None of these functions writes to the console or reports to the user:
// each returns a handle (or no_file) or a yes/no, and the caller decides
// what the user sees.
#pragma once

#include "os/os_file.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

// Times in nanoseconds since 1970-01-01 00:00:00 UTC.
inline constexpr std::int64_t nanoseconds_per_second = 1000000000;

// Which file a handle refers to, and its size, modification time and
// change time when it was described: a file that another program wrote
// to in between no longer matches, unless the file system's clock could
// not tell the two moments apart.
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // nanoseconds
    std::int64_t changed = 0;   // nanoseconds; the file's attributes or bytes
};

inline bool same_file(const file_identity& a, const file_identity& b)
{
    return a.volume == b.volume && a.index == b.index;
}

inline bool same_file_unchanged(const file_identity& a, const file_identity& b)
{
    return same_file(a, b) && a.size == b.size && a.modified == b.modified &&
           a.changed == b.changed;
}

enum class file_kind { regular, folder, other };

// The kind of file system that holds a file, as far as its times go:
// FAT, exFAT and NTFS keep coarse times or set them late, a FUSE file
// system's times are whatever its program says, and a network file
// system's come from another machine.
enum class file_system_type { ordinary, fat, exfat, ntfs, fuse, network };

// Who besides a file's owner may read or write it. `trustee` names a
// group (on POSIX its number, on Windows a digest of its SID) or is
// `everyone`, which stands for every user (POSIX's others, Windows'
// Everyone).
struct access_grant {
    std::uint64_t trustee = 0;
    bool read = false;
    bool write = false;
};

inline constexpr std::uint64_t everyone = ~std::uint64_t{0};

struct file_access {
    // False where the file system keeps no permissions at all (FAT and
    // exFAT on Windows): there the files of a volume are all alike.
    bool kept = true;
    // Beyond the owner, SYSTEM and the Administrators (on Windows).
    static constexpr std::size_t most_grants = 8;
    access_grant grants[most_grants] = {};
    std::size_t grant_count = 0;
    bool more_grants = false;  // more than most_grants: not all are listed
};

// What the system says of an open file. The calls below only report
// these facts; what they mean for a pass is decided above this interface.
struct file_facts {
    file_kind kind = file_kind::other;
    bool owned_by_this_user = false;
    std::uint64_t links = 0;
    // No write permission for anyone (on Windows: the read-only attribute).
    bool write_protected = false;
    // Seconds since 1970-01-01 00:00:00 UTC.
    std::int64_t modified_seconds = 0;
    file_identity identity;
    file_system_type file_system = file_system_type::ordinary;
    file_access access;
};

enum class lock_result {
    locked,          // this process now holds the lock
    held_elsewhere,  // another process holds it
    unavailable,     // the file system cannot lock (or failed to)
};

// What a lock is for. A page lock marks the page as one pass's without
// keeping other programs from its bytes; a work file lock covers the
// whole file (on Windows that keeps every other handle from its bytes).
enum class lock_scope { page, whole_file };

// Why an existing file is opened; never created or truncated.
enum class open_purpose {
    reading,        // the page, for the filter
    writing,        // the page, for writing over it
    taking_over,    // an old work file: never through a link, and on
                    // Windows refused while any other handle has it open
};

// When a removal takes the name away.
enum class removal {
    failed,         // not removed: the name refers to another file, or the call failed
    done,           // the name is gone
    at_last_close,  // the name goes once every handle to the file is closed
};

// The longest path, in bytes, that the system opens: a longer name can
// never be a file's.
std::size_t longest_path_bytes();

// copy() could not copy between these two files inside the kernel (other
// file systems, older kernels, special files); a copy through a buffer can.
inline constexpr std::ptrdiff_t kernel_cannot_copy = -2;

// ---- The file calls
//
// They go through one table, so a test can put a table of its own in
// front of the system's: every file call of a pass can then be made to
// fail in-process, on every system. The table is consulted once per
// buffer, never per byte.

struct file_calls {
    // Up to `room` bytes: the count, 0 at the end of the file, -1 on an
    // error, and also -1 once an interrupt has been requested while it
    // waited.
    std::ptrdiff_t (*read)(os_file file, void* into, std::size_t room);

    // All of it, a short write retried until done; false on an error.
    bool (*write)(os_file file, const void* bytes, std::size_t count);

    // Up to `length` bytes from one file's position onto the other's,
    // inside the kernel: the count, 0 at the end of `from`, -1 on an
    // error, or kernel_cannot_copy. Asks for nothing past `length`.
    std::ptrdiff_t (*copy)(os_file from, os_file to, std::size_t length);

    // false when the close reports an error (for a written file: its last
    // bytes may not have reached the disk). no_file closes without error.
    bool (*close)(os_file file);

    // A second handle for the same open file: closing one leaves the locks
    // held through the other in place.
    os_file (*duplicate)(os_file file);

    bool (*describe)(os_file file, file_facts& facts);

    // Forces the file's bytes and attributes onto the disk.
    bool (*sync)(os_file file);

    // Forces the folder's entries onto the disk, so that a file made or
    // removed in it survives a power cut. Where the folder cannot be
    // opened (a folder one may write but not read), the file system of
    // `file_in_it` (no_file: none) is forced instead. Where the file
    // system has no such operation, there is nothing to force and this
    // succeeds.
    bool (*sync_folder)(const char* folder, os_file file_in_it);

    // Cuts the file to `length` bytes.
    bool (*cut)(os_file file, std::int64_t length);

    // Sets room aside on the disk for `length` bytes of the file, which
    // keeps its size: fewer, larger extents to write into. A hint: false
    // where the file system cannot, which changes nothing.
    bool (*reserve)(os_file file, std::int64_t length);

    // An existing file, without waiting for a writer (a FIFO) and without
    // creating or truncating it.
    os_file (*open_existing)(const char* path, open_purpose purpose);

    // A new file for reading and writing, created exclusively (nothing
    // already under the name is ever opened, not even through a link),
    // and made private: only its owner may read or write it, whatever the
    // umask, where the file system lets it. Some show other permissions
    // whatever is asked, or refuse the change; describe() tells what a
    // file really allows.
    os_file (*create_exclusively)(const char* path);

    // Taken without waiting.
    lock_result (*lock)(os_file file, lock_scope scope);

    // Whether the name refers to the open file now, never through a link.
    bool (*is_named)(const char* path, os_file file);

    // Turns an old work file, locked and found fit to take over (its name
    // still refers to it), into this pass's new one under the same name:
    // private, empty and locked, and out of reach of any other handle to
    // the old file. Consumes `old`; no_file when it cannot.
    os_file (*renew_work_file)(const char* path, os_file old);

    // A handle for reading the work file from its start, only while the
    // name still refers to the held file `work`.
    os_file (*open_work_file_again)(const char* path, os_file work);

    // Sets both signs of a kept result on the file: no write permission
    // (on Windows the read-only attribute) and the modification time
    // kept_mark_time. Whether they took is for describe() to tell; a file
    // system may refuse or ignore either.
    void (*mark)(os_file file);

    // Removes the work file, only while the name still refers to the held
    // file `work`.
    removal (*remove_work_file)(const char* path, os_file work);

    // Sets the file's next read or write back to its start.
    bool (*rewind)(os_file file);

    // The system's clock, in nanoseconds since 1970-01-01 00:00:00 UTC.
    std::int64_t (*now)();
};

// The modification time of a kept result, 1980-01-02 00:00:00 UTC: FAT
// keeps it in every time zone with its two-second clock, and shares that
// ignore permissions keep times. Any time before 1981 counts as the sign.
inline constexpr std::int64_t kept_mark_time = 315619200;
inline constexpr std::int64_t end_of_kept_mark_times = 347155200;  // 1981-01-01

// The system's own calls, and the table in use: the system's, unless a
// test has put its own in front with use_file_calls. That is one of the
// tool's two test seams (the other, use_stream_kind in
// stream/open_streams.h, chooses how the streams find their runs): the
// tool never calls it, and no switch or setting of the binary reaches it;
// the in-process tests make file calls fail through it.
const file_calls& system_file_calls();
const file_calls& active_file_calls();
void use_file_calls(const file_calls& calls);

inline std::ptrdiff_t read_file(os_file file, void* into, std::size_t room)
{
    return active_file_calls().read(file, into, room);
}

inline bool write_file(os_file file, const void* bytes, std::size_t count)
{
    return active_file_calls().write(file, bytes, count);
}

inline std::ptrdiff_t copy_in_kernel(os_file from, os_file to, std::size_t length)
{
    return active_file_calls().copy(from, to, length);
}

inline bool close_file(os_file file)
{
    return active_file_calls().close(file);
}

inline os_file duplicate_file(os_file file)
{
    return active_file_calls().duplicate(file);
}

inline bool describe_file(os_file file, file_facts& facts)
{
    return active_file_calls().describe(file, facts);
}

inline bool sync_file(os_file file)
{
    return active_file_calls().sync(file);
}

inline bool sync_folder(const char* folder, os_file file_in_it)
{
    return active_file_calls().sync_folder(folder, file_in_it);
}

inline bool cut_file(os_file file, std::int64_t length)
{
    return active_file_calls().cut(file, length);
}

inline bool reserve_file_space(os_file file, std::int64_t length)
{
    return active_file_calls().reserve(file, length);
}

inline os_file open_existing_file(const char* path, open_purpose purpose)
{
    return active_file_calls().open_existing(path, purpose);
}

inline os_file create_file_exclusively(const char* path)
{
    return active_file_calls().create_exclusively(path);
}

inline lock_result lock_file(os_file file, lock_scope scope)
{
    return active_file_calls().lock(file, scope);
}

inline bool is_named(const char* path, os_file file)
{
    return active_file_calls().is_named(path, file);
}

inline os_file renew_work_file(const char* path, os_file old)
{
    return active_file_calls().renew_work_file(path, old);
}

inline os_file open_work_file_again(const char* path, os_file work)
{
    return active_file_calls().open_work_file_again(path, work);
}

inline void mark_file(os_file file)
{
    active_file_calls().mark(file);
}

inline removal remove_work_file(const char* path, os_file work)
{
    return active_file_calls().remove_work_file(path, work);
}

inline bool rewind_file(os_file file)
{
    return active_file_calls().rewind(file);
}

inline std::int64_t clock_now()
{
    return active_file_calls().now();
}

// ---- The console and the process

// Standard input, or no_file when it cannot be read at all (opened for
// writing only): the console's input then ends at once.
os_file standard_input();
os_file standard_output();

// Reads console input, waiting until some arrives or an interrupt is
// requested (-1 then); otherwise as read_file. Typed text arrives as
// Shift_JIS bytes.
std::ptrdiff_t read_console(os_file console, void* into, std::size_t room);

// Writes console output, all of it; false on an error. On a console that
// shows another character set the system converts the Shift_JIS bytes as
// they are written, where it can.
bool write_console(os_file console, const void* bytes, std::size_t count);

// Whether console output ends its lines with CR LF, as the system's own
// console programs do.
bool console_line_ends_are_cr_lf();

// Decides, once, how console texts are shown on `output` (no_file: as
// they are, for a console in memory).
void choose_console_encoding(os_file output);

// The text as it is to be shown: converted, a whole text at a time, for a
// terminal that shows another character set than Shift_JIS where only a
// whole text can be converted; otherwise the Shift_JIS bytes themselves.
// The result stays valid until the next call.
std::string_view shown_console_text(std::string_view shift_jis);

// Sets the process up before anything else runs: a closed standard
// descriptor (handle) is filled with the null device, so nothing opened
// later takes its place; a reader of console output that goes away, or a
// file size limit, makes the write that meets it fail instead of ending
// the process; the interrupts that were not ignored when the process
// started are caught and only recorded.
void prepare_process();

// Whether an interrupt (Ctrl-C, a request to terminate, a hang-up) has
// been caught since the process started.
bool interrupt_requested();

// Between these, interrupts wait: the process finishes what it is doing
// first. They do not nest.
void hold_interrupts();
void stop_holding_interrupts();

// Ends the process as the caught interrupt would have ended it.
[[noreturn]] void end_as_interrupted();

// Ends the process with the status; nothing is flushed here.
[[noreturn]] void exit_process(int status);

// ---- The processor

// Whether the processor has the AVX2 instructions and the system keeps
// their registers across task switches.
bool processor_has_avx2();
