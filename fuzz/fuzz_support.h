// What every fuzz target shares: running a filter over the fuzz input in
// memory, as the tests do, taking a target's settings from the front of
// the input, and stopping with a readable dump when an invariant breaks.
//
// The input source reads straight from libFuzzer's buffer, which is exactly
// as long as the input, so AddressSanitizer stops any read past its end.
#pragma once

#include "support/filter_run.h"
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
