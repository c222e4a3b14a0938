#include "support/open_handles.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdint>

// Handle values are multiples of four; each one the process holds answers
// GetHandleInformation. (Wine's GetProcessHandleCount always says 0.)
long open_handle_count()
{
    constexpr std::uintptr_t highest_handle = 1 << 16;
    long count = 0;
    for (std::uintptr_t value = 4; value < highest_handle; value += 4) {
        DWORD flags = 0;
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags))
            ++count;
    }
    return count;
}

#else
#include <filesystem>
#include <system_error>

long open_handle_count()
{
    std::error_code error;
    long count = 0;
    for (std::filesystem::directory_iterator it("/proc/self/fd", error), end; !error && it != end;
         it.increment(error))
        ++count;
    return error ? -1 : count;
}
#endif
