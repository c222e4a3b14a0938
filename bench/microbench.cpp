// Throughput of each filter on a page in memory, of the line-end
// translation (the translating source, the translating sink and the copy
// between them, in memory, and the descriptor streams), and of the block
// scans against memchr, in bytes of input per second.
//
// The page is old-style mark-up of the kind the tool is for: tables,
// unquoted and quoted attribute values, comments, a "<head>" per document
// and Shift_JIS text. It is built from a fixed seed, so every run measures
// the same bytes.

#include "filters/charset_meta.h"
#include "filters/quote_values.h"
#include "filters/simple_filters.h"
#include "stream/byte_stream.h"
#include "support/filter_run.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <string>
#include <string_view>
#include <unistd.h>

namespace {

constexpr std::size_t page_size = 4 * 1024 * 1024;

// Shift_JIS bytes.
constexpr std::string_view sentences[] = {
    "\x96\x7b\x93\xfa\x82\xcd\x90\xb0\x93\x56\x82\xc8\x82\xe8\x81\x42",  // 本日は晴天なり。
    "\x93\x96\x93\x58\x82\xcc\x83\x7a\x81\x5b\x83\x80\x83\x79\x81\x5b\x83\x57\x82\xd6\x82\xe6"
    "\x82\xa4\x82\xb1\x82\xbb\x81\x42",  // 当店のホームページへようこそ。
    "\x90\x56\x92\x85\x8f\xee\x95\xf1\x82\xcd\x82\xb1\x82\xbf\x82\xe7\x82\xf0\x82\xb2\x97\x97"
    "\x82\xad\x82\xbe\x82\xb3\x82\xa2\x81\x42",  // 新着情報はこちらをご覧ください。
    "\x89\x63\x8b\xc6\x8e\x9e\x8a\xd4\x82\xcd\x8c\xdf\x91\x4f\x8f\x5c\x8e\x9e\x82\xa9\x82\xe7"
    "\x8c\xdf\x8c\xe3\x8e\xb5\x8e\x9e\x82\xdc\x82\xc5\x82\xc5\x82\xb7\x81\x42",  // 営業時間は午前十時から午後七時までです。
    "\x82\xb2\x88\xd3\x8c\xa9\x81\x45\x82\xb2\x8a\xb4\x91\x7a\x82\xf0\x82\xa8\x91\xd2\x82\xbf"
    "\x82\xb5\x82\xc4\x82\xa8\x82\xe8\x82\xdc\x82\xb7\x81\x42",  // ご意見・ご感想をお待ちしております。
    "\x95\x5c\x8e\xa6\x82\xaa\x82\xa8\x82\xa9\x82\xb5\x82\xa2\x8f\xea\x8d\x87\x82\xcd\x83\x75"
    "\x83\x89\x83\x45\x83\x55\x82\xf0\x8d\x58\x90\x56\x82\xb5\x82\xc4\x82\xad\x82\xbe\x82\xb3"
    "\x82\xa2\x81\x42",  // 表示がおかしい場合はブラウザを更新してください。
};

constexpr std::string_view words[] = {
    "\x83\x67\x83\x62\x83\x76",          // トップ
    "\x93\xfa\x8b\x4c",                  // 日記
    "\x8c\x66\x8e\xa6\x94\xc2",          // 掲示板
    "\x89\xbf\x8a\x69",                  // 価格
    "\x94\xf5\x8d\x6c",                  // 備考
    "\x89\xef\x8e\xd0\x8a\x54\x97\x76",  // 会社概要
};

constexpr std::string_view colors[] = {"#ffffff", "#000080", "red", "navy", "#FFFFCC"};

// mt19937's sequence is fixed by the standard; the distributions are not,
// so picks are taken straight from it.
struct page_maker {
    std::mt19937 rng{1999};
    std::string page;
    bool crlf_allowed = false;
    bool crlf = false;

