// The dialogue loop: one pass per file, until the user quits.
#pragma once

#include "dialogue/pass.h"

#include <string>

// Greets the user once, then runs passes until the quit answer ends the
// process. Never returns. Apart from ask_quit, this is the one place that
// ends the process.
[[noreturn]] void run_dialogue();

// Appends ".html" to the name, whatever it already ends in, and returns
// the same buffer.
std::string& append_html_suffix(std::string& name);

// One pass, from the name prompt to the removal of the work file; the
// quit question comes after it. Interrupted or input_ended: the process
// should end.
pass_outcome run_pass();

// Asks whether to quit; ends the process with status 1 on "y", and also
// when no answer can be read any more. Returns on any other answer.
void ask_quit();

// Writes out the console and ends the process with the given status, or,
// once an interrupt has been requested, as that interrupt ends it.
[[noreturn]] void end_process(int status);
