// File names on Windows.
//
// The name the user typed is Shift_JIS bytes, whatever the system's ANSI
// code page: it is converted from code page 932 to the UTF-16 of the wide
// API, so a 0x5C trail byte (the second byte of 表, 95 5C) stays inside
// its character instead of becoming a folder separator.
#pragma once

#include <cstddef>
#include <string>

// The name for the wide API; false when the bytes are not Shift_JIS. A
// name whose full path is too long for the classic API is given as an
// extended-length path ("\\?\C:\..."), so long names work as they do
// elsewhere.
bool system_name(const char* path, std::wstring& name);

// The same into the caller's buffer, of `room` characters, without
// allocating, for the calls made while nothing may be; false also when
// it does not fit.
bool system_name_in(const char* path, wchar_t* name, std::size_t room);

// The folder that holds the named file: everything up to its last
// separator, or "." for a name without one.
std::wstring folder_of(const std::wstring& name);
