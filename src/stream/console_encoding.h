// The character set console texts are shown in.
//
// The texts are Shift_JIS bytes. A terminal that shows another character
// set (a UTF-8 terminal, most often) gets each text converted with the C
// library's iconv; anything that is not a terminal gets the Shift_JIS bytes
// unchanged, so pipes, files and scripts always see the same bytes.
//
// This is the one place where the tool reads its environment: the locale
// variables name the terminal's character set, as every terminal program
// reads them.
#pragma once

#include <string_view>

// Decides, once, whether texts written to fd are converted, from whether
// fd is a terminal and from the locale's character set; for a locale that
// is not installed, from the character set its name carries.
void choose_console_encoding(int fd);

// Converts every later text to the named character set; with a Shift_JIS
// or ASCII name, or one iconv cannot convert to, texts stay as they are.
// True when texts will be converted.
bool use_console_codeset(const char* codeset);

// The text as it is to be shown: converted when a conversion is in use and
// the whole text converts, otherwise the Shift_JIS bytes themselves. The
// result stays valid until the next call.
std::string_view shown_console_text(std::string_view shift_jis);

// The character set a locale name carries after its dot: UTF-8 in
// ja_JP.UTF-8 and in ja_JP.UTF-8@modifier; empty when it names none.
std::string_view codeset_in_locale_name(std::string_view name);

// Character set names: Shift_JIS under any of its usual spellings
// (Shift_JIS, SJIS, CP932, Windows-31J, MS_Kanji...), and plain ASCII
// (ASCII, US-ASCII, ANSI_X3.4-1968), which has no room for Japanese.
bool is_shift_jis_codeset(std::string_view codeset);
bool is_ascii_codeset(std::string_view codeset);
