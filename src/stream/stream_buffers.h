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
// buffer to the other in one pass, and a newline byte is one more stop in
// the same block masks (stream/block_masks.h), where the sink's CR is
// written in the same stores. The file (or the console, or a test's
// reads) is touched only when a whole buffer is used up or full.
#pragma once

#include "os/os_file.h"
#include "stream/block_classify.h"
#include "stream/content_digest.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
    const unsigned char* begin = nullptr;  // what the source holds starts here
    source_reader reader = nullptr;  // null: bytes in memory, never refilled
    os_file file = no_file;          // what a file's or the console's reader reads
    void* reader_state = nullptr;    // what any other reader reads: a test's
    bool translate_crlf = false;
    bool held_cr = false;            // a CR at a read's end waits for the next byte
    bool at_end = false;             // end of file, a read error or an interrupt has been seen
    bool failed = false;             // a read error or an interrupt has been seen
    content_digest* digest = nullptr;  // if set, takes every byte read, a read at a time
    std::unique_ptr<unsigned char[]> buffer;  // the bytes as read
    std::size_t capacity = 0;
    // The block of what it holds that the copies last looked at, and the
    // classes its copies have asked for: from then on, every block is
    // classified for all of them at once.
    block_masks masks;
    unsigned classes_wanted = 0;
    const block_kind* blocks = nullptr;  // how it classifies them; null: the active kind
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

// A block at the end of the data is classified from a copy filled out
// with zeros, which no class, CR or LF matches: nothing from in.end on is
// read, nor anything before in.begin.
template <block_classifier classify>
[[gnu::always_inline]] inline void load_block_with(byte_source& in, unsigned classes)
{
    in.classes_wanted |= classes;
    classes = in.classes_wanted;
    const unsigned char* base =
        in.begin + (static_cast<std::size_t>(in.pos - in.begin) & ~(mask_block - 1));
    auto count = static_cast<std::size_t>(in.end - base);
    line_end_masks ends;
    if (count >= mask_block) {
        count = mask_block;
        ends = classify(base, classes, in.masks.of);
    } else {
        ends = classify_tail(base, count, classes, in.masks.of, classify);
    }
    settle_masks(in.masks, in.begin, base, count, in.end, classes, in.translate_crlf, ends);
}

// A buffer for a source whose reader brings up to `capacity` bytes at a
// time; the reader is the caller's to set. The source classifies its
// blocks with the kind active now. False when there is no memory for it.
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
// A copy walks the source's block masks: its next stop is the lowest bit
// of its stops' masks from the source's position on. Only where no stop
// is left in the block does it classify the next one. `Stops` is a kind
// of stop below; with `newline_stops`, a newline byte (a CR LF read as
// one included) stops the run as well. Where a side translates, the
// newline bytes that change on the way are hits of the same masks: the
// copy takes each, writes it as the sink writes a newline, and goes on.

struct copy_result {
    int stop;            // the byte that ended the run, or end_of_input
    std::size_t copied;  // how many bytes before it were copied, as the filter sees them
};

// Any of the stop bytes.
template <unsigned char... stops>
struct any_byte_of {
    static constexpr run_spec spec {(0u | ... | class_bit<stops>()), -1, -1};
    static std::uint64_t in(const block_masks& masks)
    {
        return (std::uint64_t {0} | ... | masks.of[class_of(stops)]);
    }
};

// A `first` byte that `second` follows. A `first` byte at the end of what
// the source holds, whose follower is not known yet, counts.
template <unsigned char first, unsigned char second>
struct byte_pair {
    static_assert(class_bit<first>() != 0 && class_bit<second>() != 0);
    static constexpr run_spec spec {0, static_cast<int>(class_of(first)),
                                    static_cast<int>(class_of(second))};
    static std::uint64_t in(const block_masks& masks)
    {
        return pair_hits(masks, class_of(first), class_of(second));
    }
};

// No stop at all, and no count: the rest of the input.
struct no_stop {
    static constexpr run_spec spec {0, -1, -1, false};
    static std::uint64_t in(const block_masks&) { return 0; }
};

// The run a copy asks for, for the loops from block to block.
template <typename Stops, bool newline_stops, bool write_stop>
inline constexpr run_spec run_spec_of {Stops::spec.stops,   Stops::spec.pair_first,
                                       Stops::spec.pair_second, Stops::spec.counted,
                                       newline_stops,       write_stop};

