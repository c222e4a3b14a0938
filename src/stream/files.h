// Opening, locking and removing the files of one pass, and the plain
// descriptor reads and writes under every stream. Every function
// here returns a descriptor (or -1) or a yes/no; none writes to the console.
#pragma once

#include <cstddef>
#include <sys/types.h>

// Reads what is there, up to `room` bytes, retrying when interrupted: the
// count, 0 at end of file, -1 on an error.
ssize_t read_some(int fd, void* into, std::size_t room);

// Writes all of it; a short write is retried until done or failed.
bool write_all(int fd, const void* bytes, std::size_t count);

// The named file for reading. Fails for anything that is not a regular
// file readable as one (a directory opens on Linux, so it is checked).
int open_file_for_reading(const char* path);

// The named file for writing, created or truncated.
int open_file_for_writing(const char* path);

// The work file for writing: never through a symbolic link, created if
// missing, exclusively locked (without waiting) and only then truncated,
// so another run's work file or a planted link is never emptied; nor is
// the page being read, should it be the work file under another name. The
// returned descriptor holds the lock until it is closed.
int open_work_file_for_writing(const char* path, int input_fd);

// The work file again for reading, checked to be the very file that
// lock_fd holds, so the copy-back reads exactly what this pass wrote.
int open_work_file_for_reading(const char* path, int lock_fd);

// A second descriptor for the same open file: closing one leaves the lock
// of the other in place.
int duplicate_descriptor(int fd);

// false when the close reports an error (for a written file: its last
// bytes may not have reached the disk).
bool close_descriptor(int fd);

// Copies everything from one descriptor's position to its end onto the
// other, inside the kernel where it can; false on any read or write error.
bool copy_file_bytes(int from_fd, int to_fd);

// false when the file could not be removed.
bool remove_file(const char* path);
