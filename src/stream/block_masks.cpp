#include "stream/block_masks.h"

#include "os/os.h"
#include "stream/stream_buffers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>
#include <utility>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

// GCC for MinGW does not keep the stack 32-byte aligned for the AVX values
// it spills, so a Windows build classifies with SSE2 at most.
#if defined(__SSE2__) && !defined(__MINGW32__)
#define TESSALUNE_AVX2_BLOCKS 1
#endif

namespace {

constexpr std::uint64_t one = 1;

// A classifier: the masks of 64 bytes, of every class into `of` with
// `markup` (without, `of` is left as it is), and of the CRs and the LFs.
struct line_end_masks {
    std::uint64_t crs;
    std::uint64_t lfs;
};
using block_classifier = line_end_masks (*)(const unsigned char* block, bool markup,
                                            std::uint64_t* of);


// The bit loop every kind must agree with; also the kind where the
// processor has no vector instructions.
inline line_end_masks classify_plain(const unsigned char* block, bool markup, std::uint64_t* of)
{
    line_end_masks found {0, 0};
    std::uint64_t classes[class_count] = {};
    for (std::size_t i = 0; i < mask_block; ++i) {
        unsigned char c = block[i];
        std::uint64_t bit = one << i;
        found.crs |= c == '\r' ? bit : 0;
        found.lfs |= c == '\n' ? bit : 0;
        if (std::size_t j = class_of(c); j < class_count)
            classes[j] |= bit;
    }
    if (markup)
        std::copy(std::begin(classes), std::end(classes), of);
    return found;
}

constexpr auto every_class = std::make_index_sequence<class_count>();

// Each classified byte, then CR and LF, filling a vector register's width:
// compared from memory, without a broadcast each.
template <std::size_t width>
struct byte_patterns {
    alignas(width) unsigned char of[class_count + 2][width];
};

template <std::size_t width>
constexpr byte_patterns<width> make_patterns()
{
    byte_patterns<width> patterns {};
    for (std::size_t i = 0; i < width; ++i) {
        for (std::size_t j = 0; j < class_count; ++j)
            patterns.of[j][i] = classified_bytes[j];
        patterns.of[class_count][i] = '\r';
        patterns.of[class_count + 1][i] = '\n';
    }
    return patterns;
}

constexpr std::size_t cr_pattern = class_count;
constexpr std::size_t lf_pattern = class_count + 1;

#if defined(__SSE2__)
constexpr auto sse2_patterns = make_patterns<16>();

// Four compares of sixteen bytes, each mask moved out and put in place.
inline std::uint64_t sse2_mask(const __m128i (&block)[4], std::size_t pattern)
{
    __m128i wanted = _mm_load_si128(reinterpret_cast<const __m128i*>(sse2_patterns.of[pattern]));
    std::uint64_t mask = 0;
    for (int i = 0; i < 4; ++i) {
        auto hits = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(block[i], wanted)));
        mask |= std::uint64_t {hits} << (16 * i);
    }
    return mask;
}

template <std::size_t... j>
inline void sse2_classes(const __m128i (&block)[4], std::uint64_t* of, std::index_sequence<j...>)
{
    ((of[j] = sse2_mask(block, j)), ...);
}

inline line_end_masks classify_sse2(const unsigned char* block, bool markup, std::uint64_t* of)
{
    const __m128i bytes[4] = {
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48)),
    };
    if (markup)
        sse2_classes(bytes, of, every_class);
    return {sse2_mask(bytes, cr_pattern), sse2_mask(bytes, lf_pattern)};
}
#endif

#if defined(TESSALUNE_AVX2_BLOCKS)
constexpr auto avx2_patterns = make_patterns<32>();

// The same with two compares of 32 bytes; compiled for AVX2 alone, so one
// binary holds both and runs where AVX2 is missing.
__attribute__((target("avx2"))) inline std::uint64_t avx2_mask(__m256i low, __m256i high,
                                                               const unsigned char* pattern)
{
    __m256i wanted = _mm256_load_si256(reinterpret_cast<const __m256i*>(pattern));
    auto low_hits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, wanted)));
    auto high_hits = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, wanted)));
    return std::uint64_t {low_hits} | std::uint64_t {high_hits} << 32;
}