    unsigned pick(unsigned n) { return static_cast<unsigned>(rng() % n); }
    template <std::size_t N>
    std::string_view one_of(const std::string_view (&list)[N])
    {
        return list[pick(N)];
    }
    void add(std::string_view s) { page.append(s); }
    void number(unsigned n) { page.append(std::to_string(n)); }
    void line_end() { page.append(crlf ? "\r\n" : "\n"); }
};

void add_head(page_maker& m)
{
    m.add("<head>");
    m.line_end();
    m.add("<title>");
    m.add(m.one_of(words));
    m.add("</title>");
    m.line_end();
    if (m.pick(2) == 0) {
        m.add("<meta name=\"keywords\" content=\"");
        m.add(m.one_of(words));
        m.add("\">");
        m.line_end();
    }
    m.add("<style type=text/css><!-- td { font-size: 10pt } --></style>");
    m.line_end();
    m.add("</head>");
    m.line_end();
}

void add_table(page_maker& m)
{
    m.add("<TABLE border=1 cellpadding=2 width=\"100%\" bgcolor=");
    m.add(m.one_of(colors));
    m.add(">");
    m.line_end();
    for (unsigned row = 0, rows = 3 + m.pick(8); row < rows; ++row) {
        m.add("<tr>");
        for (unsigned cell = 0, cells = 2 + m.pick(4); cell < cells; ++cell) {
            switch (m.pick(3)) {
            case 0:
                m.add("<td align=right width=");
                m.number(20 + m.pick(180));
                m.add(">");
                m.number(m.pick(99999));
                break;
            case 1:
                m.add("<td valign=\"top\"><font color=");
                m.add(m.one_of(colors));
                m.add(" size=-1>");
                m.add(m.one_of(sentences));
                m.add("</font>");
                break;
            default:
                m.add("<td>");
                m.add(m.one_of(words));
            }
            m.add("</td>");
        }
        m.add("</tr>");
        m.line_end();
    }
    m.add("</TABLE>");
    m.line_end();
}

void add_body_line(page_maker& m)
{
    switch (m.pick(6)) {
    case 0:
        m.add("<p>");
        m.add(m.one_of(sentences));
        m.add("<br>");
        break;
    case 1:
        m.add("<a href=page");
        m.number(m.pick(500));
        m.add(".html target=_top>");
        m.add(m.one_of(words));
        m.add("</a> | ");
        break;
    case 2:
        m.add("<img src=\"img/photo.gif\" width=");
        m.number(16 + m.pick(600));
        m.add(" height=");
        m.number(16 + m.pick(400));
        m.add(" border=0 alt=\"");
        m.add(m.one_of(words));
        m.add("\">");
        break;
    case 3:
        m.add("<!-- ");
        m.add(m.one_of(words));
        m.add(" update=2001 -->");
        break;
    case 4:
        m.add("<FONT SIZE=+1 COLOR=");
        m.add(m.one_of(colors));
        m.add("><B>");
        m.add(m.one_of(sentences));
        m.add("</B></FONT>");
        break;
    default:
        m.add(m.one_of(sentences));
        m.add(m.one_of(sentences));
    }
    m.line_end();
}

void add_document(page_maker& m)
{
    // Mostly one line-end style per document, as one editor saves them.
    m.crlf = m.crlf_allowed && m.pick(4) != 0;
    m.add("<HTML>");
    m.line_end();
    add_head(m);
    m.add("<BODY bgcolor=");
    m.add(m.one_of(colors));
    m.add(" text=#000000 link=blue>");
    m.line_end();
    for (unsigned part = 0, parts = 2 + m.pick(4); part < parts; ++part) {
        for (unsigned line = 0, lines = 3 + m.pick(12); line < lines; ++line)
            add_body_line(m);
        if (m.pick(5) < 3)
            add_table(m);
    }
    m.add("</BODY>");
    m.line_end();
    m.add("</HTML>");
    m.line_end();
}

// with_crlf: the bytes on disk, mostly CR LF; without: what a filter sees
// once the source has read every CR LF as one newline byte.
std::string make_page(bool with_crlf)
{
    page_maker m;
    m.crlf_allowed = with_crlf;
    m.page.reserve(page_size + 64 * 1024);
    while (m.page.size() < page_size)
        add_document(m);
    m.page.resize(page_size);
    return m.page;
}

const std::string& filter_page()
{
    static const std::string page = make_page(false);
    return page;
}

const std::string& disk_page()
{
    static const std::string page = make_page(true);
    return page;
}

void count_page_bytes(benchmark::State& state, std::size_t size)
{
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(size));
}

