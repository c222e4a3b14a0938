#include "os/windows_names.h"

#include "os/windows_shared.h"

#include <windows.h>

#include <new>

namespace {

// The classic API's limit for a folder's path (MAX_PATH less room for a
// file name of 8.3); a longer full path needs the extended form.
constexpr std::size_t classic_path_limit = MAX_PATH - 12;

bool full_path_of(const std::wstring& name, std::wstring& full)
{
    DWORD length = GetFullPathNameW(name.c_str(), 0, nullptr, nullptr);
    if (length == 0)
        return false;
    full.resize(length);
    DWORD written = GetFullPathNameW(name.c_str(), length, full.data(), nullptr);
    if (written == 0 || written >= length)
        return false;
    full.resize(written);
    return true;
}

// "C:\..." becomes "\\?\C:\...", "\\server\share\..." "\\?\UNC\server\share\...";
// device paths ("\\.\NUL") and paths already extended stay as they are.
std::wstring extended(const std::wstring& full)
{
    if (full.size() > 2 && full[1] == L':' && full[2] == L'\\')
        return L"\\\\?\\" + full;
    if (full.starts_with(L"\\\\") && !full.starts_with(L"\\\\?\\") && !full.starts_with(L"\\\\.\\"))
        return L"\\\\?\\UNC\\" + full.substr(2);
    return full;
}

} // namespace

// A name that does not fit in the memory left is no name either.
bool system_name(const char* path, std::wstring& name)
{
    try {
        if (!from_shift_jis(path, name, invalid_bytes::refused))
            return false;
        std::wstring full;
        if (full_path_of(name, full) && full.size() >= classic_path_limit)
            name = extended(full);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

std::wstring folder_of(const std::wstring& name)
{
    std::size_t separator = name.find_last_of(L"\\/");
    return separator == std::wstring::npos ? L"." : name.substr(0, separator + 1);
}
