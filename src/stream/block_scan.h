// The block scans under the run-wise copies and the line-end translation:
// where the next byte that matters lies in a run of bytes, with the bytes
// before it copied on the way.
#pragma once

#include <bit>
#include <cstddef>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

template <unsigned char... stops>
constexpr bool is_stop_byte(unsigned char c)
{
    return ((c == stops) || ...);
}

// Where the next of the stop bytes lies in [from, from + count), and the
// bytes up to it copied to `to`, which has room for count bytes; count
// when there is none. Sixteen bytes at a time where the processor has the
// instructions, so up to fifteen bytes past the stop may be written too
// (within `count`): `to` must not overlap what is still to be read.
//
// Hand-written also for one stop byte: memchr finds it as fast, but with
// the memcpy after it the two passes take some 30% longer than this one
// (scan_page in bench/microbench.cpp).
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
        if (is_stop_byte<stops...>(c))
            return n;
        to[n] = c;
    }
    return count;
}

// Where the next `first` byte that `second` follows lies in [from, from +
// count), copying up to it as copy_to_stop does. A `first` byte at the
// very end, whose follower is not known yet, counts as found.
//
// Hand-written, not memchr for `first`: "<" stands every few bytes in
// mark-up, and testing both bytes a block at a time is 8-9 times faster.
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
