#include "dialogue/dialogue.h"

#include "dialogue/console_texts.h"
#include "dialogue/pass.h"
#include "filters/charset_meta.h"
#include "filters/filter.h"
#include "filters/quote_values.h"
#include "filters/simple_filters.h"
#include "stream/console.h"

#include <new>

namespace {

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

void show_menu()
{
    for (text_id id : {text_id::menu_heading, text_id::menu_line_1, text_id::menu_line_2,
                       text_id::menu_line_3, text_id::menu_line_4})
        say(id);
}

// The typed word up to any NUL byte is the name, as it would be in a
// zero-terminated buffer, so the suffix is always part of the path. No
// memory for the path fails the pass, not the process.
bool make_path(const std::string& word, std::string& path)
{
    try {
        path = word.substr(0, word.find('\0'));
        append_html_suffix(path);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

// Asks for the name and makes the path into `path`. A word longer than
// any path the system opens names no file, and the part kept of it might
// name another one: it is never opened.
pass_outcome ask_name(std::string& path)
{
    say(text_id::name_prompt);
    console_source& in = console_input();
    typed_word word = read_word(in, longest_path_bytes());
    if (in.state != console_state::readable)
        return pass_outcome::input_ended;
    if (word.cut) {
        say(text_id::cannot_open_file);
        return pass_outcome::failed;
    }
    if (!make_path(word.bytes, path)) {
        say(text_id::cannot_read_file);
        return pass_outcome::failed;
    }
    return pass_outcome::done;
}

// The menu's answer, and the pass from there: the filter it chooses, then
// the copy-back. Input that ends at the menu leaves the page as it was.
pass_outcome run_chosen_filter(const std::string& name, pass_files& files)
{
    show_menu();
    console_source& in = console_input();
    int choice = read_integer(in);
    if (in.state == console_state::ended) {
        abandon_pass(files);
        return interrupt_requested() ? pass_outcome::interrupted : pass_outcome::input_ended;
    }
    pass_outcome outcome = fill_work_file(filter_for_choice(choice), files);
    return outcome == pass_outcome::done ? copy_back(name, files) : outcome;
}

} // namespace

pass_outcome run_pass()
{
    std::string name;
    pass_outcome outcome = ask_name(name);
    if (outcome != pass_outcome::done)
        return outcome;
    pass_files files;
    outcome = open_pass_files(name, files);
    if (outcome == pass_outcome::done)
        outcome = run_chosen_filter(name, files);
    close_pass_files(files);
    return outcome;
}

std::string& append_html_suffix(std::string& name)
{
    return name.append(".html");
}

void run_dialogue()
{
    // Without a console there is no one to talk to.
    if (!open_console())
        exit_process(1);
    say(text_id::banner);
    for (;;) {
        pass_outcome outcome = run_pass();
        if (outcome == pass_outcome::interrupted || outcome == pass_outcome::input_ended)
            end_process(1);
        ask_quit();
    }
}
