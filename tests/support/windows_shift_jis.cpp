/*
 * Converts UTF-8 text to Shift_JIS in two steps, each sized by a first call and filled by a
 * second; text that fails either step goes to sjis_conversion_failed.
 */
#include "support/shift_jis.h"

#include <windows.h>

// Through UTF-16 with the system's own tables; a character
// that has no Shift_JIS form is refused rather than replaced.
std::string sjis(std::string_view utf8)
{
    // Both conversion calls fail on a zero length, so empty text is answered here.
    if (utf8.empty())
        return {};
    int size = static_cast<int>(utf8.size());
    int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, nullptr, 0);
    if (length <= 0)
        sjis_conversion_failed(utf8);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), size, wide.data(), length);
    BOOL replaced = FALSE;
    // With WC_NO_BEST_FIT_CHARS a character without an exact match becomes the default character,
    // which sets replaced.
    int bytes = WideCharToMultiByte(shift_jis_code_page, WC_NO_BEST_FIT_CHARS, wide.data(), length,
                                    nullptr, 0, nullptr, &replaced);
    std::string to(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes <= 0 || replaced ||
        WideCharToMultiByte(shift_jis_code_page, WC_NO_BEST_FIT_CHARS, wide.data(), length,
                            to.data(), bytes, nullptr, &replaced) != bytes ||
        replaced)
        sjis_conversion_failed(utf8);
    return to;
}
