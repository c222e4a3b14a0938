// When a page's times cannot tell whether another program changed it
// during the pass, and the check of its bytes that is made instead.
//
// A file system whose times are coarse (FAT's two seconds, whole seconds
// elsewhere), set late (exFAT and NTFS through FUSE) or kept by another
// machine can show the same size and times after a change; so can any
// file system for a page written a moment before the pass began, within
// one tick of its clock. Such a page is read again by name before it is
// written over, and its bytes must be those the filter read.
#pragma once

#include "os/os.h"
#include "stream/content_digest.h"

#include <cstddef>
#include <string>

// Whether the page's times, as described when it was opened, might not
// show a change made during the pass; `now` is the clock at that moment.
bool times_may_hide_a_change(const file_facts& page, std::int64_t now);

// Whether the file under the name holds exactly the bytes whose digest
// was taken as the filter read them. Reads it afresh, through `buffer`.
bool page_reads_as(const std::string& name, const content_digest& as_read,
                   unsigned char* buffer, std::size_t size);
