#include "stream/byte_stream.h"

#include "os/os.h"
#include "stream/open_streams.h"

#include <cstring>
#include <new>

namespace {

// 256 KiB a read and a write: a quarter of the system calls of 64 KiB,
// and less kernel time where the reads land aligned (a pass of choice 0
// over 256 MiB, room set aside: 0.166 s, against 0.177 with 64 KiB, 0.174
// with 128 KiB and 0.160 with 1 MiB, which is 1.5 MiB more resident).
constexpr std::size_t file_buffer_size = 256 * 1024;
constexpr std::size_t memory_sink_size = 4 * 1024;

// Behind a sink's end: the LF of a CR LF, and a run's whole-vector stores.
constexpr std::size_t sink_spare = 1 + 64;

// Reads land this far into a source's buffer, as aligned as the buffer
// itself, which the kernel copies into fastest; the bytes before are for
// a held CR and the byte before it.
constexpr std::size_t read_offset = 64;

// The kinds this build and this processor have.
bool processor_has(stream_kind kind)
{
#if defined(TESSALUNE_AVX2)
    return kind != stream_kind::avx2 || processor_has_avx2();
#elif defined(__SSE2__)
    return kind != stream_kind::avx2;
#else
    return kind == stream_kind::words;
#endif
}

stream_kind best_kind()
{
    return processor_has(stream_kind::avx2)   ? stream_kind::avx2
           : processor_has(stream_kind::sse2) ? stream_kind::sse2
                                              : stream_kind::words;
}

stream_kind chosen_kind = best_kind();

} // namespace

std::size_t runs_by_kind[3] = {};

bool stream_kind_available(stream_kind kind)
{
    return processor_has(kind);
}

bool use_stream_kind(stream_kind kind)
{
    if (!processor_has(kind))
        return false;
    chosen_kind = kind;
    return true;
}

stream_kind active_stream_kind()
{
    return chosen_kind;
}

std::size_t runs_with_kind(stream_kind kind)
{
    return runs_by_kind[static_cast<int>(kind)];
}

// Never filled with zeros: every byte is read before it is looked at, but
// those before the reads, where a CR held from the last read goes and a
// run looks for a CR before its start.
bool set_up_refills(byte_source& in, std::size_t capacity, bool translate_crlf)
{
    in.translate_crlf = translate_crlf;
    in.capacity = capacity;
    in.kind = chosen_kind;
    in.buffer.reset(new (std::nothrow) unsigned char[read_offset + capacity]);
    if (in.buffer == nullptr)
        return false;
    std::memset(in.buffer.get(), 0, read_offset);
    return true;
}

bool set_up_drains(byte_sink& out, std::size_t capacity, bool translate_lf)
{
    out.translate_lf = translate_lf;
    out.capacity = capacity;
    out.buffer.reset(new (std::nothrow) sink_byte[capacity + sink_spare]);
    if (out.buffer == nullptr)
        return false;
    out.begin = out.buffer.get();
    out.pos = out.begin;
    out.end = out.begin + capacity;
    return true;
}

void copy_to_end(byte_source& in, byte_sink& out)
{
    if (in.translate_crlf || out.translate_lf) {
        finish_run<any_byte_of<>, false, false, false>(in, out, 0);
        return;
    }
    while (in.pos != in.end || refill_source(in)) {
        write_bytes(out, in.pos, static_cast<std::size_t>(in.end - in.pos));
        in.pos = in.end;
    }
}

void write_repeated_slow(byte_sink& out, unsigned char c, std::size_t count)
{
    if (c == '\n' && out.translate_lf) {
        for (; count > 0; --count)
            write_byte(out, c);
        return;
    }
    while (count > 0) {
        if (out.pos >= out.end)
            drain_sink(out);
        std::size_t room = static_cast<std::size_t>(out.end - out.pos);
        std::size_t run = count < room ? count : room;
        std::memset(out.pos, c, run);
        out.pos += run;
        count -= run;
    }
}

namespace {

// Once an interrupt has been requested, a file is read no more, so a
// filter stops within one buffer of it. (Console reads are the console's:
// they wait for typing, and an interrupt ends the wait.)
std::ptrdiff_t read_from_file(byte_source& in, unsigned char* into, std::size_t room)
{
    if (interrupt_requested())
        return -1;
    return read_file(in.file, into, room);
}

} // namespace

