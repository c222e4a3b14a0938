/*
 * Runs a filter and collects its output and console text in two strings, feeding it straight from
 * memory or through a pipe with a chosen source capacity.
 */
#include "support/filter_run.h"

#include "support/byte_pipe.h"

#include <gtest/gtest.h>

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
    // Both sinks point into result, so they are closed before it is returned.
    close_sink(out);
    close_sink(console);
    return result;
}

filter_result run_filter_in_chunks(FilterFn filter, std::string_view input, std::size_t capacity)
{
    filter_result result;
    // The inputs are small, far below what a pipe holds without a reader.
    os_file read_end = pipe_holding(input);
    if (read_end == no_file) {
        // Unlike FAIL, this may stand in a function that returns a value; the caller gets two
        // empty strings.
        ADD_FAILURE() << "no pipe holding the input";
        return result;
    }
    byte_source in;
    byte_sink out;
    byte_sink console;
    open_file_source(in, read_end, false);
    // Set before the filter runs, so it holds from the first read.
    in.capacity = capacity;
    open_memory_sink(out, &result.output);
    open_memory_sink(console, &result.console);
    filter(in, out, console);
    close_source(in);
    close_sink(out);
    close_sink(console);
    return result;
}
