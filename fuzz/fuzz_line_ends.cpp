// The translating source and sink against the line-end rules, with reads
// and writes of sizes the fuzzer chooses: reading, every CR LF pair
// becomes one newline byte and any other CR stays; writing, every newline
// byte becomes CR LF.
//
// The fuzz input is a small header, then the text:
//   byte 0        how many read sizes (low four bits, plus one) and write
//                 sizes (high four bits, plus one) follow
//   byte 1        how the text is taken from the source (see take_all)
//   byte 2        the sink's buffer size, less one
//   the read sizes, then the write sizes, each a byte less one
#include "fuzz_support.h"
#include "support/line_end_runs.h"

#include <vector>

namespace {

// Everything the source gives, byte by byte, by peeking first, or a run
// at a time to each newline or all at once.
std::string take_all(byte_source& in, unsigned how)
{
    std::string taken;
    byte_sink runs;
    open_memory_sink(runs, &taken);
    switch (how % 4) {
    case 0:
        for (int c = read_byte(in); c != end_of_input; c = read_byte(in))
            taken += static_cast<char>(c);
        break;
    case 1:
        while (peek_byte(in) != end_of_input)
            taken += static_cast<char>(take_peeked_byte(in));
        break;
    case 2:
        while (copy_until_any<'\n'>(in, runs).stop != end_of_input)
            write_byte(runs, '\n');
        break;
    default:
        copy_rest(in, runs);
    }
    close_sink(runs);
    return taken;
}

// The text handed to the sink in pieces of the given sizes, in turn: a
// piece of one byte with write_byte, longer ones with write_bytes.
void write_in_pieces(byte_sink& out, std::string_view text, const std::vector<std::size_t>& sizes)
{
    for (std::size_t next = 0; !text.empty(); next = (next + 1) % sizes.size()) {
        std::size_t n = sizes[next] < text.size() ? sizes[next] : text.size();
        if (n == 1)
            write_byte(out, static_cast<unsigned char>(text[0]));
        else
            write_bytes(out, text.data(), n);
        text.remove_prefix(n);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t fixed_header = 3;
    if (size < fixed_header)
        return 0;
    std::size_t read_count = (data[0] & 0x0F) + 1u;
    std::size_t write_count = (data[0] >> 4) + 1u;
    std::size_t header = fixed_header + read_count + write_count;
    if (size < header)
        return 0;
    std::vector<std::size_t> read_sizes = sizes_from(data + fixed_header, read_count);
    std::vector<std::size_t> write_sizes = sizes_from(data + fixed_header + read_count, write_count);
    std::string_view text = fuzz_bytes(data + header, size - header);

    byte_source in;
    open_chunked_source(in, text, read_sizes, true);
    std::string read = take_all(in, data[1]);
    expect_that(close_source(in), "the source reported a read error", text, {read, ""});
    expect_same_bytes(read, read_by_rules(text), "the source did not read as the rules do", text);

    std::string written;
    byte_sink out;
    open_chunked_sink(out, &written, std::size_t{data[2]} + 1, true);
    write_in_pieces(out, text, write_sizes);
    expect_that(close_sink(out), "the sink reported a write error", text, {written, ""});
    expect_same_bytes(written, written_by_rules(text), "the sink did not write as the rules do", text);
    return 0;
}
