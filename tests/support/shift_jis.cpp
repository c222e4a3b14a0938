#include "support/shift_jis.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <iconv.h>

namespace {

[[noreturn]] void conversion_failed(std::string_view utf8)
{
    std::fprintf(stderr, "cannot convert to Shift_JIS: %.*s\n", static_cast<int>(utf8.size()),
                 utf8.data());
    std::abort();
}

} // namespace

std::string sjis(std::string_view utf8)
{
    iconv_t cd = iconv_open("SHIFT_JIS", "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1))
        conversion_failed(utf8);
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
        conversion_failed(utf8);
    to.resize(to.size() - out_left);
    return to;
}
