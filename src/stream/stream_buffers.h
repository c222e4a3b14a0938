// The back of the byte streams: what a source and a sink hold, the refill
// and the drain, and the frames that move a run of bytes between the two
// buffers. Filters use the front (stream/byte_stream.h), which includes
// this only because its per-byte operations are inline; nothing here is
// for them.
//
// Both buffers hold the bytes as they are on disk. Line ends are
// translated here and only here: a source with translation reads CR LF as
// one newline byte (a CR that no LF follows stays a CR), and a sink with
// translation writes every newline byte as CR LF. So a run moves from one
// buffer to the other in one pass, and only a newline byte costs a look
// more (stream/line_end_copy.h). The file (or the console, or a test's
// reads) is touched only when a whole buffer is used up or full.
#pragma once

#include "os/os_file.h"
#include "stream/block_scan.h"
#include "stream/line_end_copy.h"

#include <cstddef>
#include <memory>
#include <string>

// Distinct from every byte value 0-255.
inline constexpr int end_of_input = -1;

struct byte_source;

// Where a source's bytes come from when its buffer is used up: once per
// buffer, never per byte. Up to `room` bytes into `into`: the count, 0 at
// the end of input, -1 on an error.
using source_reader = std::ptrdiff_t (*)(byte_source& in, unsigned char* into, std::size_t room);

struct byte_source {
    const unsigned char* pos = nullptr;
    const unsigned char* end = nullptr;
    source_reader reader = nullptr;  // null: bytes in memory, never refilled
    os_file file = no_file;          // what a file's or the console's reader reads
    void* reader_state = nullptr;    // what any other reader reads: a test's
    bool translate_crlf = false;
    bool held_cr = false;            // a CR at a read's end waits for the next byte
    bool at_end = false;             // end of file, a read error or an interrupt has been seen
    bool failed = false;             // a read error or an interrupt has been seen
    std::unique_ptr<unsigned char[]> buffer;  // the bytes as read
    std::size_t capacity = 0;
};

// A byte in a sink's buffer. A type of its own, not unsigned char: a store
// through `unsigned char*` may change any object, so after every byte a
// filter wrote, the compiler loaded every stream pointer afresh; a store
// of a sink_byte can change no pointer, which stays in a register.
enum class sink_byte : unsigned char {};

// The buffer holds the bytes as they go to disk. It has one byte more than
// `capacity`, so a CR LF may end one byte past `end`: `pos` is at most
// end + 1, and a full buffer is written out `capacity` bytes at a time.
struct byte_sink {
    sink_byte* pos = nullptr;
    sink_byte* end = nullptr;
    sink_byte* begin = nullptr;
    os_file file = no_file;  // no_file: memory, bytes go to *memory
    bool console = false;        // written as console output
    bool translate_lf = false;
    bool failed = false;         // a write error has been seen; later bytes are dropped
    std::string* memory = nullptr;
    std::unique_ptr<sink_byte[]> buffer;
    std::size_t capacity = 0;
};

// A buffer for a source whose reader brings up to `capacity` bytes at a
// time; the reader is the caller's to set. False when there is no memory
// for it.
bool set_up_refills(byte_source& in, std::size_t capacity, bool translate_crlf);

// A buffer for a sink that drains `capacity` bytes at a time; false when
// there is no memory for it.
bool set_up_drains(byte_sink& out, std::size_t capacity, bool translate_lf);

// Refills a used-up source; false at end of input (or after a read
// error). Once an interrupt has been requested, a file source refills no
// more: it ends as after a read error, within one buffer of the request.
bool refill_source(byte_source& in);

// Hands whole buffers' worth of bytes to the file (or memory) and keeps
// the rest, less than a buffer; for a full buffer.
void drain_sink(byte_sink& out);

// Hands every buffered byte on.
void flush_sink(byte_sink& out);

// The byte after a CR just taken from a translating source: if it is an
// LF, the pair is one newline byte, and the LF is taken too. The source
// holds a CR at the end of a read back, so an LF after it is in the
// buffer.
inline int after_cr(byte_source& in)
{
    if (in.translate_crlf && in.pos != in.end && *in.pos == '\n') {
        ++in.pos;
        return '\n';
    }
    return '\r';
}

void write_repeated_slow(byte_sink& out, unsigned char c, std::size_t count);

// ---- The frames of the run-wise copies
//
// `Stops` is a kind of stop from block_scan.h. With `newline_stops`, a
// newline byte (a CR LF read as one included) stops the run as well.

