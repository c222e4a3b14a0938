#include "stream/block_scan.h"

#include "support/visible.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

namespace {

// Texts up to two blocks and a half long, so a stop lies before, on and
// after every 16- and 17-byte block edge; each starts at every offset
// from an aligned address.
constexpr std::size_t longest = 40;
constexpr std::size_t offsets = 16;
// Bytes behind the copy that no scan may write.
constexpr std::size_t guard = 16;
constexpr unsigned char untouched = 0xEE;

template <unsigned char... stops>
std::size_t plain_stop_scan(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (((static_cast<unsigned char>(text[i]) == stops) || ...))
            return i;
    return text.size();
}

template <unsigned char first, unsigned char second>
std::size_t plain_pair_scan(const std::string& text)
{
    for (std::size_t i = 0; i < text.size(); ++i)
        if (static_cast<unsigned char>(text[i]) == first &&
            (i + 1 == text.size() || static_cast<unsigned char>(text[i + 1]) == second))
            return i;
    return text.size();
}

// The scan finds what the plain loop finds, copies every byte before it
// and writes nothing past the end. The text sits at the very end of its
// allocation, so AddressSanitizer stops any read past it.
template <typename Scan>
void expect_scan_agrees(Scan scan, const std::string& text, std::size_t want)
{
    for (std::size_t offset = 0; offset < offsets; ++offset) {
        std::vector<unsigned char> from(offset + text.size());
        std::copy(text.begin(), text.end(), from.begin() + static_cast<std::ptrdiff_t>(offset));
        std::vector<unsigned char> to(text.size() + guard, untouched);
        std::size_t found = scan(from.data() + offset, to.data(), text.size());
        ASSERT_EQ(found, want) << visible(text) << " at offset " << offset;
        ASSERT_EQ(visible(std::string(to.begin(), to.begin() + static_cast<std::ptrdiff_t>(found))),
                  visible(text.substr(0, found)))
            << "offset " << offset;
        for (std::size_t i = text.size(); i < to.size(); ++i)
            ASSERT_EQ(to[i], untouched) << visible(text) << ": byte " << i << " written";
    }
}

// Bytes that are none of the stop bytes, all different from their
// neighbours, high bytes included.
std::string filler(std::size_t length, const std::string& stops)
{
    std::string text;
    for (unsigned value = 1; text.size() < length; value = (value * 37 + 11) % 256)
        if (stops.find(static_cast<char>(value)) == std::string::npos)
            text.push_back(static_cast<char>(value));
    return text;
}

// One stop byte at every place of every length, and another at the end
// that must not be found first; then none at all.
template <unsigned char... stops>
void expect_stop_scan_agrees_everywhere()
{
    const std::string stop_bytes = {static_cast<char>(stops)...};
    auto scan = scan_to_stop<any_byte_of<stops...>, unsigned char>;
    for (std::size_t length = 0; length <= longest; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (char stop : stop_bytes) {
                std::string text = filler(length, stop_bytes);
                if (at < length) {
                    text[at] = stop;
                    text[length - 1] = stop;
                }
                SCOPED_TRACE("length " + std::to_string(length) + ", stop at " + std::to_string(at));
                expect_scan_agrees(scan, text, plain_stop_scan<stops...>(text));
            }
        }
    }
}

TEST(block_scan, one_stop_byte_is_found_where_a_plain_loop_finds_it)
{
    expect_stop_scan_agrees_everywhere<'\n'>();
}

TEST(block_scan, any_of_three_stop_bytes_is_found_where_a_plain_loop_finds_it)
{
    expect_stop_scan_agrees_everywhere<' ', '"', '>'>();
}

// Before the pair: first bytes followed by something else and second
// bytes on their own, in each of three phases; then the pair, or at the
// very end a first byte alone, which counts as found.
TEST(block_scan, pair_is_found_where_a_plain_loop_finds_it)
{
    constexpr unsigned char first = '<';
    constexpr unsigned char second = 'h';
    const std::string near_misses = {static_cast<char>(first), 'x', static_cast<char>(second)};
    for (std::size_t length = 0; length <= longest; ++length) {
        for (std::size_t at = 0; at <= length; ++at) {
            for (std::size_t phase = 0; phase < near_misses.size(); ++phase) {
                std::string text;
                for (std::size_t i = 0; i < length; ++i)
                    text.push_back(near_misses[(i + phase) % near_misses.size()]);
                if (at < length)
                    text[at] = static_cast<char>(first);
                if (at + 1 < length)
                    text[at + 1] = static_cast<char>(second);
                SCOPED_TRACE("length " + std::to_string(length) + ", pair at " + std::to_string(at));
                expect_scan_agrees(scan_to_stop<byte_pair<first, second>, unsigned char>, text,
                                   plain_pair_scan<first, second>(text));
            }
        }
    }
}

} // namespace
