// The finder under the run-wise copies: it copies bytes from one buffer
// to another, a vector at a time, up to the first byte a run stops at.
// Private to the stream layer: the front (stream/byte_stream.h) includes
// it for its inline copies, and the tests include it to check it against
// a plain loop; it knows nothing of streams.
//
// Two kinds of vector, the same code over each: SSE2's sixteen bytes, on
// every x86-64 processor, and a 64-bit word of eight bytes, portable C++
// for every other processor (and for the tests on x86-64, through the test
// seam in stream/open_streams.h). Both give the same answers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

enum class stream_kind : unsigned char { words, sse2 };

// Eight bytes in a 64-bit word. A byte's test leaves its top bit set
// where it holds, and only there: no carry crosses from byte to byte.
struct word_kind {
    using vector = std::uint64_t;
    using bits = std::uint64_t;
    static constexpr std::size_t width = 8;
    static constexpr std::uint64_t ones = 0x0101010101010101;
    static constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7F;

    static vector load(const unsigned char* at)
    {
        vector v;
        std::memcpy(&v, at, width);
        return v;
    }
    static void store(void* to, vector v) { std::memcpy(to, &v, width); }
    static vector none() { return 0; }
    static vector equal(vector v, unsigned char b)
    {
        vector x = v ^ (ones * b);
        return ~(((x & low7) + low7) | x | low7);
    }
    static vector either(vector a, vector b) { return a | b; }
    static vector both(vector a, vector b) { return a & b; }
    static vector but_not(vector a, vector b) { return a & ~b; }
    static bits bits_of(vector m) { return m; }
    // The byte a set bit stands for, and the bits of the first `count` bytes.
    static std::size_t first(bits b)
    {
        if constexpr (std::endian::native == std::endian::little)
            return static_cast<std::size_t>(std::countr_zero(b)) / 8;
        else
            return static_cast<std::size_t>(std::countl_zero(b)) / 8;
    }
    static bits bit_of(std::size_t at)
    {
        if constexpr (std::endian::native == std::endian::little)
            return bits {0x80} << (8 * at);
        else
            return bits {0x80} << (8 * (width - 1 - at));
    }
    static bits below(std::size_t count)
    {
        bits all = 0;
        for (std::size_t i = 0; i < count; ++i)
            all |= bit_of(i);
        return all;
    }
};

#if defined(__SSE2__)
struct sse2_kind {
    using vector = __m128i;
    using bits = unsigned;
    static constexpr std::size_t width = 16;

    static vector load(const unsigned char* at)
    {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    }
    static void store(void* to, vector v) { _mm_storeu_si128(static_cast<__m128i*>(to), v); }
    static vector none() { return _mm_setzero_si128(); }
    static vector equal(vector v, unsigned char b)
    {
        return _mm_cmpeq_epi8(v, _mm_set1_epi8(static_cast<char>(b)));
    }
    static vector either(vector a, vector b) { return _mm_or_si128(a, b); }
    static vector both(vector a, vector b) { return _mm_and_si128(a, b); }
    static vector but_not(vector a, vector b) { return _mm_andnot_si128(b, a); }
    static bits bits_of(vector m) { return static_cast<unsigned>(_mm_movemask_epi8(m)); }
    static std::size_t first(bits b) { return static_cast<std::size_t>(std::countr_zero(b)); }
    static bits bit_of(std::size_t at) { return 1u << at; }
    static bits below(std::size_t count) { return (1u << count) - 1; }
};
#endif

// The kinds this build has, the best first.
inline constexpr bool stream_kind_built(stream_kind kind)
{
#if defined(__SSE2__)
    return kind == stream_kind::sse2 || kind == stream_kind::words;
#else
    return kind == stream_kind::words;
#endif
}

// `act` with the kind's vector type: the one place a kind is chosen.
template <typename Act>
[[gnu::always_inline]] inline decltype(auto) with_kind(stream_kind kind, Act act)
{
#if defined(__SSE2__)
    if (kind == stream_kind::sse2) [[likely]]
        return act(sse2_kind {});
#endif
    (void)kind;
    return act(word_kind {});
}

// ---- What a run stops at: the filter's stop bytes, each set its own type

