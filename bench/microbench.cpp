// Throughput of each filter on a page in memory and between translating
// streams as a pass runs it, of the line-end translation (the translating
// source and the translating sink, in memory, and the descriptor
// streams), and of the runs of the front against memchr, in bytes of
// input per second. The filters run with each kind of stream back the
// build and the processor have (the argument "kind": 0 the portable
// 64-bit words, 1 SSE2, 2 AVX2), and the quoting filter's time is also
// given per tag.
//
// The page is the whole-pass benchmark's (bench/make_page.py), 4 MiB of
// old-style mark-up of the kind the tool is for: tables, unquoted and
// quoted attribute values, comments, a "<head>" per document, Shift_JIS
// text, CR LF and LF lines. It is built from a fixed seed, so every run
// measures the same bytes.

#include "filters/charset_meta.h"
#include "filters/quote_values.h"
#include "filters/simple_filters.h"
#include "stream/byte_stream.h"
#include "support/chunked_streams.h"
#include "support/cr_lf.h"
#include "support/filter_run.h"
#include "support/stream_kinds.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// The page as bench/make_page.py wrote it at build time, and so as it
// lies on disk (TESSALUNE_BENCH_PAGE names the file).
const std::string& disk_page()
{
    static const std::string page = [] {
        std::ifstream file(TESSALUNE_BENCH_PAGE, std::ios::binary);
        std::string bytes {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file || bytes.empty()) {
            std::fprintf(stderr, "cannot read the page %s\n", TESSALUNE_BENCH_PAGE);
            std::exit(1);
        }
        return bytes;
    }();
    return page;
}

// What a filter sees of the page once the source has read every CR LF as
// one newline byte.
const std::string& filter_page()
{
    static const std::string page = without_cr_lf(disk_page());
    return page;
}

void count_page_bytes(benchmark::State& state, std::size_t size)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

// The kind the benchmark's argument names, for the streams it opens;
// false, with the benchmark skipped, where the build or the processor
// lacks it.
bool use_kind_of(benchmark::State& state)
{
    if (use_stream_kind(all_stream_kinds[state.range(0)]))
        return true;
    state.SkipWithError("the build or the processor lacks this kind of stream back");
    return false;
}

// The time of one tag: the trace holds a line for each.
void count_tags(benchmark::State& state, const std::string& trace)
{
    auto tags = static_cast<double>(std::count(trace.begin(), trace.end(), '\n'));
    if (tags > 0)
        state.counters["per_tag"] =
            benchmark::Counter(tags, benchmark::Counter::kIsIterationInvariantRate |
                                         benchmark::Counter::kInvert);
}

void run_filter_benchmark(benchmark::State& state, FilterFn filter)
{
    if (!use_kind_of(state))
        return;
    const std::string& page = filter_page();
    filter_result result;
    result.output.reserve(page.size() + page.size() / 4);
    result.console.reserve(page.size());
    for (auto _ : state) {
        result.output.clear();
        result.console.clear();
        byte_source input;
        open_memory_source(input, page);
        run_filter_into(filter, input, result);
        benchmark::DoNotOptimize(result.output.data());
        benchmark::ClobberMemory();
    }
    count_page_bytes(state, page.size());
    state.counters["out/in"] =
        static_cast<double>(result.output.size()) / static_cast<double>(page.size());
    count_tags(state, result.console);
}

// What the memory streams could reach at best: one memcpy of the page.
void memcpy_baseline(benchmark::State& state)
{
    const std::string& page = filter_page();
    std::string output(page.size(), '\0');
    for (auto _ : state) {
        std::memcpy(output.data(), page.data(), page.size());
        benchmark::ClobberMemory();
    }
    count_page_bytes(state, page.size());
}

// The plain copy between descriptors, as a pass of choice 0 runs it into
// the work file: the page's file (warm in the page cache) into /dev/null,
// translating line ends on both sides when the argument is 1, as a pass
// does, and not at all when it is 0, which shows what translating costs.
void fd_copy(benchmark::State& state)
{
    bool translate = state.range(0) != 0;
    const char* path = TESSALUNE_BENCH_PAGE;
    byte_sink no_console;
    std::string discarded;
    open_memory_sink(no_console, &discarded);
    for (auto _ : state) {
        byte_source input;
        byte_sink output;
        open_file_source(input, open(path, O_RDONLY | O_CLOEXEC), translate);
        open_file_sink(output, open("/dev/null", O_WRONLY | O_CLOEXEC), translate);
        filter_plain_copy(input, output, no_console);
        close_sink(output);
        close_source(input);
    }
    count_page_bytes(state, disk_page().size());
}