struct copy_result {
    int stop;            // the byte that ended the run, or end_of_input
    std::size_t copied;  // how many bytes before it were copied, as the filter sees them
};

// A run between streams that translate nothing: refills and drains around
// a block scan that copies up to the next stop within what both buffers
// hold.
template <typename Stops>
inline copy_result copy_run_as_is(byte_source& in, byte_sink& out)
{
    copy_result result {end_of_input, 0};
    for (;;) {
        if (in.pos == in.end && !refill_source(in))
            return result;
        if (out.pos >= out.end)
            drain_sink(out);
        std::size_t in_left = static_cast<std::size_t>(in.end - in.pos);
        std::size_t out_left = static_cast<std::size_t>(out.end - out.pos);
        std::size_t limit = in_left < out_left ? in_left : out_left;
        std::size_t n = scan_to_stop<Stops>(in.pos, out.pos, limit);
        in.pos += n;
        out.pos += n;
        result.copied += n;
        if (n < limit) {
            result.stop = *in.pos++;
            return result;
        }
    }
}

// The same where either side translates (see copy_translating).
template <typename Stops, bool newline_stops>
inline copy_result copy_run_translating(byte_source& in, byte_sink& out)
{
    copy_result result {end_of_input, 0};
    line_end_mode mode {in.translate_crlf, out.translate_lf};
    for (;;) {
        if (in.pos == in.end && !refill_source(in))
            return result;
        if (out.pos >= out.end)
            drain_sink(out);
        translated_run run = copy_translating<Stops, newline_stops>(
            in.pos, static_cast<std::size_t>(in.end - in.pos), out.pos,
            static_cast<std::size_t>(out.end - out.pos), mode);
        in.pos += run.taken;
        out.pos += run.written;
        result.copied += run.copied;
        if (run.stop >= 0) {
            result.stop = run.stop;
            return result;
        }
    }
}

// A run that its first block does not settle. Between streams that both
// translate, as in a pass, nearly every run still stops within what the
// two buffers hold with no lone LF before its stop: one block scan. Runs
// with a lone LF in them go on in copy_run_translating from that LF, and
// runs cut by a buffer's end start over in it.
template <typename Stops, bool newline_stops>
copy_result copy_long_run(byte_source& in, byte_sink& out)
{
    if (!in.translate_crlf && !out.translate_lf)
        return copy_run_as_is<Stops>(in, out);
    copy_result done {end_of_input, 0};
    std::ptrdiff_t in_left = in.end - in.pos;
    std::ptrdiff_t out_left = out.end - out.pos;
    if (!newline_stops && in.translate_crlf && out.translate_lf && out_left > 0) {
        auto window = static_cast<std::size_t>(in_left < out_left ? in_left : out_left);
        lone_lf_scan scan = scan_to_stop_or_lone_lf<Stops>(in.pos, out.pos, window);
        if (scan.stop < window) {
            int stop = in.pos[scan.stop];
            bool at_stop = stop != '\n';
            in.pos += scan.stop + (at_stop ? 1 : 0);
            out.pos += scan.stop;
            done = {stop, scan.stop - scan.pairs};
            if (at_stop)
                return done;
        }
    }
    copy_result rest = copy_run_translating<Stops, newline_stops>(in, out);
    return {rest.stop, done.copied + rest.copied};
}

// The one frame behind every copy of the front. Most runs inside a tag
// stop within one block, with no line end before the stop: those are
// copied inline, whether the streams translate or not; every other run
// is one call. With `write_stop`, the stop is copied too; the block copy
// has put it in place already.
template <typename Stops, bool newline_stops, bool write_stop>
inline copy_result copy_run(byte_source& in, byte_sink& out)
{
    if (in.end - in.pos >= static_cast<std::ptrdiff_t>(scan_block + Stops::lookahead) &&
        out.end - out.pos >= static_cast<std::ptrdiff_t>(scan_block)) {
        bool translating = in.translate_crlf || out.translate_lf;
        if (int n = stop_in_first_block<Stops>(in.pos, out.pos, translating); n >= 0) {
            int stop = in.pos[n];
            in.pos += n + 1;
            out.pos += n + (write_stop ? 1 : 0);
            return {stop, static_cast<std::size_t>(n)};
        }
    }
    copy_result run = copy_long_run<Stops, newline_stops>(in, out);
    // A stop to write is never a newline byte, which a sink might translate.
    if (write_stop && run.stop != end_of_input) {
        if (out.pos >= out.end)
            drain_sink(out);
        *out.pos++ = sink_byte {static_cast<unsigned char>(run.stop)};
    }
    return run;
}
