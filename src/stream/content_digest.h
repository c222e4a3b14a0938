// A 64-bit digest of a file's bytes, so that a page whose times cannot
// tell a change can be compared with what the filter read. Taken a
// whole read at a time, never byte by byte, and the same however the
// bytes are split into reads.
//
// Four lanes, each taking every fourth 8-byte word: a word is multiplied
// into its lane and the lane rotated, so a changed byte, two bytes
// swapped or two changes that would cancel in a sum all give another
// digest; the lanes, the length and the last few bytes are mixed at the
// end. Not a defence against someone who wants a collision: another
// program's ordinary rewrite of a page is what it tells.
#pragma once

#include <cstddef>
#include <cstdint>

struct content_digest {
    std::uint64_t lanes[4] = {0x243F6A8885A308D3, 0x13198A2E03707344, 0xA4093822299F31D0,
                              0x082EFA98EC4E6C89};
    std::uint64_t length = 0;
    // A stripe of four words is taken whole; the bytes of one not yet
    // complete wait here.
    unsigned char pending[32] = {};
    std::size_t pending_count = 0;
};

void add_to_digest(content_digest& digest, const unsigned char* bytes, std::size_t count);

// The digest of every byte added so far; the digest itself is unchanged.
std::uint64_t digest_value(const content_digest& digest);