template <std::size_t... j>
__attribute__((target("avx2"))) inline void avx2_classes(__m256i low, __m256i high,
                                                         const byte_patterns<32>& patterns,
                                                         std::uint64_t* of,
                                                         std::index_sequence<j...>)
{
    ((of[j] = avx2_mask(low, high, patterns.of[j])), ...);
}

__attribute__((target("avx2"))) inline line_end_masks classify_avx2(const unsigned char* block,
                                                                    bool markup,
                                                                    std::uint64_t* of)
{
    // Compared from memory: the compiler, which knows the patterns, would
    // rather build each in a register, in three instructions for one.
    const byte_patterns<32>* patterns = &avx2_patterns;
    asm("" : "+r"(patterns));
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    if (markup)
        avx2_classes(low, high, *patterns, of, every_class);
    return {avx2_mask(low, high, patterns->of[cr_pattern]),
            avx2_mask(low, high, patterns->of[lf_pattern])};
}
#endif


// ---- Loading a block, and the runs from block to block
//
// Written once, inlined into an entry of each kind, so that each kind's
// loop has its classification inline and is compiled for its
// instructions.

// What a classifier found, set in place: the block is [base, base +
// count) of data that ends at `end`.
[[gnu::always_inline]] inline void settle_masks(block_masks& masks, const unsigned char* begin,
                                                const unsigned char* base, std::size_t count,
                                                const unsigned char* end, bool markup, bool pairs,
                                                line_end_masks ends)
{
    masks.base = base;
    masks.end = base + count;
    masks.markup = markup;
    // A copy from a position stores a whole block, read from there on.
    const unsigned char* reach = base;
    if (end - base >= static_cast<std::ptrdiff_t>(mask_block))
        reach = end - base >= static_cast<std::ptrdiff_t>(2 * mask_block - 1)
                    ? base + mask_block
                    : end - (mask_block - 1);
    masks.inline_end[0] = reach;
    masks.inline_end[1] = markup ? reach : nullptr;
    masks.last = one << (count - 1);
    masks.follower = base + count < end ? base[count] : -1;
    std::uint64_t paired_crs = 0;
    std::uint64_t lone_lfs = ends.lfs;
    if (pairs) {
        // A CR at the block's end pairs with an LF at the next one's start.
        std::uint64_t cr_before = base > begin && base[-1] == '\r' ? 1 : 0;
        std::uint64_t lf_after = masks.follower == '\n' ? masks.last : 0;
        paired_crs = ends.crs & ((ends.lfs >> 1) | lf_after);
        lone_lfs = ends.lfs & ~((ends.crs << 1) | cr_before);
    }
    masks.paired_crs = paired_crs;
    masks.lone_lfs = lone_lfs;
    masks.newlines = paired_crs | lone_lfs;
}

[[gnu::noinline]] line_end_masks classify_tail(const unsigned char* base, std::size_t count,
                                               bool markup, std::uint64_t* of,
                                               block_classifier classify)
{
    unsigned char staged[mask_block];
    std::memcpy(staged, base, count);
    std::memset(staged + count, 0, mask_block - count);
    return classify(staged, markup, of);
}

// A block at the end of the data is classified from a copy filled out
// with zeros, which no class, CR or LF matches: nothing from in.end on is
// read, nor anything before in.begin.
template <block_classifier classify>
[[gnu::always_inline]] inline void load_block(byte_source& in, bool markup)
{
    in.markup_wanted = in.markup_wanted || markup;
    markup = in.markup_wanted;
    const unsigned char* base =
        in.begin + (static_cast<std::size_t>(in.pos - in.begin) & ~(mask_block - 1));
    auto count = static_cast<std::size_t>(in.end - base);
    line_end_masks ends;
    if (count >= mask_block) {
        count = mask_block;
        ends = classify(base, markup, in.masks.of);
    } else {
        ends = classify_tail(base, count, markup, in.masks.of, classify);
    }
    settle_masks(in.masks, in.begin, base, count, in.end, markup, in.translate_crlf, ends);
}

inline std::uint64_t stop_hits(const block_masks& masks, const run_spec& spec)
{
    std::uint64_t hits = 0;
    for (unsigned left = spec.stops; left != 0; left &= left - 1)
        hits |= masks.of[std::countr_zero(left)];
    if (spec.pair_first >= 0)
        hits |= pair_hits(masks, static_cast<std::size_t>(spec.pair_first),
                          static_cast<std::size_t>(spec.pair_second));
    return hits;
}

