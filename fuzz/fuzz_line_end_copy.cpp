// The one-pass copy between a translating source and a translating sink,
// and the reads, writes and runs around it, against the same operations
// done byte by byte on the line-end rules: the bytes written and every
// run's count must be the same, with reads and a sink buffer of sizes the
// fuzzer chooses, in each of the four ways of translating, with each kind
// of stream back.
//
// The fuzz input is a small header, then the text as on disk:
//   byte 0   how many read sizes follow (low four bits, plus one) and
//            which side translates (bit 4 the source, bit 5 the sink)
//   byte 1   the sink's buffer size, less one
//   byte 2   how many operations follow (low three bits, plus one)
//   the operations, each a byte taken modulo eight (see line_end_runs.h),
//   then the read sizes, each a byte less one
#include "fuzz_support.h"
#include "support/line_end_runs.h"

#include <vector>

namespace {

constexpr char op_letters[] = {'r', 'p', 'n', 's', 't', 'a', 'q', 'e'};

void expect_same(const ops_result& got, const ops_result& want, std::string_view text)
{
    if (got.copied != want.copied)
        fuzz_failure("a run's count differs from the rules", text, {got.written, ""});
    expect_same_bytes(got.written, want.written, "the bytes written differ from the rules", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_input input {data, size};
    std::uint8_t counts_and_mode = take_byte(input);
    line_end_mode mode {(counts_and_mode & 0x10) != 0, (counts_and_mode & 0x20) != 0};
    std::size_t sink_size = std::size_t{take_byte(input)} + 1;
    std::size_t op_count = (take_byte(input) & 0x07u) + 1u;
    std::string ops;
    for (std::size_t i = 0; i < op_count; ++i)
        ops += op_letters[take_byte(input) % sizeof op_letters];
    std::vector<std::size_t> read_sizes = take_sizes(input, (counts_and_mode & 0x0Fu) + 1u);
    std::string_view text = take_text(input);
    if (input.too_short)
        return 0;

    ops_result want = do_ops_by_rules(text, ops, mode);
    for (stream_kind kind : available_stream_kinds()) {
        stream_kind_in_use in_use(kind);
        expect_same(do_ops_on_streams(text, ops, read_sizes, sink_size, mode), want, text);
    }
    return 0;
}
