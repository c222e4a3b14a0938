// The front of the byte streams: everything a filter does with its input
// and its output. A filter gets both open, reads to the end of input and
// returns; it never opens, flushes or closes a stream (stream/open_streams.h
// does that for the code that owns them).
//
// The bytes a filter reads and writes are text: a CR LF in the file reads
// as one newline byte, and a newline byte written reaches the file as
// CR LF, wherever the stream translates. A CR that no LF follows is an
// ordinary byte. Every operation is cheap per byte: the file is touched
// only once per buffer, behind these calls.
//
// What a filter uses:
//   byte_source, byte_sink  its input and its output, open
//   end_of_input            what reading gives at the end: no byte value
//   copy_result             what a counted copy returns
// Reading
//   read_byte          takes the next byte; end_of_input at the end
//   peek_byte          the next byte without taking it
//   take_peeked_byte   takes the byte peek_byte has just returned
//   end_input          ends the input here, as the end of the file would
// Writing
//   write_byte         one byte
//   write_string       a text, such as an inserted element
//   write_bytes        any number of bytes
//   write_repeated     one byte many times, such as a trace's dashes
// Copying a run, for filters that care about a few bytes only; each copy
// is named by where it stops, its stop bytes are its template arguments
// (never a CR or an LF), nothing to list anywhere else; the first three
// return a copy_result: the byte that stopped it (end_of_input at the
// end) and how many bytes it copied before that byte, a CR LF counted as
// one
//   copy_up_to<b...>       up to a byte of the set; the stop is taken, not written
//   copy_through<b...>     through a byte of the set; the stop is written too
//   copy_up_to_line_end    up to a newline byte; the newline is taken, not written
//   copy_up_to_text<t>     up to the first byte of a text (a constexpr string_view,
//                          two bytes or more, no CR or LF) that may begin it; that
//                          byte is taken, not written; returns the stop alone
//   copy_to_end            everything that is left
#pragma once

#include "os/os_file.h"
#include "stream/content_digest.h"
#include "stream/find_stop.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

// Distinct from every byte value 0-255.
inline constexpr int end_of_input = -1;

struct byte_source;

// Where a source's bytes come from when its buffer is used up: once per
// buffer, never per byte. Up to `room` bytes into `into`: the count, 0 at
// the end of input, -1 on an error.
using source_reader = std::ptrdiff_t (*)(byte_source& in, unsigned char* into, std::size_t room);

// Both buffers hold the bytes as they are on disk; line ends are
// translated on the way from one to the other.
struct byte_source {
    const unsigned char* pos = nullptr;
    const unsigned char* end = nullptr;
    const unsigned char* begin = nullptr;  // what the source holds starts here
    source_reader reader = nullptr;  // null: bytes in memory, never refilled
    os_file file = no_file;          // what a file's or the console's reader reads
    void* reader_state = nullptr;    // what any other reader reads: a test's
    bool translate_crlf = false;     // only where the buffer is the source's own
    bool held_cr = false;            // a CR at a read's end waits for the next byte
    bool at_end = false;             // end of file, a read error or an interrupt has been seen
    bool failed = false;             // a read error or an interrupt has been seen
    stream_kind kind = stream_kind::words;  // how its runs are found
    content_digest* digest = nullptr;  // if set, takes every byte read, a read at a time
    // The bytes as read, after room for a held CR and a byte before it
    // that is never a CR: a run may look at the byte before its start.
    std::unique_ptr<unsigned char[]> buffer;
    std::size_t capacity = 0;
};

// A byte in a sink's buffer. A type of its own, not unsigned char: a store
// through `unsigned char*` may change any object, so after every byte a
// filter wrote, the compiler loaded every stream pointer afresh; a store
// of a sink_byte can change no pointer, which stays in a register.
enum class sink_byte : unsigned char {};

// The buffer holds the bytes as they go to disk. A full buffer is written
// out `capacity` bytes at a time; `pos` may be one byte past `end` (a
// CR LF's LF), and behind that there is room for a run's whole-vector
// stores.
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

// Refills a used-up source; false at end of input (or after a read
// error). Once an interrupt has been requested, a file source refills no
// more: it ends as after a read error, within one buffer of the request.
bool refill_source(byte_source& in);

// Hands whole buffers' worth of bytes to the file (or memory) and keeps
// the rest, less than a buffer; for a full buffer.
void drain_sink(byte_sink& out);

// ---- Line ends, decided here alone

