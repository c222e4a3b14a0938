// The kind seam: a kind forced through it is the kind the runs use, and
// no other.
#include "filters/simple_filters.h"
#include "support/filter_run.h"
#include "support/stream_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(stream_kinds, a_forced_kind_is_the_one_that_runs)
{
    std::string page;
    for (int i = 0; i < 200; ++i)
        page += std::string(static_cast<std::size_t>(70 + i % 50), 'a') + (i % 2 ? "\r\n" : "\n");
    for (stream_kind kind : available_stream_kinds()) {
        stream_kind_in_use in_use(kind);
        SCOPED_TRACE(stream_kind_name(kind));
        std::vector<std::size_t> before;
        for (stream_kind other : all_stream_kinds)
            before.push_back(runs_with_kind(other));
        run_filter_translating(filter_break_tags, page, {4096}, 4096);
        for (stream_kind other : all_stream_kinds) {
            std::size_t after = runs_with_kind(other);
            auto i = static_cast<std::size_t>(other);
            if (other == kind)
                EXPECT_GT(after, before[i]) << stream_kind_name(other) << " did not run";
            else
                EXPECT_EQ(after, before[i]) << stream_kind_name(other) << " ran";
        }
    }
}

// Unless a test says otherwise, streams take the best kind there is.
TEST(stream_kinds, the_best_kind_there_is_is_the_one_used)
{
    EXPECT_EQ(stream_kind_name(active_stream_kind()), stream_kind_name(available_stream_kinds().back()));
}

// A kind the build or the processor lacks is refused, and nothing
// changes.
TEST(stream_kinds, a_kind_the_build_lacks_is_refused)
{
    stream_kind before = active_stream_kind();
    for (stream_kind kind : all_stream_kinds) {
        if (stream_kind_available(kind))
            continue;
        EXPECT_FALSE(use_stream_kind(kind));
        EXPECT_EQ(active_stream_kind(), before);
    }
    EXPECT_TRUE(stream_kind_available(stream_kind::words)) << "the portable kind is on every build";
}

} // namespace
