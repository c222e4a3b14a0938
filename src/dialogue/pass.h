// The files of one pass: the page, the work file, and the order in which
// they are opened, written, made durable, copied back and removed, so
// that at every moment one complete copy of the page is on the disk.
#pragma once

#include "filters/filter.h"
#include "os/os.h"
#include "stream/open_streams.h"

#include <string>

struct pass_files {
    // Held, with their locks, from the opening of the page until the
    // pass ends; the streams below read and write through copies.
    os_file page = no_file;
    os_file work = no_file;
    file_identity page_as_read;
    byte_source input;
    byte_sink work_output;
};

// Opens and locks the page and creates the work file; false, after its
// message, when either cannot be had.
bool open_pass_files(const std::string& name, pass_files& files);

// Runs the filter from the page into the work file and makes the work
// file durable; false, after its message and with the work file removed,
// when the page could not be read or the work file not written.
bool make_result(FilterFn filter, pass_files& files);

// Writes the result over the page and removes the work file. Whenever
// the page may be incomplete, the work file stays, with its message.
void copy_back(const std::string& name, pass_files& files);

// Releases what the pass still holds.
void close_pass_files(pass_files& files);

// Ends the process before the page was changed: the page untouched and
// no work file left behind.
[[noreturn]] void abandon_pass(pass_files& files);

// For tests that run many dialogues in one process: forgets the work
// files this process kept, which are gone with the tests' folders.
void forget_kept_results();