void run_filter_benchmark(benchmark::State& state, FilterFn filter)
{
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

// The page as it lies on disk, in a file under $TMPDIR (or /tmp) removed
// when the run ends.
std::string disk_page_name;

void remove_disk_page()
{
    unlink(disk_page_name.c_str());
}

const char* disk_page_path()
{
    static bool written = [] {
        const char* tmp = std::getenv("TMPDIR");
        disk_page_name = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") +
                         "/tessalune_microbench_XXXXXX";
        int fd = mkstemp(disk_page_name.data());
        if (fd < 0) {
            std::perror("mkstemp");
            std::exit(1);
        }
        std::atexit(remove_disk_page);
        const std::string& page = disk_page();
        if (write(fd, page.data(), page.size()) != static_cast<ssize_t>(page.size())) {
            std::perror("write");
            std::exit(1);
        }
        close(fd);
        return true;
    }();
    benchmark::DoNotOptimize(written);
    return disk_page_name.c_str();
}

// The plain copy between descriptors, as a pass of choice 0 runs it into
// the work file: the page (warm in the page cache) into /dev/null,
// translating line ends on both sides when the argument is 1, as a pass
// does, and not at all when it is 0, which shows what translating costs.
void fd_copy(benchmark::State& state)
{
    bool translate = state.range(0) != 0;
    const char* path = disk_page_path();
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
    count_page_bytes(state, page_size);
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
        byte_source input;
        open_chunked_source(input, page, {file_chunk}, true);
        seen = 0;
        for (int c = read_byte(input); c != end_of_input; c = read_byte(input))
            seen += static_cast<std::size_t>(c);
        benchmark::DoNotOptimize(seen);
        close_source(input);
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
        byte_source input;
        byte_sink output;
        open_chunked_source(input, page, {file_chunk}, true);
        open_chunked_sink(output, &read, file_chunk, false);
        copy_rest(input, output);
        close_sink(output);
        close_source(input);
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
        byte_source input;
        byte_sink output;
        open_chunked_source(input, page, {file_chunk}, false);
        open_chunked_sink(output, &written, file_chunk, true);
        while (copy_until_any<'\n'>(input, output).stop != end_of_input)
            write_byte(output, '\n');
        close_sink(output);
        close_source(input);
        benchmark::DoNotOptimize(written.data());
    }
    count_page_bytes(state, page.size());
}

