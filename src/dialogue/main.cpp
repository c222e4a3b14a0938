#include "dialogue/dialogue.h"
#include "stream/console.h"

#include <csignal>

int main()
{
    // A console reader that goes away must not kill a pass half-way
    // through rewriting the file: its output is dropped instead.
    std::signal(SIGPIPE, SIG_IGN);
    open_console();
    run_dialogue();
}
