#include "os/posix_console_encoding.h"

#include "os/os.h"

#include <cerrno>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <iconv.h>
#include <langinfo.h>
#include <new>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

const iconv_t no_conversion = reinterpret_cast<iconv_t>(static_cast<std::intptr_t>(-1));

// Set up once when the console opens; texts are converted through it for
// the rest of the process.
iconv_t the_conversion = no_conversion;
// Room for the longest text in any character set: a text is converted
// into it without allocating, as the kept-result message must be while a
// page is being rewritten. A text that does not fit is shown unconverted.
char the_shown_text[1024];

// Folded names: upper case, with everything but letters and digits left
// out, so "Shift_JIS", "shift-jis" and "SHIFTJIS" are one name.
constexpr std::string_view shift_jis_names[] = {
    "SHIFTJIS", "SJIS",    "CSSHIFTJIS", "MSKANJI",       "CP932",   "MS932",   "IBM932",
    "CSIBM932", "WINDOWS31J", "CSWINDOWS31J", "SJISWIN", "SJISOPEN", "SHIFTJISX0213",
};

// Locale-independent on purpose: the locale is what is being read.
std::string folded_name(std::string_view name)
{
    std::string folded;
    for (char c : name) {
        if (c >= 'a' && c <= 'z')
            folded.push_back(static_cast<char>(c - 'a' + 'A'));
        else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            folded.push_back(c);
    }
    return folded;
}

template <std::size_t n>
bool is_named_by_one_of(std::string_view codeset, const std::string_view (&names)[n])
{
    std::string folded = folded_name(codeset);
    for (std::string_view name : names)
        if (folded == name)
            return true;
    return false;
}

// The locale name the C library takes the character set from: the first
// of LC_ALL, LC_CTYPE and LANG that is set and not empty.
std::string_view named_locale()
{
    for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0')
            return value;
    }
    return {};
}

// The character set the locale variables name. The process's own locale is
// put back afterwards, so nothing else in the tool depends on them.
std::string locale_codeset()
{
    const char* current = std::setlocale(LC_CTYPE, nullptr);
    std::string saved = current != nullptr ? current : "C";
    // A locale that is not installed (minimal systems often have only
    // C.UTF-8) still says in its name what the terminal shows.
    if (std::setlocale(LC_CTYPE, "") == nullptr)
        return std::string(codeset_in_locale_name(named_locale()));
    std::string codeset = nl_langinfo(CODESET);
    std::setlocale(LC_CTYPE, saved.c_str());
    return codeset;
}

void stop_converting()
{
    if (the_conversion != no_conversion)
        iconv_close(the_conversion);
    the_conversion = no_conversion;
}

// One whole text into the_shown_text; its converted length, or nothing.
std::optional<std::size_t> convert(std::string_view text)
{
    iconv(the_conversion, nullptr, nullptr, nullptr, nullptr);
    char* in = const_cast<char*>(text.data());
    std::size_t in_left = text.size();
    char* out = the_shown_text;
    std::size_t out_left = sizeof the_shown_text;
    const std::size_t failure = static_cast<std::size_t>(-1);
    bool ok = iconv(the_conversion, &in, &in_left, &out, &out_left) != failure
              // A stateful character set (ISO-2022-JP) is shifted back at
              // the end of every text, so each text stands on its own.
              && iconv(the_conversion, nullptr, nullptr, &out, &out_left) != failure;
    if (!ok)
        return std::nullopt;
    return static_cast<std::size_t>(out - the_shown_text);
}

} // namespace

bool is_shift_jis_codeset(std::string_view codeset)
{
    return is_named_by_one_of(codeset, shift_jis_names);
}

std::string_view codeset_in_locale_name(std::string_view name)
{
    std::size_t dot = name.find('.');
    if (dot == std::string_view::npos)
        return {};
    std::string_view codeset = name.substr(dot + 1);
    return codeset.substr(0, codeset.find('@'));
}

bool use_console_codeset(const char* codeset)
{
    stop_converting();
    if (codeset == nullptr || *codeset == '\0' || is_shift_jis_codeset(codeset))
        return false;
    // CP932 is what a Japanese Windows console shows; plain Shift_JIS is
    // the fallback for a C library that lacks it.
    the_conversion = iconv_open(codeset, "CP932");
    if (the_conversion == no_conversion)
        the_conversion = iconv_open(codeset, "SHIFT_JIS");
    return the_conversion != no_conversion;
}

void choose_console_encoding(os_file output)
{
    int fd = static_cast<int>(output);
    if (isatty(fd) == 0) {
        use_console_codeset(nullptr);
        return;
    }
    // Without the memory to find the character set, texts stay as they are.
    try {
        std::string codeset = locale_codeset();
        use_console_codeset(codeset.c_str());
    } catch (const std::bad_alloc&) {
        use_console_codeset(nullptr);
    }
}

// A text that does not convert whole (a character the terminal's set has
// no room for) is shown as its Shift_JIS bytes rather than in part.
std::string_view shown_console_text(std::string_view shift_jis)
{
    if (the_conversion == no_conversion || shift_jis.empty())
        return shift_jis;
    std::optional<std::size_t> length = convert(shift_jis);
    return length ? std::string_view(the_shown_text, *length) : shift_jis;
}
