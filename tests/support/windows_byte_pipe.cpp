/*
 * Hands bytes over as the reading end of a pipe whose writing end is already closed, so a reader
 * meets end of input after them.
 */
#include "support/byte_pipe.h"

#include <windows.h>

os_file pipe_holding(std::string_view bytes)
{
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    // Nothing reads yet, so WriteFile below would block if the buffer could not hold every byte.
    DWORD size = static_cast<DWORD>(bytes.size() + 4096);
    if (!CreatePipe(&read_end, &write_end, nullptr, size))
        return no_file;
    DWORD put = 0;
    bool written = bytes.empty() ||
                   (WriteFile(write_end, bytes.data(), static_cast<DWORD>(bytes.size()), &put,
                              nullptr) &&
                    put == bytes.size());
    CloseHandle(write_end);
    if (!written) {
        CloseHandle(read_end);
        return no_file;
    }
    return reinterpret_cast<os_file>(read_end);
}
