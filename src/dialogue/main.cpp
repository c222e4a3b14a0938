#include "dialogue/dialogue.h"
#include "os/os.h"
#include "stream/console.h"

int main()
{
    prepare_process();
    open_console();
    run_dialogue();
}
