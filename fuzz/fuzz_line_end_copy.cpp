// The one-pass copy between a translating source and a translating sink,
// and the reads, writes and runs around it, against the same operations
// done byte by byte on the line-end rules: the bytes written and every
// run's count must be the same, with reads and a sink buffer of sizes the
// fuzzer chooses, in each of the four ways of translating.
//
// The fuzz input is a small header, then the text as on disk:
//   byte 0   how many read sizes follow (low four bits, plus one) and
//            which side translates (bit 4 the source, bit 5 the sink)
//   byte 1   the sink's buffer size, less one
//   byte 2   how many operations follow (low three bits, plus one)
//   the operations, each a byte taken modulo six (see line_end_runs.h),
//   then the read sizes, each a byte less one
#include "fuzz_support.h"
#include "support/line_end_runs.h"

#include <vector>

namespace {

constexpr char op_letters[] = {'r', 'p', 'n', 's', 't', 'a'};

void expect_same(const ops_result& got, const ops_result& want, std::string_view text)
{
    if (got.copied != want.copied)
        fuzz_failure("a run's count differs from the rules", text, {got.written, ""});
    expect_same_bytes(got.written, want.written, "the bytes written differ from the rules", text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr std::size_t fixed_header = 3;
    if (size < fixed_header)
        return 0;
    std::size_t read_count = (data[0] & 0x0F) + 1u;
    line_end_mode mode {(data[0] & 0x10) != 0, (data[0] & 0x20) != 0};
    std::size_t sink_size = std::size_t{data[1]} + 1;
    std::size_t op_count = (data[2] & 0x07) + 1u;
    std::size_t header = fixed_header + op_count + read_count;
    if (size < header)
        return 0;
    std::string ops;
    for (std::size_t i = 0; i < op_count; ++i)
        ops += op_letters[data[fixed_header + i] % sizeof op_letters];
    std::vector<std::size_t> read_sizes = sizes_from(data + fixed_header + op_count, read_count);
    std::string_view text = fuzz_bytes(data + header, size - header);

    expect_same(do_ops_on_streams(text, ops, read_sizes, sink_size, mode),
                do_ops_by_rules(text, ops, mode), text);
    return 0;
}