// The steps of a pass's line-end translation, each alone and in memory:
// the page as it lies on disk, read through a source of 64 KiB reads as a
// file is read, or the page as a filter sees it, written through a sink
// of a 64 KiB buffer as a file is written.
constexpr std::size_t file_chunk = 64 * 1024;

// The translating source, byte by byte: each CR LF read as one newline.
void source_by_bytes(benchmark::State& state)
{
    const std::string& page = disk_page();
    std::size_t seen = 0;
    for (auto _ : state) {
        chunked_source input;
        open_chunked_source(input, page, {file_chunk}, true);
        seen = 0;
        for (int c = read_byte(input.bytes); c != end_of_input; c = read_byte(input.bytes))
            seen += static_cast<std::size_t>(c);
        benchmark::DoNotOptimize(seen);
        close_source(input.bytes);
    }
    count_page_bytes(state, page.size());
}

// The translating source a run at a time, into memory that does not
// translate: every CR LF collapsed.
void source_by_runs(benchmark::State& state)
{
    const std::string& page = disk_page();
    std::string read;
    read.reserve(page.size());
    for (auto _ : state) {
        read.clear();
        chunked_source input;
        byte_sink output;
        open_chunked_source(input, page, {file_chunk}, true);
        open_chunked_sink(output, &read, file_chunk, false);
        copy_to_end(input.bytes, output);
        close_sink(output);
        close_source(input.bytes);
        benchmark::DoNotOptimize(read.data());
    }
    count_page_bytes(state, page.size());
}

// The translating sink, from memory that does not translate: every
// newline written as CR LF, a line at a time as a filter hands them on.
void sink_by_lines(benchmark::State& state)
{
    const std::string& page = filter_page();
    std::string written;
    written.reserve(page.size() * 2);
    for (auto _ : state) {
        written.clear();
        chunked_source input;
        byte_sink output;
        open_chunked_source(input, page, {file_chunk}, false);
        open_chunked_sink(output, &written, file_chunk, true);
        while (copy_up_to_line_end(input.bytes, output).stop != end_of_input)
            write_byte(output, '\n');
        close_sink(output);
        close_source(input.bytes);
        benchmark::DoNotOptimize(written.data());
    }
    count_page_bytes(state, page.size());
}

// A whole filter between a translating source and a translating sink, as
// a pass runs it, without the descriptors: the page as on disk in, the
// result as on disk out.
void translating_pass(benchmark::State& state, FilterFn filter)
{
    if (!use_kind_of(state))
        return;
    const std::string& page = disk_page();
    std::string written;
    std::string trace;
    written.reserve(page.size() + page.size() / 4);
    trace.reserve(page.size());
    for (auto _ : state) {
        written.clear();
        trace.clear();
        chunked_source input;
        byte_sink output;
        byte_sink console;
        open_chunked_source(input, page, {file_chunk}, true);
        open_chunked_sink(output, &written, file_chunk, true);
        open_memory_sink(console, &trace);
        filter(input.bytes, output, console);
        close_sink(console);
        close_sink(output);
        close_source(input.bytes);
        benchmark::DoNotOptimize(written.data());
    }
    count_page_bytes(state, page.size());
    state.counters["out/in"] =
        static_cast<double>(written.size()) / static_cast<double>(page.size());
    count_tags(state, trace);
}

// Runs over the whole page in memory, one after another, each copied up
// to its stop, the next one beginning after the stop: through the
// streams' runs, or by memchr and memcpy, the standard facilities the
// runs are measured against.
template <typename Runs>
void scan_page(benchmark::State& state, Runs runs)
{
    const std::string& page = filter_page();
    std::string copy(page.size() + 1, '\0');
    std::size_t stops = 0;
    for (auto _ : state) {
        stops = runs(page, copy);
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    count_page_bytes(state, page.size());
    state.counters["stops"] = static_cast<double>(stops);
}

// The runs of the front between a memory source and a sink whose buffer
// holds the whole page, so that it never drains.
int stop_of(copy_result run)
{
    return run.stop;
}

int stop_of(int stop)
{
    return stop;
}

template <auto copy>
std::size_t runs_by_streams(const std::string& page, std::string& copy_into)
{
    byte_source input;
    byte_sink output;
    open_memory_source(input, page);
    open_chunked_sink(output, &copy_into, page.size() + 1, false);
    std::size_t stops = 0;
    while (stop_of(copy(input, output)) != end_of_input)
        ++stops;
    output.pos = output.begin;  // nothing is handed on
    close_sink(output);
    return stops;
}

std::size_t find_by_memchr(const unsigned char* from, std::size_t count, unsigned char stop)
{
    const void* found = std::memchr(from, stop, count);
    return found == nullptr ? count
                            : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - from);
}

