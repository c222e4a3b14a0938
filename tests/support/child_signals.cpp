/*
 * Sets signal actions before emptying the mask, so a blocked pending signal meets its new action.
 */
#include "support/child_signals.h"

#include <csignal>

void reset_child_signals(const std::vector<int>& ignored)
{
    for (int s = 1; s < NSIG; ++s)
        std::signal(s, SIG_DFL);
    for (int s : ignored)
        std::signal(s, SIG_IGN);
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}
