// The finder against a plain loop over the same bytes, with each kind this
// build and this processor have: every stop set and line-end rule the
// copies use, texts of every length up to a few rounds, the run starting
// at every offset and the window ending at every room. The text sits at the very end of its
// allocation, so AddressSanitizer stops a load that reads past it.
#include "stream/find_stop.h"
#include "support/stream_kinds.h"
#include "support/visible.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace {

// Bytes of every stop, CR, LF and others, the head tag and its near
// misses, without a period short enough to line up with the vectors or
// the rounds.
std::string mixed_text(std::size_t length, unsigned seed)
{
    const std::string_view pieces[] = {"<", ">", "=", " ", "\"", "h", "\r", "\n", "\r", "\n", "a", "b",
                                       "c", "d", "e", "<head>", "<hea", "<head", std::string_view("\0", 1),
                                       "\xFF"};
    std::string text;
    for (unsigned value = seed; text.size() < length; value = value * 1103515245u + 12345u)
        text += pieces[(value >> 16) % std::size(pieces)];
    text.resize(length);
    return text;
}

// The finder of a kind, called as the streams call it: AVX2's from a
// function compiled for it, into which it is all inlined.
template <typename K>
struct finder {
    template <typename Stops, line_bytes line>
    static run_piece copy(const unsigned char* at, const unsigned char* end, unsigned char* to, std::size_t room)
    {
        return copy_to_hit<K, Stops, line>(at, end, to, room);
    }
};
#if defined(TESSALUNE_AVX2)
template <>
struct finder<avx2_kind> {
    template <typename Stops, line_bytes line>
    [[gnu::target("avx2"), gnu::flatten]] static run_piece copy(const unsigned char* at, const unsigned char* end,
                                                                unsigned char* to, std::size_t room)
    {
        return copy_to_hit<avx2_kind, Stops, line>(at, end, to, room);
    }
};
#endif

// A text's first byte counts where the rest of it follows, or where the
// data ends within it, right after the first byte or after the second.
bool is_head_start_at(std::string_view text, std::size_t i)
{
    constexpr std::string_view head = "<head>";
    return text[i] == '<' && (i + 1 == text.size() || (text[i + 1] == 'h' && (i + head.size() > text.size() ||
                                                                             text.substr(i, head.size()) == head)));
}

// Whether the byte at `i` stops the run: one of the set, or, for the head
// tag's finder (`text`), the first byte of the tag.
template <typename Stops>
bool stops_at(std::string_view text, std::size_t i, bool text_finder)
{
    return text_finder ? is_head_start_at(text, i) : Stops::is(static_cast<unsigned char>(text[i]));
}

// What the finder must find, by the rules: the first stop, or line-end
// byte the rule looks at, from `at` on, before `at + room`.
template <typename Stops, line_bytes line>
std::size_t plain_hit(std::string_view text, std::size_t at, std::size_t room, bool text_finder, bool& hit)
{
    std::size_t limit = at + room < text.size() ? at + room : text.size();
    for (std::size_t i = at; i < limit; ++i) {
        auto c = static_cast<unsigned char>(text[i]);
        bool cr = line.crs && c == '\r';
        bool lf = line.lfs && c == '\n' && !(line.lone_lfs_only && i > 0 && text[i - 1] == '\r');
        if (stops_at<Stops>(text, i, text_finder) || cr || lf) {
            hit = true;
            return i;
        }
    }
    hit = false;
    return limit;
}

// The text at the very end of an allocation, with one byte before it
// (the byte a lone LF's test reads).
std::unique_ptr<unsigned char[]> after_one_byte(const std::string& text)
{
    auto room_before = std::make_unique<unsigned char[]>(text.size() + 1);
    room_before[0] = 0;
    std::copy(text.begin(), text.end(), room_before.get() + 1);
    return room_before;
}

// One stop set and rule, one kind.
template <typename K, typename Stops, line_bytes line>
void expect_finder_as_plain(const std::string& text, bool text_finder)
{
    auto room_before = after_one_byte(text);
    const unsigned char* data = room_before.get() + 1;
    auto sink = std::make_unique<unsigned char[]>(text.size() + 4 * round_bytes);
    for (std::size_t at = 0; at < text.size(); ++at) {
        for (std::size_t room : {std::size_t {1}, std::size_t {7}, std::size_t {16}, std::size_t {63},
                                 std::size_t {64}, std::size_t {65}, text.size()}) {
            bool want_hit = false;
            std::size_t want = plain_hit<Stops, line>(text, at, room, text_finder, want_hit);
            run_piece got = finder<K>::template copy<Stops, line>(data + at, data + text.size(), sink.get(), room);
            std::size_t got_at = static_cast<std::size_t>(got.at - data);
            ASSERT_EQ(got_at, want) << "from " << at << " with room " << room;
            ASSERT_EQ(got.hit, want_hit) << "from " << at << " with room " << room;
            // A lone LF gets its CR only where the rule looks for no LF at
            // all; otherwise the bytes before the hit are copied as they are.
            std::string copied(reinterpret_cast<const char*>(sink.get()), got.written);
            std::string before = text.substr(at, want - at);
            if (!line.lone_lfs_only) {
                ASSERT_EQ(visible(copied), visible(before)) << "from " << at << " with room " << room;
            }
        }
    }
}

