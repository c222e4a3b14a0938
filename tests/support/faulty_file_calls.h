// The faults a failure test names (tests/fault/fault_spec.h), made to
// happen in-process on every system: a table of file calls in front of
// the system's that fails the chosen call, or cuts a transfer short after
// the chosen number of bytes, and otherwise passes every call on.
#pragma once

#include <string>

// Until use_system_file_calls(); an empty setting fails nothing.
void use_faulty_file_calls(const std::string& faults);
void use_system_file_calls();

// What the system says of the files is what it is again: the conditions
// of the setting (fs_type, tick and the like) hold no more.
void stop_conditions();
