// The block masks against a plain loop over the same bytes, with each kind
// of classification this machine has: every class, the CRs of CR LF pairs
// and the lone LFs, in every block of texts up to a few blocks long, at
// every offset from an aligned address. The text sits at the very end of
// its allocation, so AddressSanitizer stops a load that reads past it.
#include "stream/byte_stream.h"
#include "stream/open_streams.h"
#include "support/scan_kinds.h"
#include "support/visible.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

// Bytes of every class, CR, LF and others, in an order without a period
// short enough to line up with the blocks.
std::string mixed_text(std::size_t length, unsigned seed)
{
    const std::string alphabet = std::string("<>= \"h\r\n\r\nab") + '\0' + "\xFF";
    std::string text;
    for (unsigned value = seed; text.size() < length; value = value * 1103515245u + 12345u)
        text.push_back(alphabet[(value >> 16) % alphabet.size()]);
    return text;
}

std::uint64_t plain_mask(const std::string& text, std::size_t base, auto is_hit)
{
    std::uint64_t mask = 0;
    for (std::size_t i = 0; i < mask_block && base + i < text.size(); ++i)
        if (is_hit(base + i))
            mask |= std::uint64_t {1} << i;
    return mask;
}

// The masks a source with `pairs` must hold for the block at `base`.
void expect_block_as_plain(const block_masks& got, const std::string& text, std::size_t base,
                           bool pairs)
{
    for (std::size_t j = 0; j < class_count; ++j) {
        std::uint64_t want = plain_mask(text, base, [&](std::size_t at) {
            return static_cast<unsigned char>(text[at]) == classified_bytes[j];
        });
        ASSERT_EQ(got.of[j], want) << "class " << visible(std::string(1, static_cast<char>(classified_bytes[j])));
    }
    auto cr = [&](std::size_t at) { return text[at] == '\r'; };
    auto lf = [&](std::size_t at) { return text[at] == '\n'; };
    std::uint64_t paired = plain_mask(text, base, [&](std::size_t at) {
        return pairs && cr(at) && at + 1 < text.size() && lf(at + 1);
    });
    std::uint64_t lone = plain_mask(text, base, [&](std::size_t at) {
        return lf(at) && !(pairs && at > 0 && cr(at - 1));
    });
    ASSERT_EQ(got.paired_crs, paired);
    ASSERT_EQ(got.lone_lfs, lone);
    ASSERT_EQ(got.newlines, paired | lone);
}

// Each block of the text, loaded from every position in it, with the
// source reading CR LF as one byte or not.
void expect_every_block_as_plain(const std::string& text, std::size_t offset)
{
    std::vector<unsigned char> room(offset + text.size());
    std::copy(text.begin(), text.end(), room.begin() + static_cast<std::ptrdiff_t>(offset));
    const auto* bytes = room.data() + offset;
    for (bool pairs : {false, true}) {
        for (std::size_t at = 0; at < text.size(); ++at) {
            byte_source in;
            open_memory_source(in, {reinterpret_cast<const char*>(bytes), text.size()});
            in.translate_crlf = pairs;
            in.pos = bytes + at;
            blocks_of(in).load(in, every_class);
            std::size_t base = at - at % mask_block;
            ASSERT_EQ(in.masks.base, bytes + base);
            SCOPED_TRACE("block at " + std::to_string(base) + ", loaded from " + std::to_string(at) +
                         (pairs ? ", CR LF one byte" : ""));
            expect_block_as_plain(in.masks, text, base, pairs);
            // An inline copy reads a whole block from where it stops.
            ASSERT_LE(in.masks.reach, in.masks.end);
            if (in.masks.reach > in.masks.base) {
                ASSERT_GE(bytes + text.size() - in.masks.reach + 1,
                          static_cast<std::ptrdiff_t>(mask_block));
            }
        }
    }
}

TEST(block_masks, every_kind_classifies_as_a_plain_loop_does)
{
    for (scan_kind kind : available_scan_kinds()) {
        scan_kind_in_use in_use(kind);
        SCOPED_TRACE(scan_kind_name(kind));
        for (std::size_t length : {1, 2, 63, 64, 65, 127, 128, 129, 200}) {
            for (std::size_t offset = 0; offset < 16; offset += 5) {
                std::string text = mixed_text(length, static_cast<unsigned>(length + offset));
                SCOPED_TRACE("length " + std::to_string(length) + " at offset " +
                             std::to_string(offset) + ": " + visible(text));
                expect_every_block_as_plain(text, offset);
                if (HasFailure())
                    return;
            }
        }
    }
}

// A CR LF split by a block's edge belongs to the first block; so does a
// "<h" split so, for the head tag's copy.
TEST(block_masks, a_pair_across_a_block_edge_is_in_the_first_block)
{
    for (scan_kind kind : available_scan_kinds()) {
        scan_kind_in_use in_use(kind);
        // The CR at 63, its LF at 64; the "<" at 127, its "h" at 128.
        std::string text = std::string(63, 'a') + "\r\n" + std::string(62, 'a') + "<h" +
                           std::string(70, 'a');
        byte_source in;
        open_memory_source(in, text);
        in.translate_crlf = true;
        blocks_of(in).load(in, every_class);
        EXPECT_EQ(in.masks.paired_crs, std::uint64_t {1} << 63) << scan_kind_name(kind);
        EXPECT_EQ(in.masks.lone_lfs, 0u) << scan_kind_name(kind);
        in.pos += 64;
        blocks_of(in).load(in, every_class);
        EXPECT_EQ(in.masks.newlines, 0u) << "the pair's LF, at the next block's start";
        std::uint64_t head_pairs = byte_pair<'<', 'h'>::in(in.masks);
        EXPECT_EQ(head_pairs, std::uint64_t {1} << 63) << scan_kind_name(kind);
    }
}

} // namespace

namespace {

// A block is classified for the classes its source's copies have asked
// for so far; a copy that asks for another one in the same block must not
// take the block's masks as they are, where that class has none yet.
TEST(block_masks, a_copy_asking_for_a_new_class_finds_it_in_the_block_in_hand)
{
    const std::string text = "a<b c=d e\"f>g" + std::string(100, 'x');
    for (scan_kind kind : available_scan_kinds()) {
        scan_kind_in_use in_use(kind);
        SCOPED_TRACE(scan_kind_name(kind));
        byte_source in;
        byte_sink out;
        std::string written;
        open_memory_source(in, text);
        open_memory_sink(out, &written);
        EXPECT_EQ(copy_up_to<'<'>(in, out).stop, '<');
        copy_result to_equals = copy_up_to<'='>(in, out);
        EXPECT_EQ(to_equals.stop, '=');
        EXPECT_EQ(to_equals.copied, 3u) << "b, space, c";
        EXPECT_EQ(copy_up_to<'"'>(in, out).stop, '"');
        EXPECT_EQ(copy_through<'>'>(in, out).stop, '>');
        copy_to_end(in, out);
        close_sink(out);
        EXPECT_EQ(written, "ab cd ef>g" + std::string(100, 'x'));
    }
}

} // namespace
