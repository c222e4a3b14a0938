// The digest a page is compared by where its times cannot tell: it must
// tell the changes another program makes to a page of the same length,
// whatever reads the bytes were split into.
#include "stream/content_digest.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::uint64_t digest_of(const std::string& bytes)
{
    content_digest digest;
    add_to_digest(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return digest_value(digest);
}

// A page of a few stripes, not a multiple of one, with some of everything.
std::string sample_page()
{
    std::string page;
    for (int i = 0; page.size() < 1000; ++i)
        page += "<td width=" + std::to_string(i) + ">\x83y\x81[\x83W</td>\r\n";
    return page + "<!-- end";
}

TEST(content_digest, tells_changes_that_keep_the_length)
{
    const std::string page = sample_page();
    struct change {
        const char* name;
        std::string changed;
    };
    std::vector<change> changes;
    for (std::size_t at : {std::size_t {0}, std::size_t {7}, std::size_t {31}, std::size_t {32},
                           page.size() / 2, page.size() - 1}) {
        std::string one = page;
        one[at] = static_cast<char>(one[at] ^ 1);
        changes.push_back({"one bit", one});
    }
    for (std::size_t at : {std::size_t {3}, std::size_t {40}, page.size() - 2}) {
        std::string swapped = page;
        std::swap(swapped[at], swapped[at + 1]);
        if (swapped != page)
            changes.push_back({"two bytes swapped", swapped});
    }
    // A byte up and another one down by as much: the sum stays.
    std::string cancelling = page;
    cancelling[10] = static_cast<char>(cancelling[10] + 3);
    cancelling[500] = static_cast<char>(cancelling[500] - 3);
    changes.push_back({"two changes that cancel in a sum", cancelling});
    // The same bytes a stripe apart, as whole words swapped.
    std::string words = page;
    for (std::size_t i = 0; i < 8; ++i)
        std::swap(words[64 + i], words[96 + i]);
    changes.push_back({"two words swapped", words});

    const std::uint64_t original = digest_of(page);
    for (const change& c : changes) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.changed.size(), page.size());
        ASSERT_NE(c.changed, page);
        EXPECT_NE(digest_of(c.changed), original);
    }
}

TEST(content_digest, tells_pages_that_differ_only_in_length)
{
    EXPECT_NE(digest_of(""), digest_of(std::string(1, '\0')));
    EXPECT_NE(digest_of(std::string(32, '\0')), digest_of(std::string(33, '\0')));
    EXPECT_NE(digest_of(std::string(64, 'a')), digest_of(std::string(63, 'a')));
}

// A pass reads the page a buffer at a time, with a CR held back now and
// then; the check reads it again in other pieces.
TEST(content_digest, is_the_same_however_the_bytes_are_split)
{
    const std::string page = sample_page();
    const std::uint64_t whole = digest_of(page);
    for (std::size_t piece : {1, 3, 7, 31, 32, 33, 100, 999}) {
        SCOPED_TRACE(piece);
        content_digest digest;
        for (std::size_t at = 0; at < page.size(); at += piece) {
            std::size_t n = std::min(piece, page.size() - at);
            add_to_digest(digest, reinterpret_cast<const unsigned char*>(page.data()) + at, n);
        }
        EXPECT_EQ(digest_value(digest), whole);
        EXPECT_EQ(digest.length, page.size());
    }
}

} // namespace
