// The character set console texts are shown in, on POSIX systems.
//
// The texts are Shift_JIS bytes. A terminal that shows another character
// set (a UTF-8 terminal, most often) gets each text converted with the C
// library's iconv; anything that is not a terminal gets the Shift_JIS bytes
// unchanged, so pipes, files and scripts always see the same bytes. How
// the decision is made, for choose_console_encoding() in os.h:
//
// This is the one place where the tool reads its environment: the locale
// variables name the terminal's character set, as every terminal program
// reads them; for a locale that is not installed, the character set its
// name carries.
#pragma once

#include <string_view>

// Converts every later text to the named character set; with a Shift_JIS
// name, or one iconv cannot convert to, texts stay as they are. (ASCII has
// no room for Japanese: texts that do not convert whole stay as they are.)
// True when texts will be converted.
bool use_console_codeset(const char* codeset);

// The character set a locale name carries after its dot: UTF-8 in
// ja_JP.UTF-8 and in ja_JP.UTF-8@modifier; empty when it names none.
std::string_view codeset_in_locale_name(std::string_view name);

// Shift_JIS under any of its usual spellings (Shift_JIS, SJIS, CP932,
// Windows-31J, MS_Kanji...).
bool is_shift_jis_codeset(std::string_view codeset);
