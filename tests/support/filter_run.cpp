#include "support/filter_run.h"

#include <gtest/gtest.h>

#include <unistd.h>

filter_result run_filter_on(FilterFn filter, std::string_view input)
{
    filter_result result;
    byte_source in;
    byte_sink out;
    byte_sink console;
    open_memory_source(in, input);
    open_memory_sink(out, &result.output);
    open_memory_sink(console, &result.console);
    filter(in, out, console);
    close_sink(out);
    close_sink(console);
    return result;
}

filter_result run_filter_in_chunks(FilterFn filter, std::string_view input, std::size_t capacity)
{
    filter_result result;
    int fds[2];
    if (pipe(fds) != 0) {
        ADD_FAILURE() << "pipe failed";
        return result;
    }
    // The inputs are small, far below what a pipe holds without a reader.
    EXPECT_EQ(write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    close(fds[1]);
    byte_source in;
    byte_sink out;
    byte_sink console;
    open_file_source(in, fds[0], false);
    in.capacity = capacity;
    open_memory_sink(out, &result.output);
    open_memory_sink(console, &result.console);
    filter(in, out, console);
    close_source(in);
    close_sink(out);
    close_sink(console);
    return result;
}
