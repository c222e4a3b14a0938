// Buffered byte streams over a file descriptor or over bytes in memory.
//
// The per-byte operations, read_byte and write_byte, are inline pointer
// bumps; the descriptor is touched only when a whole buffer is exhausted or
// full. Line ends are translated here and only here, a buffer at a time:
// a source with translation reads CR LF as one newline byte (a CR that no
// LF follows stays a CR), and a sink with translation writes every newline
// byte as CR LF. Sources and sinks over memory never translate, so filters
// can be tested on the exact bytes they see.
#pragma once

#include "os/os.h"

#include <bit>
#include <cstddef>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <memory>
#include <string>
#include <string_view>

// Distinct from every byte value 0-255.
inline constexpr int end_of_input = -1;

struct byte_source {
    const unsigned char* pos = nullptr;
    const unsigned char* end = nullptr;
    os_file file = no_file;  // no_file: memory only, nothing to refill from
    bool console = false;        // reads wait for typing, or for an interrupt
    bool translate_crlf = false;
    bool held_cr = false;        // a CR at a buffer's end waits for the next byte
    bool at_end = false;         // end of file, a read error or an interrupt has been seen
    bool failed = false;         // a read error or an interrupt has been seen
    std::unique_ptr<unsigned char[]> buffer;
    std::unique_ptr<unsigned char[]> raw;  // the bytes as read, before translation
    std::size_t capacity = 0;
};

struct byte_sink {
    unsigned char* pos = nullptr;
    unsigned char* end = nullptr;
    unsigned char* begin = nullptr;
    os_file file = no_file;  // no_file: memory, bytes go to *memory
    bool console = false;        // written as console output
    bool translate_lf = false;
    bool failed = false;         // a write error has been seen; later bytes are dropped
    std::string* memory = nullptr;
    std::unique_ptr<unsigned char[]> buffer;
    std::unique_ptr<unsigned char[]> staging;  // room for the CR LF expansion
    std::size_t staged = 0;      // expanded bytes waiting to fill a whole buffer
    std::size_t capacity = 0;
};

// Refills an exhausted source; false at end of input (or after a read
// error). Once an interrupt has been requested, a file source refills no
// more: it ends as after a read error, within one buffer of the request.
bool refill_source(byte_source& in);

// Hands the buffered bytes to the file (or memory) and empties the
// buffer. A translating sink writes whole buffers' worth of its expanded
// bytes and keeps the rest, at most one buffer's worth, until it closes.
void drain_sink(byte_sink& out);

// Hands every byte on, also what a translating sink keeps back.
void flush_sink(byte_sink& out);

inline int read_byte(byte_source& in)
{
    if (in.pos == in.end && !refill_source(in))
        return end_of_input;
    return *in.pos++;
}

// The next byte without taking it.
inline int peek_byte(byte_source& in)
{
    if (in.pos == in.end && !refill_source(in))
        return end_of_input;
    return *in.pos;
}

inline void write_byte(byte_sink& out, unsigned char c)
{
    if (out.pos == out.end)
        drain_sink(out);
    *out.pos++ = c;
}

void write_bytes(byte_sink& out, const void* bytes, std::size_t count);

inline void write_string(byte_sink& out, std::string_view text)
{
    if (text.size() > static_cast<std::size_t>(out.end - out.pos)) {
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
    std::size_t copied;  // how many bytes before it were copied
};

template <unsigned char... bytes>
constexpr bool is_one_of(unsigned char c)
{
    return ((c == bytes) || ...);
}

// Where the next of the stop bytes lies in [from, from + count), and the
// bytes up to it copied to `to`, which has room for count bytes; count
// when there is none. Sixteen bytes at a time where the processor has the
// instructions, so up to fifteen bytes past the stop may be written too
// (within `count`): `to` must not overlap what is still to be read.
template <unsigned char... stops>
inline std::size_t copy_to_stop(const unsigned char* from, unsigned char* to, std::size_t count)
{
    std::size_t n = 0;
#if defined(__SSE2__)
    for (; n + 16 <= count; n += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n), block);
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(stops))))),
         ...);
        if (int mask = _mm_movemask_epi8(hits); mask != 0)
            return n + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
    }
