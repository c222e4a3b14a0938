// The files of one pass: the page, the work file, and the order in which
// they are opened, written, made durable, copied back and removed, so
// that at every moment one complete copy of the page is on the disk.
//
// Each step returns what happened; none ends the process. The dialogue
// decides what follows.
#pragma once

#include "filters/filter.h"
#include "os/os.h"
#include "stream/content_digest.h"
#include "stream/open_streams.h"

#include <string>

enum class pass_outcome {
    done,         // the step did its work
    failed,       // it could not, and its message has been shown
    interrupted,  // an interrupt was requested; the process should end as it says
    input_ended,  // no answer can be read any more
};

struct pass_files {
    // Held, with their locks, from the opening of the page until the
    // pass ends; the streams read and write through copies.
    os_file page = no_file;
    os_file work = no_file;
    file_facts page_as_read;
    // False for a work file made where the file system cannot lock: no
    // other run takes it over, so one this pass gives up must go.
    bool work_locked = false;
    // The page's times may not show a change during the pass: its bytes
    // as the filter read them are compared with what it holds before it
    // is written over.
    bool check_content = false;
    content_digest page_digest;
    byte_source input;
    byte_sink work_output;
};

// Opens and locks the page and makes the work file: done, or failed
// after its message when either cannot be had.
pass_outcome open_pass_files(const std::string& name, pass_files& files);

// Runs the filter from the page into the work file and makes the work
// file durable. When it fails, or is interrupted, the work file is gone
// and the page untouched.
pass_outcome fill_work_file(FilterFn filter, pass_files& files);

// Writes the result over the page and removes the work file. Whenever
// the page may be incomplete, the work file stays as a kept result, with
// its message. Interrupts wait until it is done; one that waited gives
// interrupted, with the page complete.
pass_outcome copy_back(const std::string& name, pass_files& files);

// Gives the pass up before the page is changed: no work file is left.
void abandon_pass(pass_files& files);

// Releases what the pass still holds.
void close_pass_files(pass_files& files);
