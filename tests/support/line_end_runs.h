// The stream layer's reads, writes and run-wise copies between a source
// and a sink that translate line ends, driven by a list of operations such
// as a filter makes, and the same operations done by plain byte loops on
// the bytes as the line-end rules say a filter sees them: what the tests
// and a fuzz target compare. Nothing here needs GoogleTest.
#pragma once

#include "stream/byte_stream.h"
#include "support/chunked_streams.h"
#include "support/cr_lf.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Which side translates line ends: the source reads CR LF as one newline
// byte, the sink writes a newline byte as CR LF.
struct line_end_mode {
    bool collapse_crlf;
    bool expand_lf;
};

// The operations, one letter each, taken in turn until the input ends:
//   r  read a byte and write it back
//   p  peek at a byte, take it and write it back
//   n  copy up to a newline, then write "<br>" and the newline, as the
//      line-break filter does
//   s  copy up to a "<" or ">", then write "|" and the stop
//   t  copy through a "<", the copy writing it, then write "|"
//   q  copy up to a space, a double quote or a ">", then write "|" and the stop
//   e  copy through an "=" or a ">", the copy writing it, then write "|"
//   a  copy the rest
struct ops_result {
    std::string written;               // the bytes the sink handed on
    std::vector<std::size_t> copied;   // each run's count, as the filter sees bytes
};

// Does one operation on the streams; false once the input has ended.
inline bool do_op_on_streams(char op, byte_source& in, byte_sink& out, ops_result& result)
{
    copy_result run {end_of_input, 0};
    switch (op) {
    case 'r':
    case 'p': {
        int c = op == 'r' ? read_byte(in) : peek_byte(in);
        if (c == end_of_input)
            return false;
        if (op == 'p')
            take_peeked_byte(in);
        write_byte(out, static_cast<unsigned char>(c));
        return true;
    }
    case 'n':
        run = copy_up_to_line_end(in, out);
        if (run.stop != end_of_input)
            write_string(out, "<br>\n");
        break;
    case 's':
        run = copy_up_to<'<', '>'>(in, out);
        if (run.stop != end_of_input) {
            write_byte(out, '|');
            write_byte(out, static_cast<unsigned char>(run.stop));
        }
        break;
    case 't':
        run = copy_through<'<'>(in, out);
        if (run.stop != end_of_input)
            write_byte(out, '|');
        break;
    case 'q':
        run = copy_up_to<' ', '"', '>'>(in, out);
        if (run.stop != end_of_input) {
            write_byte(out, '|');
            write_byte(out, static_cast<unsigned char>(run.stop));
        }
        break;
    case 'e':
        run = copy_through<'=', '>'>(in, out);
        if (run.stop != end_of_input)
            write_byte(out, '|');
        break;
    default:
        copy_to_end(in, out);
        return false;
    }
    result.copied.push_back(run.copied);
    return run.stop != end_of_input;
}

// The operations on a source reading `on_disk` in reads of the given
// sizes and a sink with a buffer of `sink_size` bytes, translating as
// `mode` says.
inline ops_result do_ops_on_streams(std::string_view on_disk, std::string_view ops,
                                    std::vector<std::size_t> read_sizes, std::size_t sink_size,
                                    line_end_mode mode)
{
    ops_result result;
    chunked_source in;
    byte_sink out;
    open_chunked_source(in, on_disk, std::move(read_sizes), mode.collapse_crlf);
    open_chunked_sink(out, &result.written, sink_size, mode.expand_lf);
    for (std::size_t next = 0;
         !ops.empty() && do_op_on_streams(ops[next], in.bytes, out, result);
         next = (next + 1) % ops.size()) {
    }
    close_sink(out);
    close_source(in.bytes);
    return result;
}

// Copies read[at...] to `seen` up to the first of `stops`; returns the
// stop, or -1 at the end, and leaves `at` past it.
inline int copy_by_rules(const std::string& read, std::size_t& at, std::string_view stops,
                         std::string& seen, ops_result& result)
{
    std::size_t copied = 0;
    for (; at < read.size() && stops.find(read[at]) == std::string_view::npos; ++at, ++copied)
        seen += read[at];
    result.copied.push_back(copied);
    return at < read.size() ? static_cast<unsigned char>(read[at++]) : -1;
}

// The same operations, byte by byte, on the bytes as read.
inline ops_result do_ops_by_rules(std::string_view on_disk, std::string_view ops,
                                  line_end_mode mode)
{
    std::string read = mode.collapse_crlf ? without_cr_lf(on_disk) : std::string(on_disk);
    std::string seen;  // what the filter wrote, before the sink translates it
    ops_result result;
    std::size_t at = 0;
    for (std::size_t next = 0; !ops.empty(); next = (next + 1) % ops.size()) {
        char op = ops[next];
        if (op == 'r' || op == 'p') {
            if (at == read.size())
                break;
            seen += read[at++];
            continue;
        }
        std::string_view stops = op == 'n'   ? "\n"
                                 : op == 's' ? "<>"
                                 : op == 't' ? "<"
                                 : op == 'q' ? " \">"
                                 : op == 'e' ? "=>"
                                             : "";
        if (stops.empty()) {
            seen += read.substr(at);
            break;
        }
        int stop = copy_by_rules(read, at, stops, seen, result);
        if (stop < 0)
            break;
        // Piece by piece: GCC 12 warns (-Wrestrict, a false positive) on
        // "|" + std::string inlined here.
        if (op == 'n') {
            seen += "<br>\n";
        } else if (op == 's' || op == 'q') {
            seen += '|';
            seen += static_cast<char>(stop);
        } else {
            seen += static_cast<char>(stop);
            seen += '|';
        }
    }
    result.written = mode.expand_lf ? with_cr_lf(seen) : seen;
    return result;
}