// The newline bytes a run stops at: all of them to end it; otherwise a
// lone LF where the sink gives it its CR, and a CR LF where the source
// reads it as one byte, unless it passes unchanged and is not counted.
inline std::uint64_t newline_hits(const block_masks& masks, const byte_sink& out,
                                  const run_spec& spec)
{
    if (spec.newline_stops)
        return masks.newlines;
    if (!spec.counted)
        return out.translate_lf ? masks.lone_lfs : masks.paired_crs;
    return out.translate_lf ? masks.newlines : masks.paired_crs;
}

// The first `count` bytes (at most a block) from `from` to `to`; a whole
// block where both buffers hold one.
inline void copy_bytes(const unsigned char* from, const unsigned char* from_end, sink_byte* to,
                       const sink_byte* to_end, std::size_t count)
{
    if (from_end - from >= static_cast<std::ptrdiff_t>(mask_block) &&
        to_end - to >= static_cast<std::ptrdiff_t>(mask_block)) {
        std::memcpy(to, from, mask_block);
        return;
    }
    std::memcpy(to, from, count);
}

// Whole blocks from in.pos, a block's start, in which the run neither
// stops nor meets a line end it cannot pass: each classified and copied
// in one go, with a CR written before each lone LF where the sink
// translates, and each CR LF that passes counted as one byte. It ends at
// the first other block, whose masks it leaves in place, or too near the
// end of either buffer: the pieces around a lone LF read up to a block
// past the one they copy, and write up to two past the sink's position.
template <block_classifier classify>
[[gnu::always_inline]] inline void skip_blocks(byte_source& in, byte_sink& out,
                                               copy_result& result, const run_spec& spec)
{
    constexpr std::uint64_t top = one << (mask_block - 1);
    const bool pairs = in.translate_crlf;
    const bool expand = out.translate_lf;
    const bool markup = spec.markup || in.markup_wanted;
    in.markup_wanted = markup;
    const unsigned char* from = in.pos;
    const unsigned char* const end = in.end;
    sink_byte* to = out.pos;
    sink_byte* const to_end = out.end;
    std::uint64_t cr_before = from > in.begin && from[-1] == '\r' ? 1 : 0;
    std::size_t copied = 0;
    while (end - from >= static_cast<std::ptrdiff_t>(2 * mask_block) &&
           to_end - to >= static_cast<std::ptrdiff_t>(3 * mask_block)) {
        line_end_masks ends = classify(from, markup, in.masks.of);
        std::uint64_t stops = 0;
        for (unsigned left = spec.stops; left != 0; left &= left - 1)
            stops |= in.masks.of[std::countr_zero(left)];
        if (spec.pair_first >= 0) {
            auto second = static_cast<std::size_t>(spec.pair_second);
            std::uint64_t followed = (in.masks.of[second] >> 1) |
                                     (from[mask_block] == classified_bytes[second] ? top : 0);
            stops |= in.masks.of[spec.pair_first] & followed;
        }
        std::uint64_t paired = 0;
        std::uint64_t lone = ends.lfs;
        if (pairs) {
            paired = ends.crs & ((ends.lfs >> 1) | (from[mask_block] == '\n' ? top : 0));
            lone = ends.lfs & ~((ends.crs << 1) | cr_before);
        }
        std::uint64_t halting = spec.newline_stops ? paired | lone : expand ? 0 : paired;
        if ((stops | halting) != 0) {
            settle_masks(in.masks, in.begin, from, mask_block, end, markup, pairs, ends);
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
    result.copied += copied;
}

// Block after block, with the refills and drains between them, the
// newline bytes translated on the way. A stop is never a CR or an LF, so
// a hit on one is a newline: the CR of a CR LF, which is taken whole, or
// an LF.
template <block_classifier classify>
[[gnu::always_inline]] inline copy_result run_blocks(byte_source& in, byte_sink& out,
                                                     copy_result result, const run_spec& asked)
{
    const run_spec spec = asked;
    for (;;) {
        if (in.pos == in.end && !refill_source(in))
            return result;
        if (out.pos >= out.end)
            drain_sink(out);
        if (in.pos >= in.masks.end &&
            (static_cast<std::size_t>(in.pos - in.begin) & (mask_block - 1)) == 0)
            skip_blocks<classify>(in, out, result, spec);
        if (in.pos == in.end || out.pos >= out.end)
            continue;
        if (in.pos >= in.masks.end || (spec.markup && !in.masks.markup))
            load_block<classify>(in, spec.markup);
        std::uint64_t hits = (stop_hits(in.masks, spec) | newline_hits(in.masks, out, spec)) >>
                             (in.pos - in.masks.base);
        auto left = static_cast<std::size_t>(in.masks.end - in.pos);
        auto room = static_cast<std::size_t>(out.end - out.pos);
        std::size_t before = hits != 0 ? static_cast<std::size_t>(std::countr_zero(hits)) : left;
        std::size_t n = before < room ? before : room;
        copy_bytes(in.pos, in.end, out.pos, out.end, n);
        in.pos += n;
        out.pos += n;
        result.copied += n;
        // A hit is handled with room in the sink for one byte at least,
        // and the spare byte for the LF of a CR LF.
        if (hits == 0 || before >= room)
            continue;
        int c = *in.pos;
        if (c != '\r' && c != '\n') {
            ++in.pos;
            if (spec.write_stop)
                *out.pos++ = sink_byte {static_cast<unsigned char>(c)};
            result.stop = c;
            return result;
        }
        in.pos += c == '\r' ? 2 : 1;
        if (spec.newline_stops) {
            result.stop = '\n';
            return result;
        }
        if (out.translate_lf)
            *out.pos++ = sink_byte {'\r'};
        *out.pos++ = sink_byte {'\n'};
        ++result.copied;
    }
}

[[gnu::flatten]] void load_plain(byte_source& in, bool markup)
{
    load_block<classify_plain>(in, markup);
}

[[gnu::flatten]] copy_result run_plain(byte_source& in, byte_sink& out, copy_result done,
                                       const run_spec& spec)
{
    return run_blocks<classify_plain>(in, out, done, spec);
}

constexpr block_kind plain_kind {load_plain, run_plain};

#if defined(__SSE2__)
[[gnu::flatten]] void load_sse2(byte_source& in, bool markup)
{
    load_block<classify_sse2>(in, markup);
}

[[gnu::flatten]] copy_result run_sse2(byte_source& in, byte_sink& out, copy_result done,
                                      const run_spec& spec)
{
    return run_blocks<classify_sse2>(in, out, done, spec);
}

constexpr block_kind sse2_kind {load_sse2, run_sse2};
#endif

#if defined(TESSALUNE_AVX2_BLOCKS)
__attribute__((target("avx2,bmi,popcnt"), flatten)) void load_avx2(byte_source& in, bool markup)
{
    load_block<classify_avx2>(in, markup);
}

__attribute__((target("avx2,bmi,popcnt"), flatten)) copy_result run_avx2(byte_source& in, byte_sink& out,
                                                     copy_result done, const run_spec& spec)
{
    return run_blocks<classify_avx2>(in, out, done, spec);
}

constexpr block_kind avx2_kind {load_avx2, run_avx2};
#endif

const block_kind& block_kind_of(scan_kind kind)
{
    switch (kind) {
#if defined(TESSALUNE_AVX2_BLOCKS)
    case scan_kind::avx2:
        return avx2_kind;
#endif
#if defined(__SSE2__)
    case scan_kind::sse2:
        return sse2_kind;
#endif
    default:
        return plain_kind;
    }
}

scan_kind best_kind()
{
    for (scan_kind kind : {scan_kind::avx2, scan_kind::sse2})
        if (scan_kind_available(kind))
            return kind;
    return scan_kind::plain;
}

// Chosen on first use, once for the process.
scan_kind& chosen_kind()
{
    static scan_kind kind = best_kind();
    return kind;
}

} // namespace

bool scan_kind_available(scan_kind kind)
{
    switch (kind) {
    case scan_kind::avx2:
#if defined(TESSALUNE_AVX2_BLOCKS)
        return processor_has_avx2();
#else
        return false;
#endif
    case scan_kind::sse2:
#if defined(__SSE2__)
        return true;
#else
        return false;
#endif
    default:
        return true;
    }
}

const block_kind& active_block_kind()
{
    return block_kind_of(chosen_kind());
}

scan_kind active_scan_kind()
{
    return chosen_kind();
}

bool use_scan_kind(scan_kind kind)
{
    if (!scan_kind_available(kind))
        return false;
    chosen_kind() = kind;
    return true;
}
