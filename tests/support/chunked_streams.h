// Streams over bytes in memory that go the way a file's streams go: a
// source refilled by reads of sizes the test chooses, and a sink with a
// buffer of a size it chooses, each translating line ends when asked. The
// tests of the refills and the translation, the fuzz targets and the
// micro-benchmarks use them; nothing here needs GoogleTest.
#pragma once

#include "stream/open_streams.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The source is `bytes`; the rest is what its reads need. It must stay
// where it is while it is open: its reader finds it through the source.
struct chunked_source {
    byte_source bytes;
    std::string_view unread;
    std::vector<std::size_t> read_sizes;  // taken in turn, and from the start again
    std::size_t next_read = 0;
};

// The next read, of the next size, as a file read brings it.
inline std::ptrdiff_t read_next_chunk(byte_source& in, unsigned char* into, std::size_t room)
{
    auto& chunked = *static_cast<chunked_source*>(in.reader_state);
    std::size_t size = chunked.read_sizes[chunked.next_read];
    chunked.next_read = (chunked.next_read + 1) % chunked.read_sizes.size();
    std::size_t n = std::min({size, room, chunked.unread.size()});
    if (n > 0)
        std::memcpy(into, chunked.unread.data(), n);
    chunked.unread.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
}

// A source over bytes the caller keeps alive, refilled as a file source
// is, by reads of the given sizes (each at least 1) in turn.
inline void open_chunked_source(chunked_source& in, std::string_view bytes,
                                std::vector<std::size_t> read_sizes, bool translate_crlf)
{
    std::size_t largest = 1;
    for (std::size_t size : read_sizes)
        largest = size > largest ? size : largest;
    if (read_sizes.empty())
        read_sizes.push_back(largest);
    in.bytes = byte_source{};
    in.unread = bytes;
    in.read_sizes = std::move(read_sizes);
    in.next_read = 0;
    set_up_refills(in.bytes, largest, translate_crlf);
    in.bytes.reader = read_next_chunk;
    in.bytes.reader_state = &in;
}

// A sink with a buffer of `capacity` bytes that drains into *memory as a
// file sink drains into its file.
inline void open_chunked_sink(byte_sink& out, std::string* memory, std::size_t capacity,
                              bool translate_lf)
{
    out = byte_sink{};
    out.memory = memory;
    set_up_drains(out, capacity > 0 ? capacity : 1, translate_lf);
}