// The one-pass copy alone, buffer to buffer a file buffer at a time, for
// each way of translating: 0 both sides (a pass), 1 the source only, 2
// the sink only.
void line_end_copy(benchmark::State& state)
{
    const line_end_mode modes[] = {{true, true}, {true, false}, {false, true}};
    line_end_mode mode = modes[state.range(0)];
    const std::string& page = state.range(0) == 2 ? filter_page() : disk_page();
    const auto* from = reinterpret_cast<const unsigned char*>(page.data());
    std::string out(2 * file_chunk + 1, '\0');
    auto* to = reinterpret_cast<unsigned char*>(out.data());
    for (auto _ : state) {
        for (std::size_t at = 0; at < page.size();) {
            std::size_t count = page.size() - at < file_chunk ? page.size() - at : file_chunk;
            translated_run run = copy_translating<any_byte_of<>, false>(from + at, count, to,
                                                                        2 * file_chunk, mode);
            at += run.taken;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    count_page_bytes(state, page.size());
}

// A whole filter between a translating source and a translating sink, as
// a pass runs it, without the descriptors: the page as on disk in, the
// result as on disk out.
void translating_pass(benchmark::State& state, FilterFn filter)
{
    const std::string& page = disk_page();
    std::string written;
    std::string trace;
    written.reserve(page.size() + page.size() / 4);
    trace.reserve(page.size());
    for (auto _ : state) {
        written.clear();
        trace.clear();
        byte_source input;
        byte_sink output;
        byte_sink console;
        open_chunked_source(input, page, {file_chunk}, true);
        open_chunked_sink(output, &written, file_chunk, true);
        open_memory_sink(console, &trace);
        filter(input, output, console);
        close_sink(console);
        close_sink(output);
        close_source(input);
        benchmark::DoNotOptimize(written.data());
    }
    count_page_bytes(state, page.size());
    state.counters["out/in"] =
        static_cast<double>(written.size()) / static_cast<double>(page.size());
}

// A block scan over the whole page in memory, run after run: each scan
// copies up to its stop, and the next one begins after the stop.
template <typename Scan>
void scan_page(benchmark::State& state, Scan scan)
{
    const std::string& page = filter_page();
    const auto* from = reinterpret_cast<const unsigned char*>(page.data());
    std::string copy(page.size(), '\0');
    auto* to = reinterpret_cast<unsigned char*>(copy.data());
    std::size_t stops = 0;
    for (auto _ : state) {
        stops = 0;
        for (std::size_t at = 0; at < page.size(); ++stops)
            at += scan(from + at, to + at, page.size() - at) + 1;
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    count_page_bytes(state, page.size());
    state.counters["stops"] = static_cast<double>(stops);
}

// The standard facility the hand-written scans are measured against.
std::size_t find_by_memchr(const unsigned char* from, std::size_t count, unsigned char stop)
{
    const void* found = std::memchr(from, stop, count);
    return found == nullptr ? count
                            : static_cast<std::size_t>(static_cast<const unsigned char*>(found) - from);
}

std::size_t copy_by_memchr(const unsigned char* from, unsigned char* to, std::size_t count,
                           unsigned char stop)
{
    std::size_t n = find_by_memchr(from, count, stop);
    std::memcpy(to, from, n);
    return n;
}

std::size_t newline_by_blocks(const unsigned char* from, unsigned char* to, std::size_t count)
{
    return copy_to_stop<'\n'>(from, to, count);
}

std::size_t newline_by_memchr(const unsigned char* from, unsigned char* to, std::size_t count)
{
    return copy_by_memchr(from, to, count, '\n');
}

// Finding alone, without the copy the filters need.
std::size_t newline_found_by_memchr(const unsigned char* from, unsigned char*, std::size_t count)
{
    return find_by_memchr(from, count, '\n');
}

std::size_t head_by_blocks(const unsigned char* from, unsigned char* to, std::size_t count)
{
    return copy_to_pair<'<', 'h'>(from, to, count);
}

// The pair through memchr for its first byte, then a look at the second.
std::size_t head_by_memchr(const unsigned char* from, unsigned char* to, std::size_t count)
{
    std::size_t n = 0;
    for (;;) {
        n += copy_by_memchr(from + n, to + n, count - n, '<');
        if (n + 1 >= count || from[n + 1] == 'h')
            return n;
        to[n] = from[n];
        ++n;
    }
}

} // namespace

BENCHMARK_CAPTURE(scan_page, newline_by_blocks, newline_by_blocks);
BENCHMARK_CAPTURE(scan_page, newline_by_memchr, newline_by_memchr);
BENCHMARK_CAPTURE(scan_page, newline_found_by_memchr, newline_found_by_memchr);
BENCHMARK_CAPTURE(scan_page, head_by_blocks, head_by_blocks);
BENCHMARK_CAPTURE(scan_page, head_by_memchr, head_by_memchr);
BENCHMARK_CAPTURE(run_filter_benchmark, plain_copy, filter_plain_copy);
BENCHMARK_CAPTURE(run_filter_benchmark, break_tags, filter_break_tags);
BENCHMARK_CAPTURE(run_filter_benchmark, doctype, filter_doctype);
BENCHMARK_CAPTURE(run_filter_benchmark, charset_meta, filter_charset_meta);
BENCHMARK_CAPTURE(run_filter_benchmark, quote_values, filter_quote_values);
BENCHMARK(memcpy_baseline);
BENCHMARK(source_by_bytes);
BENCHMARK(source_by_runs);
BENCHMARK(sink_by_lines);
BENCHMARK(line_end_copy)->ArgName("mode")->Arg(0)->Arg(1)->Arg(2);
BENCHMARK_CAPTURE(translating_pass, plain_copy, filter_plain_copy);
BENCHMARK_CAPTURE(translating_pass, break_tags, filter_break_tags);
BENCHMARK_CAPTURE(translating_pass, doctype, filter_doctype);
BENCHMARK_CAPTURE(translating_pass, charset_meta, filter_charset_meta);
BENCHMARK_CAPTURE(translating_pass, quote_values, filter_quote_values);
BENCHMARK(fd_copy)->ArgName("translate")->Arg(1)->Arg(0);

BENCHMARK_MAIN();
