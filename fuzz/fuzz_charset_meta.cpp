// The charset filter adds the meta element right after every "<head>" and
// changes nothing else.
// With each kind of stream back, and through streams that
// translate line ends as a pass does, it also gives what its rules give.
#include "filters/charset_meta.h"
#include "fuzz_support.h"
#include "support/filter_rules.h"

namespace {

// Stated in the rules, not taken from the filter's header, so a typo there
// is caught too.
constexpr std::string_view head_tag = filter_rules::head_tag;
constexpr std::string_view meta_text = filter_rules::charset_meta;

bool follows_head_tag(std::string_view output, std::size_t at)
{
    return at >= head_tag.size() && output.substr(at - head_tag.size(), head_tag.size()) == head_tag;
}

// The output with the meta text that directly follows each "<head>" taken
// out; counts the texts it took, and the "<head>" tags left without one.
std::string without_meta_texts(std::string_view output, std::size_t& removed,
                               std::size_t& missing)
{
    std::string stripped;
    std::size_t at = 0;
    while (at < output.size()) {
        if (follows_head_tag(output, at) && output.substr(at, meta_text.size()) == meta_text) {
            at += meta_text.size();
            ++removed;
            continue;
        }
        if (follows_head_tag(output, at))
            ++missing;
        stripped += output[at++];
    }
    if (follows_head_tag(output, at))
        ++missing;
    return stripped;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input = fuzz_bytes(data, size);
    filter_result run = run_filter_on(filter_charset_meta, input);
    std::size_t removed = 0;
    std::size_t missing = 0;
    std::string stripped = without_meta_texts(run.output, removed, missing);
    expect_that(stripped == input, "output without the meta texts differs from the input",
                input, run);
    expect_that(removed == count_of(input, head_tag), "not one meta text per \"<head>\"", input,
                run);
    expect_that(missing == 0, "a \"<head>\" without the meta text after it", input, run);
    expect_that(run.console.empty(), "the filter wrote to the console", input, run);
    expect_the_rules_everywhere(filter_charset_meta, filter_rules::charset_meta_after_heads, input);
    return 0;
}
