// A filter checked with its input read in chunks of every size.
#pragma once

#include "support/filter_run.h"

#include <cstddef>
#include <string_view>

// The filter's result on the input read `size` bytes at a time must be
// `expected`, for every size from 1 to `largest`. Only the first size that
// gives another result is reported; the larger ones mostly fail alike.
void expect_same_at_every_refill_size(FilterFn filter, std::string_view input,
                                      const filter_result& expected, std::size_t largest);
