#include "dialogue/dialogue.h"

#include "dialogue/console_texts.h"
#include "dialogue/pass.h"
#include "filters/charset_meta.h"
#include "filters/filter.h"
#include "filters/quote_values.h"
#include "filters/simple_filters.h"
#include "stream/console.h"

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

} // namespace

void run_pass()
{
    std::string name = ask_name();
    pass_files files;
    if (!open_pass_files(name, files))
        return;
    show_menu();
    console_source& in = console_input();
    int choice = read_integer(in);
    if (in.state == console_state::ended)
        abandon_pass(files);
    if (make_result(filter_for_choice(choice), files))
        copy_back(name, files);
    close_pass_files(files);
}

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
