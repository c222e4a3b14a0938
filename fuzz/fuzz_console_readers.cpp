// The three console answer readers against a plain model of the rules they
// follow. The first fuzz byte chooses the order of the reads, two bits per
// read; the rest is what the user typed.
//
// The console reads from memory here, which translates no CR LF: a CR is an
// ordinary white-space byte and only a newline byte starts a new line.
#include "fuzz_support.h"
#include "stream/console.h"

#include <climits>
#include <cstdlib>

namespace {

constexpr int end_of_text = 0x1A;
constexpr std::size_t longest_number = 15;

struct console_model {
    std::string_view typed;
    std::size_t next = 0;  // first byte not yet taken
    console_state state = console_state::readable;
};

bool is_space(unsigned char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

bool is_digit_in(int c, int base)
{
    if (base == 8)
        return c >= '0' && c <= '7';
    if (base == 10)
        return c >= '0' && c <= '9';
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Skips white space up to the next answer; false, with the input ended,
// when none is left. A line that begins with 0x1A ends the input for good.
bool model_begin(console_model& m)
{
    if (m.state != console_state::readable)
        return false;
    while (m.next < m.typed.size() && is_space(static_cast<unsigned char>(m.typed[m.next])))
        ++m.next;
    bool line_start = m.next == 0 || m.typed[m.next - 1] == '\n';
    if (m.next == m.typed.size() || (line_start && m.typed[m.next] == end_of_text)) {
        m.next = m.typed.size();
        m.state = console_state::ended;
        return false;
    }
    return true;
}

std::string model_word(console_model& m)
{
    if (!model_begin(m))
        return {};
    std::size_t start = m.next;
    while (m.next < m.typed.size() && !is_space(static_cast<unsigned char>(m.typed[m.next])))
        ++m.next;
    return std::string(m.typed.substr(start, m.next - start));
}

int model_byte(console_model& m)
{
    if (!model_begin(m))
        return end_of_input;
    return static_cast<unsigned char>(m.typed[m.next++]);
}

// The characters of the number as the rules take them: sign, "0x" and
// digits together never more than 15.
std::string number_text(std::string_view rest, int& base, std::size_t& digits)
{
    auto at = [rest](std::size_t k) { return k < rest.size() ? rest[k] : '\0'; };
    std::size_t k = 0;
    if (at(k) == '+' || at(k) == '-')
        ++k;
    base = 10;
    if (at(k) == '0' && (at(k + 1) == 'x' || at(k + 1) == 'X')) {
        base = 16;
        k += 2;
    } else if (at(k) == '0') {
        base = 8;
    }
    std::size_t prefix = k;
    while (k < longest_number && is_digit_in(at(k), base))
        ++k;
    digits = k - prefix;
    return std::string(rest.substr(0, k));
}

int model_integer(console_model& m)
{
    if (!model_begin(m))
        return 0;
    int base = 10;
    std::size_t digits = 0;
    std::string text = number_text(m.typed.substr(m.next), base, digits);
    m.next += text.size();
    if (digits == 0) {
        m.state = console_state::failed;
        return 0;
    }
    long long value = std::strtoll(text.c_str(), nullptr, base);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

std::size_t unread(const console_source& in)
{
    return static_cast<std::size_t>(in.bytes.end - in.bytes.pos);
}

[[noreturn]] void reader_failure(const char* broken, std::string_view typed, int read_number,
                                 const std::string& got, const std::string& wanted)
{
    std::fprintf(stderr, "read %d: %s\n  typed:  \"%s\"\n  got:    %s\n  wanted: %s\n",
                 read_number, broken, visible(typed).c_str(), got.c_str(), wanted.c_str());
    std::abort();
}

// One read of the kind chosen, by the reader and by the model; false once
// neither can read any more.
bool read_both(int kind, console_source& in, console_model& m, int read_number)
{
    std::string got;
    std::string wanted;
    if (kind == 0) {
        got = "word \"" + visible(read_word(in).bytes) + "\"";
        wanted = "word \"" + visible(model_word(m)) + "\"";
    } else if (kind == 2) {
        got = "byte " + std::to_string(read_answer_byte(in));
        wanted = "byte " + std::to_string(model_byte(m));
    } else {
        got = "integer " + std::to_string(read_integer(in));
        wanted = "integer " + std::to_string(model_integer(m));
    }
    got += ", state " + std::to_string(static_cast<int>(in.state)) + ", unread " +
           std::to_string(unread(in));
    wanted += ", state " + std::to_string(static_cast<int>(m.state)) + ", unread " +
              std::to_string(m.typed.size() - m.next);
    if (got != wanted)
        reader_failure("reader and model disagree", m.typed, read_number, got, wanted);
    return m.state == console_state::readable;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_input input {data, size};
    unsigned order = take_byte(input);
    std::string_view typed = take_text(input);
    if (input.too_short)
        return 0;
    console_source in;
    open_memory_console(in, typed);
    console_model m;
    m.typed = typed;
    // Every read that leaves the input usable takes at least one byte, so
    // this many reads always reach the end.
    std::size_t reads_allowed = typed.size() + 1;
    int read_number = 0;
    for (;;) {
        int kind = static_cast<int>((order >> (2 * (read_number % 4))) & 3);
        ++read_number;
        if (!read_both(kind, in, m, read_number))
            break;
        if (static_cast<std::size_t>(read_number) > reads_allowed)
            reader_failure("a read took nothing yet left the input usable", typed, read_number,
                           "", "");
    }
    // Once unusable, the input stays so, whatever is read next.
    for (int kind = 0; kind < 3; ++kind)
        read_both(kind, in, m, ++read_number);
    return 0;
}
