// The plain copy hands on exactly the bytes it reads, and nothing else:
// from memory, in chunks and as a pass reads and writes the page with its
// line ends translated, with each kind of stream back.
#include "filters/simple_filters.h"
#include "fuzz_support.h"
#include "support/filter_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    expect_the_rules_everywhere(filter_plain_copy, filter_rules::plain_copy,
                                fuzz_bytes(data, size));
    return 0;
}
