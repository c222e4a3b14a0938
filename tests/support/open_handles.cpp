#include "support/open_handles.h"

#if defined(_WIN32)
#include <windows.h>

long open_handle_count()
{
    DWORD count = 0;
    return GetProcessHandleCount(GetCurrentProcess(), &count) ? static_cast<long>(count) : -1;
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
