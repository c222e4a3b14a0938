// What every fuzz target shares: running a filter over the fuzz input in
// memory, as the tests do, taking a target's settings from the front of
// the input, and stopping with a readable dump when an invariant breaks.
//
// The input source reads straight from libFuzzer's buffer, which is exactly
// as long as the input, so AddressSanitizer stops any read past its end.
#pragma once

#include "support/cr_lf.h"
#include "support/filter_run.h"
#include "support/stream_kinds.h"
#include "support/visible.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

inline std::string_view fuzz_bytes(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Aborting is what libFuzzer treats as a finding: it saves the input.
[[noreturn]] inline void fuzz_failure(const char* broken, std::string_view input,
                                      const filter_result& run)
{
    std::fprintf(stderr, "invariant broken: %s\n  input:   \"%s\"\n  output:  \"%s\"\n"
                         "  console: \"%s\"\n",
                 broken, visible(input).c_str(), visible(run.output).c_str(),
                 visible(run.console).c_str());
    std::abort();
}

inline void expect_that(bool holds, const char* broken, std::string_view input,
                        const filter_result& run)
{
    if (!holds)
        fuzz_failure(broken, input, run);
}

// Output that must equal what a reference gave; both are shown when not.
inline void expect_same_bytes(const std::string& got, const std::string& want,
                              const char* broken, std::string_view input)
{
    if (got == want)
        return;
    std::fprintf(stderr, "  wanted:  \"%s\"\n", visible(want).c_str());
    fuzz_failure(broken, input, filter_result{got, ""});
}

// A fuzz input taken from its front: first a target's header, a byte or
// a list of sizes at a time, then what is left as the text. Taking more
// than there is marks the input as too short, and the target skips it.
struct fuzz_input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t taken = 0;
    bool too_short = false;
};

inline std::uint8_t take_byte(fuzz_input& in)
{
    if (in.taken == in.size) {
        in.too_short = true;
        return 0;
    }
    return in.data[in.taken++];
}

// Sizes from 1 to 256, each a byte less one.
inline std::vector<std::size_t> take_sizes(fuzz_input& in, std::size_t count)
{
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i)
        sizes.push_back(std::size_t{take_byte(in)} + 1);
    return sizes;
}

// Everything after the header.
inline std::string_view take_text(fuzz_input& in)
{
    std::string_view text = fuzz_bytes(in.data + in.taken, in.size - in.taken);
    in.taken = in.size;
    return text;
}

inline std::size_t count_of(std::string_view text, std::string_view what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size()))
        ++count;
    return count;
}

// Output and trace that must equal a reference's; both are shown when
// not, with how the filter was run.
inline void expect_same_run(const filter_result& got, const filter_result& want,
                            const std::string& how, std::string_view input)
{
    if (got.output == want.output && got.console == want.console)
        return;
    std::fprintf(stderr, "the filter and its rules disagree, %s\n  wanted output:  \"%s\"\n"
                         "  wanted console: \"%s\"\n",
                 how.c_str(), visible(want.output).c_str(), visible(want.console).c_str());
    fuzz_failure("the filter's output or trace is not the rules'", input, got);
}

// The filter against its rules over the input, with each kind of stream
// back: from memory, through reads of a size that varies with
// the input's length, and as a pass runs it, the input being the page on
// disk, through streams that translate line ends, with reads and a sink
// buffer of sizes that vary with it too, and with a file's buffer sizes.
inline void expect_the_rules_everywhere(FilterFn filter,
                                        filter_result (*rules)(std::string_view),
                                        std::string_view input)
{
    const filter_result as_text = rules(input);
    filter_result on_disk = rules(without_cr_lf(input));
    on_disk.output = with_cr_lf(on_disk.output);
    const std::size_t chunk = 1 + input.size() % 16;
    const std::size_t read = 1 + input.size() % 131;
    const std::size_t sink = 1 + (input.size() * 7) % 199;
    for (stream_kind kind : available_stream_kinds()) {
        stream_kind_in_use in_use(kind);
        std::string with = std::string(" with ") + stream_kind_name(kind) + " kind";
        expect_same_run(run_filter_on(filter, input), as_text, "in one piece" + with, input);
        expect_same_run(run_filter_in_chunks(filter, input, chunk), as_text, "in chunks" + with,
                        input);
        expect_same_run(run_filter_translating(filter, input, {read}, sink), on_disk,
                        "translating, in reads of " + std::to_string(read) + " to a sink of " +
                            std::to_string(sink) + with,
                        input);
        expect_same_run(run_filter_translating(filter, input, {64 * 1024}, 64 * 1024), on_disk,
                        "translating, in file buffers" + with, input);
    }
}

