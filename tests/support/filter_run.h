// Running a filter on bytes in memory, as the tests, the fuzz targets and
// the micro-benchmarks all do: nothing here needs GoogleTest.
#pragma once

#include "filters/filter.h"
#include "stream/open_streams.h"
#include "support/chunked_streams.h"
#include "support/visible.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct filter_result {
    std::string output;
    std::string console;
};

// Runs the filter from the source to its end, appending what it writes to
// the result's output and console.
inline void run_filter_into(FilterFn filter, byte_source& input, filter_result& result)
{
    byte_sink output;
    byte_sink console;
    open_memory_sink(output, &result.output);
    open_memory_sink(console, &result.console);
    filter(input, output, console);
    close_sink(output);
    close_sink(console);
}

inline filter_result run_filter_on(FilterFn filter, std::string_view input)
{
    filter_result result;
    byte_source source;
    open_memory_source(source, input);
    run_filter_into(filter, source, result);
    return result;
}

// The same through a source that reads the input `chunk_size` bytes at a
// time, so a refill can fall anywhere inside a tag, a value or a match.
inline filter_result run_filter_in_chunks(FilterFn filter, std::string_view input,
                                          std::size_t chunk_size)
{
    filter_result result;
    chunked_source source;
    open_chunked_source(source, input, {chunk_size}, false);
    run_filter_into(filter, source.bytes, result);
    close_source(source.bytes);
    return result;
}

// The filter between a source that reads `on_disk` in reads of the given
// sizes (in turn) and reads CR LF as one newline byte, and a sink with a
// buffer of `sink_size` bytes that writes a newline byte as CR LF, as a
// pass runs it: the output as it reaches the disk, and the trace.
inline filter_result run_filter_translating(FilterFn filter, std::string_view on_disk,
                                            std::vector<std::size_t> read_sizes,
                                            std::size_t sink_size)
{
    filter_result result;
    chunked_source source;
    byte_sink output;
    byte_sink console;
    open_chunked_source(source, on_disk, std::move(read_sizes), true);
    open_chunked_sink(output, &result.output, sink_size, true);
    open_memory_sink(console, &result.console);
    filter(source.bytes, output, console);
    close_sink(output);
    close_sink(console);
    close_source(source.bytes);
    return result;
}

