#include "stream/block_masks.h"

#include "os/os.h"
#include "stream/block_classify.h"
#include "stream/stream_buffers.h"

#include <bit>
#include <cstring>

namespace {


// ---- The runs from block to block
//
// Written once, inlined into an entry of each kind, so that each kind's
// loop has its classification inline and is compiled for its
// instructions.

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
            result.copied += skip_blocks<classify>(in, out, spec);
        if (in.pos == in.end || out.pos >= out.end)
            continue;
        if (in.pos >= in.masks.end || (in.masks.classes & spec.classes()) != spec.classes())
            load_block_with<classify>(in, spec.classes());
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

[[gnu::flatten]] void load_plain(byte_source& in, unsigned classes)
{
    load_block_with<classify_plain>(in, classes);
}

[[gnu::flatten]] copy_result run_plain(byte_source& in, byte_sink& out, copy_result done,
                                       const run_spec& spec)
{
    return run_blocks<classify_plain>(in, out, done, spec);
}

constexpr block_kind plain_kind {scan_kind::plain, load_plain, run_plain};

#if defined(__SSE2__)
[[gnu::flatten]] void load_sse2(byte_source& in, unsigned classes)
{
    load_block_with<classify_sse2>(in, classes);
}

[[gnu::flatten]] copy_result run_sse2(byte_source& in, byte_sink& out, copy_result done,
                                      const run_spec& spec)
{
    return run_blocks<classify_sse2>(in, out, done, spec);
}

constexpr block_kind sse2_kind {scan_kind::sse2, load_sse2, run_sse2};
#endif

#if defined(TESSALUNE_AVX2_BLOCKS)
__attribute__((target("avx2,bmi,popcnt"), flatten)) void load_avx2(byte_source& in, unsigned classes)
{
    load_block_with<classify_avx2>(in, classes);
}

__attribute__((target("avx2,bmi,popcnt"), flatten)) copy_result run_avx2(byte_source& in, byte_sink& out,
                                                     copy_result done, const run_spec& spec)
{
    return run_blocks<classify_avx2>(in, out, done, spec);
}

constexpr block_kind avx2_kind {scan_kind::avx2, load_avx2, run_avx2};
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
