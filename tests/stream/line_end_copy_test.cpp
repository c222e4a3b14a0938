#include "stream/byte_stream.h"
#include "support/line_end_runs.h"
#include "support/stream_kinds.h"
#include "support/visible.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const line_end_mode modes[] = {{true, true}, {true, false}, {false, true}, {false, false}};

std::string mode_name(line_end_mode mode)
{
    return std::string(mode.collapse_crlf ? "source translates" : "source plain") + ", " +
           (mode.expand_lf ? "sink translates" : "sink plain");
}

// Bytes that no copy stops at, all different from their neighbours.
std::string filler(std::size_t length)
{
    std::string text;
    for (std::size_t i = 0; text.size() < length; ++i)
        text.push_back(static_cast<char>('a' + i % 26));
    return text;
}

// Reads of one byte, of a few, of a block and a byte either side of it,
// and of a file buffer; sink buffers alike.
const std::size_t read_sizes[] = {1, 3, 63, 64, 65, 64 * 1024};
const std::size_t sink_sizes[] = {1, 2, 64, 65, 200, 64 * 1024};
const std::size_t block_edge_offsets[] = {0, 1, 2, 15, 16, 17, 61, 62, 63, 64, 65, 66, 125, 126, 127, 128, 129};

// What the operations do on the streams is what they do byte by byte on
// the rules, at every read and sink size and in every mode.
void expect_same_as_rules(const std::string& on_disk, std::string_view ops)
{
    for (stream_kind kind : available_stream_kinds()) {
        stream_kind_in_use in_use(kind);
        for (line_end_mode mode : modes) {
            ops_result want = do_ops_by_rules(on_disk, ops, mode);
            for (std::size_t read_size : read_sizes) {
                for (std::size_t sink_size : sink_sizes) {
                    ops_result got = do_ops_on_streams(on_disk, ops, {read_size}, sink_size, mode);
                    if (got.written == want.written && got.copied == want.copied)
                        continue;
                    ADD_FAILURE() << "on disk " << visible(on_disk) << ", operations \"" << ops
                                  << "\", " << mode_name(mode) << ", " << stream_kind_name(kind)
                                  << " kind, reads of " << read_size << ", sink of " << sink_size
                                  << "\n  wanted " << visible(want.written) << "\n  got    "
                                  << visible(got.written);
                    EXPECT_EQ(got.copied, want.copied);
                    return;
                }
            }
        }
    }
}

// A CR, an LF, a CR LF and their neighbours, and the stops next to them,
// at and around the start and the edges of the first two blocks, with
// more text behind so that the runs go on past them.
TEST(line_end_copy, runs_give_what_the_rules_give_with_line_ends_around_block_edges)
{
    const std::string pieces[] = {"\r", "\n", "\r\n", "\r\r\n", "\n\r\n", "\r\n\r", "<\r\n", "\r\n<",
                                  "\r<", "\n>", "= \"", "\r\n="};
    for (std::string_view ops : {"a", "n", "rpst", "qe"}) {
        for (std::size_t offset : block_edge_offsets) {
            for (const std::string& piece : pieces) {
                std::string text = filler(offset) + piece + filler(67) + "<" + filler(5) + "\n";
                expect_same_as_rules(text, ops);
                if (HasFailure())
                    return;
            }
        }
    }
}

// Long runs of line ends and stops alone, where every block holds many.
TEST(line_end_copy, runs_give_what_the_rules_give_over_dense_line_ends)
{
    const std::string texts[] = {
        std::string(70, '\n'),
        std::string(70, '\r') + "\n",
        [] {
            std::string t;
            for (int i = 0; i < 30; ++i)
                t += "\r\n";
            return t;
        }(),
        [] {
            std::string t;
            for (int i = 0; i < 40; ++i)
                t += i % 3 == 0 ? "\r\n<" : i % 3 == 1 ? "\n>" : "\r";
            return t;
        }(),
    };
    for (std::string_view ops : {"a", "n", "s", "t", "rpst", "pn", "qe"}) {
        for (const std::string& text : texts) {
            expect_same_as_rules(text, ops);
            if (HasFailure())
                return;
        }
    }
}

// Between two translating streams the bytes pass as on disk, except that
// a lone LF gains its CR: the copy-back then needs no translation.
TEST(line_end_copy, between_translating_streams_only_a_lone_lf_changes)
{
    const std::string on_disk = filler(20) + "\r\n" + filler(17) + "\n\r" + filler(3) + "\r\r\n\n";
    const std::string wanted = filler(20) + "\r\n" + filler(17) + "\r\n\r" + filler(3) + "\r\r\n\r\n";
    for (std::size_t read_size : read_sizes) {
        for (std::size_t sink_size : sink_sizes) {
            ops_result got = do_ops_on_streams(on_disk, "a", {read_size}, sink_size, {true, true});
            ASSERT_EQ(visible(got.written), visible(wanted))
                << "reads of " << read_size << ", sink of " << sink_size;
        }
    }
}

} // namespace
