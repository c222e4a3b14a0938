// The kind seam: a kind forced through it is the kind the runs use, and
// no other.
#include "filters/simple_filters.h"
#include "support/filter_run.h"
#include "support/stream_kinds.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(stream_kinds, a_forced_kind_is_the_one_that_runs)
{
    std::string page;
    for (int i = 0; i < 200; ++i)
        page += std::string(static_cast<std::size_t>(70 + i % 50), 'a') + (i % 2 ? "\r\n" : "\n");
    for (stream_kind kind : available_stream_kinds()) {
        stream_kind_in_use in_use(kind);
        SCOPED_TRACE(stream_kind_name(kind));
        std::size_t before[] = {runs_with_kind(stream_kind::words), runs_with_kind(stream_kind::sse2)};
        run_filter_translating(filter_break_tags, page, {4096}, 4096);
        std::size_t after[] = {runs_with_kind(stream_kind::words), runs_with_kind(stream_kind::sse2)};
        for (stream_kind other : {stream_kind::words, stream_kind::sse2}) {
            auto i = static_cast<std::size_t>(other);
            if (other == kind)
                EXPECT_GT(after[i], before[i]) << stream_kind_name(other) << " did not run";
            else
                EXPECT_EQ(after[i], before[i]) << stream_kind_name(other) << " ran";
        }
    }
}

// A kind the build lacks is refused, and nothing changes.
TEST(stream_kinds, a_kind_the_build_lacks_is_refused)
{
    stream_kind before = active_stream_kind();
    for (stream_kind kind : {stream_kind::words, stream_kind::sse2}) {
        if (stream_kind_available(kind))
            continue;
        EXPECT_FALSE(use_stream_kind(kind));
        EXPECT_EQ(active_stream_kind(), before);
    }
    EXPECT_TRUE(stream_kind_available(stream_kind::words)) << "the portable kind is on every build";
}

} // namespace
