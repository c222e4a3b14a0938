// The console on Windows.
//
// Standard input and output are binary handles under the shared text
// layer, which already writes every newline as CR LF and ends input at a
// line that begins with 0x1A. The texts are Shift_JIS: pipes and files
// get those bytes as they are. A console window shows them in Japanese
// whatever its code page, since they are converted from code page 932
// and written as UTF-16 (WriteConsoleW); what is typed there is read as
// UTF-16 (ReadConsoleW) and handed on as Shift_JIS bytes. So the texts
// need no conversion of their own here.
#include "os/os.h"
#include "os/windows_interrupts.h"
#include "os/windows_shared.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace {

// A console read that gives no character has not reached the end of
// input (that is a typed Ctrl-Z); it was cut short, by an interrupt
// whose handler may still be on its way.
constexpr unsigned interrupt_wait_ms = 100;
constexpr DWORD typed_chunk = 4096;

bool is_console(HANDLE handle)
{
    DWORD mode = 0;
    return handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
}

// Standard output, when it is a console window.
HANDLE shown_console = INVALID_HANDLE_VALUE;
// The lead byte of a character whose trail byte comes with the next write.
char held_lead = 0;
bool has_held_lead = false;
// Typed text, as Shift_JIS, that did not fit the last read.
std::string typed_left;

bool is_lead_byte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

std::string to_shift_jis(const wchar_t* wide, int count)
{
    std::string bytes;
    if (count <= 0)
        return bytes;
    int length = WideCharToMultiByte(shift_jis_code_page, 0, wide, count, nullptr, 0, nullptr,
                                     nullptr);
    bytes.resize(static_cast<std::size_t>(length > 0 ? length : 0));
    if (length > 0)
        WideCharToMultiByte(shift_jis_code_page, 0, wide, count, bytes.data(), length, nullptr,
                            nullptr);
    return bytes;
}

bool write_wide(const wchar_t* from, std::size_t left)
{
    while (left > 0) {
        DWORD put = 0;
        DWORD wanted = static_cast<DWORD>(left < typed_chunk ? left : typed_chunk);
        if (!WriteConsoleW(shown_console, from, wanted, &put, nullptr) || put == 0)
            return false;
        from += put;
        left -= put;
    }
    return true;
}

// How many of the bytes make whole characters; a lead byte at the very
// end waits for its trail byte.
std::size_t whole_characters(const char* bytes, std::size_t count)
{
    std::size_t i = 0;
    while (i < count) {
        std::size_t width = is_lead_byte(static_cast<unsigned char>(bytes[i])) ? 2 : 1;
        if (i + width > count)
            break;
        i += width;
    }
    return i;
}

// A piece at a time through fixed buffers: console output may be written
// while a page is being rewritten, where nothing may be allocated.
bool write_to_window(const void* bytes, std::size_t count)
{
    constexpr std::size_t piece = 1024;
    char text[piece];
    wchar_t wide[piece];
    const char* from = static_cast<const char*>(bytes);
    const char* end = from + count;
    std::size_t have = 0;
    if (has_held_lead) {
        text[have++] = held_lead;
        has_held_lead = false;
    }
    for (;;) {
        auto taken = static_cast<std::size_t>(end - from);
        taken = taken < piece - have ? taken : piece - have;
        std::memcpy(text + have, from, taken);
        from += taken;
        have += taken;
        std::size_t whole = whole_characters(text, have);
        int length = whole == 0 ? 0
                                : MultiByteToWideChar(shift_jis_code_page, 0, text, static_cast<int>(whole),
                                                      wide, static_cast<int>(piece));
        if (length > 0 && !write_wide(wide, static_cast<std::size_t>(length)))
            return false;
        // At most one lead byte is left over.
        have -= whole;
        if (have > 0)
            text[0] = text[whole];
        if (from == end) {
            held_lead = text[0];
            has_held_lead = have > 0;
            return true;
        }
    }
}

std::ptrdiff_t hand_out_typed(void* into, std::size_t room)
{
    std::size_t n = typed_left.size() < room ? typed_left.size() : room;
    typed_left.copy(static_cast<char*>(into), n);
    typed_left.erase(0, n);
    return static_cast<std::ptrdiff_t>(n);
}

// One read of a console window: whatever has been typed, as Shift_JIS
// bytes; -1 once an interrupt has been requested.
std::ptrdiff_t read_window(HANDLE console, void* into, std::size_t room)
{
    for (;;) {
        if (!begin_console_wait())
            return -1;
        wchar_t typed[typed_chunk];
        DWORD got = 0;
        BOOL ok = ReadConsoleW(console, typed, typed_chunk, &got, nullptr);
        DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        end_console_wait();
        if (interrupt_requested())
            return -1;
        if (!ok && error != ERROR_OPERATION_ABORTED)
            return -1;
        if (got > 0) {
            typed_left = to_shift_jis(typed, static_cast<int>(got));
            return hand_out_typed(into, room);
        }
        if (interrupt_arrives_within(interrupt_wait_ms))
            return -1;
    }
}

// A pipe or a file: its bytes as they are, the end of a pipe as the end
// of input.
std::ptrdiff_t read_stream(os_file input, void* into, std::size_t room)
{
    if (!begin_console_wait())
        return -1;
    std::ptrdiff_t got = system_file_calls().read(input, into, room);
    end_console_wait();
    return interrupt_requested() ? -1 : got;
}

} // namespace

std::ptrdiff_t read_console(os_file console, void* into, std::size_t room)
{
    if (!typed_left.empty())
        return hand_out_typed(into, room);
    HANDLE input = handle_of(console);
    return is_console(input) ? read_window(input, into, room) : read_stream(console, into, room);
}

bool write_console(os_file console, const void* bytes, std::size_t count)
{
    HANDLE output = handle_of(console);
    if (output == INVALID_HANDLE_VALUE || output != shown_console)
        return system_file_calls().write(console, bytes, count);
    return write_to_window(bytes, count);
}

void choose_console_encoding(os_file output)
{
    HANDLE handle = output == no_file ? INVALID_HANDLE_VALUE : handle_of(output);
    shown_console = is_console(handle) ? handle : INVALID_HANDLE_VALUE;
    has_held_lead = false;
}

std::string_view shown_console_text(std::string_view shift_jis_text)
{
    return shift_jis_text;
}
