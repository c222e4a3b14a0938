// Opening and closing the byte streams, for the code that owns them: the
// pass, the console and tests. Filters get their streams open and never
// need this.
#pragma once

#include "os/os_file.h"
#include "stream/stream_buffers.h"

#include <string>
#include <string_view>

// A source over bytes the caller keeps alive; no translation.
void open_memory_source(byte_source& in, std::string_view bytes);

// A sink that appends to *memory; no translation.
void open_memory_sink(byte_sink& out, std::string* memory);

// Streams over an open file, which they own from then on; false, owning
// nothing, when there is no memory for the buffer.
bool open_file_source(byte_source& in, os_file file, bool translate_crlf);
bool open_file_sink(byte_sink& out, os_file file, bool translate_lf);

// Closes the file (if any); false if a read error was seen.
bool close_source(byte_source& in);

// Drains, then closes the file (if any); false if any write or the close
// failed.
bool close_sink(byte_sink& out);
