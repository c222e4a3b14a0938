// The work file, buf.temp, and the rules it follows on every system:
// which existing buf.temp a pass may take over, the mark that makes it a
// kept result, and the kept results this process knows of.
//
// A kept result holds a complete result that its page may need, and no
// run ever writes over it. It bears the mark, either of whose two signs
// is enough: no write permission (on Windows the read-only attribute), or
// a modification time before 1981. A share that ignores permissions still
// keeps times, and FAT keeps no permissions but keeps times.
#pragma once

#include "os/os.h"

// Always in the current folder, wherever the named file lies.
inline constexpr const char* work_file_name = "buf.temp";

// A new work file for this pass, locked: made afresh, or an old one taken
// over. An old buf.temp is taken over only when, once locked, it is still
// a regular file of this user's with no other name, bears no sign of the
// mark, is no kept result of this process and is not the page, and the
// name still refers to it; otherwise it is left exactly as it was and
// no_file is returned.
os_file make_work_file(const file_identity& page);

// Marks the complete, synced work file as a kept result, reads the mark
// back and remembers the file, in a table that needs no allocation;
// false when neither sign is seen (the file system refused or ignored
// both), or when the table is full, and then nothing is remembered.
bool mark_kept_result(os_file work, const file_identity& work_identity);

// The work file is gone: its identity may come back as another file's.
void forget_kept_result(const file_identity& work_identity);

// For tests that run many dialogues in one process: forgets every kept
// result, which are gone with the tests' folders.
void forget_every_kept_result();
