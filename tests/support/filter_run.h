// Running a filter on bytes in memory, and showing bytes readably when a
// comparison fails.
#pragma once

#include "filters/filter.h"

#include <string>
#include <string_view>

struct filter_result {
    std::string output;
    std::string console;
};

filter_result run_filter_on(FilterFn filter, std::string_view input);

// Printable ASCII as it is, everything else as \n, \r, \t or \xNN, so a
// failing comparison shows exactly which byte differs.
std::string visible(std::string_view bytes);
