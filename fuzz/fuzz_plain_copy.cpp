// The plain copy hands on exactly the bytes it reads, and nothing else.
// With each kind of block classification, and through streams that
// translate line ends as a pass does, it also gives what its rules give.
#include "filters/simple_filters.h"
#include "fuzz_support.h"
#include "support/filter_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input = fuzz_bytes(data, size);
    filter_result run = run_filter_on(filter_plain_copy, input);
    expect_that(run.output == input, "the copy differs from the input", input, run);
    expect_that(run.console.empty(), "the copy wrote to the console", input, run);
    expect_the_rules_everywhere(filter_plain_copy, filter_rules::plain_copy, input);
    return 0;
}