// How many bytes of the source the newline byte at `at` takes: 2 for a
// CR LF that the source reads as one, 1 for an LF, 0 where `at` is no
// newline. A source holds a CR at the end of a read back, so the LF of
// a pair is always in the buffer with its CR.
inline std::size_t newline_length(const byte_source& in, const unsigned char* at)
{
    if (*at == '\n')
        return 1;
    return *at == '\r' && in.translate_crlf && in.end - at > 1 && at[1] == '\n' ? 2 : 0;
}

// A newline byte as a sink writes it, at `to`; returns where it ends.
inline sink_byte* put_newline_at(sink_byte* to, bool translate_lf)
{
    if (translate_lf)
        *to++ = sink_byte {'\r'};
    *to++ = sink_byte {'\n'};
    return to;
}

inline void put_newline(byte_sink& out)
{
    out.pos = put_newline_at(out.pos, out.translate_lf);
}

// ---- Reading

// After the CR just taken: the newline byte where an LF follows it in a
// translating source, which is taken too.
inline int after_cr(byte_source& in)
{
    if (newline_length(in, in.pos - 1) == 2) {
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

// A CR LF that reads as one newline byte peeks as the newline, and stays
// where it is until it is taken, whole.
inline int peek_byte(byte_source& in)
{
    if (in.pos == in.end && !refill_source(in))
        return end_of_input;
    int c = *in.pos;
    if (c == '\r' && newline_length(in, in.pos) == 2) [[unlikely]]
        return '\n';
    return c;
}

// Only after a peek that returned a byte.
inline unsigned char take_peeked_byte(byte_source& in)
{
    int c = *in.pos++;
    if (c == '\r') [[unlikely]]
        c = after_cr(in);
    return static_cast<unsigned char>(c);
}

// What is buffered is dropped and nothing more is read.
inline void end_input(byte_source& in)
{
    in.pos = in.end;
    in.at_end = true;
}

// ---- Writing

[[gnu::always_inline]] inline void write_byte(byte_sink& out, unsigned char c)
{
    if (out.pos >= out.end)
        drain_sink(out);
    if (c == '\n')
        put_newline(out);
    else
        *out.pos++ = sink_byte {c};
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

void write_repeated_slow(byte_sink& out, unsigned char c, std::size_t count);

// A short run is one store of sixteen bytes, not a call of memset: the
// sink has room behind its end for it.
inline void write_repeated(byte_sink& out, unsigned char c, std::size_t count)
{
    constexpr std::size_t block = 16;
    if (count > block || out.end - out.pos < static_cast<std::ptrdiff_t>(count) ||
        (c == '\n' && out.translate_lf)) {
        write_repeated_slow(out, c, count);
        return;
    }
    for (std::size_t i = 0; i < block; ++i)
        out.pos[i] = sink_byte {c};
    out.pos += count;
}

// ---- Copying a run

struct copy_result {
    int stop;            // the byte that ended the run, or end_of_input
    std::size_t copied;  // how many bytes before it were copied, as the filter sees them
};

// Which line-end bytes a run looks at: a CR where the source may read a
// CR LF as one byte and the run stops at newlines, counts or drops the
// CR; every LF where it stops at newlines or the sink gives an LF its CR;
// otherwise, between two translating streams, only a lone LF, which
// alone changes on the way.
constexpr line_bytes line_bytes_for(bool translate_crlf, bool translate_lf, bool newline_stops,
                                    bool counted)
{
    bool crs = translate_crlf && (newline_stops || counted || !translate_lf);
    bool lfs = newline_stops || translate_lf;
    return {crs, lfs, translate_crlf && lfs && !crs};
}

// How many runs went past the inline first look, by the kind that took
// them on: for the tests of the kind seam (stream/open_streams.h).
extern std::size_t runs_by_kind[3];

// At a CR or an LF a run has found: a newline byte is taken whole and,
// unless it stops the run, written as the sink writes one; a lone CR is
// an ordinary byte. True where it stops the run.
inline bool take_line_end(byte_source& in, byte_sink& out, bool newline_stops)
{
    std::size_t length = newline_length(in, in.pos);
    if (length == 0) {
        *out.pos++ = sink_byte {*in.pos++};
        return false;
    }
    in.pos += length;
    if (newline_stops)
        return true;
    put_newline(out);
    return false;
}

// The run, window by window: as far as both the source's bytes and the
// sink's room go, then a refill or a drain. A hit is handled with room
// in the sink for one byte at least, and the spare byte for an LF.
template <typename K, typename Stops, bool newline_stops, bool write_stop, line_bytes line>
[[gnu::always_inline]] inline copy_result run_windows(byte_source& in, byte_sink& out, std::size_t copied)
{
    for (;;) {
        if (in.pos == in.end && !refill_source(in))
            return {end_of_input, copied};
        if (out.pos >= out.end)
            drain_sink(out);
        const unsigned char* from = in.pos;
        auto room = static_cast<std::size_t>(out.end - out.pos);
        run_piece piece = copy_to_hit<K, Stops, line>(from, in.end, reinterpret_cast<unsigned char*>(out.pos), room);
        copied += static_cast<std::size_t>(piece.at - from);
        out.pos += piece.written;
        in.pos = piece.at;
        if (!piece.hit)
            continue;
        int c = *in.pos;
        if (Stops::is(c)) {
            ++in.pos;
            if (write_stop)
                *out.pos++ = sink_byte {static_cast<unsigned char>(c)};
            return {c, copied};
        }
        if (take_line_end(in, out, newline_stops))
            return {'\n', copied};
        ++copied;
    }
}

// The run for the sink's and the source's line ends, each compiled apart.
template <typename K, typename Stops, bool newline_stops, bool write_stop, bool counted>
[[gnu::always_inline]] inline copy_result run_lines(byte_source& in, byte_sink& out, std::size_t copied)
{
    ++runs_by_kind[static_cast<int>(K::id)];
    constexpr auto for_line = [](bool collapse, bool expand) {
        return line_bytes_for(collapse, expand, newline_stops, counted);
    };
    if (in.translate_crlf && out.translate_lf)
        return run_windows<K, Stops, newline_stops, write_stop, for_line(true, true)>(in, out, copied);
    if (in.translate_crlf)
        return run_windows<K, Stops, newline_stops, write_stop, for_line(true, false)>(in, out, copied);
    if (out.translate_lf)
        return run_windows<K, Stops, newline_stops, write_stop, for_line(false, true)>(in, out, copied);
    return run_windows<K, Stops, newline_stops, write_stop, for_line(false, false)>(in, out, copied);
}

#if defined(TESSALUNE_AVX2)
// Compiled for AVX2 with everything below it inlined, so that no frame
// without AVX2 passes its vectors on.
template <typename Stops, bool newline_stops, bool write_stop, bool counted>
[[gnu::target("avx2"), gnu::flatten]] copy_result run_avx2(byte_source& in, byte_sink& out, std::size_t copied)
{
    return run_lines<avx2_kind, Stops, newline_stops, write_stop, counted>(in, out, copied);
}
#endif

// The run for the streams' kind and line ends, after `copied` bytes of it.
template <typename Stops, bool newline_stops, bool write_stop, bool counted>
[[gnu::noinline]] copy_result finish_run(byte_source& in, byte_sink& out, std::size_t copied)
{
#if defined(TESSALUNE_AVX2)
    if (in.kind == stream_kind::avx2)
        return run_avx2<Stops, newline_stops, write_stop, counted>(in, out, copied);
#endif
    return with_kind(in.kind, [&](auto k) {
        return run_lines<decltype(k), Stops, newline_stops, write_stop, counted>(in, out, copied);
    });
}

// How many bytes a run looks at inline: a line's first round, a tag's
// first sixteen.
template <bool newline_stops>
inline constexpr std::size_t inline_look_bytes = newline_stops ? round_bytes : 16;

// Most runs in a tag stop within a vector's bytes, and most lines within
// four: those take a look or four, inline, for a stop or any byte that
// may be a line end (a word sees every byte below 0x0E so, which the
// caller then takes for what it is); the rest go on in finish_run.
template <typename K, typename Stops, bool newline_stops>
[[gnu::always_inline]] inline std::ptrdiff_t first_hit(const unsigned char* from, const unsigned char* end,
                                                       unsigned char* to)
{
#pragma GCC unroll 8
    for (std::size_t done = 0; done < inline_look_bytes<newline_stops>; done += K::width) {
        typename K::vector v = K::load(from + done);
        K::store(to + done, v);
        typename K::bits hits = K::bits_of(
            K::either(hits_in<K, Stops, line_bytes {}>(from + done, v), K::maybe_line_end(v)));
        if (hits = holding<Stops>(from + done, end, hits, K::first); hits != 0)
            return static_cast<std::ptrdiff_t>(done + K::first(hits));
    }
    return -1;
}

// A run's cursors, held in locals across its inline look: after the
// look's stores, which may change any object, the streams' fields would
// be loaded again.
struct run_cursor {
    const unsigned char* from;
    const unsigned char* end;
    sink_byte* to;
    sink_byte* to_end;
};

[[gnu::always_inline]] inline void give_back(const run_cursor& at, byte_source& in, byte_sink& out)
{
    in.pos = at.from;
    out.pos = at.to;
}

// A newline the look found inside the run is taken whole and, unless it
// stops the run, written as the sink writes one; returns its length, 0
// for a lone CR, which is for the runs past.
template <bool newline_stops>
[[gnu::always_inline]] inline std::size_t take_looked_newline(const byte_source& in, const byte_sink& out,
                                                              run_cursor& at)
{
    std::size_t length = newline_length(in, at.from);
    at.from += length;
    if (length == 0 || newline_stops)
        return length;
    at.to = put_newline_at(at.to, out.translate_lf);
    return length;
}

template <typename Stops, bool newline_stops, bool write_stop, bool counted>
[[gnu::always_inline]] inline copy_result copy_run(byte_source& in, byte_sink& out)
{
    constexpr auto looked_at = static_cast<std::ptrdiff_t>(inline_look_bytes<newline_stops>);
    const stream_kind kind = in.kind;
    run_cursor at {in.pos, in.end, out.pos, out.end};
    std::size_t copied = 0;
    while (at.end - at.from > looked_at) [[likely]] {
        std::ptrdiff_t n = with_kind(kind, [&](auto k) {
            return first_hit<decltype(k), Stops, newline_stops>(at.from, at.end,
                                                                reinterpret_cast<unsigned char*>(at.to));
        });
        // Bytes looked at with no hit among them are copied already. Where
        // the sink's last newline took it one past its end, there is no
        // room at all.
        std::ptrdiff_t room = at.to_end - at.to;
        if (n < 0 ? room < looked_at : n >= room)
            break;
        std::ptrdiff_t taken = n < 0 ? looked_at : n;
        at.from += taken;
        at.to += taken;
        copied += static_cast<std::size_t>(taken);
        if (n < 0)
            break;
        if (int c = *at.from; Stops::is(c)) {
            ++at.from;
            at.to += write_stop ? 1 : 0;
            give_back(at, in, out);
            return {c, copied};
        }
        if (take_looked_newline<newline_stops>(in, out, at) == 0)
            break;
        if (newline_stops) {
            give_back(at, in, out);
            return {'\n', copied};
        }
        ++copied;
    }
    give_back(at, in, out);
    return finish_run<Stops, newline_stops, write_stop, counted>(in, out, copied);
}

// Every byte before the next byte of the set is copied; that byte is
// taken but not written.
template <unsigned char... stops>
[[gnu::always_inline]] inline copy_result copy_up_to(byte_source& in, byte_sink& out)
{
    static_assert(sizeof...(stops) > 0 && ((stops != '\r' && stops != '\n') && ...));
    return copy_run<any_byte_of<stops...>, false, false, true>(in, out);
}

// Every byte up to and including the next byte of the set is copied.
template <unsigned char... stops>
[[gnu::always_inline]] inline copy_result copy_through(byte_source& in, byte_sink& out)
{
    static_assert(sizeof...(stops) > 0 && ((stops != '\r' && stops != '\n') && ...));
    return copy_run<any_byte_of<stops...>, false, true, true>(in, out);
}

// Every byte before the next newline byte is copied; the newline is
// taken but not written, so the caller can write something before it.
[[gnu::always_inline]] inline copy_result copy_up_to_line_end(byte_source& in, byte_sink& out)
{
    return copy_run<any_byte_of<>, true, false, true>(in, out);
}

// Every byte before the next first byte of the text that may begin it is
// copied; that byte is taken but not written, and the caller reads on to
// see what follows it. A first byte that the rest of the text does not
// follow is mostly copied with the run, but it may stop the run too,
// where a buffer ends before the text would. Returns the stop, or
// end_of_input.
template <const std::string_view& text>
[[gnu::always_inline]] inline int copy_up_to_text(byte_source& in, byte_sink& out)
{
    return [&]<std::size_t... i>(std::index_sequence<i...>) {
        return copy_run<text_start<static_cast<unsigned char>(text[i])...>, false, false, false>(in, out);
    }(std::make_index_sequence<text.size()>()).stop;
}

// Every byte that is left is copied.
void copy_to_end(byte_source& in, byte_sink& out);
