#include "stream/byte_stream.h"
#include "stream/open_streams.h"
#include "support/chunked_streams.h"
#include "support/scratch_file.h"
#include "support/visible.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string read_all(byte_source& in)
{
    std::string seen;
    for (int c = read_byte(in); c != end_of_input; c = read_byte(in))
        seen.push_back(static_cast<char>(c));
    EXPECT_TRUE(close_source(in));
    return seen;
}

void write_all(byte_sink& out, const std::string& written)
{
    for (char c : written)
        write_byte(out, static_cast<unsigned char>(c));
    EXPECT_TRUE(close_sink(out));
}

// The bytes a translating file source gives for the file's bytes.
std::string read_translated(const std::string& on_disk)
{
    scratch_file file(on_disk);
    byte_source in;
    open_file_source(in, open(file.path.c_str(), O_RDONLY), true);
    return read_all(in);
}

// The bytes a translating file sink leaves on disk.
std::string write_translated(const std::string& written)
{
    scratch_file file;
    byte_sink out;
    open_file_sink(out, open(file.path.c_str(), O_WRONLY | O_TRUNC), true);
    write_all(out, written);
    return file.bytes();
}

// The same in memory, read `size` bytes at a time or drained from a buffer
// of `size` bytes, so a refill or a drain falls between every two bytes.
std::string read_translated_in_chunks(const std::string& on_disk, std::size_t size)
{
    chunked_source in;
    open_chunked_source(in, on_disk, {size}, true);
    return read_all(in.bytes);
}

std::string write_translated_in_chunks(const std::string& written, std::size_t size)
{
    std::string on_disk;
    byte_sink out;
    open_chunked_sink(out, &on_disk, size, true);
    write_all(out, written);
    return on_disk;
}

// Lines of every length up to 70 bytes with CR LF, lone CR and lone LF
// ends, as they are on disk or as they are read.
std::string long_lines(bool on_disk)
{
    const char* ends[] = {"\r\n", "\r", "\n"};
    std::string bytes;
    for (int length = 0; length < 70; ++length) {
        bytes += std::string(static_cast<std::size_t>(length), static_cast<char>('a' + length % 26));
        std::string end = ends[length % 3];
        bytes += on_disk || end != "\r\n" ? end : "\n";
    }
    return bytes;
}

struct line_end_case {
    std::string on_disk;
    std::string read_as;
};

// Files with every kind of line end, short and in lines long enough to be
// scanned in blocks, and what a translating source reads from them.
const line_end_case reading_cases[] = {
    {"", ""},
    {"\r", "\r"},
    {"\n", "\n"},
    {"a\r\nb\r\n", "a\nb\n"},
    {"a\nb", "a\nb"},
    {"a\rb", "a\rb"},
    {"a\r", "a\r"},
    {"\r\r\n", "\r\n"},
    {"\r\n\r\n\r", "\n\n\r"},
    {"\n\r", "\n\r"},
    {"\r\r\r\n\r\r", "\r\r\n\r\r"},
    {std::string("a\x1A" "b\0c", 5), std::string("a\x1A" "b\0c", 5)},
    {"\xFF\r\n\xFE", "\xFF\n\xFE"},
    {long_lines(true), long_lines(false)},
};

TEST(line_ends, reading_turns_cr_lf_into_one_newline)
{
    const std::string big(64 * 1024 - 1, 'x');
    std::vector<line_end_case> cases(std::begin(reading_cases), std::end(reading_cases));
    // A CR LF split across two reads of the buffer.
    cases.push_back({big + "\r\nz", big + "\nz"});
    cases.push_back({big + "\rz", big + "\rz"});
    cases.push_back({big + "\r", big + "\r"});
    for (const line_end_case& c : cases) {
        SCOPED_TRACE(visible(c.on_disk.substr(0, 40)));
        EXPECT_EQ(read_translated(c.on_disk), c.read_as);
    }
}

TEST(line_ends, writing_turns_every_newline_into_cr_lf)
{
    const std::string many_lines(200 * 1024, '\n');
    const line_end_case cases[] = {
        {"", ""},
        {"a\r\nb\r\n", "a\nb\n"},
        {"\r", "\r"},
        {"\r\r\n", "\r\n"},
        {"\x1A\r\n\x1A", "\x1A\n\x1A"},
    };
    for (const line_end_case& c : cases) {
        SCOPED_TRACE(visible(c.read_as));
        EXPECT_EQ(write_translated(c.read_as), c.on_disk);
    }
    std::string expanded;
    for (std::size_t i = 0; i < many_lines.size(); ++i)
        expanded += "\r\n";
    EXPECT_EQ(write_translated(many_lines), expanded);
}

// A read may end between a CR and its LF, after a lone CR or after any
// other byte: reads of every size give the same bytes.
TEST(line_ends, reading_in_chunks_of_every_size_gives_the_same_bytes)
{
    for (const line_end_case& c : reading_cases) {
        for (std::size_t size = 1; size <= c.on_disk.size(); ++size) {
            SCOPED_TRACE(visible(c.on_disk.substr(0, 40)) + " read " + std::to_string(size) +
                         " bytes at a time");
            ASSERT_EQ(visible(read_translated_in_chunks(c.on_disk, size)), visible(c.read_as));
        }
    }
}

// A drain may end right after a newline's CR, or fill the buffer with the
// expansion: buffers of every size give the same bytes.
TEST(line_ends, writing_through_buffers_of_every_size_gives_the_same_bytes)
{
    std::string text;
    std::string on_disk;
    for (int line = 0; line < 20; ++line) {
        text += std::string(static_cast<std::size_t>(line), 'x') + "\n\r\n\r";
        on_disk += std::string(static_cast<std::size_t>(line), 'x') + "\r\n\r\r\n\r";
    }
    for (std::size_t size = 1; size <= 40; ++size) {
        SCOPED_TRACE("a buffer of " + std::to_string(size) + " bytes");
        ASSERT_EQ(visible(write_translated_in_chunks(text, size)), visible(on_disk));
    }
}

// The copy-back moves the work file's bytes untranslated. That is right
// only if reading what a translating sink wrote, and writing it again
// through one, always gives the same bytes: every text made of the bytes
// that matter here, up to six long, and a few across buffer ends.
TEST(line_ends, work_file_read_back_and_written_again_is_unchanged)
{
    std::vector<std::string> texts = {std::string(64 * 1024 - 1, 'x') + "\r\n\r",
                                      std::string(64 * 1024, '\r') + "\n\n"};
    const char alphabet[] = {'\r', '\n', 'a'};
    std::vector<std::string> shorter = {""};
    for (int length = 1; length <= 6; ++length) {
        std::vector<std::string> longer;
        for (const std::string& t : shorter)
            for (char c : alphabet)
                longer.push_back(t + c);
        texts.insert(texts.end(), longer.begin(), longer.end());
        shorter = std::move(longer);
    }
    for (const std::string& text : texts) {
        std::string work_file = write_translated(text);
        ASSERT_EQ(write_translated(read_translated(work_file)), work_file)
            << visible(text.substr(0, 40));
    }
}

TEST(line_ends, read_error_ends_input_and_is_reported)
{
    byte_source in;
    open_file_source(in, open("/", O_RDONLY | O_DIRECTORY), true);
    EXPECT_EQ(read_byte(in), end_of_input);
    EXPECT_FALSE(close_source(in));
}

TEST(line_ends, write_error_is_reported_at_close)
{
    byte_sink out;
    open_file_sink(out, open("/dev/full", O_WRONLY), true);
    write_string(out, "lost\n");
    EXPECT_FALSE(close_sink(out));
}

} // namespace
