// The faults a failure test names, one setting for both ways of making
// them happen: the preload library under the real binary on Linux
// (fault_shim.cpp) and the table of file calls in front of the system's,
// in-process, on every system (tests/support/faulty_file_calls.h).
//
// A setting is one fault or several, separated by ";". Each is CALL:PATH
// or CALL:PATH:N, where PATH is the name the tool opens or removes ("."
// for the current folder) and the calls are:
//   open_read:P    opening P for reading fails
//   open_write:P   opening or creating P for writing fails
//   flock:P        locking P fails as if another process held it
//   nolock:P       locking P fails as on a file system without locks
//   read:P:N       reading P fails once N bytes have been read
//   write:P:N      writing P fails (disk full) once N bytes have been written
//   fsync:P:N      the Nth sync of P fails (N is 1 when left out)
//   mark:P         marking P as a kept result fails: neither its permissions
//                  nor its modification time can be changed
//   chmod:P        only the permission change of P's mark is refused; its
//                  modification time still marks it
//   mark_ignored:P both changes of P's mark report success and change
//                  nothing, as on a share that ignores them
//   unsupported:P  syncing P fails as on a file system that cannot sync it
//                  (EINVAL)
//   alloc:P        from the marking of P until its removal is asked for (or
//                  the pass ends), every allocation fails (in-process only)
//   one_inode:P    every file opened as P is described as one and the same
//                  file, as when a new file gets the number of one just
//                  removed (in-process only)
//   ftruncate:P    cutting P to a length fails
//   fallocate:P    setting room aside on the disk for P fails (ENOSPC)
//   close:P        closing P after writing it fails
//   unlink:P       removing P fails
//   ends_early:P:N reading P reports its end once N bytes have been read
// The preload library knows four more things: copy:P:ERROR,
// power_cut:P:N, copy_interrupted:P and a signal in front, as
// SIGTERM@write:P:N (see fault_shim.cpp); there nolock:P:ERROR gives the
// error the lock fails with (ENOLCK when left out).
//
// Each fault fires once; every later call behaves normally, so a test can
// show that the next pass works. Plain C++, no library beyond the C one:
// the preload library runs before and beside everything else.
//
// In-process only, what the system says of P, for every call while the
// test runs (these never fire):
//   fs_type:P:TYPE     P lies on a file system of that type (fat, exfat,
//                      ntfs, fuse, network)
//   tick:P:N           P's times are whole multiples of N seconds, and its
//                      change time is its modification time, as FAT keeps
//                      one time in two-second steps
//   stale_times:P      P's times stay what they were when it was first
//                      described, as exFAT through FUSE showed them
//   dated:P:N          P's modification time is N seconds since 1970, as a
//                      clock before 1981 or a lagging view gives
//   shown_read_only:P  nobody may write P, as a view that shows every file
//                      so (bindfs --perms=a-w)
//   shown_mode:P:MODE  P's group and everyone have the access MODE (octal)
//                      gives them, whatever was asked, as exFAT and NTFS
//                      through FUSE show 0777
// and what another program does at a moment of the pass (fires once):
//   rewrite:P:WHEN     changes P's second byte in place and sets its
//                      modification time back: only its bytes and its
//                      change time tell
//   replace:P:WHEN     moves P away (to P.moved) and puts another file
//                      under its name
//   move_away:P:WHEN   moves P away (to P.moved) and leaves the name free
//   another_run:P:WHEN another run tries to make its work file P
// where WHEN is copy_back (as the tool opens the page to write it), mark
// (right after the tool marks its work file) or page_write (at the first
// write to the page).
#pragma once

#include <cstdlib>
#include <cstring>

enum class fault_call {
    none, open_read, open_write, flock, nolock, read, write, fsync, mark, chmod, mark_ignored,
    unsupported, alloc, one_inode, ftruncate, close, unlink, copy, power_cut, ends_early,
    copy_interrupted, fs_type, tick, stale_times, dated, shown_read_only, shown_mode, rewrite,
    replace, move_away, another_run, fallocate,
};

struct fault {
    fault_call call = fault_call::none;
    char path[1024] = {};
    char number[32] = {};  // what follows the path, as written
    char signal[16] = {};  // what precedes "@", as written
    long long count = 0;   // bytes for read and write, the call's number for fsync
    bool fired = false;
    long long seen = 0;    // bytes moved, or calls made, so far
};

inline constexpr int most_faults = 8;

