// The quoting filter only ever adds double quotes, and its console trace is
// one short line per tag.
#include "filters/quote_values.h"
#include "fuzz_support.h"

namespace {

// True when taking some double quotes out of the output gives the input.
// Matching each output byte to the earliest input byte it can stand for is
// enough: a quote matched early never blocks a later match.
bool only_quotes_added(std::string_view input, std::string_view output)
{
    std::size_t in = 0;
    for (char c : output) {
        if (in < input.size() && c == input[in])
            ++in;
        else if (c != '"')
            return false;
    }
    return in == input.size();
}

// "<", an optional "/", any number of "-", then ">" on a finished line.
bool is_trace_line(std::string_view line, bool finished)
{
    std::size_t at = 0;
    if (at == line.size() || line[at] != '<')
        return false;
    ++at;
    if (at < line.size() && line[at] == '/')
        ++at;
    while (at < line.size() && line[at] == '-')
        ++at;
    if (finished)
        return at + 1 == line.size() && line[at] == '>';
    return at == line.size();
}

// Counts the finished lines; false when a line is malformed. Only the last
// line may lack its line end: the input ended inside that tag.
bool well_formed_trace(std::string_view trace, std::size_t& finished_lines)
{
    std::size_t start = 0;
    while (start < trace.size()) {
        std::size_t newline = trace.find('\n', start);
        bool finished = newline != std::string_view::npos;
        std::size_t stop = finished ? newline : trace.size();
        if (!is_trace_line(trace.substr(start, stop - start), finished))
            return false;
        if (finished)
            ++finished_lines;
        start = stop + 1;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input = fuzz_bytes(data, size);
    filter_result run = run_filter_on(filter_quote_values, input);
    expect_that(only_quotes_added(input, run.output),
                "output is not the input with double quotes added", input, run);
    std::size_t finished_lines = 0;
    expect_that(well_formed_trace(run.console, finished_lines), "malformed tag trace", input,
                run);
    // Every tag begins at a "<" and every finished one ends at a ">" read
    // from the input.
    expect_that(finished_lines <= count_of(input, "<"), "more trace lines than \"<\"", input,
                run);
    expect_that(finished_lines <= count_of(input, ">"), "more finished tags than \">\"", input,
                run);
    return 0;
}
