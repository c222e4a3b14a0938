// Every filter, with each kind of stream back this build has, against its
// rules as a plain byte loop (support/filter_rules.h), over streams that
// translate line ends as a pass's do: a CR LF and a lone LF right before
// and after every boundary the back has (a vector's, a round's, a read's
// and the sink buffer's), and line ends among the stops of every filter.
#include "filters/charset_meta.h"
#include "filters/quote_values.h"
#include "filters/simple_filters.h"
#include "support/cr_lf.h"
#include "support/filter_rules.h"
#include "support/stream_kinds.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

struct named_filter {
    const char* name;
    FilterFn filter;
    filter_result (*rules)(std::string_view text);
};

const named_filter filters[] = {
    {"plain copy", filter_plain_copy, filter_rules::plain_copy},
    {"break tags", filter_break_tags, filter_rules::break_tags},
    {"doctype", filter_doctype, filter_rules::doctype},
    {"charset meta", filter_charset_meta, filter_rules::charset_meta_after_heads},
    {"quote values", filter_quote_values, filter_rules::quote_values},
};

// What a pass must leave: the rules over the text as read, every newline
// byte of their output written as CR LF; the trace is not translated.
filter_result expected_on_disk(const named_filter& f, std::string_view on_disk)
{
    filter_result want = f.rules(without_cr_lf(on_disk));
    want.output = with_cr_lf(want.output);
    return want;
}

struct stream_sizes {
    std::vector<std::size_t> reads;
    std::vector<std::size_t> sinks;
};

// Each kind, each filter, each read size and sink size; the first
// disagreement of a kind and filter is reported.
void expect_every_kind_follows_the_rules(std::string_view on_disk, const stream_sizes& sizes)
{
    for (stream_kind kind : available_stream_kinds()) {
        stream_kind_in_use in_use(kind);
        for (const named_filter& f : filters) {
            filter_result want = expected_on_disk(f, on_disk);
            for (std::size_t read : sizes.reads) {
                for (std::size_t sink : sizes.sinks) {
                    filter_result got = run_filter_translating(f.filter, on_disk, {read}, sink);
                    if (got.output == want.output && got.console == want.console)
                        continue;
                    ADD_FAILURE() << f.name << " with " << stream_kind_name(kind) << " kind, reads of "
                                  << read << ", a sink of " << sink << "\n  output: "
                                  << first_difference(got.output, want.output) << "\n  trace: "
                                  << first_difference(got.console, want.console);
                    return;
                }
            }
        }
    }
}

// Mark-up with a stop of every filter: tags, values quoted and not, a
// head tag, its near misses and a value that a line end ends.
const std::string markup =
    "<td width=10 align=center>x</td><a href=\"x y\">"
    "<head><hea<head<p>< /a><!-- k=v --><a b=c\r\nd e=\"f\"><b c=>d>";

// Bytes that none of the filters stops at.
std::string filler(std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; text.size() < length; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

// A CR LF and a lone LF at every offset from the start of a buffer up to
// past its third round, so that each falls right before and after a
// vector's edge (every 8 or 16 bytes) and a round's (every 64), is split
// from what follows by a read that ends there, and, with the output
// growing by what each filter adds, lands on a sink buffer's edge.
TEST(filters_follow_their_rules, with_line_ends_at_every_boundary)
{
    for (std::string_view line_end : {"\r\n", "\n"}) {
        for (std::size_t offset = 0; offset < 200; ++offset) {
            std::string on_disk = filler(offset) + std::string(line_end) + markup + "\r\n" +
                                  filler(offset % 7) + std::string(line_end) + filler(130);
            SCOPED_TRACE(visible(line_end) + " at " + std::to_string(offset));
            expect_every_kind_follows_the_rules(
                on_disk, {{1, offset > 0 ? offset : 1, offset + 1, offset + 2, 64, 65, 4096},
                          {1, 2, offset + 1, 63, 64, 65, 128, 4096}});
            if (HasFailure())
                return;
        }
    }
}

// Line ends of every kind, packed among the stops and around the block
// edges: lone LFs, lone CRs, CR LF, CR CR LF, a CR at the very end.
TEST(filters_follow_their_rules, over_dense_line_ends)
{
    const std::string_view ends[] = {"\r\n", "\n", "\r", "\r\r\n", "\n\r", "\n\n"};
    std::string on_disk;
    for (std::size_t i = 0; on_disk.size() < 600; ++i) {
        on_disk += ends[i % std::size(ends)];
        on_disk += markup.substr((i * 7) % markup.size(), i % 11);
    }
    for (std::string_view tail : {"", "\r", "<", "<a b=", "<h"})
        expect_every_kind_follows_the_rules(
            on_disk + std::string(tail),
            {{1, 3, 63, 64, 65, 200, 4096}, {1, 2, 63, 64, 65, 100, 129, 4096}});
}

// A page of many rounds and a few buffers, so that runs go from vector
// to vector, round to round and buffer to buffer, and runs of every
// length up to a few rounds end at a stop: text before a tag, a value, a
// tag's bytes before its "=".
TEST(filters_follow_their_rules, over_a_long_page)
{
    std::string on_disk;
    for (std::size_t i = 0; on_disk.size() < 40000; ++i) {
        on_disk += markup;
        on_disk += filler(i % 150);
        on_disk += "<a b=" + filler(i % 70) + " c" + filler(i % 40) + "=d>";
        if (i % 4 != 0)
            on_disk += i % 3 == 0 ? "\n" : "\r\n";
    }
    expect_every_kind_follows_the_rules(on_disk, {{63, 1000, 4096, 64 * 1024}, {100, 64 * 1024}});
}

// Without translation, from memory and through refills, every kind gives
// what the rules give on the same bytes.
TEST(filters_follow_their_rules, without_translation)
{
    std::string text;
    for (std::size_t i = 0; i < 40; ++i)
        text += filler(i) + markup + "\n\r";
    for (stream_kind kind : available_stream_kinds()) {
        stream_kind_in_use in_use(kind);
        for (const named_filter& f : filters) {
            filter_result want = f.rules(text);
            for (std::size_t chunk : {1, 64, 65, 1000}) {
                filter_result got = run_filter_in_chunks(f.filter, text, chunk);
                ASSERT_EQ(visible(got.output), visible(want.output))
                    << f.name << " with " << stream_kind_name(kind) << " blocks, reads of " << chunk;
                ASSERT_EQ(got.console, want.console);
            }
            filter_result got = run_filter_on(f.filter, text);
            ASSERT_EQ(visible(got.output), visible(want.output))
                << f.name << " with " << stream_kind_name(kind) << " blocks, in memory";
            ASSERT_EQ(got.console, want.console);
        }
    }
}

} // namespace
