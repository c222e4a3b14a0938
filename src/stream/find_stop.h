// The finder under the run-wise copies: it copies bytes from one buffer
// to another, a vector at a time, up to the first byte a run stops at.
// Private to the stream layer: the front (stream/byte_stream.h) includes
// it for its inline copies, and the tests include it to check it against
// a plain loop; it knows nothing of streams.
//
// Three kinds of vector, the same code over each: SSE2's sixteen bytes, on
// every x86-64 processor; AVX2's 32, for the 64-byte rounds of long runs
// where the processor has it; and a 64-bit word of eight bytes, portable
// C++ for every other processor (and for the tests on x86-64, through the
// test seam in stream/open_streams.h). All give the same answers.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
// AVX2 where the processor has it, but never on Windows, where MinGW's
// code does not keep the stack aligned for its spills.
#if defined(__SSE2__) && defined(__x86_64__) && !defined(_WIN32)
#define TESSALUNE_AVX2 1
#include <immintrin.h>
#endif

enum class stream_kind : unsigned char { words, sse2, avx2 };

#if defined(TESSALUNE_AVX2)
// AVX2's vectors are returned only by functions compiled without it, to
// callers compiled without it, or inlined into one compiled with it: the
// warning that a function compiled with AVX would take them otherwise is
// moot. It comes where a file ends, so it stays off to the end.
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

// Eight bytes in a 64-bit word. A byte's test leaves its top bit clear
// where it holds, and only there: no carry crosses from byte to byte.
struct word_kind {
    using after_rounds = word_kind;  // the kind of the vectors after its rounds
    static constexpr stream_kind id = stream_kind::words;
    static constexpr bool gathers_dearly = true;
    using vector = std::uint64_t;
    using bits = std::uint64_t;
    static constexpr std::size_t width = 8;
    static constexpr std::uint64_t ones = 0x0101010101010101;
    static constexpr std::uint64_t low7 = 0x7F7F7F7F7F7F7F7F;

    // The first byte in the lowest bits, whatever the processor's order.
    static vector load(const unsigned char* at)
    {
        vector v;
        std::memcpy(&v, at, width);
        if constexpr (std::endian::native == std::endian::big)
            v = __builtin_bswap64(v);
        return v;
    }
    static void store(void* to, vector v)
    {
        if constexpr (std::endian::native == std::endian::big)
            v = __builtin_bswap64(v);
        std::memcpy(to, &v, width);
    }
    // A vector of hits has a byte's top bit clear where it hits, and the
    // other bits say nothing: a test is four operations, and tests are
    // joined in one, the bits set apart once, where they are taken.
    static vector none() { return ~vector {0}; }
    static vector equal(vector v, unsigned char b)
    {
        vector x = v ^ (ones * b);
        return ((x & low7) + low7) | x;
    }
    static vector either(vector a, vector b) { return a & b; }
    static vector both(vector a, vector b) { return a | b; }
    static vector but_not(vector a, vector b) { return a | ~b; }
    static bits bits_of(vector m) { return ~m & ~low7; }
    // The byte a set bit stands for, the bit of a byte, the bits of the
    // first `count` bytes, and one bit a byte, gathered by a multiply.
    static std::size_t first(bits b) { return static_cast<unsigned>(std::countr_zero(b)) / 8; }
    static bits bit_of(std::size_t at) { return bits {0x80} << (8 * at); }
    static bits below(std::size_t count) { return count >= width ? ~bits {0} : (bits {1} << (8 * count)) - 1; }
    static std::uint64_t byte_bits(bits b) { return ((b >> 7) * 0x0102040810204080) >> 56; }
    // Every byte below 0x0E, CR and LF among them, in three operations, not
    // ten: exact up to the first it shows, for a look that wants no more.
    static vector maybe_line_end(vector v) { return ~(v - ones * 0x0E) | v; }
};

#if defined(__SSE2__)
struct sse2_kind {
    using after_rounds = sse2_kind;
    static constexpr stream_kind id = stream_kind::sse2;
    static constexpr bool gathers_dearly = false;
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
    static std::uint64_t byte_bits(bits b) { return b; }
    static vector maybe_line_end(vector v) { return either(equal(v, '\r'), equal(v, '\n')); }
};
#endif