// How the source classifies its blocks, chosen when it is first asked.
inline const block_kind& blocks_of(byte_source& in)
{
    if (in.blocks == nullptr)
        in.blocks = &active_block_kind();
    return *in.blocks;
}

// A block, from `from` to `to`, in a few wide stores.
inline void copy_block(const unsigned char* from, sink_byte* to)
{
    std::memcpy(to, from, mask_block);
}

// The first `count` bytes of a block and up to a block more, from `from`
// to `to`: most runs in a tag are shorter than sixteen bytes, and the
// stores, not the loads, are what a copy waits for.
inline void copy_run_bytes(const unsigned char* from, sink_byte* to, std::size_t count)
{
    constexpr std::size_t first = 16;
    std::memcpy(to, from, first);
    if (count >= first) [[unlikely]]
        std::memcpy(to + first, from + first, mask_block - first);
}

// The newline bytes a copy must look at in a block: with `newline_stops`
// every one, to stop there; otherwise those the sink writes otherwise
// than the source holds them: each lone LF, where the sink gives it a CR,
// or each CR LF read as one byte, where the sink writes it as an LF. A CR
// LF that both streams translate passes as it is, and is only counted.
template <bool newline_stops>
inline std::uint64_t line_end_hits(const block_masks& masks, const byte_sink& out)
{
    if (newline_stops)
        return masks.newlines;
    return out.translate_lf ? masks.lone_lfs : masks.paired_crs;
}

// The CR LFs among bits [low, high) of a block's masks (low below a
// block, high at most one) that passed as they are: each is one byte to
// the filter. pairs_before is the same for a `count` of bits from `skip`
// that ends below the block's end, in the fewer instructions the inline
// copies want.
inline std::size_t pairs_between(const block_masks& masks, unsigned low, unsigned high)
{
    std::uint64_t below_high = high >= mask_block ? ~std::uint64_t {0}
                                                  : (std::uint64_t {1} << high) - 1;
    std::uint64_t pairs = masks.paired_crs & below_high & (~std::uint64_t {0} << low);
    return pairs == 0 ? 0 : static_cast<std::size_t>(std::popcount(pairs));
}

inline std::size_t pairs_before(const block_masks& masks, unsigned skip, unsigned count)
{
    std::uint64_t pairs = masks.paired_crs >> skip & ((std::uint64_t {1} << count) - 1);
    return pairs == 0 ? 0 : static_cast<std::size_t>(std::popcount(pairs));
}

// Whether a copy may let a CR LF pass as it is and must count it: one
// that stops at newline bytes never does.
template <typename Stops, bool newline_stops>
inline constexpr bool passing_pairs_counted = Stops::spec.counted && !newline_stops;

// Whether a copy from `from` may look at the block in hand alone: it
// covers the position and holds the classes the copy asks about.
inline bool covered(const block_masks& masks, const unsigned char* from, unsigned classes)
{
    return from < masks.reach && (masks.classes & classes) == classes;
}

// Whether the sink has room for a whole block's store at `to`, and for a
// newline byte written as two after it.
inline bool room_for_block(const byte_sink& out, const sink_byte* to)
{
    return out.end - to >= static_cast<std::ptrdiff_t>(mask_block);
}

