/*
 * Prepares the process first, then hands control to the dialogue, which never returns.
 */
#include "dialogue/dialogue.h"
#include "os/os.h"

int main()
{
    prepare_process();
    run_dialogue();
}