#if defined(TESSALUNE_AVX2)
// AVX2's 32 bytes, for the 64-byte rounds alone; the rest of a run goes
// as with SSE2. Plain vectors of the compiler's, which become AVX2's
// where they are inlined into a function compiled for it (run_avx2);
// only the mask move needs AVX2 itself, and it takes its vector by
// reference, so that no call in a frame without AVX2 passes one.
struct avx2_kind {
    using after_rounds = sse2_kind;
    static constexpr stream_kind id = stream_kind::avx2;
    static constexpr bool gathers_dearly = false;
    typedef signed char vector __attribute__((vector_size(32)));
    using bits = unsigned;
    static constexpr std::size_t width = 32;

    static vector load(const unsigned char* at) { vector v; std::memcpy(&v, at, width); return v; }
    static void store(void* to, const vector& v) { std::memcpy(to, &v, width); }
    static vector none() { return vector {}; }
    static vector equal(const vector& v, unsigned char b) { return v == static_cast<signed char>(b); }
    static vector either(const vector& a, const vector& b) { return a | b; }
    static vector both(const vector& a, const vector& b) { return a & b; }
    static vector but_not(const vector& a, const vector& b) { return (a ^ b) & a; }
    [[gnu::target("avx2")]] static bits bits_of(const vector& m) { return _mm256_movemask_epi8(__m256i(m)); }
    static std::uint64_t byte_bits(bits b) { return b; }
};
#endif

// `act` with the kind's vector type: the one place a kind is chosen. AVX2
// takes SSE2's but in its rounds (run_avx2).
template <typename Act>
[[gnu::always_inline]] inline decltype(auto) with_kind(stream_kind kind, Act act)
{
#if defined(__SSE2__)
    if (kind != stream_kind::words) [[likely]]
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
    static constexpr bool runs_far = sizeof...(stops) == 0;  // to a line end or the end
    static constexpr bool is(int c) { return ((c == stops) || ...); }
    template <typename K>
    [[gnu::always_inline]] static typename K::vector in(const unsigned char*, [[maybe_unused]] const typename K::vector& v)
    {
        typename K::vector m = K::none();
        ((m = K::either(m, K::equal(v, stops))), ...);
        return m;
    }
};

// The first byte of a text (never a CR or an LF) that the rest of it
// follows, its first two bytes tested a vector at a time and the rest
// where they hold. One whose rest is not all in the buffer yet counts
// too: where the buffer ends within the text, or right after its first.
template <unsigned char first, unsigned char... rest>
struct text_start {
    static_assert(sizeof...(rest) > 0 && ((rest != '\r' && rest != '\n') && ... && (first != '\r' && first != '\n')));
    static constexpr unsigned char text[] = {first, rest...};
    static constexpr std::size_t lookahead = 1;
    static constexpr bool runs_far = true;
    static constexpr bool is(int c) { return c == first; }
    template <typename K>
    [[gnu::always_inline]] static typename K::vector in(const unsigned char* at, const typename K::vector& v)
    {
        return K::both(K::equal(v, first), K::equal(K::load(at + 1), text[1]));
    }
    static bool holds(const unsigned char* at, const unsigned char* end)
    {
        return *at != first || end - at < static_cast<std::ptrdiff_t>(sizeof text) ||
               std::memcmp(at, text, sizeof text) == 0;
    }
};

// The hits from the first that holds on: a text's start that the rest of
// it does not follow is none.
template <typename Stops, typename Bits, typename First>
[[gnu::always_inline]] inline Bits holding(const unsigned char* at, const unsigned char* end, Bits hits,
                                           First first)
{
    if constexpr (Stops::lookahead > 0)
        for (; hits != 0 && !Stops::holds(at + first(hits), end); hits &= hits - 1) {
        }
    return hits;
}

// Which line-end bytes a run must look at, beside its stops: every CR,
// every LF, or only the LFs that no CR is before (a lone LF, where a CR
// LF passes unchanged).
struct line_bytes {
    bool crs;
    bool lfs;
    bool lone_lfs_only;
};

