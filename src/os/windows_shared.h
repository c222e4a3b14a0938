// What the Windows files of the system interface share: the handle behind
// an os_file, and the Shift_JIS in which the tool's texts, typed answers
// and file names come, converted to the UTF-16 of the wide API.
#pragma once

#include "os/os_file.h"

#include <windows.h>

#include <string>
#include <string_view>

inline constexpr UINT shift_jis_code_page = 932;

inline HANDLE handle_of(os_file file)
{
    return reinterpret_cast<HANDLE>(file);
}

// What becomes of bytes that are not Shift_JIS: a name made of them names
// no file, while console output shows the system's replacement character.
enum class invalid_bytes { refused, replaced };

// The UTF-16 of the Shift_JIS bytes; false when they are refused.
inline bool from_shift_jis(std::string_view bytes, std::wstring& wide, invalid_bytes invalid)
{
    wide.clear();
    if (bytes.empty())
        return true;
    DWORD flags = invalid == invalid_bytes::refused ? MB_ERR_INVALID_CHARS : 0;
    int size = static_cast<int>(bytes.size());
    int length = MultiByteToWideChar(shift_jis_code_page, flags, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return false;
    wide.resize(static_cast<std::size_t>(length));
    if (MultiByteToWideChar(shift_jis_code_page, flags, bytes.data(), size, wide.data(), length) !=
        length) {
        wide.clear();
        return false;
    }
    return true;
}
