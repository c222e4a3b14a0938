#include "support/refill_sizes.h"

#include <gtest/gtest.h>

#include <string>

void expect_same_at_every_refill_size(FilterFn filter, std::string_view input,
                                      const filter_result& expected, std::size_t largest)
{
    for (std::size_t size = 1; size <= largest; ++size) {
        filter_result got = run_filter_in_chunks(filter, input, size);
        if (got.output == expected.output && got.console == expected.console)
            continue;
        SCOPED_TRACE("read " + std::to_string(size) + " bytes at a time");
        EXPECT_EQ(first_difference(got.output, expected.output), "") << "in the output";
        EXPECT_EQ(first_difference(got.console, expected.console), "") << "in the trace";
        return;
    }
}
