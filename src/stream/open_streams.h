// Opening and closing the byte streams, for the code that owns them: the
// pass, the console and tests. Filters get their streams open and never
// need this.
#pragma once

#include "os/os_file.h"
#include "stream/byte_stream.h"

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

// A buffer for a source whose reader brings up to `capacity` bytes at a
// time; the reader is the caller's to set. False when there is no memory
// for it.
bool set_up_refills(byte_source& in, std::size_t capacity, bool translate_crlf);

// A buffer for a sink that drains `capacity` bytes at a time; false when
// there is no memory for it.
bool set_up_drains(byte_sink& out, std::size_t capacity, bool translate_lf);

// Hands every buffered byte on.
void flush_sink(byte_sink& out);

// Closes the file (if any); false if a read error was seen.
bool close_source(byte_source& in);

// Drains, then closes the file (if any); false if any write or the close
// failed.
bool close_sink(byte_sink& out);

// ---- The kind seam
//
// How streams opened from now on find their runs: with AVX2 where the
// build and the processor have it (x86-64 outside Windows), else with
// SSE2 where the build has it (every x86-64 one), else with 64-bit words;
// the best of them unless a test chose another. The tool never
// calls use_stream_kind: it is the second test seam (the first is
// use_file_calls in os/os.h), which no switch or setting of the binary
// reaches, so that the tests, the fuzz targets and the micro-benchmarks
// run every kind on x86-64 too. False, and nothing changed, for a kind
// the build or the processor does not have.
bool stream_kind_available(stream_kind kind);
bool use_stream_kind(stream_kind kind);
stream_kind active_stream_kind();

// How many runs have gone past their inline first look with each kind,
// so a test can tell which kind ran.
std::size_t runs_with_kind(stream_kind kind);
