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
#include <span>
#include <string_view>

// Which file a handle refers to, and its size and modification time when
// it was identified: a file that another program wrote to in between no
// longer matches.
struct file_identity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    std::int64_t size = 0;
    std::int64_t modified = 0;
};

inline bool same_file(const file_identity& a, const file_identity& b)
{
    return a.volume == b.volume && a.index == b.index;
}

inline bool same_file_unchanged(const file_identity& a, const file_identity& b)
{
    return same_file(a, b) && a.size == b.size && a.modified == b.modified;
}

// ---- The file calls
//
// They go through one table, so a test can put a table of its own in
// front of the system's: every file call of a pass can then be made to
// fail in-process, on every system. The table is consulted once per
// buffer, never per byte.

enum class page_lock {
    locked,         // this process now holds the page for the pass
    held_elsewhere, // another pass is using the same file
    unavailable,    // the file system cannot lock: go on without
};

struct file_calls {
    // Up to `room` bytes: the count, 0 at the end of the file, -1 on an
    // error, and also -1 once an interrupt has been requested while it
    // waited.
    std::ptrdiff_t (*read)(os_file file, void* into, std::size_t room);

    // All of it, a short write retried until done; false on an error.
    bool (*write)(os_file file, const void* bytes, std::size_t count);

    // Copies everything from one file's position to its end onto the
    // other's position, inside the kernel where it can; false on any read
    // or write error.
    bool (*copy)(os_file from, os_file to);

    // false when the close reports an error (for a written file: its last
    // bytes may not have reached the disk). no_file closes without error.
    bool (*close)(os_file file);

    // A second handle for the same open file: closing one leaves the locks
    // held through the other in place.
    os_file (*duplicate)(os_file file);

    bool (*identify)(os_file file, file_identity& identity);

    // Forces the file's bytes and attributes onto the disk.
    bool (*sync)(os_file file);

    // Forces the folder that holds the named file onto the disk, so that
    // the file's entry in it survives a power cut. Where the file system
    // has no such operation, there is nothing to force and this succeeds.
    bool (*sync_folder_of)(const char* path);

    // Cuts the file to `length` bytes.
    bool (*cut)(os_file file, std::int64_t length);

    // The page for reading: only a regular file on a disk, never a
    // folder, a FIFO or a device, and without waiting for a writer.
    os_file (*open_page)(const char* path);

    // An exclusive lock for the whole pass, taken without waiting. It does
    // not keep other programs from reading or writing the page.
    page_lock (*lock_page)(os_file page);

    // The page again, for writing over it: neither created nor truncated.
    // The caller checks that it is still the file it read.
    os_file (*open_page_for_writing)(const char* path);

    // The work file, new for this pass and locked before anything is
    // written to it: only its owner can read or write it, whatever the
    // umask. An existing file of that name is taken over only when it is
    // a regular file of this user's with no other name, not marked as a
    // kept result, not the page (a link to it under this name) and not
    // one of the kept results listed; otherwise it is left exactly as it
    // was and no_file is returned.
    os_file (*create_work_file)(const char* path, os_file page,
                                std::span<const file_identity> kept_results);

    // The work file again, for reading it back from its start, checked to
    // be the very file that `work` holds and never through a link.
    os_file (*open_work_file_again)(const char* path, os_file work);

    // Marks the file as holding a complete result that the page may need:
    // no later pass writes over a marked file.
    bool (*mark_kept_result)(os_file work);

    // Removes the work file, which `work` holds.
    bool (*remove_work_file)(const char* path, os_file work);
};

// The system's own calls, and the table in use: the system's, unless a
// test has put its own in front with use_file_calls. That is the tool's
// one test seam: the tool never calls it, and no switch or setting of the
// binary reaches it; the in-process tests make file calls fail through it.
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

inline bool copy_file_bytes(os_file from, os_file to)
{
    return active_file_calls().copy(from, to);
}

inline bool close_file(os_file file)
{
    return active_file_calls().close(file);
}

inline os_file duplicate_file(os_file file)
{
    return active_file_calls().duplicate(file);
}

inline bool identify_file(os_file file, file_identity& identity)
{
    return active_file_calls().identify(file, identity);
}

inline bool sync_file(os_file file)
{
    return active_file_calls().sync(file);
}

inline bool sync_folder_of(const char* path)
{
    return active_file_calls().sync_folder_of(path);
}

inline bool cut_file(os_file file, std::int64_t length)
{
    return active_file_calls().cut(file, length);
}

inline os_file open_page(const char* path)
{
    return active_file_calls().open_page(path);
}

inline page_lock lock_page(os_file page)
{
    return active_file_calls().lock_page(page);
}

inline os_file open_page_for_writing(const char* path)
{
    return active_file_calls().open_page_for_writing(path);
}

inline os_file create_work_file(const char* path, os_file page,
                                std::span<const file_identity> kept_results)
{
    return active_file_calls().create_work_file(path, page, kept_results);
}

inline os_file open_work_file_again(const char* path, os_file work)
{
    return active_file_calls().open_work_file_again(path, work);
}

inline bool mark_kept_result(os_file work)
{
    return active_file_calls().mark_kept_result(work);
}

inline bool remove_work_file(const char* path, os_file work)
{
    return active_file_calls().remove_work_file(path, work);
}

// ---- The console and the process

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

// Sets the process up before anything else runs: a reader of console
// output that goes away, or a file size limit, makes the write that meets
// it fail instead of ending the process; the interrupts that were not
// ignored when the process started are caught and only recorded.
void prepare_process();

// Whether an interrupt (Ctrl-C, a request to terminate, a hang-up) has
// been caught since the process started.
bool interrupt_requested();

// Between these, interrupts wait: the process finishes what it is doing
// first. They do not nest.
void hold_interrupts();
void release_interrupts();

// Ends the process as the caught interrupt would have ended it.
[[noreturn]] void end_as_interrupted();

// Ends the process with the status; nothing is flushed here.
[[noreturn]] void exit_process(int status);
