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
#include "stream/block_masks.h"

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
    std::unique_ptr<unsigned char[]> buffer;  // the bytes as read
    std::size_t capacity = 0;
    // The block of what it holds that the copies last looked at, and
    // whether they have asked for a classified byte yet: from then on,
    // every block is classified for all of them at once.
    block_masks masks;
    bool markup_wanted = false;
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
    static constexpr run_spec spec {(0u | ... | class_bit<stops>()), -1, -1,
                                    sizeof...(stops) > 0};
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
                                    static_cast<int>(class_of(second)), true};
    static std::uint64_t in(const block_masks& masks)
    {
        return pair_hits(masks, class_of(first), class_of(second));
    }
};

// No stop at all, and no count: the rest of the input.
struct no_stop {
    static constexpr run_spec spec {0, -1, -1, false, false};
    static std::uint64_t in(const block_masks&) { return 0; }
};

// The run a copy asks for, for the loops from block to block.
template <typename Stops, bool newline_stops, bool write_stop>
inline constexpr run_spec run_spec_of {Stops::spec.stops,   Stops::spec.pair_first,
                                       Stops::spec.pair_second, Stops::spec.markup,
                                       Stops::spec.counted, newline_stops,
                                       write_stop};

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

enum class walked { stopped, passed, unclassified, line_end, cannot };

// walk_block where a line end comes before the stop: between streams
// that both translate, a CR LF passes as it is, counted as one byte, and
// a lone LF gets its CR, the bytes going out in pieces, each up to the
// next LF.
template <typename Stops, bool newline_stops, bool write_stop>
inline walked walk_past_line_ends(byte_source& in, byte_sink& out, copy_result& result)
{
    const unsigned char* from = in.pos;
    const unsigned char* reach = in.masks.inline_end[Stops::spec.markup ? 1 : 0];
    auto skip = static_cast<unsigned>(from - in.masks.base);
    std::uint64_t stops = Stops::in(in.masks) >> skip;
    std::uint64_t hits = stops | in.masks.newlines >> skip;
    sink_byte* to = out.pos;
    const unsigned char* piece = from;  // the bytes from here on go to `to`
    std::size_t pairs = 0;
    for (;;) {
        std::uint64_t nearest = hits & (~hits + 1);
        if ((nearest & stops) != 0) {
            auto n = static_cast<std::size_t>(std::countr_zero(nearest));
            auto last = static_cast<std::size_t>(from + n - piece);
            copy_block(piece, to);
            result.stop = from[n];
            in.pos = from + n + 1;
            out.pos = to + last + (write_stop ? 1 : 0);
            result.copied += n - pairs;
            return walked::stopped;
        }
        if (nearest == 0)
            break;
        const unsigned char* at = from + std::countr_zero(nearest);
        hits &= hits - 1;
        if (*at == '\r' && in.translate_crlf && out.translate_lf) {
            ++pairs;
            continue;
        }
        if (*at != '\n' || !out.translate_lf || at >= reach ||
            out.end - to < static_cast<std::ptrdiff_t>(3 * mask_block))
            return walked::cannot;
        copy_block(piece, to);
        to += at - piece;
        *to++ = sink_byte {'\r'};
        piece = at;
    }
    copy_block(piece, to);
    out.pos = to + (in.masks.end - piece);
    result.copied += static_cast<std::size_t>(in.masks.end - from) - pairs;
    in.pos = in.masks.end;
    return walked::passed;
}

// A run through the block in hand, where the source holds a block from
// its position and the sink has room for one: stopped, with the stop in
// `result`; passed, with the whole block copied and no stop in it;
// unclassified, with nothing done, where the masks in hand do not cover
// the position (or not the bytes the copy asks about); line_end, with
// nothing done, where a newline byte comes first; or cannot, with nothing
// done, where a buffer is too near its end.
template <typename Stops, bool newline_stops, bool write_stop>
[[gnu::always_inline]] inline walked walk_block(byte_source& in, byte_sink& out,
                                                copy_result& result)
{
    const unsigned char* from = in.pos;
    sink_byte* to = out.pos;
    if (out.end - to < static_cast<std::ptrdiff_t>(mask_block))
        return walked::cannot;
    const unsigned char* reach = in.masks.inline_end[Stops::spec.markup ? 1 : 0];
    if (from >= reach)
        return walked::unclassified;
    auto skip = static_cast<unsigned>(from - in.masks.base);
    std::uint64_t stops = Stops::in(in.masks) >> skip;
    std::uint64_t hits = stops;
    if (newline_stops || in.translate_crlf || out.translate_lf)
        hits |= in.masks.newlines >> skip;
    // The nearest hit alone: a stop, or a newline byte.
    std::uint64_t nearest = hits & (~hits + 1);
    if ((nearest & (newline_stops ? hits : stops)) != 0) {
        auto n = static_cast<std::size_t>(std::countr_zero(nearest));
        int c = from[n];
        copy_run_bytes(from, to, n);
        in.pos = from + n + (newline_stops && c == '\r' ? 2 : 1);
        out.pos = to + n + (write_stop ? 1 : 0);
        result.stop = newline_stops ? '\n' : c;
        result.copied += n;
        return walked::stopped;
    }
    if (nearest != 0)
        return walked::line_end;
    copy_block(from, to);
    auto n = static_cast<std::size_t>(in.masks.end - from);
    in.pos = from + n;
    out.pos = to + n;
    result.copied += n;
    return walked::passed;
}

// A run that the block in hand has not settled, and where it left both
// streams: the positions come back with the result, so that the inline
// copy sets them from registers and the code after it need not load them
// again.
struct finished_run {
    copy_result result;
    const unsigned char* in_pos;
    sink_byte* out_pos;
};

// Past the line ends in the block, or on into the next block, if the walk
// got through this one, or a block that covers the position; then block
// after block in the source's kind of loop.
template <typename Stops, bool newline_stops, bool write_stop>
[[gnu::noinline]] finished_run finish_run(byte_source& in, byte_sink& out, copy_result result,
                                          walked run)
{
    if (run == walked::line_end)
        run = walk_past_line_ends<Stops, newline_stops, write_stop>(in, out, result);
    if ((run == walked::passed || run == walked::unclassified) && in.pos != in.end) {
        blocks_of(in).load(in, Stops::spec.markup);
        run = walk_block<Stops, newline_stops, write_stop>(in, out, result);
        if (run == walked::line_end)
            run = walk_past_line_ends<Stops, newline_stops, write_stop>(in, out, result);
    }
    if (run != walked::stopped)
        result = blocks_of(in).run(in, out, result, run_spec_of<Stops, newline_stops, write_stop>);
    return {result, in.pos, out.pos};
}

// The one frame behind every copy of the front. Most runs stop inside the
// block the source has classified already: those take a bit-scan and a
// store or two, inline. With `write_stop`, the stop is copied too; the
// store has put it in place already.
template <typename Stops, bool newline_stops, bool write_stop>
[[gnu::always_inline]] inline copy_result copy_run(byte_source& in, byte_sink& out)
{
    copy_result result {end_of_input, 0};
    walked run = walk_block<Stops, newline_stops, write_stop>(in, out, result);
    if (run == walked::stopped) [[likely]]
        return result;
    finished_run finished = finish_run<Stops, newline_stops, write_stop>(in, out, result, run);
    in.pos = finished.in_pos;
    out.pos = finished.out_pos;
    return finished.result;
}
