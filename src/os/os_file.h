// An open file as the layers above the system interface hold it: a value
// to keep and pass back, with no call that acts on it. The stream layer's
// headers need no more of the system than this, so the filters that
// include them see no system call.
#pragma once

#include <cstdint>

// A descriptor on POSIX systems, a handle on Windows.
using os_file = std::intptr_t;
inline constexpr os_file no_file = -1;
