// The translating source and sink against the line-end rules, with reads
// and writes of sizes the fuzzer chooses, the source with each kind of
// stream back: reading, every CR LF pair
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
#include "support/chunked_streams.h"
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
        while (copy_up_to_line_end(in, runs).stop != end_of_input)
            write_byte(runs, '\n');
        break;
    default:
        copy_to_end(in, runs);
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
    fuzz_input input {data, size};
    std::uint8_t counts = take_byte(input);
    unsigned how = take_byte(input);
    std::size_t sink_size = std::size_t{take_byte(input)} + 1;
    std::vector<std::size_t> read_sizes = take_sizes(input, (counts & 0x0Fu) + 1u);
    std::vector<std::size_t> write_sizes = take_sizes(input, (counts >> 4) + 1u);
    std::string_view text = take_text(input);
    if (input.too_short)
        return 0;

    for (stream_kind kind : available_stream_kinds()) {
        stream_kind_in_use in_use(kind);
        chunked_source in;
        open_chunked_source(in, text, read_sizes, true);
        std::string read = take_all(in.bytes, how);
        expect_that(close_source(in.bytes), "the source reported a read error", text, {read, ""});
        expect_same_bytes(read, without_cr_lf(text), "the source did not read as the rules do",
                          text);
    }

    std::string written;
    byte_sink out;
    open_chunked_sink(out, &written, sink_size, true);
    write_in_pieces(out, text, write_sizes);
    expect_that(close_sink(out), "the sink reported a write error", text, {written, ""});
    expect_same_bytes(written, with_cr_lf(text), "the sink did not write as the rules do", text);
    return 0;
}
