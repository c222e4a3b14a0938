// Buffered byte streams over a file descriptor or over bytes in memory.
//
// The per-byte operations, read_byte, peek_byte and write_byte, are inline
// pointer bumps, with one test more for the byte a translation changes (a
// CR read, a newline written); the descriptor is touched only when a whole
// buffer is exhausted or full. Line ends are translated here and only here: a
// source with translation reads CR LF as one newline byte (a CR that no
// LF follows stays a CR), and a sink with translation writes every newline
// byte as CR LF. Both buffers hold the bytes as they are on disk, so the
// run-wise copies move a run from one to the other in one pass, and only
// a newline byte costs a look more (stream/line_end_copy.h). Sources and
// sinks over memory never translate, so filters can be tested on the
// exact bytes they see. The chunked ones, for tests of the refills and the
// translation, go the way a file's streams go, with reads and buffers of
// sizes the test chooses.
#pragma once

#include "os/os.h"
#include "stream/block_scan.h"
#include "stream/line_end_copy.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Distinct from every byte value 0-255.
inline constexpr int end_of_input = -1;

struct byte_source {
    const unsigned char* pos = nullptr;
    const unsigned char* end = nullptr;
    os_file file = no_file;  // no_file: memory, refilled only when chunked
    bool console = false;        // reads wait for typing, or for an interrupt
    bool translate_crlf = false;
    bool held_cr = false;        // a CR at a read's end waits for the next byte
    bool at_end = false;         // end of file, a read error or an interrupt has been seen
    bool failed = false;         // a read error or an interrupt has been seen
    std::unique_ptr<unsigned char[]> buffer;  // the bytes as read
    std::size_t capacity = 0;
    // A chunked source: the bytes not yet read, and the sizes of its reads,
    // taken in turn and from the start again.
    std::string_view unread;
    std::vector<std::size_t> chunk_sizes;
    std::size_t next_chunk = 0;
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

// Refills an exhausted source; false at end of input (or after a read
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

inline int read_byte(byte_source& in)
{
    if (in.pos == in.end && !refill_source(in))
        return end_of_input;
    int c = *in.pos++;
    if (c == '\r') [[unlikely]]
        return after_cr(in);
    return c;
}

// The next byte without taking it. Of a CR LF that reads as one newline
// byte, the CR is dropped here and the LF stands for the pair.
inline int peek_byte(byte_source& in)
{
    if (in.pos == in.end && !refill_source(in))
        return end_of_input;
    int c = *in.pos;
    if (c == '\r' && in.translate_crlf && in.end - in.pos > 1 && in.pos[1] == '\n') [[unlikely]] {
        ++in.pos;
        return '\n';
    }
    return c;
}

// Takes the byte that peek_byte has just returned; only after a peek that
// returned a byte.
inline unsigned char take_peeked_byte(byte_source& in)
{
    return *in.pos++;
}

// Ends the input here, as the end of the file would: what is buffered is
// dropped and nothing more is read.
inline void end_input(byte_source& in)
{
    in.pos = in.end;
    in.at_end = true;
}

inline void write_byte(byte_sink& out, unsigned char c)
{
    if (out.pos >= out.end)
        drain_sink(out);
    sink_byte* to = out.pos;
    if (c == '\n' && out.translate_lf) [[unlikely]]
        *to++ = sink_byte {'\r'};
    *to++ = sink_byte {c};
    out.pos = to;
}

void write_bytes(byte_sink& out, const void* bytes, std::size_t count);

// Strings are short and mostly constant, so whether one holds a newline
// byte is mostly known when the caller is compiled.
inline void write_string(byte_sink& out, std::string_view text)
{
    if (static_cast<std::ptrdiff_t>(text.size()) > out.end - out.pos ||
        (out.translate_lf && text.find('\n') != std::string_view::npos)) {
        write_bytes(out, text.data(), text.size());
        return;
    }
    std::memcpy(out.pos, text.data(), text.size());
    out.pos += text.size();
}

// The run-wise operations, for filters that only care about a few bytes:
// everything up to the next byte that matters moves as a run, with the
// stream positions held in registers rather than stored back per byte.
struct copy_result {
    int stop;            // the byte that ended the run (read, not written), or end_of_input
    std::size_t copied;  // how many bytes before it were copied, as the filter sees them
};

// The frame of the run-wise copies between streams that do not translate:
// refills and drains around a block scan for `Target`, which copies up to
// the next stop within what both buffers hold.
template <typename Target>
inline copy_result copy_plainly(byte_source& in, byte_sink& out)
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
        std::size_t n = copy_to_target<Target>(in.pos, out.pos, limit);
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
template <typename Target, bool newline_stops>
inline copy_result copy_with_line_ends(byte_source& in, byte_sink& out)
{
    copy_result result {end_of_input, 0};
    line_end_mode mode {in.translate_crlf, out.translate_lf};
    for (;;) {
        if (in.pos == in.end && !refill_source(in))
            return result;
        if (out.pos >= out.end)
            drain_sink(out);
        translated_run run = copy_translating<Target, newline_stops>(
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

// A run that the first block does not settle. Between streams that both
// translate, as in a pass, nearly every run still stops within what the
// two buffers hold with no lone LF before its stop: one block scan. Runs
// with a lone LF in them go on in the frame above from that LF, and runs
// cut by a buffer's end start over in it.
template <typename Target, bool newline_stops>
copy_result copy_past_first_block(byte_source& in, byte_sink& out)
{
    if (!in.translate_crlf && !out.translate_lf)
        return copy_plainly<Target>(in, out);
    copy_result done {end_of_input, 0};
    std::ptrdiff_t in_left = in.end - in.pos;
    std::ptrdiff_t out_left = out.end - out.pos;
    if (!newline_stops && in.translate_crlf && out.translate_lf && out_left > 0) {
        auto window = static_cast<std::size_t>(in_left < out_left ? in_left : out_left);
        lone_lf_scan scan = copy_to_target_or_lone_lf<Target>(in.pos, out.pos, window);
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
    copy_result rest = copy_with_line_ends<Target, newline_stops>(in, out);
    return {rest.stop, done.copied + rest.copied};
}

// Most runs inside a tag stop within one block, with no line end before
// the stop: those are copied inline, whether the streams translate or
// not; every other run is one call. With `write_stop`, the stop is
// copied too; the block copy has put it in place already.
template <typename Target, bool newline_stops, bool write_stop = false>
inline copy_result copy_until_target(byte_source& in, byte_sink& out)
{
    if (in.end - in.pos >= static_cast<std::ptrdiff_t>(scan_block + Target::lookahead) &&
        out.end - out.pos >= static_cast<std::ptrdiff_t>(scan_block)) {
        bool translating = in.translate_crlf || out.translate_lf;
        if (int n = stop_in_first_block<Target>(in.pos, out.pos, translating); n >= 0) {
            int stop = in.pos[n];
            in.pos += n + 1;
            out.pos += n + (write_stop ? 1 : 0);
            return {stop, static_cast<std::size_t>(n)};
        }
    }
    copy_result run = copy_past_first_block<Target, newline_stops>(in, out);
    if (write_stop && run.stop != end_of_input)
        write_byte(out, static_cast<unsigned char>(run.stop));
    return run;
}

// Copies every byte before the next one of the given bytes; that byte is
// taken but not written. None of them may be a CR: a filter sees CR only
// as a lone CR, and a run moves a CR LF whole.
template <unsigned char... stops>
inline copy_result copy_until_any(byte_source& in, byte_sink& out)
{
    static_assert(!is_stop_byte<stops...>('\r'));
    return copy_until_target<any_byte_of<stops...>, is_stop_byte<stops...>('\n')>(in, out);
}

// The same, writing the stop after the run; none of the stops may be a
// newline byte, which a translating sink would write as two.
template <unsigned char... stops>
inline copy_result copy_through_any(byte_source& in, byte_sink& out)
{
    static_assert(!is_stop_byte<stops...>('\r') && !is_stop_byte<stops...>('\n'));
    return copy_until_target<any_byte_of<stops...>, false, true>(in, out);
}

// Copies every byte before the next `first` byte that may be followed by
// `second`, and takes that `first` byte. A `first` byte followed by
// anything else is copied; one whose follower is not read yet is taken.
template <unsigned char first, unsigned char second>
inline copy_result copy_until_pair(byte_source& in, byte_sink& out)
{
    static_assert(first != '\r' && first != '\n' && second != '\r' && second != '\n');
    return copy_until_target<byte_pair<first, second>, false>(in, out);
}

// Copies everything that is left.
void copy_rest(byte_source& in, byte_sink& out);

void write_repeated_slow(byte_sink& out, unsigned char c, std::size_t count);

// A short run of one byte, such as a trace's dashes, is one store of a
// whole block, not a call of memset.
inline void write_repeated(byte_sink& out, unsigned char c, std::size_t count)
{
    constexpr std::size_t block = 16;
    if (count > block || out.end - out.pos < static_cast<std::ptrdiff_t>(block) ||
        (c == '\n' && out.translate_lf)) {
        write_repeated_slow(out, c, count);
        return;
    }
    for (std::size_t i = 0; i < block; ++i)
        out.pos[i] = sink_byte {c};
    out.pos += count;
}

// A source over bytes the caller keeps alive; no translation.
void open_memory_source(byte_source& in, std::string_view bytes);

// A sink that appends to *memory; no translation.
void open_memory_sink(byte_sink& out, std::string* memory);

// For tests: a source over bytes the caller keeps alive that refills as a
// file source does, from reads of the given sizes (each at least 1) in
// turn; and a sink with a buffer of `capacity` bytes that drains into
// *memory as a file sink drains into its file. Each translates line ends
// when asked, as the file streams do.
void open_chunked_source(byte_source& in, std::string_view bytes,
                         std::vector<std::size_t> chunk_sizes, bool translate_crlf);
void open_chunked_sink(byte_sink& out, std::string* memory, std::size_t capacity,
                       bool translate_lf);

// Streams over an open file, which they own from then on; false, owning
// nothing, when there is no memory for the buffer.
bool open_file_source(byte_source& in, os_file file, bool translate_crlf);
bool open_file_sink(byte_sink& out, os_file file, bool translate_lf);

// Closes the file (if any); false if a read error was seen.
bool close_source(byte_source& in);

// Drains, then closes the file (if any); false if any write or the close
// failed.
bool close_sink(byte_sink& out);
