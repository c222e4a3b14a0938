#include "support/shift_jis.h"

#include <cerrno>
#include <iconv.h>

std::string sjis(std::string_view utf8)
{
    iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        sjis_conversion_failed(utf8);
    std::string from(utf8);
    // Shift_JIS never needs more bytes than UTF-8 for the same text.
    std::string to(from.size(), '\0');
    char* in = from.data();
    std::size_t in_left = from.size();
    char* out = to.data();
    std::size_t out_left = to.size();
    std::size_t done = iconv(cd, &in, &in_left, &out, &out_left);
    iconv_close(cd);
    if (done == static_cast<std::size_t>(-1) || in_left != 0)
        sjis_conversion_failed(utf8);
    to.resize(to.size() - out_left);
    return to;
}