std::size_t newline_by_memchr(const std::string& page, std::string& copy_into)
{
    const auto* from = reinterpret_cast<const unsigned char*>(page.data());
    auto* to = reinterpret_cast<unsigned char*>(copy_into.data());
    std::size_t stops = 0;
    for (std::size_t at = 0, out = 0; at < page.size(); ++stops) {
        std::size_t n = find_by_memchr(from + at, page.size() - at, '\n');
        std::memcpy(to + out, from + at, n);
        at += n + 1;
        out += n;
    }
    return stops - (page.back() == '\n' ? 0 : 1);
}

// Finding alone, without the copy the filters need.
std::size_t newline_found_by_memchr(const std::string& page, std::string&)
{
    const auto* from = reinterpret_cast<const unsigned char*>(page.data());
    std::size_t stops = 0;
    for (std::size_t at = 0; at < page.size(); ++stops)
        at += find_by_memchr(from + at, page.size() - at, '\n') + 1;
    return stops - (page.back() == '\n' ? 0 : 1);
}

// The head tag through memchr for its first byte, then a look at the rest.
constexpr std::string_view head_text = "<head>";

std::size_t head_by_memchr(const std::string& page, std::string& copy_into)
{
    const auto* from = reinterpret_cast<const unsigned char*>(page.data());
    auto* to = reinterpret_cast<unsigned char*>(copy_into.data());
    std::size_t count = page.size();
    std::size_t stops = 0;
    for (std::size_t n = 0; n < count;) {
        std::size_t run = find_by_memchr(from + n, count - n, '<');
        std::memcpy(to + n, from + n, run);
        n += run;
        if (n + head_text.size() > count || std::memcmp(from + n, head_text.data(), head_text.size()) == 0) {
            stops += n < count ? 1 : 0;
            ++n;
            continue;
        }
        to[n] = from[n];
        ++n;
    }
    return stops;
}

} // namespace

BENCHMARK_CAPTURE(scan_page, newline_by_streams, runs_by_streams<copy_up_to_line_end>);
BENCHMARK_CAPTURE(scan_page, newline_by_memchr, newline_by_memchr);
BENCHMARK_CAPTURE(scan_page, newline_found_by_memchr, newline_found_by_memchr);
BENCHMARK_CAPTURE(scan_page, head_by_streams, runs_by_streams<copy_up_to_text<head_text>>);
BENCHMARK_CAPTURE(scan_page, head_by_memchr, head_by_memchr);
// Every kind of stream back, the best last.
#define EACH_KIND ArgName("kind")->DenseRange(0, 2)
BENCHMARK_CAPTURE(run_filter_benchmark, plain_copy, filter_plain_copy)->EACH_KIND;
BENCHMARK_CAPTURE(run_filter_benchmark, break_tags, filter_break_tags)->EACH_KIND;
BENCHMARK_CAPTURE(run_filter_benchmark, doctype, filter_doctype)->EACH_KIND;
BENCHMARK_CAPTURE(run_filter_benchmark, charset_meta, filter_charset_meta)->EACH_KIND;
BENCHMARK_CAPTURE(run_filter_benchmark, quote_values, filter_quote_values)->EACH_KIND;
BENCHMARK(memcpy_baseline);
BENCHMARK(source_by_bytes);
BENCHMARK(source_by_runs);
BENCHMARK(sink_by_lines);
BENCHMARK_CAPTURE(translating_pass, plain_copy, filter_plain_copy)->EACH_KIND;
BENCHMARK_CAPTURE(translating_pass, break_tags, filter_break_tags)->EACH_KIND;
BENCHMARK_CAPTURE(translating_pass, doctype, filter_doctype)->EACH_KIND;
BENCHMARK_CAPTURE(translating_pass, charset_meta, filter_charset_meta)->EACH_KIND;
BENCHMARK_CAPTURE(translating_pass, quote_values, filter_quote_values)->EACH_KIND;
BENCHMARK(fd_copy)->ArgName("translate")->Arg(1)->Arg(0);

BENCHMARK_MAIN();
