// The document type filter puts its line on top and copies the rest
// (support/filter_rules.h states the line apart from the filter's header,
// so a typo there is caught too): from memory, in chunks and as a pass
// reads and writes the page with its line ends translated, with each kind
// of stream back.
#include "filters/simple_filters.h"
#include "fuzz_support.h"
#include "support/filter_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    expect_the_rules_everywhere(filter_doctype, filter_rules::doctype, fuzz_bytes(data, size));
    return 0;
}