// Any of the bytes; none at all for a run to the end.
template <unsigned char... stops>
struct any_byte_of {
    static constexpr std::size_t lookahead = 0;
    static constexpr bool is(int c) { return ((c == stops) || ...); }
    template <typename K>
    static typename K::vector in(const unsigned char*, [[maybe_unused]] typename K::vector v)
    {
        typename K::vector m = K::none();
        ((m = K::either(m, K::equal(v, stops))), ...);
        return m;
    }
    static constexpr bool counts_at_end(unsigned char) { return false; }
};

// A `first` byte that `second` follows. One that ends what the buffer
// holds, whose follower is not known yet, counts too.
template <unsigned char first, unsigned char second>
struct byte_pair {
    static constexpr std::size_t lookahead = 1;
    static constexpr bool is(int c) { return c == first; }
    template <typename K>
    static typename K::vector in(const unsigned char* at, typename K::vector v)
    {
        return K::both(K::equal(v, first), K::equal(K::load(at + 1), second));
    }
    static constexpr bool counts_at_end(unsigned char last) { return last == first; }
};

// Which line-end bytes a run must look at, beside its stops: every CR,
// every LF, or only the LFs that no CR is before (a lone LF, where a CR
// LF passes unchanged).
struct line_bytes {
    bool crs;
    bool lfs;
    bool lone_lfs_only;
};

// The hits among the vector of bytes at `at` (`v`, loaded from there).
// With lone_lfs_only, the byte before `at` is read too.
template <typename K, typename Stops, line_bytes line>
[[gnu::always_inline]] inline typename K::bits hits_in(const unsigned char* at,
                                                       typename K::vector v)
{
    typename K::vector m = Stops::template in<K>(at, v);
    if constexpr (line.crs)
        m = K::either(m, K::equal(v, '\r'));
    if constexpr (line.lfs) {
        typename K::vector lfs = K::equal(v, '\n');
        if constexpr (line.lone_lfs_only)
            lfs = K::but_not(lfs, K::equal(K::load(at - 1), '\r'));
        m = K::either(m, lfs);
    }
    return K::bits_of(m);
}

// The last bytes before `end`, too few for a whole vector and its
// lookahead: staged in a vector's room filled out with zeros (and the
// byte before them), so nothing outside [at - 1, end) is read.
template <typename K, typename Stops, line_bytes line>
const unsigned char* copy_tail_to_hit(const unsigned char* at, const unsigned char* limit,
                                      const unsigned char* end, unsigned char* to)
{
    unsigned char staged[2 * K::width + 1] = {};
    auto count = static_cast<std::size_t>(end - at);
    if constexpr (line.lone_lfs_only)
        staged[0] = at[-1];
    std::memcpy(staged + 1, at, count);
    typename K::vector v = K::load(staged + 1);
    K::store(to, v);
    typename K::bits hits = hits_in<K, Stops, line>(staged + 1, v) & K::below(count);
    if (Stops::counts_at_end(at[count - 1]))
        hits |= K::bit_of(count - 1);
    const unsigned char* hit = hits != 0 ? at + K::first(hits) : end;
    return hit < limit ? hit : limit;
}

// Copies the bytes from `at` to `to` up to the first hit before `limit`
// and returns it, or `limit` where there is none. The bytes of
// [at, end) are the data (limit <= end); nothing from `end` on is read,
// and nothing before `at`, but the byte before it with lone_lfs_only. The
// copy stores whole vectors: up to a vector past what it copies is
// written at `to`.
template <typename K, typename Stops, line_bytes line>
[[gnu::always_inline]] inline const unsigned char* copy_to_hit(const unsigned char* at,
                                                               const unsigned char* limit,
                                                               const unsigned char* end,
                                                               unsigned char* to)
{
    constexpr auto step = static_cast<std::ptrdiff_t>(K::width + Stops::lookahead);
    for (; at < limit && end - at >= step; at += K::width, to += K::width) {
        typename K::vector v = K::load(at);
        K::store(to, v);
        if (typename K::bits hits = hits_in<K, Stops, line>(at, v); hits != 0) {
            const unsigned char* hit = at + K::first(hits);
            return hit < limit ? hit : limit;
        }
    }
    if (at >= limit)
        return limit;
    return copy_tail_to_hit<K, Stops, line>(at, limit, end, to);
}
