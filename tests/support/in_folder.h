// In-process runs of the dialogue's pieces as the tool runs them: in the
// folder of the pages, with a console in memory.
#pragma once

#include "stream/console.h"

#include <filesystem>
#include <string>
#include <string_view>

// Runs `body` with `folder` as the working folder and a console in memory
// that reads `typed`, then goes back to the folder it was in; what the
// console showed. Room for the console's bytes is set aside first, so
// that appending to it needs no memory while a test makes it run out.
template <typename Body>
std::string in_folder_with_console(const std::string& folder, std::string_view typed, Body body)
{
    std::string console;
    console.reserve(1 << 16);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    use_memory_console(typed, &console);
    body();
    flush_console(console_output());
    std::filesystem::current_path(previous);
    return console;
}
