// The line-break filter adds one "<br>" right before every newline byte and
// changes nothing else.
// With each kind of stream back, and through streams that
// translate line ends as a pass does, it also gives what its rules give.
#include "filters/simple_filters.h"
#include "fuzz_support.h"
#include "support/filter_rules.h"

namespace {

constexpr std::string_view tagged_newline = "<br>\n";

// The output with the tag in front of each newline taken out; counts the
// tags it took.
std::string without_break_tags(std::string_view output, std::size_t& removed)
{
    std::string stripped;
    std::size_t at = 0;
    while (at < output.size()) {
        if (output.substr(at, tagged_newline.size()) == tagged_newline) {
            stripped += '\n';
            at += tagged_newline.size();
            ++removed;
        } else {
            stripped += output[at++];
        }
    }
    return stripped;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input = fuzz_bytes(data, size);
    filter_result run = run_filter_on(filter_break_tags, input);
    std::size_t removed = 0;
    std::string stripped = without_break_tags(run.output, removed);
    expect_that(stripped == input, "output without the tags differs from the input", input,
                run);
    expect_that(removed == count_of(input, "\n"), "not one tag per newline", input, run);
    expect_that(run.console.empty(), "the filter wrote to the console", input, run);
    expect_the_rules_everywhere(filter_break_tags, filter_rules::break_tags, input);
    return 0;
}
