#include "dialogue/console_texts.h"
#include "dialogue/dialogue.h"
#include "stream/console.h"

void end_process(int status)
{
    flush_console(console_output());
    if (interrupt_requested())
        end_as_interrupted();
    exit_process(status);
}

// Only "y" quits; once the console can no longer answer, nothing else
// could end the loop, so that ends the process the same way.
void ask_quit()
{
    say(text_id::quit_question);
    console_source& in = console_input();
    int answer = read_answer_byte(in);
    if (answer == 'y' || in.state != console_state::readable)
        end_process(1);
}
