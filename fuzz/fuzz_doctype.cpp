// The document type filter puts its line on top and copies the rest.
// With each kind of block classification, and through streams that
// translate line ends as a pass does, it also gives what its rules give.
#include "filters/simple_filters.h"
#include "fuzz_support.h"
#include "support/filter_rules.h"

namespace {

// Written out here rather than taken from the filter's header, so a typo
// there is caught too.
constexpr std::string_view expected_doctype =
    "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">\n";

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input = fuzz_bytes(data, size);
    filter_result run = run_filter_on(filter_doctype, input);
    expect_that(run.output == std::string(expected_doctype) + std::string(input),
                "output is not the document type line followed by the input", input, run);
    expect_that(run.console.empty(), "the filter wrote to the console", input, run);
    expect_the_rules_everywhere(filter_doctype, filter_rules::doctype, input);
    return 0;
}