inline fault_call fault_call_named(const char* name, std::size_t length)
{
    struct named {
        const char* name;
        fault_call call;
    };
    static const named calls[] = {
        {"open_read", fault_call::open_read}, {"open_write", fault_call::open_write},
        {"flock", fault_call::flock},         {"nolock", fault_call::nolock},
        {"read", fault_call::read},           {"write", fault_call::write},
        {"fsync", fault_call::fsync},         {"mark", fault_call::mark},
        {"chmod", fault_call::chmod},         {"mark_ignored", fault_call::mark_ignored},
        {"unsupported", fault_call::unsupported}, {"alloc", fault_call::alloc},
        {"one_inode", fault_call::one_inode},
        {"ftruncate", fault_call::ftruncate}, {"close", fault_call::close},
        {"unlink", fault_call::unlink},       {"copy", fault_call::copy},
        {"power_cut", fault_call::power_cut}, {"ends_early", fault_call::ends_early},
        {"copy_interrupted", fault_call::copy_interrupted}, {"fs_type", fault_call::fs_type},
        {"tick", fault_call::tick},           {"stale_times", fault_call::stale_times},
        {"dated", fault_call::dated},         {"shown_read_only", fault_call::shown_read_only},
        {"shown_mode", fault_call::shown_mode}, {"rewrite", fault_call::rewrite},
        {"replace", fault_call::replace},     {"move_away", fault_call::move_away},
        {"another_run", fault_call::another_run}, {"fallocate", fault_call::fallocate},
    };
    for (const named& n : calls)
        if (std::strlen(n.name) == length && std::strncmp(n.name, name, length) == 0)
            return n.call;
    return fault_call::none;
}

inline bool takes_number(fault_call call)
{
    switch (call) {
    case fault_call::read: case fault_call::write: case fault_call::fsync: case fault_call::copy:
    case fault_call::power_cut: case fault_call::nolock: case fault_call::ends_early:
    case fault_call::fs_type: case fault_call::tick: case fault_call::dated:
    case fault_call::shown_mode: case fault_call::rewrite: case fault_call::replace:
    case fault_call::move_away: case fault_call::another_run:
        return true;
    default:
        return false;
    }
}

inline void copy_text(char* to, std::size_t room, const char* from, const char* end)
{
    std::size_t length = static_cast<std::size_t>(end - from);
    if (length >= room)
        length = room - 1;
    std::memcpy(to, from, length);
    to[length] = '\0';
}

// One fault from [from, to): [SIGNAL@]CALL:PATH[:N]; false if it names no call.
inline bool parse_fault(const char* from, const char* to, fault& f)
{
    f = fault{};
    for (const char* c = from; c < to; ++c) {
        if (*c == '@') {
            copy_text(f.signal, sizeof f.signal, from, c);
            from = c + 1;
            break;
        }
    }
    const char* colon = from;
    while (colon < to && *colon != ':')
        ++colon;
    if (colon == to)
        return false;
    f.call = fault_call_named(from, static_cast<std::size_t>(colon - from));
    const char* path = colon + 1;
    const char* path_end = to;
    if (takes_number(f.call)) {
        for (const char* c = to; c > path; --c) {
            if (c[-1] == ':') {
                path_end = c - 1;
                copy_text(f.number, sizeof f.number, c, to);
                break;
            }
        }
    }
    copy_text(f.path, sizeof f.path, path, path_end);
    f.count = f.number[0] != '\0' ? std::atoll(f.number) : (f.call == fault_call::fsync ? 1 : 0);
    return f.call != fault_call::none;
}

// Every fault of the setting into `faults`; how many there are.
inline int parse_faults(const char* setting, fault (&faults)[most_faults])
{
    int count = 0;
    const char* end = setting + std::strlen(setting);
    for (const char* from = setting; from < end && count < most_faults;) {
        const char* to = std::strchr(from, ';');
        if (to == nullptr)
            to = end;
        if (parse_fault(from, to, faults[count]))
            ++count;
        from = to + 1;
    }
    return count;
}

// The fault of this kind on this path that has not fired yet, if any.
inline fault* armed_fault(fault* faults, int count, fault_call call, const char* path)
{
    if (path == nullptr)
        return nullptr;
    for (int i = 0; i < count; ++i)
        if (faults[i].call == call && !faults[i].fired && std::strcmp(path, faults[i].path) == 0)
            return &faults[i];
    return nullptr;
}

// Counts a call against a fault that fires at its Nth call (the first
// when no N was given); true when this call is the one.
inline bool call_is_due(fault& f)
{
    return ++f.seen >= (f.count > 0 ? f.count : 1);
}

// How much of a transfer of `wanted` bytes may go through before a byte
// fault fires: all of it, or what is left of its bytes; 0 when it fires now.
inline std::size_t bytes_before_fault(const fault& f, std::size_t wanted)
{
    long long left = f.count - f.seen;
    if (left <= 0)
        return 0;
    return static_cast<long long>(wanted) < left ? wanted : static_cast<std::size_t>(left);
}
