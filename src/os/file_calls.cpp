#include "os/os.h"

namespace {

// Null until a test puts a table of its own in front of the system's.
const file_calls* the_file_calls = nullptr;

} // namespace

const file_calls& active_file_calls()
{
    return the_file_calls != nullptr ? *the_file_calls : system_file_calls();
}

void use_file_calls(const file_calls& calls)
{
    the_file_calls = &calls;
}
