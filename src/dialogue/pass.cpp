#include "dialogue/pass.h"

#include "dialogue/console_texts.h"
#include "stream/console.h"

#include <algorithm>
#include <vector>

namespace {

// Always in the current directory, wherever the named file lies.
constexpr const char* work_file_name = "buf.temp";

// The work files this process marked and left on the disk, each holding
// a complete result the page may need. They are refused as work files
// even where the file system could not keep the mark.
std::vector<file_identity> kept_results;

void release(os_file& file)
{
    close_file(file);
    file = no_file;
}

void discard_work_file(pass_files& files)
{
    remove_work_file(work_file_name, files.work);
}

// The page, locked for the pass and identified as it is before reading.
os_file open_locked_page(const std::string& name, file_identity& as_read)
{
    os_file page = open_page(name.c_str());
    if (page == no_file)
        return no_file;
    if (lock_page(page) == page_lock::held_elsewhere || !identify_file(page, as_read)) {
        close_file(page);
        return no_file;
    }
    return page;
}

// The streams the filter runs between, over copies of the held handles.
bool open_filter_streams(pass_files& files)
{
    os_file input = duplicate_file(files.page);
    os_file output = duplicate_file(files.work);
    if (input == no_file || output == no_file) {
        close_file(input);
        close_file(output);
        return false;
    }
    open_file_source(files.input, input, true);
    open_file_sink(files.work_output, output, true);
    return true;
}

// The work file's bytes and its entry in the folder, both on the disk.
bool make_durable(pass_files& files)
{
    return sync_file(files.work) && sync_folder_of(work_file_name);
}

// The page again, for writing, if it is still the very file that was
// read and nothing has written to it since.
os_file open_unchanged_page(const std::string& name, const file_identity& as_read)
{
    os_file page = open_page_for_writing(name.c_str());
    file_identity now;
    if (page != no_file && (!identify_file(page, now) || !same_file_unchanged(now, as_read)))
        release(page);
    return page;
}

// From here on the work file says, even to a later run, that it holds a
// complete result: it is never written over again.
bool keep_result(pass_files& files, const file_identity& work)
{
    kept_results.push_back(work);
    // A file system that cannot keep the mark still has the list above.
    mark_kept_result(files.work);
    return sync_file(files.work);
}

// Once the work file is gone, its identity may come back as another file's.
void forget_kept_result(const file_identity& work)
{
    std::erase_if(kept_results, [&](const file_identity& kept) { return same_file(kept, work); });
}

// The result over the page from its start, the page cut to the result's
// length and forced onto the disk.
bool write_over_page(os_file work_input, os_file page, std::int64_t result_size)
{
    bool written = copy_file_bytes(work_input, page) && cut_file(page, result_size) &&
                   sync_file(page);
    bool closed = close_file(page);
    return written && closed;
}

// The copy-back proper, with interrupts held: from the first change to
// the page until the work file is gone, nothing stops it half-way.
void replace_page(os_file work_input, os_file page, pass_files& files)
{
    file_identity work;
    if (!identify_file(files.work, work) || !keep_result(files, work)) {
        close_file(page);
        say(text_id::cannot_write_work_file);
        discard_work_file(files);
        forget_kept_result(work);
        return;
    }
    // The work file, synced and marked, no longer changes: its size is the
    // result's length.
    if (!write_over_page(work_input, page, work.size)) {
        say(text_id::cannot_write_file);
        return;
    }
    if (!remove_work_file(work_file_name, files.work)) {
        say(text_id::cannot_remove_work_file);
        return;
    }
    forget_kept_result(work);
}

} // namespace

bool open_pass_files(const std::string& name, pass_files& files)
{
    files.page = open_locked_page(name, files.page_as_read);
    if (files.page == no_file) {
        say(text_id::cannot_open_file);
        return false;
    }
    files.work = create_work_file(work_file_name, files.page, kept_results);
    if (files.work != no_file && !open_filter_streams(files)) {
        discard_work_file(files);
        release(files.work);
    }
    if (files.work == no_file) {
        release(files.page);
        say(text_id::cannot_open_work_file);
        return false;
    }
    return true;
}

bool make_result(FilterFn filter, pass_files& files)
{
    filter(files.input, files.work_output, console_output());
    bool written = close_sink(files.work_output);
    bool read = close_source(files.input);
    if (interrupt_requested())
        abandon_pass(files);
    if (!read || !written) {
        say(read ? text_id::cannot_write_work_file : text_id::cannot_read_file);
        discard_work_file(files);
        return false;
    }
    bool durable = make_durable(files);
    if (interrupt_requested())
        abandon_pass(files);
    if (!durable) {
        say(text_id::cannot_write_work_file);
        discard_work_file(files);
        return false;
    }
    return true;
}

void copy_back(const std::string& name, pass_files& files)
{
    os_file work_input = open_work_file_again(work_file_name, files.work);
    if (work_input == no_file) {
        say(text_id::cannot_open_work_file);
        return;
    }
    os_file page = open_unchanged_page(name, files.page_as_read);
    if (page == no_file) {
        close_file(work_input);
        say(text_id::cannot_open_file);
        return;
    }
    hold_interrupts();
    if (interrupt_requested()) {
        close_file(page);
        close_file(work_input);
        abandon_pass(files);
    }
    replace_page(work_input, page, files);
    close_file(work_input);
    release_interrupts();
    // An interrupt that waited for the copy-back ends the process now.
    if (interrupt_requested())
        end_process(1);
}

void close_pass_files(pass_files& files)
{
    release(files.work);
    release(files.page);
}

void abandon_pass(pass_files& files)
{
    close_sink(files.work_output);
    close_source(files.input);
    discard_work_file(files);
    close_pass_files(files);
    end_process(1);
}

void forget_kept_results()
{
    kept_results.clear();
}
