// The block masks under the run-wise copies: a source's bytes are looked
// at 64 at a time, and one look gives a bit mask of every byte a copy may
// stop at and of every line end. A copy that stops inside the block the
// source last classified costs a bit-scan of those masks, not a new load;
// a tag's few stops mostly lie in one or two blocks. Part of the streams'
// back: stream/stream_buffers.h holds the copies that walk the masks
// inline, block_masks.cpp the loops that go from block to block.
//
// How a block is classified is chosen once, from the processor: with
// AVX2, with SSE2 (every x86-64 processor has it), or by a plain loop.
// All three give the same masks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

inline constexpr std::size_t mask_block = 64;

// Every byte a copy may stop at, one mask each. A copy of the front
// stops only at these (and at line ends); a new stop byte is one more
// entry here.
inline constexpr unsigned char classified_bytes[] = {'<', '>', '=', ' ', '"', 'h'};
inline constexpr std::size_t class_count = std::size(classified_bytes);

// Which of classified_bytes `c` is, or class_count for none.
constexpr std::size_t class_of(unsigned char c)
{
    std::size_t i = 0;
    while (i < class_count && classified_bytes[i] != c)
        ++i;
    return i;
}

// Line ends have masks of their own, and a copy never stops at a CR or
// an LF.
static_assert(class_of('\r') == class_count && class_of('\n') == class_count);

// For a copy's stops: that `c` is one of the classified bytes.
template <unsigned char c>
constexpr unsigned class_bit()
{
    static_assert(class_of(c) < class_count,
                  "a copy stops only at a byte the blocks classify (classified_bytes)");
    return 1u << class_of(c);
}

// One block of a source, bit i standing for base[i]. Only the bytes that
// are the source's data have bits: a block at the end of what a source
// holds is shorter. The line ends are always classified; of the
// classified bytes, those the source's copies have asked for so far (a
// filter asks for the same few again and again).
struct block_masks {
    const unsigned char* base = nullptr;
    const unsigned char* end = nullptr;  // past the block's data; null: no block yet
    // Below it, a copy may stop without a look at the buffers: the block
    // covers the position, and the source holds a whole block from there
    // on. At most `end`.
    const unsigned char* reach = nullptr;
    unsigned classes = 0;  // the classes `of` holds, as bits of classified_bytes
    std::uint64_t of[class_count] = {};
    // Where a newline byte, as the filter reads it, begins: with a source
    // that reads CR LF as one, the CR of each pair, and each LF no CR is
    // before; otherwise every LF is lone.
    std::uint64_t paired_crs = 0;
    std::uint64_t lone_lfs = 0;
    std::uint64_t newlines = 0;  // both
    // The block's last byte, and the byte that follows it, when the
    // source holds it (-1 when the data ends with the block).
    std::uint64_t last = 0;
    int follower = -1;
};

inline constexpr unsigned every_class = (1u << class_count) - 1;

// What a copy stops at: any byte of the classes `stops` (bits of
// classified_bytes), or a `pair_first` byte that a `pair_second` one
// follows (classes; -1 for no pair), and with `newline_stops` a newline
// byte. `counted`: the copy tells how many bytes it copied, so a CR LF
// that passes unchanged is still looked at, to be counted as one.
struct run_spec {
    unsigned stops = 0;
    int pair_first = -1;
    int pair_second = -1;
    bool counted = true;
    bool newline_stops = false;
    bool write_stop = false;

    // Every class the run looks at.
    constexpr unsigned classes() const
    {
        return stops | (pair_first >= 0 ? 1u << pair_first | 1u << pair_second : 0u);
    }
};

// The masks of a pair in a block: a first byte that the second follows;
// one at the end of the source's data, whose follower is not known yet,
// counts.
inline std::uint64_t pair_hits(const block_masks& masks, std::size_t first, std::size_t second)
{
    std::uint64_t followed = masks.of[second] >> 1;
    if (masks.follower == classified_bytes[second] || masks.follower < 0)
        followed |= masks.last;
    return masks.of[first] & followed;
}

// ---- The scan kinds, and the test seam

enum class scan_kind { plain, sse2, avx2 };

struct byte_source;
struct byte_sink;
struct copy_result;

// What a kind of classification does, compiled for its instructions:
// classify the block that holds in.pos (which must be before in.end), for
// the `classes` asked and every class the source's copies asked for
// before; and copy a run from block to block, as the front's copies do,
// adding to `done`, where the whole blocks in hand do not settle it.
struct block_kind {
    scan_kind kind;
    void (*load)(byte_source& in, unsigned classes);
    copy_result (*run)(byte_source& in, byte_sink& out, copy_result done, const run_spec& spec);
};

// Whether this build and this processor can classify blocks so.
bool scan_kind_available(scan_kind kind);

// The kind for sources opened from now on: the best the processor has,
// unless a test has chosen another with use_scan_kind. That is the
// tool's second test seam (the first is use_file_calls in os/os.h): the
// tool never calls it, and no switch or setting of the binary reaches it;
// the tests and the micro-benchmarks run every filter with each kind
// through it. False, and nothing changed, for a kind that is not
// available.
const block_kind& active_block_kind();
scan_kind active_scan_kind();
bool use_scan_kind(scan_kind kind);