// Between two translating streams a lone LF is handed on with its CR,
// inside a round or as a hit, and a CR LF as it is; a stop is a hit.
// Driven to the end of the text, in windows of `room`, the finder must
// give what the rules give: every lone LF with its CR, every stop marked.
template <typename K, typename Stops>
void expect_lone_lfs_given_crs(const std::string& text, std::size_t room, bool text_finder)
{
    constexpr line_bytes lone {false, true, true};
    auto room_before = after_one_byte(text);
    const unsigned char* data = room_before.get() + 1;
    auto sink = std::make_unique<unsigned char[]>(room + 4 * round_bytes);
    std::string got;
    for (const unsigned char* at = data; at < data + text.size();) {
        run_piece piece = finder<K>::template copy<Stops, lone>(at, data + text.size(), sink.get(), room);
        got.append(reinterpret_cast<const char*>(sink.get()), piece.written);
        at = piece.at;
        if (piece.hit) {
            // Piece by piece: GCC 12 warns (-Wrestrict, a false positive)
            // on "|" + std::string inlined here.
            if (*at == '\n') {
                got += "\r\n";
            } else {
                got += '|';
                got += static_cast<char>(*at);
            }
            ++at;
        }
    }
    std::string want;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            want += '\r';
        else if (stops_at<Stops>(text, i, text_finder))
            want += '|';
        want += text[i];
    }
    ASSERT_EQ(visible(got), visible(want)) << "in windows of " << room;
}

template <typename K>
void expect_every_finder_as_plain(const std::string& text)
{
    constexpr line_bytes none {false, false, false};
    constexpr line_bytes newlines {true, true, false};
    constexpr line_bytes lfs {false, true, false};
    expect_finder_as_plain<K, any_byte_of<' ', '"', '>'>, newlines>(text, false);
    expect_finder_as_plain<K, any_byte_of<'<'>, none>(text, false);
    expect_finder_as_plain<K, any_byte_of<'=', '>'>, lfs>(text, false);
    expect_finder_as_plain<K, any_byte_of<>, newlines>(text, false);
    expect_finder_as_plain<K, text_start<'<', 'h', 'e', 'a', 'd', '>'>, newlines>(text, true);
    for (std::size_t room : {1, 7, 64, 65, 200, 1000}) {
        expect_lone_lfs_given_crs<K, text_start<'<', 'h', 'e', 'a', 'd', '>'>>(text, room, true);
        expect_lone_lfs_given_crs<K, any_byte_of<>>(text, room, false);
    }
}

TEST(find_stop, every_kind_finds_what_a_plain_loop_finds)
{
    for (std::size_t length : {1, 2, 7, 8, 9, 15, 16, 17, 63, 64, 65, 127, 128, 129, 130, 200, 300}) {
        for (unsigned seed : {1u, 7u}) {
            std::string text = mixed_text(length, static_cast<unsigned>(length) * 31 + seed);
            SCOPED_TRACE("length " + std::to_string(length) + ": " + visible(text));
            expect_every_finder_as_plain<word_kind>(text);
#if defined(__SSE2__)
            expect_every_finder_as_plain<sse2_kind>(text);
#endif
#if defined(TESSALUNE_AVX2)
            if (stream_kind_available(stream_kind::avx2))
                expect_every_finder_as_plain<avx2_kind>(text);
#endif
            if (testing::Test::HasFailure())
                return;
        }
    }
}

TEST(find_stop, a_lone_lf_gets_its_cr_wherever_it_falls)
{
    for (std::size_t place = 0; place < 3 * round_bytes; ++place) {
        for (std::string_view line_end : {"\n", "\r\n", "\n\n", "\r\r\n"}) {
            std::string text = std::string(place, 'a') + std::string(line_end) + std::string(200, 'b');
            SCOPED_TRACE("at " + std::to_string(place) + ": " + visible(std::string(line_end)));
            expect_lone_lfs_given_crs<word_kind, any_byte_of<>>(text, 4 * text.size(), false);
#if defined(__SSE2__)
            expect_lone_lfs_given_crs<sse2_kind, any_byte_of<>>(text, 4 * text.size(), false);
#endif
#if defined(TESSALUNE_AVX2)
            if (stream_kind_available(stream_kind::avx2))
                expect_lone_lfs_given_crs<avx2_kind, any_byte_of<>>(text, 4 * text.size(), false);
#endif
            if (testing::Test::HasFailure())
                return;
        }
    }
}

} // namespace
