// How a block of 64 bytes is classified into its masks, with each kind
// of instructions: part of the streams' back, for the copies in
// stream/stream_buffers.h and the loops of stream/block_masks.cpp, which
// inline the kind they run with into a loop compiled for it.
#pragma once

#include "stream/block_masks.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <immintrin.h>
#endif

// GCC for MinGW does not keep the stack 32-byte aligned for the AVX values
// it spills, so a Windows build classifies with SSE2 at most.
#if defined(__SSE2__) && !defined(__MINGW32__)
#define TESSALUNE_AVX2_BLOCKS 1
#endif

// A classifier: the masks of 64 bytes, of the `classes` into `of` (the
// others are left as they are), and of the CRs and the LFs.
struct line_end_masks {
    std::uint64_t crs;
    std::uint64_t lfs;
};
using block_classifier = line_end_masks (*)(const unsigned char* block, unsigned classes,
                                            std::uint64_t* of);


// Does `classify_one` for each class of `classes`: unrolled, one
// well-predicted test each, since a source asks for the same classes
// block after block.
template <typename Classify>
[[gnu::always_inline]] inline void for_each_class(unsigned classes, Classify classify_one)
{
    if (classes == 0)
        return;
    [&]<std::size_t... j>(std::index_sequence<j...>) {
        ((classes >> j & 1 ? classify_one(j) : void()), ...);
    }(std::make_index_sequence<class_count>());
}

// The bit loop every kind must agree with; also the kind where the
// processor has no vector instructions.
inline line_end_masks classify_plain(const unsigned char* block, unsigned classes,
                                     std::uint64_t* of)
{
    line_end_masks found {0, 0};
    std::uint64_t found_of[class_count] = {};
    for (std::size_t i = 0; i < mask_block; ++i) {
        unsigned char c = block[i];
        std::uint64_t bit = std::uint64_t {1} << i;
        found.crs |= c == '\r' ? bit : 0;
        found.lfs |= c == '\n' ? bit : 0;
        if (std::size_t j = class_of(c); j < class_count)
            found_of[j] |= bit;
    }
    for (unsigned left = classes; left != 0; left &= left - 1) {
        auto j = static_cast<std::size_t>(std::countr_zero(left));
        of[j] = found_of[j];
    }
    return found;
}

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

inline constexpr std::size_t cr_pattern = class_count;
inline constexpr std::size_t lf_pattern = class_count + 1;

#if defined(__SSE2__)
inline constexpr auto sse2_patterns = make_patterns<16>();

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

inline line_end_masks classify_sse2(const unsigned char* block, unsigned classes,
                                    std::uint64_t* of)
{
    const __m128i bytes[4] = {
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 32)),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 48)),
    };
    for_each_class(classes, [&](std::size_t j) { of[j] = sse2_mask(bytes, j); });
    return {sse2_mask(bytes, cr_pattern), sse2_mask(bytes, lf_pattern)};
}
#endif

#if defined(TESSALUNE_AVX2_BLOCKS)
inline constexpr auto avx2_patterns = make_patterns<32>();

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

__attribute__((target("avx2"))) inline line_end_masks classify_avx2(const unsigned char* block,
                                                                    unsigned classes,
                                                                    std::uint64_t* of)
{
    // Compared from memory: the compiler, which knows the patterns, would
    // rather build each in a register, in three instructions for one.
    const byte_patterns<32>* patterns = &avx2_patterns;
    asm("" : "+r"(patterns));
    __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block));
    __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + 32));
    for_each_class(classes, [&](std::size_t j) __attribute__((target("avx2"))) {
        of[j] = avx2_mask(low, high, patterns->of[j]);
    });
    return {avx2_mask(low, high, patterns->of[cr_pattern]),
            avx2_mask(low, high, patterns->of[lf_pattern])};
}
#endif

// ---- A block's masks, set in place

// Where a block's newline bytes begin, for a source that reads CR LF as
// one byte: the CR of each pair, and each LF that no CR is before. A CR
// at the block's end pairs with an LF at the next one's start: `cr_before`
// is bit 0 where the byte before the block is a CR, `lf_after` the bit of
// the block's last byte where the byte after it is an LF.
struct newline_starts {
    std::uint64_t paired_crs;
    std::uint64_t lone_lfs;
};

inline newline_starts pair_line_ends(line_end_masks ends, std::uint64_t cr_before,
                                     std::uint64_t lf_after)
{
    return {ends.crs & ((ends.lfs >> 1) | lf_after),
            ends.lfs & ~((ends.crs << 1) | cr_before)};
}

// What a classifier found, set in place: the block is [base, base +
// count) of data that ends at `end`.
[[gnu::always_inline]] inline void settle_masks(block_masks& masks, const unsigned char* begin,
                                                const unsigned char* base, std::size_t count,
                                                const unsigned char* end, unsigned classes, bool pairs,
                                                line_end_masks ends)
{
    masks.base = base;
    masks.end = base + count;
    masks.classes = classes;
    // A copy from a position stores a whole block, read from there on.
    const unsigned char* reach = base;
    if (end - base >= static_cast<std::ptrdiff_t>(mask_block))
        reach = end - base >= static_cast<std::ptrdiff_t>(2 * mask_block - 1)
                    ? base + mask_block
                    : end - (mask_block - 1);
    masks.reach = reach;
    masks.last = std::uint64_t {1} << (count - 1);
    masks.follower = base + count < end ? base[count] : -1;
    newline_starts starts {0, ends.lfs};
    if (pairs) {
        std::uint64_t cr_before = base > begin && base[-1] == '\r' ? 1 : 0;
        std::uint64_t lf_after = masks.follower == '\n' ? masks.last : 0;
        starts = pair_line_ends(ends, cr_before, lf_after);
    }
    masks.paired_crs = starts.paired_crs;
    masks.lone_lfs = starts.lone_lfs;
    masks.newlines = starts.paired_crs | starts.lone_lfs;
}

[[gnu::noinline]] inline line_end_masks classify_tail(const unsigned char* base, std::size_t count,
                                               unsigned classes, std::uint64_t* of,
                                               block_classifier classify)
{
    unsigned char staged[mask_block];
    std::memcpy(staged, base, count);
    std::memset(staged + count, 0, mask_block - count);
    return classify(staged, classes, of);
}
