#include "stream/byte_stream.h"

#include <cstring>

namespace {

constexpr std::size_t file_buffer_size = 64 * 1024;
constexpr std::size_t memory_sink_size = 4 * 1024;

// Copies [bytes, bytes + count) to `to` with every CR LF turned into one
// newline byte, and returns the length written. A lone CR stays.
std::size_t collapse_crlf(const unsigned char* bytes, std::size_t count, unsigned char* to)
{
    const unsigned char* end = bytes + count;
    unsigned char* start = to;
    for (;;) {
        std::size_t run = copy_to_stop<'\r'>(bytes, to, static_cast<std::size_t>(end - bytes));
        bytes += run;
        to += run;
        if (bytes == end)
            return static_cast<std::size_t>(to - start);
        bool pair = bytes + 1 < end && bytes[1] == '\n';
        *to++ = pair ? '\n' : '\r';
        bytes += pair ? 2 : 1;
    }
}

// Copies [bytes, bytes + count) into staging with every newline byte
// written as CR LF; staging has room for twice count.
std::size_t expand_lf(const unsigned char* bytes, std::size_t count, unsigned char* staging)
{
    const unsigned char* end = bytes + count;
    unsigned char* to = staging;
    for (;;) {
        std::size_t run = copy_to_stop<'\n'>(bytes, to, static_cast<std::size_t>(end - bytes));
        bytes += run;
        to += run;
        if (bytes == end)
            return static_cast<std::size_t>(to - staging);
        *to++ = '\r';
        *to++ = '\n';
        ++bytes;
    }
}

void reset_sink_buffer(byte_sink& out, std::size_t capacity)
{
    out.capacity = capacity;
    out.buffer = std::make_unique<unsigned char[]>(capacity);
    out.begin = out.buffer.get();
    out.pos = out.begin;
    out.end = out.begin + capacity;
}

} // namespace

void copy_rest(byte_source& in, byte_sink& out)
{
    while (in.pos != in.end || refill_source(in)) {
        write_bytes(out, in.pos, static_cast<std::size_t>(in.end - in.pos));
        in.pos = in.end;
    }
}

void write_repeated_slow(byte_sink& out, unsigned char c, std::size_t count)
{
    while (count > 0) {
        if (out.pos == out.end)
            drain_sink(out);
        std::size_t room = static_cast<std::size_t>(out.end - out.pos);
        std::size_t run = count < room ? count : room;
        std::memset(out.pos, c, run);
        out.pos += run;
        count -= run;
    }
}

namespace {

std::ptrdiff_t read_into(byte_source& in, unsigned char* into)
{
    if (in.console)
        return read_console(in.file, into, in.capacity);
    if (interrupt_requested())
        return -1;
    return read_file(in.file, into, in.capacity);
}

} // namespace

bool refill_source(byte_source& in)
{
    if (in.file == no_file || in.at_end)
        return false;
    // A translating source reads into a buffer of its own and collapses
    // from there; any other reads straight into the one it hands out.
    unsigned char* raw = in.translate_crlf ? in.raw.get() : in.buffer.get();
    for (;;) {
        std::size_t have = 0;
        if (in.held_cr) {
            raw[have++] = '\r';
            in.held_cr = false;
        }
        // A whole buffer's worth every time, also behind a held CR, so the
        // reads stay on the file's page boundaries.
        std::ptrdiff_t n = read_into(in, raw + have);
        if (n <= 0) {
            in.at_end = true;
            in.failed = n < 0;
        } else {
            have += static_cast<std::size_t>(n);
        }
        if (in.translate_crlf) {
            // A CR at the very end may be the first half of a CR LF.
            if (!in.at_end && have > 0 && raw[have - 1] == '\r') {
                in.held_cr = true;
                --have;
            }
            have = collapse_crlf(raw, have, in.buffer.get());
        }
        if (have > 0 || in.at_end) {
            in.pos = in.buffer.get();
            in.end = in.pos + have;
            return have > 0;
        }
    }
}

namespace {

bool write_out(byte_sink& out, const void* bytes, std::size_t count)
{
    return out.console ? write_console(out.file, bytes, count) : write_file(out.file, bytes, count);
}

// Expands the buffered bytes behind those already staged and writes out
// whole buffers' worth, or everything when `all`. Writes of a whole buffer
// at a time keep every write on the same page boundaries, which the file
// system handles faster than writes that start inside a page.
void drain_translated(byte_sink& out, std::size_t count, bool all)
{
    unsigned char* staging = out.staging.get();
    std::size_t total = out.staged + expand_lf(out.begin, count, staging + out.staged);
    std::size_t whole = all ? total : total - total % out.capacity;
    out.staged = total - whole;
    if (whole > 0 && !write_out(out, staging, whole)) {
        out.failed = true;
        out.staged = 0;
        return;
    }
    std::memmove(staging, staging + whole, out.staged);
}

void drain(byte_sink& out, bool all)
{
    std::size_t count = static_cast<std::size_t>(out.pos - out.begin);
    out.pos = out.begin;
    if ((count == 0 && out.staged == 0) || out.failed)
        return;
    if (out.file == no_file) {
        if (out.memory != nullptr)
            out.memory->append(reinterpret_cast<const char*>(out.begin), count);
        return;
    }
    if (out.translate_lf)
        drain_translated(out, count, all);
    else if (!write_out(out, out.begin, count))
        out.failed = true;
}

} // namespace

void drain_sink(byte_sink& out)
{
    drain(out, false);
}

void flush_sink(byte_sink& out)
{
    drain(out, true);
}

void write_bytes(byte_sink& out, const void* bytes, std::size_t count)
{
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        if (out.pos == out.end)
            drain_sink(out);
        std::size_t room = static_cast<std::size_t>(out.end - out.pos);
        std::size_t run = count < room ? count : room;
        std::memcpy(out.pos, from, run);
        out.pos += run;
        from += run;
        count -= run;
    }
}

void open_memory_source(byte_source& in, std::string_view bytes)
{
    in = byte_source{};
    in.pos = reinterpret_cast<const unsigned char*>(bytes.data());
    in.end = in.pos + bytes.size();
    in.at_end = true;
}

void open_memory_sink(byte_sink& out, std::string* memory)
{
    out = byte_sink{};
    out.memory = memory;
    reset_sink_buffer(out, memory_sink_size);
}

void open_file_source(byte_source& in, os_file file, bool translate_crlf)
{
    in = byte_source{};
    in.file = file;
    in.translate_crlf = translate_crlf;
    in.capacity = file_buffer_size;
    // One byte more than a read brings: a CR held from the last one.
    in.buffer = std::make_unique<unsigned char[]>(file_buffer_size + 1);
    if (translate_crlf)
        in.raw = std::make_unique<unsigned char[]>(file_buffer_size + 1);
}

void open_file_sink(byte_sink& out, os_file file, bool translate_lf)
{
    out = byte_sink{};
    out.file = file;
    out.translate_lf = translate_lf;
    reset_sink_buffer(out, file_buffer_size);
    if (translate_lf)
        out.staging = std::make_unique<unsigned char[]>(3 * file_buffer_size);
}

bool close_source(byte_source& in)
{
    close_file(in.file);
    bool ok = !in.failed;
    in = byte_source{};
    return ok;
}

bool close_sink(byte_sink& out)
{
    drain(out, true);
    bool ok = !out.failed;
    if (!close_file(out.file))
        ok = false;
    out = byte_sink{};
    return ok;
}
