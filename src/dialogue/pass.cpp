#include "dialogue/pass.h"

#include "dialogue/console_texts.h"
#include "dialogue/page_check.h"
#include "dialogue/work_file.h"
#include "stream/console.h"

#include <cstddef>
#include <cstdint>

namespace {

// The copy-back's buffer, for where the kernel cannot copy between the
// two files. It exists before any pass begins: from the mark until the
// page is complete, nothing may be allocated.
constexpr std::size_t copy_buffer_size = 256 * 1024;
unsigned char copy_buffer[copy_buffer_size];

// The most one copy call is asked for; the kernel copies at most about
// this much at a time anyway.
constexpr std::int64_t largest_copy = std::int64_t{1} << 30;

void close_held(os_file& file)
{
    close_file(file);
    file = no_file;
}

void discard_work_file(pass_files& files)
{
    remove_work_file(work_file_name, files.work);
}

// The pass stops before the mark with its page untouched: its unmarked
// work file stays for the next pass to replace, but one that holds no
// lock could never be replaced, so it goes.
void leave_unmarked_work_file(pass_files& files)
{
    if (!files.work_locked)
        discard_work_file(files);
}

// The page, locked for the pass and described as it is before reading:
// only a regular file, never a folder, a FIFO or a device.
os_file open_locked_page(const std::string& name, file_facts& as_read)
{
    os_file page = open_existing_file(name.c_str(), open_purpose::reading);
    if (page == no_file)
        return no_file;
    file_facts facts;
    if (!describe_file(page, facts) || facts.kind != file_kind::regular ||
        lock_file(page, lock_scope::page) == lock_result::held_elsewhere) {
        close_file(page);
        return no_file;
    }
    as_read = facts;
    return page;
}

// A work file that may hold the result, or none, with nothing left of it.
bool make_fitting_work_file(pass_files& files)
{
    files.work = make_work_file(files.page_as_read.identity, files.work_locked);
    if (files.work == no_file)
        return false;
    if (may_use_work_file(files.work, files.page_as_read))
        return true;
    discard_work_file(files);
    close_held(files.work);
    return false;
}

// The streams the filter runs between, over copies of the held handles;
// the message says which side could not be had.
bool open_filter_streams(pass_files& files)
{
    os_file input = duplicate_file(files.page);
    if (input == no_file || !open_file_source(files.input, input, true)) {
        close_file(input);
        say(text_id::cannot_read_file);
        return false;
    }
    os_file output = duplicate_file(files.work);
    if (output == no_file || !open_file_sink(files.work_output, output, true)) {
        close_file(output);
        close_source(files.input);
        say(text_id::cannot_write_work_file);
        return false;
    }
    return true;
}

// The filter from the page into the work file; on any failure the work
// file goes.
pass_outcome run_filter(FilterFn filter, pass_files& files)
{
    if (!open_filter_streams(files)) {
        discard_work_file(files);
        return pass_outcome::failed;
    }
    // Room on the disk for a result of about the page's size, in few
    // extents; where the file system cannot set it aside, the writes find
    // room as they go, so a failure changes nothing.
    reserve_file_space(files.work, files.page_as_read.identity.size);
    if (files.check_content) {
        files.page_digest = content_digest{};
        files.input.digest = &files.page_digest;
    }
    filter(files.input, files.work_output, console_output());
    bool written = close_sink(files.work_output);
    bool read = close_source(files.input);
    if (interrupt_requested() || !read || !written) {
        discard_work_file(files);
        if (interrupt_requested())
            return pass_outcome::interrupted;
        say(read ? text_id::cannot_write_work_file : text_id::cannot_read_file);
        return pass_outcome::failed;
    }
    return pass_outcome::done;
}

// The work file's bytes and its entry in the folder, both on the disk.
pass_outcome make_durable(pass_files& files)
{
    bool durable = sync_file(files.work) && sync_folder(".", files.work);
    if (interrupt_requested() || !durable) {
        discard_work_file(files);
        if (interrupt_requested())
            return pass_outcome::interrupted;
        say(text_id::cannot_write_work_file);
        return pass_outcome::failed;
    }
    return pass_outcome::done;
}

// Whether the open page is still the very file that was read, and
// nothing has written to it since, as far as its times tell.
bool is_unchanged(os_file page, const file_identity& as_read)
{
    file_facts now;
    return describe_file(page, now) && now.kind == file_kind::regular &&
           same_file_unchanged(now.identity, as_read);
}

// The page again, for writing, if it is unchanged.
os_file open_unchanged_page(const std::string& name, const file_identity& as_read)
{
    os_file page = open_existing_file(name.c_str(), open_purpose::writing);
    if (page != no_file && !is_unchanged(page, as_read))
        close_held(page);
    return page;
}

// One step of a copy through the buffer: what was moved, 0 at an early
// end of `from`, -1 on an error.
std::ptrdiff_t copy_through_buffer(os_file from, os_file to, std::size_t length)
{
    std::size_t room = length < copy_buffer_size ? length : copy_buffer_size;
    std::ptrdiff_t n = read_file(from, copy_buffer, room);
    if (n <= 0)
        return n;
    return write_file(to, copy_buffer, static_cast<std::size_t>(n)) ? n : -1;
}

// Exactly `length` bytes, from both files' positions, inside the kernel
// where it can, through the buffer where it cannot. Nothing past the
// length is asked for, so a file size limit equal to it is never met;
// a `from` that ends early is a failure.
bool copy_exactly(os_file from, os_file to, std::int64_t length)
{
    bool in_kernel = true;
    while (length > 0) {
        auto step = static_cast<std::size_t>(length < largest_copy ? length : largest_copy);
        std::ptrdiff_t n = in_kernel ? copy_in_kernel(from, to, step)
                                     : copy_through_buffer(from, to, step);
        if (n == kernel_cannot_copy) {
            // Whatever was copied so far stays; the buffer goes on from
            // both files' positions.
            in_kernel = false;
            continue;
        }
        if (n <= 0)
            return false;
        length -= n;
    }
    return true;
}

// The page cut to the result's length. Some file systems (FAT through
// FUSE) refuse a cut to the length a file already has, which leaves
// nothing to cut.
bool cut_to_length(os_file page, std::int64_t length)
{
    if (cut_file(page, length))
        return true;
    file_facts now;
    return describe_file(page, now) && now.identity.size == length;
}

// The result over the page from its start, the page cut to the result's
// length and forced onto the disk.
bool write_over_page(os_file work_input, os_file page, std::int64_t result_size)
{
    bool written = copy_exactly(work_input, page, result_size) &&
                   cut_to_length(page, result_size) && sync_file(page);
    bool closed = close_file(page);
    return written && closed;
}

// From here on the work file says, even to a later run, that it holds a
// complete result: it is never written over again. The mark must be seen
// and on the disk before the page changes.
bool mark_and_sync_kept_result(pass_files& files, const file_identity& work)
{
    if (!mark_kept_result(files.work, work))
        return false;
    if (sync_file(files.work))
        return true;
    forget_kept_result(work);
    return false;
}

// So that no kept result comes back after a power cut, the folder is
// synced once the name is really gone; the page is complete, so a
// failure here puts nothing at risk and is not told.
pass_outcome finish_pass(pass_files& files, const file_identity& work)
{
    removal removed = remove_work_file(work_file_name, files.work);
    if (removed == removal::failed) {
        say(text_id::cannot_remove_work_file);
        return pass_outcome::failed;
    }
    forget_kept_result(work);
    if (removed == removal::at_last_close)
        close_held(files.work);
    sync_folder(".", files.work);
    return pass_outcome::done;
}

// The held result, copied into a new buf.temp made exclusively, synced,
// marked and synced again with its entry in the folder: for when the page
// may be incomplete and the name no longer refers to the held file.
bool keep_result_anew(pass_files& files, std::int64_t result_size)
{
    os_file kept = create_file_exclusively(work_file_name);
    if (kept == no_file)
        return false;
    file_facts facts;
    bool done = rewind_file(files.work) && copy_exactly(files.work, kept, result_size) &&
                sync_file(kept) && describe_file(kept, facts) &&
                mark_kept_result(kept, facts.identity) && sync_file(kept) &&
                sync_folder(".", kept);
    close_file(kept);
    return done;
}

// The page may be incomplete: the result must be on the disk under the
// name, or the user is told that it is not. Nothing is removed.
pass_outcome keep_result_after_failed_write(pass_files& files, const file_identity& work)
{
    if (is_named(work_file_name, files.work)) {
        say(text_id::cannot_write_file);
        return pass_outcome::failed;
    }
    forget_kept_result(work);
    say(keep_result_anew(files, work.size) ? text_id::cannot_write_file
                                           : text_id::cannot_keep_result);
    return pass_outcome::failed;
}

// Stops before the page is touched, once the work file bears the mark.
// The name no longer refers to the held file: there is nothing to remove.
pass_outcome stop_unnamed(os_file page, const file_identity& work)
{
    close_file(page);
    forget_kept_result(work);
    say(text_id::cannot_write_work_file);
    return pass_outcome::failed;
}

// ... or the page was changed at the last moment: the marked result was
// never needed, and it goes, so that it asks nobody to copy it over.
pass_outcome stop_at_changed_page(os_file page, pass_files& files, const file_identity& work)
{
    close_file(page);
    discard_work_file(files);
    forget_kept_result(work);
    say(text_id::cannot_open_file);
    return pass_outcome::failed;
}

// The copy-back proper, with interrupts held. Between the mark and the
// last message nothing allocates and nothing ends the process. The work
// file's name is checked right before the mark and again, with the
// page's identity, right before the first write to the page: another
// program may have renamed either meanwhile. The read back is done with
// the page: its handle goes, which on some systems keeps the work file
// from going.
pass_outcome replace_page(os_file& work_input, os_file page, pass_files& files)
{
    file_facts work;
    if (!describe_file(files.work, work) || !is_named(work_file_name, files.work)) {
        close_file(page);
        say(text_id::cannot_write_work_file);
        return pass_outcome::failed;
    }
    if (!mark_and_sync_kept_result(files, work.identity)) {
        close_file(page);
        say(text_id::cannot_write_work_file);
        discard_work_file(files);
        return pass_outcome::failed;
    }
    if (!is_named(work_file_name, files.work))
        return stop_unnamed(page, work.identity);
    if (!is_unchanged(page, files.page_as_read.identity))
        return stop_at_changed_page(page, files, work.identity);
    // The work file, synced and marked, no longer changes: its size is the
    // result's length.
    bool written = write_over_page(work_input, page, work.identity.size);
    close_held(work_input);
    if (!written)
        return keep_result_after_failed_write(files, work.identity);
    return finish_pass(files, work.identity);
}

// From the first change to the page until the work file is gone, nothing
// stops the copy-back half-way; an interrupt that arrived before it
// begins abandons the pass instead.
pass_outcome replace_page_holding_interrupts(os_file& work_input, os_file page, pass_files& files)
{
    hold_interrupts();
    pass_outcome outcome = pass_outcome::interrupted;
    if (interrupt_requested()) {
        close_file(page);
        discard_work_file(files);
    } else {
        outcome = replace_page(work_input, page, files);
    }
    stop_holding_interrupts();
    return interrupt_requested() ? pass_outcome::interrupted : outcome;
}

} // namespace

