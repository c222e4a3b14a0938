#include "dialogue/dialogue.h"

#include "dialogue/console_texts.h"
#include "filters/charset_meta.h"
#include "filters/filter.h"
#include "filters/quote_values.h"
#include "filters/simple_filters.h"
#include "stream/console.h"
#include "stream/files.h"

namespace {

// Always in the current directory, wherever the named file lies.
constexpr const char* work_file_name = "buf.temp";

struct choice_row {
    int choice;
    FilterFn filter;
};

// Every choice not listed here is the plain copy.
constexpr choice_row choice_table[] = {
    {1, filter_break_tags},
    {2, filter_doctype},
    {3, filter_charset_meta},
    {4, filter_quote_values},
};

FilterFn filter_for_choice(int choice)
{
    for (const choice_row& row : choice_table)
        if (row.choice == choice)
            return row.filter;
    return filter_plain_copy;
}

void say(text_id id)
{
    write_console_text(console_output(), console_text_bytes(id));
}

void show_menu()
{
    for (text_id id : {text_id::menu_heading, text_id::menu_line_1, text_id::menu_line_2,
                       text_id::menu_line_3, text_id::menu_line_4})
        say(id);
}

// Asks for the name and makes the path. The typed word up to any NUL byte
// is the name, as it would be in a zero-terminated buffer, so the suffix
// is always part of the path.
std::string ask_name()
{
    say(text_id::name_prompt);
    console_source& in = console_input();
    std::string word = read_word(in);
    if (in.state != console_state::readable)
        end_process(1);
    std::string name = word.substr(0, word.find('\0'));
    return append_html_suffix(name);
}

// The streams the filter runs between, and the descriptor that holds the
// work file's lock until the pass is over.
struct filter_streams {
    byte_source input;
    byte_sink work_output;
    int lock_fd = -1;
};

// Opens the page and the work file; false (after its message) when either
// cannot be opened.
bool open_filter_streams(const std::string& name, filter_streams& s)
{
    int input_fd = open_file_for_reading(name.c_str());
    if (input_fd < 0) {
        say(text_id::cannot_open_file);
        return false;
    }
    s.lock_fd = open_work_file_for_writing(work_file_name, input_fd);
    int work_fd = s.lock_fd < 0 ? -1 : duplicate_descriptor(s.lock_fd);
    if (work_fd < 0) {
        close_descriptor(s.lock_fd);
        s.lock_fd = -1;
        close_descriptor(input_fd);
        say(text_id::cannot_open_work_file);
        return false;
    }
    open_fd_source(s.input, input_fd, true);
    open_fd_sink(s.work_output, work_fd, true);
    return true;
}

// Ends the process with the pass abandoned: the HTML file untouched and
// no work file left behind.
[[noreturn]] void abandon_pass(filter_streams& s)
{
    close_sink(s.work_output);
    close_source(s.input);
    remove_file(work_file_name);
    close_descriptor(s.lock_fd);
    end_process(1);
}

// Runs the filter and closes its streams; false (after its message, with
// the work file removed) when the filter's input could not be read or its
// output not written.
bool run_filter(FilterFn filter, filter_streams& s)
{
    filter(s.input, s.work_output, console_output());
    bool written = close_sink(s.work_output);
    bool read = close_source(s.input);
    if (read && written)
        return true;
    say(read ? text_id::cannot_write_work_file : text_id::cannot_read_file);
    remove_file(work_file_name);
    return false;
}

// Copies the work file back over the page and removes it; whenever the
// page may be incomplete, the work file stays. The work file holds exactly
// what this pass wrote, its line ends already written as CR LF: reading it
// back as text and writing that out again would give the very same bytes,
// so they are copied as they are.
void copy_back(const std::string& name, int lock_fd)
{
    int work_fd = open_work_file_for_reading(work_file_name, lock_fd);
    if (work_fd < 0) {
        say(text_id::cannot_open_work_file);
        return;
    }
    int output_fd = open_file_for_writing(name.c_str());
    if (output_fd < 0) {
        close_descriptor(work_fd);
        say(text_id::cannot_open_file);
        return;
    }
    bool copied = copy_file_bytes(work_fd, output_fd);
    bool closed = close_descriptor(output_fd);
    close_descriptor(work_fd);
    if (!copied || !closed) {
        say(text_id::cannot_write_file);
        return;
    }
    if (!remove_file(work_file_name))
        say(text_id::cannot_remove_work_file);
}

// One pass, from the name prompt to the removal of the work file; the
// caller asks the quit question after it.
void run_pass()
{
    std::string name = ask_name();
    filter_streams s;
    if (!open_filter_streams(name, s))
        return;
    show_menu();
    console_source& in = console_input();
    int choice = read_integer(in);
    if (in.state == console_state::ended)
        abandon_pass(s);
    if (run_filter(filter_for_choice(choice), s))
        copy_back(name, s.lock_fd);
    close_descriptor(s.lock_fd);
}

} // namespace

std::string& append_html_suffix(std::string& name)
{
    return name.append(".html");
}

void run_dialogue()
{
    say(text_id::banner);
    for (;;) {
        run_pass();
        ask_quit();
    }
}
