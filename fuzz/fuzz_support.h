// What every fuzz target shares: running a filter over the fuzz input in
// memory, as the tests do, and stopping with a readable dump when an
// invariant breaks.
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

// Sizes from 1 to 256, one a byte of the fuzz input.
inline std::vector<std::size_t> sizes_from(const std::uint8_t* bytes, std::size_t count)
{
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < count; ++i)
        sizes.push_back(std::size_t{bytes[i]} + 1);
    return sizes;
}

inline std::size_t count_of(std::string_view text, std::string_view what)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(what); at != std::string_view::npos;
         at = text.find(what, at + what.size()))
        ++count;
    return count;
}
