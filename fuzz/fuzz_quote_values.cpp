// The quoting filter against the quoting rules, applied one byte at a time
// by a small state machine written here without a look at the filter: the
// output and the tag trace must be the same to the byte, read in one
// piece and in chunks.
#include "filters/quote_values.h"
#include "fuzz_support.h"

namespace {

enum class place { text, after_open, after_slash, closing_tag, opening_tag, value_start, value };

filter_result quote_by_rules(std::string_view input)
{
    filter_result want;
    std::string& out = want.output;
    std::string& trace = want.console;
    place at = place::text;
    for (char c : input) {
        bool ends_tag = false;
        switch (at) {
        case place::text:
            out += c;
            if (c == '<') {
                trace += '<';
                at = place::after_open;
            }
            break;
        case place::after_open:  // decides the kind of tag, and is no step
            out += c;
            if (c == '/')
                trace += '/';
            at = c == '/' ? place::after_slash : place::opening_tag;
            break;
        case place::after_slash:  // gets no dash
        case place::closing_tag:
            out += c;
            if (at == place::closing_tag)
                trace += '-';
            ends_tag = c == '>';
            at = place::closing_tag;
            break;
        case place::opening_tag:  // each byte a step, but "=" begins one with its value
            out += c;
            if (c == '=') {
                at = place::value_start;
                break;
            }
            trace += '-';
            ends_tag = c == '>';
            break;
        case place::value_start:  // never ends the value
            if (c != '"')
                out += '"';
            out += c;
            at = place::value;
            break;
        case place::value:
            if (c == ' ' || c == '>')
                out += '"';
            out += c;
            if (c == ' ' || c == '"' || c == '>') {
                trace += '-';  // the "=" step ends with the byte that ended the value
                at = place::opening_tag;
                ends_tag = c == '>';
            }
            break;
        }
        if (ends_tag) {
            trace += ">\n";
            at = place::text;
        }
    }
    return want;
}

void expect_same(const filter_result& got, const filter_result& want, const char* how,
                 std::string_view input)
{
    if (got.output == want.output && got.console == want.console)
        return;
    std::fprintf(stderr, "filter and rules disagree, %s\n  wanted output:  \"%s\"\n"
                         "  wanted console: \"%s\"\n",
                 how, visible(want.output).c_str(), visible(want.console).c_str());
    fuzz_failure("the filter's output or trace is not the rules'", input, got);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input = fuzz_bytes(data, size);
    filter_result want = quote_by_rules(input);
    expect_same(run_filter_on(filter_quote_values, input), want, "read in one piece", input);
    // A refill size that varies with the input's length, so every size
    // from 1 to 16 meets every kind of input.
    expect_same(run_filter_in_chunks(filter_quote_values, input, 1 + size % 16), want,
                "read in chunks", input);
    return 0;
}
