// The kinds of stream back, for running the same streams with each: those
// this build has, and a guard that uses one and puts the one before it
// back. Nothing here needs GoogleTest.
#pragma once

#include "stream/open_streams.h"

#include <vector>

inline constexpr stream_kind all_stream_kinds[] = {stream_kind::words, stream_kind::sse2, stream_kind::avx2};

inline const char* stream_kind_name(stream_kind kind)
{
    return kind == stream_kind::avx2 ? "AVX2" : kind == stream_kind::sse2 ? "SSE2" : "words";
}

// Every kind this build and this processor have, the portable words first.
inline std::vector<stream_kind> available_stream_kinds()
{
    std::vector<stream_kind> kinds;
    for (stream_kind kind : all_stream_kinds)
        if (stream_kind_available(kind))
            kinds.push_back(kind);
    return kinds;
}

// Streams opened while it lives find their runs with `kind`.
class stream_kind_in_use {
public:
    explicit stream_kind_in_use(stream_kind kind) : before_(active_stream_kind())
    {
        use_stream_kind(kind);
    }
    ~stream_kind_in_use() { use_stream_kind(before_); }
    stream_kind_in_use(const stream_kind_in_use&) = delete;
    stream_kind_in_use& operator=(const stream_kind_in_use&) = delete;

private:
    stream_kind before_;
};
