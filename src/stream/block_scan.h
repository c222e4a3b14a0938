// The block scans under the run-wise copies and the line-end translation:
// where the next byte that matters lies in a run of bytes, with the bytes
// before it copied on the way. Part of the streams' back: the copies of
// stream/byte_stream.h are the face of these.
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

// The scans copy into a buffer of `To`, unsigned char or a byte type of
// the buffer's own. A block goes in as sixteen stores of To, which the
// compiler makes one: a store through a vector pointer, like one through
// `unsigned char*`, may change any object, and would make the caller load
// every pointer it holds in memory afresh.
#if defined(__SSE2__)
template <typename To>
inline void store_block(To* to, __m128i block)
{
    alignas(16) unsigned char bytes[16];
    _mm_store_si128(reinterpret_cast<__m128i*>(bytes), block);
    for (std::size_t i = 0; i < 16; ++i)
        to[i] = To {bytes[i]};
}
#endif

// What a scan looks for, its `Stops`. Each kind tests sixteen bytes at a
// time where the processor has the instructions (reading `lookahead`
// bytes past them), and one byte at a time otherwise.

// Any of the stop bytes.
template <unsigned char... stops>
struct any_byte_of {
    using with_newline = any_byte_of<stops..., '\n'>;
    static constexpr std::size_t lookahead = 0;
#if defined(__SSE2__)
    static int block_hits(const unsigned char*, [[maybe_unused]] __m128i block)
    {
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(stops))))),
         ...);
        return _mm_movemask_epi8(hits);
    }
#endif
    static bool byte_hit(const unsigned char* from, std::size_t n, std::size_t)
    {
        return is_stop_byte<stops...>(from[n]);
    }
};

// A `first` byte that `second` follows, or any of the `also` bytes. A
// `first` byte at the very end, whose follower is not known yet, counts.
template <unsigned char first, unsigned char second, unsigned char... also>
struct byte_pair {
    using with_newline = byte_pair<first, second, also..., '\n'>;
    static constexpr std::size_t lookahead = 1;
#if defined(__SSE2__)
    static int block_hits(const unsigned char* at, __m128i block)
    {
        __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 1));
        int firsts = _mm_movemask_epi8(_mm_cmpeq_epi8(block, _mm_set1_epi8(static_cast<char>(first))));
        int seconds = _mm_movemask_epi8(_mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(second))));
        return (firsts & seconds) | any_byte_of<also...>::block_hits(at, block);
    }
#endif
    static bool byte_hit(const unsigned char* from, std::size_t n, std::size_t count)
    {
        return (from[n] == first && (n + 1 == count || from[n + 1] == second)) ||
               is_stop_byte<also...>(from[n]);
    }
};

// Where the next of the stops lies in [from, from + count),
// and the bytes up to it copied to `to`, which has room for count bytes;
// count when there is none. A block at a time, up to fifteen bytes past
// the stop may be written too (within `count`): `to` must not overlap
// what is still to be read.
//
// Hand-written also for one stop byte: memchr finds it about as fast, but
// with the memcpy after it the two passes take some 30-60% longer than
// this one (scan_page in bench/microbench.cpp). For a pair, "<" stands
// every few bytes in mark-up, and testing both bytes a block at a time is
// five to nine times faster than memchr for the first.
template <typename Stops, typename To>
inline std::size_t scan_to_stop(const unsigned char* from, To* to, std::size_t count)
{
    std::size_t n = 0;
#if defined(__SSE2__)
    for (; n + 16 + Stops::lookahead <= count; n += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n));
        store_block(to + n, block);
        if (int hits = Stops::block_hits(from + n, block); hits != 0)
            return n + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(hits)));
    }
#endif
    for (; n < count; ++n) {
        if (Stops::byte_hit(from, n, count))
            return n;
        to[n] = To {from[n]};
    }
    return count;
}

// The bytes one block tests; most runs inside a tag stop within one.
constexpr std::size_t scan_block = 16;