// The hits among the vector of bytes at `at` (`v`, loaded from there),
// as a vector. With lone_lfs_only, the byte before `at` is read too.
template <typename K, typename Stops, line_bytes line>
[[gnu::always_inline]] inline typename K::vector hits_in(const unsigned char* at,
                                                         const typename K::vector& v)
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
    return m;
}

// The last bytes before `end`, too few for a whole vector and its
// lookahead: staged in a vector's room filled out with zeros (and the
// byte before them), so nothing outside [at - 1, end) is read.
// Not inline: its staged bytes would give every caller a stack guard.
template <typename K, typename Stops, line_bytes line>
[[gnu::noinline]] const unsigned char* copy_tail_to_hit(const unsigned char* at, const unsigned char* limit,
                                      const unsigned char* end, unsigned char* to)
{
    unsigned char staged[2 * K::width + 1] = {};
    auto count = static_cast<std::size_t>(end - at);
    if constexpr (line.lone_lfs_only)
        staged[0] = at[-1];
    std::memcpy(staged + 1, at, count);
    typename K::vector v = K::load(staged + 1);
    K::store(to, v);
    typename K::bits hits = K::bits_of(hits_in<K, Stops, line>(staged + 1, v)) & K::below(count);
    hits = holding<Stops>(at, end, hits, K::first);
    if (Stops::lookahead > 0 && Stops::is(at[count - 1]))
        hits |= K::bit_of(count - 1);
    const unsigned char* hit = hits != 0 ? at + K::first(hits) : end;
    return hit < limit ? hit : limit;
}

// Where a piece of a run ended: at a hit, or where the bytes the source
// holds or the sink's room ran out; and how many bytes it wrote.
struct run_piece {
    const unsigned char* at;
    std::size_t written;
    bool hit;
};

// Long runs go 64 bytes a round, with one test of the hits of all its
// vectors. Between two translating streams a lone LF is no hit but gets
// its CR within the round, a store of the rest of the round for each:
// that is what a plain copy of a page does at most.
inline constexpr std::size_t round_bytes = 64;

// Stores the round at `to` and gives its hits, one bit a byte; with
// lone_lfs_only, the lone LFs apart in `lone`. A kind whose bits cost a
// multiply a vector to gather (words) first tests a round of a run that
// goes far for any hit at all.
template <typename K, typename Stops, line_bytes line, std::size_t... i>
[[gnu::always_inline]] inline std::uint64_t copy_round(const unsigned char* at, unsigned char* to,
                                                       std::uint64_t& lone, std::index_sequence<i...>)
{
    constexpr line_bytes others {line.crs, line.lfs && !line.lone_lfs_only, false};
    constexpr line_bytes lone_lfs {false, line.lone_lfs_only, true};
    // Each vector loaded once: after a store through `to` the compiler
    // could not know the source unchanged.
    const typename K::vector v[] = {K::load(at + i * K::width)...};
    (K::store(to + i * K::width, v[i]), ...);
    const typename K::vector found[] = {hits_in<K, Stops, others>(at + i * K::width, v[i])...};
    const typename K::vector alone[] = {hits_in<K, any_byte_of<>, lone_lfs>(at + i * K::width, v[i])...};
    if constexpr (K::gathers_dearly && Stops::runs_far) {
        typename K::vector any = K::none();
        ((any = K::either(any, K::either(found[i], alone[i]))), ...);
        if (K::bits_of(any) == 0)
            return 0;
    }
    lone |= ((K::byte_bits(K::bits_of(alone[i])) << (i * K::width)) | ...);
    return ((K::byte_bits(K::bits_of(found[i])) << (i * K::width)) | ...);
}

// A CR before each lone LF of a round below `until`, the rest of the
// round stored again one byte further on each time; how many it added.
inline std::size_t give_lone_lfs_crs(const unsigned char* at, unsigned char* to,
                                     std::uint64_t lone, std::size_t until)
{
    std::size_t added = 0;
    for (; lone != 0 && static_cast<std::size_t>(std::countr_zero(lone)) < until; lone &= lone - 1) {
        auto lf = static_cast<std::size_t>(std::countr_zero(lone));
        to[lf + added] = '\r';
        ++added;
        std::memcpy(to + lf + added, at + lf, round_bytes);
    }
    return added;
}