bool refill_source(byte_source& in)
{
    if (in.at_end || in.reader == nullptr)
        return false;
    unsigned char* into = in.buffer.get() + read_offset;
    for (;;) {
        // The byte before the data is never a CR, nor one held before.
        unsigned char* first = into;
        into[-1] = in.held_cr ? '\r' : 0;
        first -= in.held_cr ? 1 : 0;
        in.held_cr = false;
        // A whole buffer's worth every time, also behind a held CR, so the
        // reads stay on the file's page boundaries.
        std::ptrdiff_t n = in.reader(in, into, in.capacity);
        if (n <= 0) {
            in.at_end = true;
            in.failed = n < 0;
            n = 0;
        } else if (in.digest != nullptr) {
            add_to_digest(*in.digest, into, static_cast<std::size_t>(n));
        }
        unsigned char* last = into + n;
        // A CR at the very end may be the first half of a CR LF: it waits
        // for the next read, so a pair always lies in one buffer.
        if (in.translate_crlf && !in.at_end && last > first && last[-1] == '\r') {
            in.held_cr = true;
            --last;
        }
        if (last > first || in.at_end) {
            in.begin = first;
            in.pos = first;
            in.end = last;
            return last > first;
        }
    }
}

namespace {

// Where the sink's bytes go: its file, the console, or the memory it
// appends to.
bool deliver(byte_sink& out, const sink_byte* buffered, std::size_t count)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(buffered);
    if (out.console)
        return write_console(out.file, bytes, count);
    if (out.file != no_file)
        return write_file(out.file, bytes, count);
    if (out.memory != nullptr)
        out.memory->append(reinterpret_cast<const char*>(bytes), count);
    return true;
}

// Hands on the first `count` buffered bytes (or all there are) and moves
// what lies past them to the buffer's start. After a write error, bytes
// are dropped. A closed sink has no buffer and nothing to hand on.
void deliver_buffered(byte_sink& out, std::size_t count)
{
    std::size_t buffered = static_cast<std::size_t>(out.pos - out.begin);
    if (buffered == 0)
        return;
    count = count < buffered ? count : buffered;
    if (!out.failed && count > 0 && !deliver(out, out.begin, count))
        out.failed = true;
    if (out.failed) {
        out.pos = out.begin;
        return;
    }
    std::memmove(out.begin, out.begin + count, buffered - count);
    out.pos = out.begin + (buffered - count);
}

} // namespace

// Writes of whole buffers keep every write on the same page boundaries,
// which the file system handles faster than writes that start inside a
// page. What is left is less than a buffer, so a byte, or a CR LF, fits.
void drain_sink(byte_sink& out)
{
    std::size_t buffered = static_cast<std::size_t>(out.pos - out.begin);
    deliver_buffered(out, buffered - buffered % out.capacity);
}

void flush_sink(byte_sink& out)
{
    deliver_buffered(out, static_cast<std::size_t>(out.pos - out.begin));
}

void write_bytes(byte_sink& out, const void* bytes, std::size_t count)
{
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        if (out.pos >= out.end)
            drain_sink(out);
        std::size_t room = static_cast<std::size_t>(out.end - out.pos);
        std::size_t taken = count < room ? count : room;
        const void* newline = out.translate_lf ? std::memchr(from, '\n', taken) : nullptr;
        if (newline != nullptr)
            taken = static_cast<std::size_t>(static_cast<const unsigned char*>(newline) - from);
        std::memcpy(out.pos, from, taken);
        out.pos += taken;
        if (newline != nullptr) {
            *out.pos++ = sink_byte {'\r'};
            *out.pos++ = sink_byte {'\n'};
            ++taken;
        }
        from += taken;
        count -= taken;
    }
}

void open_memory_source(byte_source& in, std::string_view bytes)
{
    in = byte_source{};
    in.pos = reinterpret_cast<const unsigned char*>(bytes.data());
    in.begin = in.pos;
    in.end = in.pos + bytes.size();
    in.at_end = true;
    in.kind = chosen_kind;
}

void open_memory_sink(byte_sink& out, std::string* memory)
{
    out = byte_sink{};
    out.memory = memory;
    set_up_drains(out, memory_sink_size, false);
}

bool open_file_source(byte_source& in, os_file file, bool translate_crlf)
{
    in = byte_source{};
    in.file = file;
    in.reader = read_from_file;
    if (set_up_refills(in, file_buffer_size, translate_crlf))
        return true;
    in = byte_source{};
    return false;
}

bool open_file_sink(byte_sink& out, os_file file, bool translate_lf)
{
    out = byte_sink{};
    out.file = file;
    if (set_up_drains(out, file_buffer_size, translate_lf))
        return true;
    out = byte_sink{};
    return false;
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
    flush_sink(out);
    bool ok = !out.failed;
    if (!close_file(out.file))
        ok = false;
    out = byte_sink{};
    return ok;
}
