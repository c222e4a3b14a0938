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

// A new work file for this pass: made afresh, or an old one taken over.
// An old buf.temp is taken over only when this run holds its lock and,
// once locked, it is still a regular file of this user's with no other
// name, bears no sign of the mark, is no kept result of this process and
// is not the page, and the name still refers to it; otherwise it is left
// exactly as it was and no_file is returned. `locked` tells whether the
// work file is locked: one made afresh where the file system cannot lock
// is not, and no other run takes it over.
os_file make_work_file(const file_identity& page, bool& locked);

// Whether the new work file may hold the page's result: it bears no sign
// of the mark yet (a clock before 1981, or a view that shows every file
// write-protected, would give it one), and nobody may read or write it
// who may not read or write the page.
bool may_use_work_file(os_file work, const file_facts& page);

// Whether the facts bear a sign of the mark.
bool bears_kept_mark(const file_facts& facts);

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
