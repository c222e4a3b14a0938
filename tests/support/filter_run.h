// Running a filter on bytes in memory.
#pragma once

#include "filters/filter.h"
#include "support/visible.h"

#include <cstddef>
#include <string>
#include <string_view>

struct filter_result {
    std::string output;
    std::string console;
};

filter_result run_filter_on(FilterFn filter, std::string_view input);

// The same through a file source that refills every `capacity` bytes, so a
// buffer boundary can fall anywhere inside a tag, a value or a match.
filter_result run_filter_in_chunks(FilterFn filter, std::string_view input, std::size_t capacity);