// Whole blocks from in.pos, a block's start, in which the run neither
// stops nor meets a line end it cannot pass: each classified and copied
// in one go, with a CR written before each lone LF where the sink
// translates, and each CR LF that passes counted as one byte. It ends at
// the first other block, whose masks it leaves in place, or too near the
// end of either buffer: the pieces around a lone LF read up to a block
// past the one they copy, and write up to two past the sink's position.
// How many bytes it copied, as the filter sees them. With a `spec` known
// when the caller is compiled, the loop is compiled for that run alone.
template <block_classifier classify>
[[gnu::always_inline]] inline std::size_t skip_blocks(byte_source& in, byte_sink& out,
                                                      const run_spec& spec)
{
    constexpr std::uint64_t top = std::uint64_t {1} << (mask_block - 1);
    const bool pairs = in.translate_crlf;
    const bool expand = out.translate_lf;
    const unsigned classes = spec.classes() | in.classes_wanted;
    in.classes_wanted = classes;
    const unsigned char* from = in.pos;
    const unsigned char* const end = in.end;
    sink_byte* to = out.pos;
    sink_byte* const to_end = out.end;
    std::uint64_t cr_before = from > in.begin && from[-1] == '\r' ? 1 : 0;
    std::size_t copied = 0;
    while (end - from >= static_cast<std::ptrdiff_t>(2 * mask_block) &&
           to_end - to >= static_cast<std::ptrdiff_t>(3 * mask_block)) {
        line_end_masks ends = classify(from, classes, in.masks.of);
        std::uint64_t stops = 0;
        for (unsigned left = spec.stops; left != 0; left &= left - 1)
            stops |= in.masks.of[std::countr_zero(left)];
        if (spec.pair_first >= 0) {
            auto second = static_cast<std::size_t>(spec.pair_second);
            std::uint64_t followed = (in.masks.of[second] >> 1) |
                                     (from[mask_block] == classified_bytes[second] ? top : 0);
            stops |= in.masks.of[spec.pair_first] & followed;
        }
        newline_starts starts {0, ends.lfs};
        if (pairs)
            starts = pair_line_ends(ends, cr_before, from[mask_block] == '\n' ? top : 0);
        std::uint64_t paired = starts.paired_crs;
        std::uint64_t lone = starts.lone_lfs;
        std::uint64_t halting = spec.newline_stops ? paired | lone : expand ? 0 : paired;
        if ((stops | halting) != 0) {
            settle_masks(in.masks, in.begin, from, mask_block, end, classes, pairs, ends);
            break;
        }
        std::size_t done = 0;
        if (expand) {
            for (std::uint64_t left = lone; left != 0; left &= left - 1) {
                auto at = static_cast<std::size_t>(std::countr_zero(left));
                std::memcpy(to, from + done, mask_block);
                to += at - done;
                *to++ = sink_byte {'\r'};
                done = at;
            }
        }
        std::memcpy(to, from + done, mask_block);
        to += mask_block - done;
        copied += mask_block;
        if (paired != 0 && spec.counted)
            copied -= static_cast<std::size_t>(std::popcount(paired));
        cr_before = ends.crs >> (mask_block - 1);
        from += mask_block;
    }
    in.pos = from;
    out.pos = to;
    return copied;
}

// A run from block to block: through the rest of the block in hand, hit
// by hit, then whole blocks at a time, for as long as the source holds
// whole blocks and the sink has room for them; the newline bytes that
// change on the way are written as the sink writes them. Near the end of
// either buffer, the source's kind of loop takes over, with the refills
// and the drains.
template <block_classifier classify, typename Stops, bool newline_stops, bool write_stop>
[[gnu::always_inline]] inline copy_result finish_run_with(byte_source& in, byte_sink& out)
{
    constexpr unsigned classes = Stops::spec.classes();
    constexpr const run_spec& spec = run_spec_of<Stops, newline_stops, write_stop>;
    constexpr bool counting = passing_pairs_counted<Stops, newline_stops>;
    const block_masks& masks = in.masks;
    const unsigned char* from = in.pos;
    sink_byte* to = out.pos;
    std::size_t copied = 0;
    bool passed_one = false;
    for (;;) {
        bool ready = covered(masks, from, classes);
        if (!ready && from != in.end) {
            in.pos = from;
            load_block_with<classify>(in, classes);
            ready = covered(masks, from, classes);
        }
        if (!ready || !room_for_block(out, to)) {
            in.pos = from;
            out.pos = to;
            return blocks_of(in).run(in, out, {end_of_input, copied}, spec);
        }
        // The hits in the rest of the block, one after another.
        const unsigned char* base = masks.base;
        std::uint64_t stops = Stops::in(masks);
        std::uint64_t hits = (stops | line_end_hits<newline_stops>(masks, out)) &
                             ~std::uint64_t {0} << (from - base);
        while (hits != 0) {
            auto at = static_cast<unsigned>(std::countr_zero(hits));
            auto n = static_cast<std::size_t>(base + at - from);
            int c = base[at];
            copy_run_bytes(from, to, n);
            copied += n;
            if (counting)
                copied -= pairs_between(masks, static_cast<unsigned>(from - base), at);
            from += n;
            to += n;
            if (newline_stops || (stops >> at & 1) != 0) {
                from += newline_stops && c == '\r' ? 2 : 1;
                to += write_stop ? 1 : 0;
                in.pos = from;
                out.pos = to;
                return {newline_stops ? '\n' : c, copied};
            }
            // A newline byte that changes on the way: a CR LF that the sink
            // writes as an LF, or a lone LF that it gives a CR.
            if (c == '\r') {
                from += 2;
            } else {
                ++from;
                *to++ = sink_byte {'\r'};
            }
            *to++ = sink_byte {'\n'};
            ++copied;
            hits &= hits - 1;
            if (from >= masks.reach || !room_for_block(out, to))
                break;
        }
        // Where a line end's bytes took the run past what the block in
        // hand covers, the next round looks again.
        if (from >= masks.reach || !room_for_block(out, to))
            continue;
        copy_block(from, to);
        auto n = static_cast<std::size_t>(masks.end - from);
        copied += n;
        if (counting)
            copied -= pairs_between(masks, static_cast<unsigned>(from - base), mask_block);
        from += n;
        to += n;
        // Most runs stop in the next block. One that passes a second whole
        // block is a long one: it goes on whole blocks at a time, up to the
        // next with a hit, whose masks it leaves in place.
        if (passed_one) {
            in.pos = from;
            out.pos = to;
            copied += skip_blocks<classify>(in, out, spec);
            from = in.pos;
            to = out.pos;
        }
        passed_one = true;
    }
}

