// A pipe that already holds the bytes, its writing end closed: a file
// source over its reading end refills a buffer at a time, as over any
// file. The bytes must be few enough for the pipe to hold unread.
#pragma once

#include "os/os.h"

#include <string_view>

// The reading end; no_file when no pipe could be made.
os_file pipe_holding(std::string_view bytes);