template <typename K, typename Stops, line_bytes line>
[[gnu::always_inline]] inline run_piece copy_rounds(const unsigned char* at, const unsigned char* end,
                                                    unsigned char* to, std::size_t room)
{
    // A round reads up to a round past itself and writes up to two.
    constexpr std::size_t reach = round_bytes + (line.lone_lfs_only ? round_bytes : Stops::lookahead);
    constexpr std::size_t space = line.lone_lfs_only ? 3 * round_bytes : round_bytes;
    unsigned char* to_start = to;
    if (static_cast<std::size_t>(end - at) < reach || room < space)
        return {at, 0, false};
    const unsigned char* const last = end - reach;
    unsigned char* const to_last = to + (room - space);
    for (; at <= last && to <= to_last; at += round_bytes, to += round_bytes) {
        std::uint64_t lone = 0;
        std::uint64_t hits = copy_round<K, Stops, line>(at, to, lone, std::make_index_sequence<round_bytes / K::width>());
        if ((hits | lone) == 0)
            continue;
        hits = holding<Stops>(at, end, hits, [](std::uint64_t b) { return std::countr_zero(b); });
        std::size_t stop = hits != 0 ? static_cast<std::size_t>(std::countr_zero(hits)) : round_bytes;
        if (lone != 0)
            to += give_lone_lfs_crs(at, to, lone, stop);
        if (stop < round_bytes)
            return {at + stop, static_cast<std::size_t>(to + stop - to_start), true};
    }
    return {at, static_cast<std::size_t>(to - to_start), false};
}

// Vector by vector, from where the rounds left off, as far as the bytes
// and the room go.
template <typename K, typename Stops, line_bytes line>
[[gnu::always_inline]] inline run_piece copy_vectors(const unsigned char* at, const unsigned char* end,
                                                     unsigned char* to, std::size_t room)
{
    auto readable = static_cast<std::size_t>(end - at);
    std::size_t wanted = readable < room ? readable : room;
    // Whole vectors that can be read with their lookahead and that start
    // before the window's end.
    std::size_t whole = readable > Stops::lookahead ? readable - Stops::lookahead : 0;
    if (whole > wanted + K::width - 1)
        whole = wanted + K::width - 1;
    std::size_t done = 0;
    for (; done + K::width <= whole; done += K::width) {
        typename K::vector v = K::load(at + done);
        K::store(to + done, v);
        typename K::bits hits = K::bits_of(hits_in<K, Stops, line>(at + done, v));
        if (hits = holding<Stops>(at + done, end, hits, K::first); hits != 0) {
            std::size_t hit = done + K::first(hits);
            return hit < wanted ? run_piece {at + hit, hit, true} : run_piece {at + wanted, wanted, false};
        }
    }
    if (done >= wanted)
        return {at + wanted, wanted, false};
    const unsigned char* hit = copy_tail_to_hit<K, Stops, line>(at + done, at + wanted, end, to + done);
    auto n = static_cast<std::size_t>(hit - at);
    return {hit, n, n < wanted};
}

// Copies the bytes from `at` to `to` up to the first hit, as far as the
// data (which ends at `end`) and the sink's `room` go. Nothing from `end`
// on is read, and nothing before `at`, but the byte before it with
// lone_lfs_only. The copy stores whole vectors and rounds: up to three
// rounds past `room` may be written at `to`.
template <typename K, typename Stops, line_bytes line>
[[gnu::always_inline]] inline run_piece copy_to_hit(const unsigned char* at, const unsigned char* end,
                                                    unsigned char* to, std::size_t room)
{
    run_piece rounds = copy_rounds<K, Stops, line>(at, end, to, room);
    if (rounds.hit)
        return rounds;
    run_piece rest = copy_vectors<typename K::after_rounds, Stops, line>(rounds.at, end, to + rounds.written,
                                                  room - rounds.written);
    return {rest.at, rounds.written + rest.written, rest.hit};
}
