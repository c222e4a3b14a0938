// The quoting filter against the quoting rules, applied one byte at a time
// by a small state machine written apart from the filter
// (support/filter_rules.h): the output and the tag trace must be the same
// to the byte, read in one piece and in chunks, and as a pass reads and
// writes the page, with its line ends translated, with each kind of
// stream back.
#include "filters/quote_values.h"
#include "fuzz_support.h"
#include "support/filter_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    expect_the_rules_everywhere(filter_quote_values, filter_rules::quote_values,
                                fuzz_bytes(data, size));
    return 0;
}