#endif
    for (; n < count; ++n) {
        unsigned char c = from[n];
        if (is_one_of<stops...>(c))
            return n;
        to[n] = c;
    }
    return count;
}

// Where the next `first` byte that `second` follows lies in [from, from +
// count), copying up to it as copy_to_stop does. A `first` byte at the
// very end, whose follower is not known yet, counts as found.
template <unsigned char first, unsigned char second>
inline std::size_t copy_to_pair(const unsigned char* from, unsigned char* to, std::size_t count)
{
    std::size_t n = 0;
#if defined(__SSE2__)
    for (; n + 17 <= count; n += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n));
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n + 1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(to + n), block);
        int firsts = _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(first))));
        int seconds = _mm_movemask_epi8(_mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(second))));
        if (int pairs = firsts & seconds; pairs != 0)
            return n + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(pairs)));
    }
#endif
    for (; n < count; ++n) {
        unsigned char c = from[n];
        if (c == first && (n + 1 == count || from[n + 1] == second))
            return n;
        to[n] = c;
    }
    return count;
}

// The frame of the run-wise copies: refills and drains around `copy`,
// which copies up to the next stop within what both buffers hold.
template <typename Copy>
inline copy_result copy_with(byte_source& in, byte_sink& out, Copy copy)
{
    copy_result result {end_of_input, 0};
    for (;;) {
        if (in.pos == in.end && !refill_source(in))
            return result;
        if (out.pos == out.end)
            drain_sink(out);
        std::size_t in_left = static_cast<std::size_t>(in.end - in.pos);
        std::size_t out_left = static_cast<std::size_t>(out.end - out.pos);
        std::size_t limit = in_left < out_left ? in_left : out_left;
        std::size_t n = copy(in.pos, out.pos, limit);
        in.pos += n;
        out.pos += n;
        result.copied += n;
        if (n < limit) {
            result.stop = *in.pos++;
            return result;
        }
    }
}

// Copies every byte before the next one of the given bytes; that byte is
// taken but not written.
template <unsigned char... stops>
inline copy_result copy_until_any(byte_source& in, byte_sink& out)
{
    return copy_with(in, out, copy_to_stop<stops...>);
}

// Copies every byte before the next `first` byte that may be followed by
// `second`, and takes that `first` byte. A `first` byte followed by
// anything else is copied; one whose follower is not read yet is taken.
template <unsigned char first, unsigned char second>
inline copy_result copy_until_pair(byte_source& in, byte_sink& out)
{
    return copy_with(in, out, copy_to_pair<first, second>);
}

// Copies everything that is left.
void copy_rest(byte_source& in, byte_sink& out);

void write_repeated_slow(byte_sink& out, unsigned char c, std::size_t count);

inline void write_repeated(byte_sink& out, unsigned char c, std::size_t count)
{
    unsigned char* to = out.pos;
    if (count > static_cast<std::size_t>(out.end - to)) {
        write_repeated_slow(out, c, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i)
        to[i] = c;
    out.pos = to + count;
}

// A source over bytes the caller keeps alive; no translation.
void open_memory_source(byte_source& in, std::string_view bytes);

// A sink that appends to *memory; no translation.
void open_memory_sink(byte_sink& out, std::string* memory);

// Streams over an open file, which they now own.
void open_file_source(byte_source& in, os_file file, bool translate_crlf);
void open_file_sink(byte_sink& out, os_file file, bool translate_lf);

// Closes the file; false if a read error was seen.
bool close_source(byte_source& in);

// Drains, then closes the file; false if any write or the close failed.
bool close_sink(byte_sink& out);