// For a short run: where in the first block at `from` the first of the
// stops lies, with the block copied to `to`, provided that no CR or LF
// comes before the stop when `line_ends` counts, so that the bytes before
// it are the same whether line ends are translated or not; -1 otherwise,
// and without the instructions. Both sides must hold a whole block, and
// `from` the stops' lookahead past it.
template <typename Stops, typename To>
inline int stop_in_first_block([[maybe_unused]] const unsigned char* from,
                               [[maybe_unused]] To* to, [[maybe_unused]] bool line_ends)
{
#if defined(__SSE2__)
    __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from));
    store_block(to, block);
    auto hits = static_cast<unsigned>(Stops::block_hits(from, block));
    __m128i ends = _mm_or_si128(_mm_cmpeq_epi8(block, _mm_set1_epi8('\n')),
                                _mm_cmpeq_epi8(block, _mm_set1_epi8('\r')));
    unsigned all = hits | (static_cast<unsigned>(_mm_movemask_epi8(ends)) & (line_ends ? ~0u : 0u));
    unsigned first = all & (~all + 1);  // the lowest alone
    return (hits & first) != 0 ? std::countr_zero(first) : -1;
#else
    return -1;
#endif
}

#if defined(__SSE2__)
// The two 64-bit halves of a register of sums, added.
inline std::size_t sum_of(__m128i sums)
{
    return static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
           static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
}

// The bits set in the last block's mask, once per run.
inline std::size_t count_bits(int bits)
{
    std::size_t count = 0;
    for (auto b = static_cast<unsigned>(bits); b != 0; b &= b - 1)
        ++count;
    return count;
}
#endif

struct lone_lf_scan {
    std::size_t stop;   // as scan_to_stop gives it
    std::size_t pairs;  // CR LF pairs copied before the stop
};

// As scan_to_stop, but also stopping at an LF that no CR stands right
// before (within the run: an LF at `from` counts as lone), and counting
// the CR LF pairs copied on the way. Between a source and a sink that
// both translate, a CR LF passes as it is; only a lone LF changes.
//
// The pairs are counted in the vector registers: a line ends in about
// one block of five, and a branch on it, or std::popcount, which without
// the POPCNT instruction is a call, doubled the time of the scan.
template <typename Stops, typename To>
inline lone_lf_scan scan_to_stop_or_lone_lf(const unsigned char* from, To* to,
                                              std::size_t count)
{
    std::size_t n = 0;
    std::size_t pairs = 0;
#if defined(__SSE2__)
    __m128i crs_before = _mm_setzero_si128();  // the CRs of the block before
    __m128i paired_sums = _mm_setzero_si128();
    const __m128i ones = _mm_set1_epi8(1);
    for (; n + 16 + Stops::lookahead <= count; n += 16) {
        __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + n));
        store_block(to + n, block);
        __m128i lfs = _mm_cmpeq_epi8(block, _mm_set1_epi8('\n'));
        __m128i crs = _mm_cmpeq_epi8(block, _mm_set1_epi8('\r'));
        __m128i after_cr = _mm_or_si128(_mm_slli_si128(crs, 1), _mm_srli_si128(crs_before, 15));
        crs_before = crs;
        __m128i paired = _mm_and_si128(lfs, after_cr);
        int hits = Stops::block_hits(from + n, block) |
                   _mm_movemask_epi8(_mm_andnot_si128(after_cr, lfs));
        if (hits != 0) {
            int at = std::countr_zero(static_cast<unsigned>(hits));
            // Only the pairs before the stop.
            int before_stop = static_cast<int>((1u << at) - 1);
            pairs += count_bits(_mm_movemask_epi8(paired) & before_stop);
            return {n + static_cast<std::size_t>(at), pairs + sum_of(paired_sums)};
        }
        paired_sums = _mm_add_epi64(paired_sums, _mm_sad_epu8(_mm_and_si128(paired, ones),
                                                              _mm_setzero_si128()));
    }
    pairs += sum_of(paired_sums);
#endif
    for (; n < count; ++n) {
        bool lf = from[n] == '\n';
        bool after_cr = n > 0 && from[n - 1] == '\r';
        if (Stops::byte_hit(from, n, count) || (lf && !after_cr))
            return {n, pairs};
        pairs += lf ? 1 : 0;
        to[n] = To {from[n]};
    }
    return {count, pairs};
}
