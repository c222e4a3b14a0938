// What a shell gives a command it starts, set up in a test's child
// process between fork and exec (only async-signal-safe calls): every
// signal at its default action, none blocked, whatever the test process
// set for itself, and the listed ones ignored, as nohup leaves them.
#pragma once

#include <vector>

void reset_child_signals(const std::vector<int>& ignored = {});
