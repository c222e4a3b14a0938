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

namespace {

constexpr std::size_t longest_wide_path = 32768;

bool starts_with(const wchar_t* text, const wchar_t* start)
{
    for (; *start != L'\0'; ++text, ++start)
        if (*text != *start)
            return false;
    return true;
}

// The extended form of a full path, as extended() gives it: a prefix and
// what follows it.
const wchar_t* extended_prefix(const wchar_t* full, const wchar_t*& rest)
{
    rest = full;
    if (full[0] != L'\0' && full[1] == L':' && full[2] == L'\\')
        return L"\\\\?\\";
    if (starts_with(full, L"\\\\") && !starts_with(full, L"\\\\?\\") &&
        !starts_with(full, L"\\\\.\\")) {
        rest = full + 2;
        return L"\\\\?\\UNC\\";
    }
    return L"";
}

} // namespace

bool system_name_in(const char* path, wchar_t* name, std::size_t room)
{
    static wchar_t wide[longest_wide_path];
    static wchar_t full[longest_wide_path];
    if (MultiByteToWideChar(shift_jis_code_page, MB_ERR_INVALID_CHARS, path, -1, wide,
                            static_cast<int>(longest_wide_path)) <= 0)
        return false;
    const wchar_t* prefix = L"";
    const wchar_t* rest = wide;
    DWORD length = GetFullPathNameW(wide, static_cast<DWORD>(longest_wide_path), full, nullptr);
    if (length > 0 && length < longest_wide_path && length >= classic_path_limit)
        prefix = extended_prefix(full, rest);
    std::size_t prefix_length = static_cast<std::size_t>(lstrlenW(prefix));
    std::size_t rest_length = static_cast<std::size_t>(lstrlenW(rest));
    if (prefix_length + rest_length + 1 > room)
        return false;
    CopyMemory(name, prefix, prefix_length * sizeof(wchar_t));
    CopyMemory(name + prefix_length, rest, (rest_length + 1) * sizeof(wchar_t));
    return true;
}

std::wstring folder_of(const std::wstring& name)
{
    std::size_t separator = name.find_last_of(L"\\/");
    return separator == std::wstring::npos ? L"." : name.substr(0, separator + 1);
}
