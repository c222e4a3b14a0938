// The one-pass copy between a source and a sink that translate line ends.
//
// A translating source reads CR LF as one newline byte and a translating
// sink writes every newline byte as CR LF, so between the two the bytes on
// disk pass unchanged, except that a lone LF gains its CR. The copy below
// moves the bytes as they lie in the source's buffer straight into the
// sink's, looking only at newline bytes and at the bytes the caller stops
// at, and translating where a translation happens. It also serves a source
// or a sink that translates alone.
#pragma once

#include "stream/block_scan.h"

#include <cstddef>

struct line_end_mode {
    bool collapse_crlf;  // the source reads CR LF as one newline byte
    bool expand_lf;      // the sink writes a newline byte as CR LF
};

struct translated_run {
    std::size_t taken;    // bytes of input used, the stop included
    std::size_t written;  // bytes of output
    std::size_t copied;   // bytes as the reader sees them (CR LF is one), the stop excluded
    int stop;             // the stop as the reader sees it, or -1 when a buffer ran out
};

// Copies [from, from + count) to `to`, which has room for `room` bytes and
// one more, translating as `mode` says, up to the first byte that `Stops`
// (a kind from block_scan.h) looks for, or up to a newline when
// `newline_stops`. The stop is taken but not written; a CR LF that stops
// the copy is taken whole, and its CR is not written either, so the caller
// can write something before the newline.
//
// count and room are at least 1. A CR at from[count - 1] must have no LF
// after it (the source holds a CR at the end of a read back until the next
// one), and a run never ends between the CR and the LF of a pair: where
// the room ends right after the CR, the spare byte takes the LF.
template <typename Stops, bool newline_stops, typename To>
inline translated_run copy_translating(const unsigned char* from, std::size_t count, To* to,
                                       std::size_t room, line_end_mode mode);

// Which newline bytes the scan in copy_translating stops at: every one,
// or only a lone LF, which is enough where a CR LF passes unchanged
// (both sides translate, and a newline is no stop).
enum class newline_scan { every_newline, lone_lf_only };

template <typename Stops, bool newline_stops, newline_scan scan_for, typename To>
inline translated_run copy_translating_with_scan(const unsigned char* from, std::size_t count,
                                                 To* to, std::size_t room, line_end_mode mode)
{
    std::size_t i = 0;
    std::size_t o = 0;
    std::size_t pairs = 0;  // CR LF pairs taken, each one byte to the reader
    for (;;) {
        std::size_t window = count - i < room - o ? count - i : room - o;
        std::size_t n;
        if constexpr (scan_for == newline_scan::lone_lf_only) {
            lone_lf_scan scan = scan_to_stop_or_lone_lf<Stops>(from + i, to + o, window);
            n = scan.stop;
            pairs += scan.pairs;
        } else {
            n = scan_to_stop<typename Stops::with_newline>(from + i, to + o, window);
        }
        i += n;
        o += n;
        if (n == window) {
            bool pair_split = mode.collapse_crlf && o == room && i < count && from[i] == '\n' &&
                              from[i - 1] == '\r';
            if (!pair_split)
                return {i, o, i - pairs, -1};
        } else if (from[i] != '\n') {
            return {i + 1, o, i - pairs, from[i]};
        }
        // A newline byte at from[i]; its CR, if it has one, was copied
        // just before it.
        bool pair = mode.collapse_crlf && i > 0 && from[i - 1] == '\r';
        if (newline_stops) {
            o -= pair ? 1 : 0;
            pairs += pair ? 1 : 0;
            return {i + 1, o, i - pairs, '\n'};
        }
        if (pair) {
            ++pairs;
            if (mode.expand_lf)
                to[o++] = To {'\n'};
            else
                to[o - 1] = To {'\n'};
        } else {
            if (mode.expand_lf)
                to[o++] = To {'\r'};
            to[o++] = To {'\n'};
        }
        ++i;
        if (i == count || o >= room)
            return {i, o, i - pairs, -1};
    }
}

template <typename Stops, bool newline_stops, typename To>
inline translated_run copy_translating(const unsigned char* from, std::size_t count, To* to,
                                       std::size_t room, line_end_mode mode)
{
    if constexpr (!newline_stops) {
        if (mode.collapse_crlf && mode.expand_lf)
            return copy_translating_with_scan<Stops, false, newline_scan::lone_lf_only>(
                from, count, to, room, mode);
    }
    return copy_translating_with_scan<Stops, newline_stops, newline_scan::every_newline>(
        from, count, to, room, mode);
}