// The run as each kind classifies, each compiled for its instructions,
// and the one for the source's kind.
template <typename Stops, bool newline_stops, bool write_stop>
[[gnu::noinline, gnu::flatten]] copy_result finish_run_plain(byte_source& in, byte_sink& out)
{
    return finish_run_with<classify_plain, Stops, newline_stops, write_stop>(in, out);
}

#if defined(__SSE2__)
template <typename Stops, bool newline_stops, bool write_stop>
[[gnu::noinline, gnu::flatten]] copy_result finish_run_sse2(byte_source& in, byte_sink& out)
{
    return finish_run_with<classify_sse2, Stops, newline_stops, write_stop>(in, out);
}
#endif

#if defined(TESSALUNE_AVX2_BLOCKS)
template <typename Stops, bool newline_stops, bool write_stop>
[[gnu::noinline, gnu::flatten, gnu::target("avx2,bmi,popcnt")]] copy_result
finish_run_avx2(byte_source& in, byte_sink& out)
{
    return finish_run_with<classify_avx2, Stops, newline_stops, write_stop>(in, out);
}
#endif

template <typename Stops, bool newline_stops, bool write_stop>
[[gnu::noinline]] copy_result finish_run(byte_source& in, byte_sink& out)
{
    switch (blocks_of(in).kind) {
#if defined(TESSALUNE_AVX2_BLOCKS)
    case scan_kind::avx2:
        return finish_run_avx2<Stops, newline_stops, write_stop>(in, out);
#endif
#if defined(__SSE2__)
    case scan_kind::sse2:
        return finish_run_sse2<Stops, newline_stops, write_stop>(in, out);
#endif
    default:
        return finish_run_plain<Stops, newline_stops, write_stop>(in, out);
    }
}

// The one frame behind every copy of the front. Most runs stop inside the
// block the source has classified already: those take a bit-scan and a
// store or two, inline. With `write_stop`, the stop is copied too; the
// store has put it in place already.
template <typename Stops, bool newline_stops, bool write_stop>
[[gnu::always_inline]] inline copy_result copy_run(byte_source& in, byte_sink& out)
{
    const unsigned char* from = in.pos;
    sink_byte* to = out.pos;
    const block_masks& masks = in.masks;
    if (covered(masks, from, Stops::spec.classes()) && room_for_block(out, to)) [[likely]] {
        auto skip = static_cast<unsigned>(from - masks.base);
        std::uint64_t stops = Stops::in(masks) >> skip;
        std::uint64_t hits = stops | line_end_hits<newline_stops>(masks, out) >> skip;
        auto n = static_cast<unsigned>(std::countr_zero(hits));
        if (hits != 0 && (newline_stops || (stops >> n & 1) != 0)) [[likely]] {
            int c = from[n];
            copy_run_bytes(from, to, n);
            in.pos = from + n + (newline_stops && c == '\r' ? 2 : 1);
            out.pos = to + n + (write_stop ? 1 : 0);
            std::size_t pairs = passing_pairs_counted<Stops, newline_stops>
                                    ? pairs_before(masks, skip, n)
                                    : 0;
            return {newline_stops ? '\n' : c, n - pairs};
        }
    }
    return finish_run<Stops, newline_stops, write_stop>(in, out);
}