pass_outcome open_pass_files(const std::string& name, pass_files& files)
{
    files.page = open_locked_page(name, files.page_as_read);
    if (files.page == no_file) {
        say(text_id::cannot_open_file);
        return pass_outcome::failed;
    }
    files.check_content = times_may_hide_a_change(files.page_as_read, clock_now());
    if (!make_fitting_work_file(files)) {
        close_held(files.page);
        say(text_id::cannot_open_work_file);
        return pass_outcome::failed;
    }
    return pass_outcome::done;
}

pass_outcome fill_work_file(FilterFn filter, pass_files& files)
{
    pass_outcome outcome = run_filter(filter, files);
    return outcome == pass_outcome::done ? make_durable(files) : outcome;
}

// Where its times cannot tell, the page must still hold the bytes the
// filter read. An interrupt that cut the reading short abandons the pass.
pass_outcome check_page_content(const std::string& name, pass_files& files)
{
    if (!files.check_content ||
        page_reads_as(name, files.page_digest, copy_buffer, copy_buffer_size))
        return pass_outcome::done;
    if (interrupt_requested()) {
        discard_work_file(files);
        return pass_outcome::interrupted;
    }
    say(text_id::cannot_open_file);
    leave_unmarked_work_file(files);
    return pass_outcome::failed;
}

pass_outcome copy_back(const std::string& name, pass_files& files)
{
    os_file work_input = open_work_file_again(work_file_name, files.work);
    if (work_input == no_file) {
        say(text_id::cannot_open_work_file);
        leave_unmarked_work_file(files);
        return pass_outcome::failed;
    }
    os_file page = open_unchanged_page(name, files.page_as_read.identity);
    if (page == no_file) {
        close_file(work_input);
        say(text_id::cannot_open_file);
        leave_unmarked_work_file(files);
        return pass_outcome::failed;
    }
    pass_outcome outcome = check_page_content(name, files);
    if (outcome == pass_outcome::done)
        outcome = replace_page_holding_interrupts(work_input, page, files);
    else
        close_file(page);
    close_file(work_input);
    return outcome;
}

void abandon_pass(pass_files& files)
{
    close_sink(files.work_output);
    close_source(files.input);
    discard_work_file(files);
}

void close_pass_files(pass_files& files)
{
    close_held(files.work);
    close_held(files.page);
}
