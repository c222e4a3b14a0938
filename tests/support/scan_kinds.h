// The kinds of block classification, for running the same streams with
// each: those this build and processor have, and a guard that uses one
// and puts the one before it back. Nothing here needs GoogleTest.
#pragma once

#include "stream/block_masks.h"

#include <vector>

inline const char* scan_kind_name(scan_kind kind)
{
    switch (kind) {
    case scan_kind::plain:
        return "plain";
    case scan_kind::sse2:
        return "SSE2";
    default:
        return "AVX2";
    }
}

// Every kind this machine can use, the plain loop first.
inline std::vector<scan_kind> available_scan_kinds()
{
    std::vector<scan_kind> kinds;
    for (scan_kind kind : {scan_kind::plain, scan_kind::sse2, scan_kind::avx2})
        if (scan_kind_available(kind))
            kinds.push_back(kind);
    return kinds;
}

// Streams opened while it lives classify with `kind`.
class scan_kind_in_use {
public:
    explicit scan_kind_in_use(scan_kind kind) : before_(active_scan_kind())
    {
        use_scan_kind(kind);
    }
    ~scan_kind_in_use() { use_scan_kind(before_); }
    scan_kind_in_use(const scan_kind_in_use&) = delete;
    scan_kind_in_use& operator=(const scan_kind_in_use&) = delete;

private:
    scan_kind before_;
};
