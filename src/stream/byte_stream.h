// The front of the byte streams: everything a filter does with its input
// and its output. A filter gets both open, reads to the end of input and
// returns; it never opens, flushes or closes a stream (stream/open_streams.h
// does that for the code that owns them).
//
// The bytes a filter reads and writes are text: a CR LF in the file reads
// as one newline byte, and a newline byte written reaches the file as
// CR LF, wherever the stream translates. A CR that no LF follows is an
// ordinary byte. Every operation is cheap per byte: the file is touched
// only once per buffer, behind these calls (stream/stream_buffers.h).
//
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
// is named by where it stops, and all but the last return a copy_result:
// the byte that stopped it (end_of_input at the end) and how many bytes it
// copied before that byte
//   copy_up_to<b...>       up to a byte of the set; the stop is taken, not written
//   copy_through<b...>     through a byte of the set; the stop is written too
//   copy_up_to_pair<a, b>  up to an `a` that `b` may follow; the `a` is taken, not written
//   copy_up_to_line_end    up to a newline byte; the newline is taken, not written
//   copy_to_end            everything that is left
#pragma once

#include "stream/stream_buffers.h"

#include <cstddef>
#include <cstring>
#include <string_view>

// ---- Reading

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
    if (c == '\r' && in.translate_crlf && in.end - in.pos > 1 && in.pos[1] == '\n') [[unlikely]]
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

// A short run is one store of a whole block, not a call of memset.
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

// ---- Copying a run
//
// The bytes before the stop move as one run, a block at a time, and
// finding the stop is mostly a bit-scan of masks the source made of its
// block already. A stop of copy_up_to, copy_through and copy_up_to_pair
// is never a CR or an LF: a run moves a CR LF whole, and line ends have a
// copy of their own. Every stop byte is one of the bytes the blocks
// classify (stream/block_masks.h).

// Every byte before the next byte of the set is copied; that byte is
// taken but not written.
template <unsigned char... stops>
[[gnu::always_inline]] inline copy_result copy_up_to(byte_source& in, byte_sink& out)
{
    static_assert(sizeof...(stops) > 0);
    return copy_run<any_byte_of<stops...>, false, false>(in, out);
}

// Every byte up to and including the next byte of the set is copied.
template <unsigned char... stops>
[[gnu::always_inline]] inline copy_result copy_through(byte_source& in, byte_sink& out)
{
    static_assert(sizeof...(stops) > 0);
    return copy_run<any_byte_of<stops...>, false, true>(in, out);
}

// Every byte before the next `first` byte that may be followed by
// `second` is copied; that `first` byte is taken but not written, and the
// caller reads on to see what follows it. A `first` byte that something
// else follows is mostly copied with the run, but it may stop the run
// too, where a buffer ends right after it.
template <unsigned char first, unsigned char second>
[[gnu::always_inline]] inline copy_result copy_up_to_pair(byte_source& in, byte_sink& out)
{
    static_assert(first != '\r' && first != '\n' && second != '\r' && second != '\n');
    return copy_run<byte_pair<first, second>, false, false>(in, out);
}

// Every byte before the next newline byte is copied; the newline is
// taken but not written, so the caller can write something before it.
[[gnu::always_inline]] inline copy_result copy_up_to_line_end(byte_source& in, byte_sink& out)
{
    return copy_run<any_byte_of<>, true, false>(in, out);
}

// Every byte that is left is copied.
void copy_to_end(byte_source& in, byte_sink& out);
