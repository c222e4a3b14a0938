#include "stream/content_digest.h"

#include <bit>
#include <cstring>

namespace {

constexpr std::uint64_t multiplier_1 = 0x9E3779B185EBCA87;
constexpr std::uint64_t multiplier_2 = 0xC2B2AE3D27D4EB4F;
constexpr std::size_t stripe = 32;

// Little-endian on every processor, so the digest is the same everywhere.
std::uint64_t word_at(const unsigned char* bytes)
{
    std::uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

std::uint64_t mixed_in(std::uint64_t lane, std::uint64_t word)
{
    return std::rotl(lane + word * multiplier_2, 31) * multiplier_1;
}

// Whole stripes, the lanes held in registers throughout; returns where
// the bytes left over begin.
const unsigned char* take_stripes(content_digest& digest, const unsigned char* bytes,
                                  std::size_t stripes)
{
    std::uint64_t a = digest.lanes[0], b = digest.lanes[1], c = digest.lanes[2],
                  d = digest.lanes[3];
    for (; stripes > 0; --stripes, bytes += stripe) {
        a = mixed_in(a, word_at(bytes));
        b = mixed_in(b, word_at(bytes + 8));
        c = mixed_in(c, word_at(bytes + 16));
        d = mixed_in(d, word_at(bytes + 24));
    }
    digest.lanes[0] = a;
    digest.lanes[1] = b;
    digest.lanes[2] = c;
    digest.lanes[3] = d;
    return bytes;
}

// Every bit of the result depends on every bit of the input.
std::uint64_t avalanche(std::uint64_t h)
{
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCD;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53;
    h ^= h >> 33;
    return h;
}

} // namespace

void add_to_digest(content_digest& digest, const unsigned char* bytes, std::size_t count)
{
    digest.length += count;
    if (digest.pending_count > 0) {
        std::size_t taken = stripe - digest.pending_count;
        if (taken > count)
            taken = count;
        std::memcpy(digest.pending + digest.pending_count, bytes, taken);
        digest.pending_count += taken;
        bytes += taken;
        count -= taken;
        if (digest.pending_count < stripe)
            return;
        take_stripes(digest, digest.pending, 1);
        digest.pending_count = 0;
    }
    bytes = take_stripes(digest, bytes, count / stripe);
    count %= stripe;
    std::memcpy(digest.pending, bytes, count);
    digest.pending_count = count;
}

std::uint64_t digest_value(const content_digest& digest)
{
    std::uint64_t h = digest.length * multiplier_1;
    for (std::uint64_t lane : digest.lanes)
        h = std::rotl(h ^ mixed_in(0, lane), 27) * multiplier_1 + multiplier_2;
    for (std::size_t i = 0; i < digest.pending_count; ++i)
        h = std::rotl(h ^ (digest.pending[i] * multiplier_2), 11) * multiplier_1;
    return avalanche(h);
}
