#include "support/failure_table.h"

#include "support/e2e.h"

namespace failure_table {

std::string overwritten(std::size_t bytes)
{
    return page_with_breaks.substr(0, bytes) + page.substr(bytes);
}

std::string failing_answers(const failure_case& c)
{
    return c.reaches_menu ? "page\n1\n" : "page\n";
}

std::string failing_pass_console(const failure_case& c)
{
    return prompt() + (c.reaches_menu ? menu() : "") + c.message;
}

std::vector<failure_case> failure_cases()
{
    const std::string cannot_open = sjis(expected_text::cannot_open_file);
    const std::string cannot_open_work = sjis(expected_text::cannot_open_work_file);
    const std::string cannot_read = sjis(expected_text::cannot_read_file);
    const std::string cannot_write_work = sjis(expected_text::cannot_write_work_file);
    const std::string kept_in_work_file = sjis(expected_text::cannot_write_file);
    const std::string cannot_remove = sjis(expected_text::cannot_remove_work_file);
    const std::string cannot_keep = sjis(expected_text::cannot_keep_result);
    const std::string other_run = "another run's work";
    return {
        // Before anything is written: the page is as it was.
        {.name = "page_cannot_be_opened", .fault = "open_read:page.html", .message = cannot_open,
         .reaches_menu = false, .page_after = page},
        {.name = "page_in_use_by_another_pass", .fault = "flock:page.html",
         .message = cannot_open, .reaches_menu = false, .page_after = page},
        // Where the file system cannot lock at all, the pass goes on.
        {.name = "page_on_a_file_system_without_locks", .fault = "nolock:page.html",
         .page_after = page_with_breaks},
        {.name = "work_file_cannot_be_created", .fault = "open_write:buf.temp",
         .message = cannot_open_work, .reaches_menu = false, .page_after = page},
        // A work file locked elsewhere is neither truncated nor removed.
        {.name = "work_file_locked_elsewhere", .fault = "flock:buf.temp",
         .work_file_before = other_run, .message = cannot_open_work, .reaches_menu = false,
         .page_after = page, .work_file_after = other_run},
        {.name = "page_read_fails_part_way", .fault = "read:page.html:10",
         .message = cannot_read, .page_after = page},
        {.name = "work_file_write_fails_part_way", .fault = "write:buf.temp:10",
         .message = cannot_write_work, .page_after = page},
        {.name = "work_file_full_at_size_limit", .file_size_limit = 10,
         .message = cannot_write_work, .page_after = page, .binary_only = true},
        // A limit the result just fits in is no failure.
        {.name = "size_limit_equal_to_the_result",
         .file_size_limit = static_cast<long long>(page_with_breaks.size()),
         .page_after = page_with_breaks, .binary_only = true},
        // Room for the result cannot be set aside (no space for it, a file
        // system that cannot): the writes find room as they go.
        {.name = "room_for_the_work_file_refused", .fault = "fallocate:buf.temp",
         .page_after = page_with_breaks},
        {.name = "work_file_close_fails", .fault = "close:buf.temp",
         .message = cannot_write_work, .page_after = page},
        {.name = "work_file_sync_fails", .fault = "fsync:buf.temp", .message = cannot_write_work,
         .page_after = page},
        {.name = "folder_sync_fails", .fault = "fsync:.", .message = cannot_write_work,
         .page_after = page},
        // A file system that cannot sync a folder at all has nothing to force.
        {.name = "folder_sync_unsupported", .fault = "unsupported:.",
         .page_after = page_with_breaks, .binary_only = true},
        // The result is complete in buf.temp and the page not yet touched;
        // the next pass may replace it.
        {.name = "work_file_cannot_be_reopened", .fault = "open_read:buf.temp",
         .message = cannot_open_work, .page_after = page, .work_file_after = page_with_breaks},
        {.name = "page_cannot_be_opened_for_writing", .fault = "open_write:page.html",
         .message = cannot_open, .page_after = page, .work_file_after = page_with_breaks},
        // Where the kernel cannot copy between the two files, a plain copy
        // does the whole copy-back; any other error keeps the result.
        {.name = "kernel_copy_across_file_systems", .fault = "copy:page.html:EXDEV",
         .page_after = page_with_breaks},
        {.name = "kernel_copy_refused_for_these_files", .fault = "copy:page.html:EINVAL",
         .page_after = page_with_breaks},
        {.name = "kernel_copy_missing", .fault = "copy:page.html:ENOSYS",
         .page_after = page_with_breaks},
        {.name = "kernel_copy_unsupported_by_the_file_system", .fault = "copy:page.html:EOPNOTSUPP",
         .page_after = page_with_breaks},
        {.name = "kernel_copy_fails", .fault = "copy:page.html:EIO", .message = kept_in_work_file,
         .page_after = page, .work_file_after = page_with_breaks, .work_file_mode = kept_mode,
         .result_kept = true},
        // The mark could not be made durable, or not be made at all, or the
        // file system took it and kept neither sign: the page is still
        // untouched.
        {.name = "mark_sync_fails", .fault = "fsync:buf.temp:2", .message = cannot_write_work,
         .page_after = page},
        {.name = "mark_refused", .fault = "mark:buf.temp", .message = cannot_write_work,
         .page_after = page},
        {.name = "mark_ignored", .fault = "mark_ignored:buf.temp", .message = cannot_write_work,
         .page_after = page},
        // The page may be incomplete; buf.temp keeps the whole result, and says so.
        {.name = "page_write_fails_part_way", .fault = "write:page.html:12",
         .message = kept_in_work_file, .page_after = overwritten(12),
         .work_file_after = page_with_breaks, .work_file_mode = kept_mode, .result_kept = true},
        {.name = "work_file_read_back_fails_part_way", .fault = "read:buf.temp:12",
         .message = kept_in_work_file, .page_after = overwritten(12),
         .work_file_after = page_with_breaks, .work_file_mode = kept_mode, .result_kept = true},
        // Written over, the page already has the result's length (a result
        // is never shorter than its page): a file system that refuses to
        // cut it to that length (FAT through FUSE) leaves nothing undone.
        {.name = "cut_to_the_length_the_page_has_refused", .fault = "ftruncate:page.html",
         .page_after = page_with_breaks},
        // A work file that reads as ended before the result's length is
        // no complete copy-back.
        {.name = "work_file_ends_early_in_the_copy_back", .fault = "ends_early:buf.temp:12",
         .message = kept_in_work_file, .page_after = overwritten(12),
         .work_file_after = page_with_breaks, .work_file_mode = kept_mode, .result_kept = true},
        {.name = "page_sync_fails", .fault = "fsync:page.html", .message = kept_in_work_file,
         .page_after = page_with_breaks, .work_file_after = page_with_breaks,
         .work_file_mode = kept_mode, .result_kept = true},
        {.name = "page_close_fails", .fault = "close:page.html", .message = kept_in_work_file,
         .page_after = page_with_breaks, .work_file_after = page_with_breaks,
         .work_file_mode = kept_mode, .result_kept = true},
        // A file system that keeps modes from changing: the old
        // modification time alone marks the kept result.
        {.name = "only_the_time_sign_of_the_mark_kept",
         .fault = "chmod:buf.temp;write:page.html:12", .message = kept_in_work_file,
         .page_after = overwritten(12), .work_file_after = page_with_breaks,
         .work_file_mode = private_mode, .result_kept = true},
        // From the mark on, a copy-back needs no memory it does not have
        // already: running out there changes nothing.
        {.name = "memory_runs_out_at_the_copy_back", .fault = "alloc:buf.temp",
         .page_after = page_with_breaks, .in_process_only = true},
        {.name = "memory_runs_out_where_the_kernel_cannot_copy",
         .fault = "alloc:buf.temp;copy:page.html:EXDEV", .page_after = page_with_breaks,
         .in_process_only = true},
        {.name = "memory_runs_out_before_a_copy_back_that_fails",
         .fault = "alloc:buf.temp;write:page.html:12", .message = kept_in_work_file,
         .page_after = overwritten(12), .work_file_after = page_with_breaks,
         .work_file_mode = kept_mode, .result_kept = true, .in_process_only = true},
        // Where nothing locks, a work file given up before the mark goes:
        // no later run could take it over.
        {.name = "work_file_cannot_be_reopened_where_nothing_locks",
         .fault = "nolock:buf.temp;open_read:buf.temp", .message = cannot_open_work,
         .page_after = page},
        {.name = "page_changed_where_nothing_locks",
         .fault = "nolock:buf.temp;rewrite:page.html:copy_back", .message = cannot_open,
         .page_after = page_rewritten, .in_process_only = true},
        // Another run cannot lock this pass's work file either, and leaves it
        // alone, whatever then becomes of the copy-back.
        {.name = "another_run_meanwhile_where_nothing_locks",
         .fault = "nolock:buf.temp;nolock:buf.temp;another_run:buf.temp:copy_back",
         .page_after = page_with_breaks, .in_process_only = true},
        {.name = "page_write_fails_after_another_run_where_nothing_locks",
         .fault = "nolock:buf.temp;nolock:buf.temp;another_run:buf.temp:copy_back;"
                  "write:page.html:12",
         .message = kept_in_work_file, .page_after = overwritten(12),
         .work_file_after = page_with_breaks, .work_file_mode = kept_mode, .result_kept = true,
         .in_process_only = true},
        // Times that cannot tell a change made within one tick of the file
        // system's clock: the page's bytes must be those the filter read.
        {.name = "page_rewritten_within_a_whole_second",
         .fault = "tick:page.html:1;rewrite:page.html:copy_back", .page_age_seconds = 5,
         .message = cannot_open, .page_after = page_rewritten,
         .work_file_after = page_with_breaks, .in_process_only = true},
        {.name = "page_rewritten_within_two_seconds",
         .fault = "tick:page.html:2;rewrite:page.html:copy_back", .page_age_seconds = 5,
         .message = cannot_open, .page_after = page_rewritten,
         .work_file_after = page_with_breaks, .in_process_only = true},
        // A clock of no file system listed: the times alone must tell.
        {.name = "page_rewritten_within_a_five_second_tick",
         .fault = "tick:page.html:5;rewrite:page.html:copy_back", .page_age_seconds = 3,
         .message = cannot_open, .page_after = page_rewritten,
         .work_file_after = page_with_breaks, .in_process_only = true},
        // Old pages: the file system's type decides.
        {.name = "old_page_on_fat_rewritten",
         .fault = "fs_type:page.html:fat;tick:page.html:2;rewrite:page.html:copy_back",
         .page_age_seconds = 3600, .message = cannot_open, .page_after = page_rewritten,
         .work_file_after = page_with_breaks, .in_process_only = true},
        {.name = "old_page_whose_times_lag_rewritten",
         .fault = "fs_type:page.html:fuse;stale_times:page.html;rewrite:page.html:copy_back",
         .page_age_seconds = 3600, .message = cannot_open, .page_after = page_rewritten,
         .work_file_after = page_with_breaks, .in_process_only = true},
        {.name = "old_page_on_a_network_file_system_rewritten",
         .fault = "fs_type:page.html:network;stale_times:page.html;rewrite:page.html:copy_back",
         .page_age_seconds = 3600, .message = cannot_open, .page_after = page_rewritten,
         .work_file_after = page_with_breaks, .in_process_only = true},
        // Where times are fine, a program that puts the modification time
        // back still moves the change time.
        {.name = "old_page_rewritten_with_its_time_put_back",
         .fault = "rewrite:page.html:copy_back", .page_age_seconds = 3600,
         .message = cannot_open, .page_after = page_rewritten,
         .work_file_after = page_with_breaks, .in_process_only = true},
        // Changed after the mark: the page is still untouched, and the
        // marked result, which it never needs, goes.
        {.name = "page_rewritten_after_the_mark", .fault = "rewrite:page.html:mark",
         .message = cannot_open, .page_after = page_rewritten, .in_process_only = true},
        // A new work file that already bears a sign, or that others may
        // read or write where they may not read or write the page, goes.
        {.name = "new_work_file_shown_write_protected", .fault = "shown_read_only:buf.temp",
         .message = cannot_open_work, .reaches_menu = false, .page_after = page,
         .in_process_only = true},
        {.name = "new_work_file_dated_before_1981", .fault = "dated:buf.temp:315619200",
         .message = cannot_open_work, .reaches_menu = false, .page_after = page,
         .in_process_only = true},
        {.name = "new_work_file_open_to_everyone", .fault = "shown_mode:buf.temp:0777",
         .message = cannot_open_work, .reaches_menu = false, .page_after = page,
         .in_process_only = true},
        {.name = "new_work_file_writable_beyond_the_page",
         .fault = "shown_mode:buf.temp:0666;shown_mode:page.html:0644",
         .message = cannot_open_work, .reaches_menu = false, .page_after = page,
         .in_process_only = true},
        {.name = "new_work_file_as_open_as_its_page",
         .fault = "shown_mode:buf.temp:0777;shown_mode:page.html:0777",
         .page_after = page_with_breaks, .in_process_only = true},
        // Another program put another file under the work file's name: the
        // page stays untouched and the other file as it is.
        {.name = "work_file_replaced_before_the_mark", .fault = "replace:buf.temp:copy_back",
         .message = cannot_write_work, .page_after = page,
         .work_file_after = "another run's work", .in_process_only = true},
        {.name = "work_file_replaced_after_the_mark", .fault = "replace:buf.temp:mark",
         .message = cannot_write_work, .page_after = page,
         .work_file_after = "another run's work", .in_process_only = true},
        // The page may be incomplete and the name no longer holds the result:
        // it is kept anew, or the console says it could not be.
        {.name = "work_file_moved_away_while_the_page_write_fails",
         .fault = "move_away:buf.temp:page_write;write:page.html:12",
         .message = kept_in_work_file, .page_after = overwritten(12),
         .work_file_after = page_with_breaks, .work_file_mode = kept_mode, .result_kept = true,
         .in_process_only = true},
        {.name = "work_file_replaced_while_the_page_write_fails",
         .fault = "replace:buf.temp:page_write;write:page.html:12", .message = cannot_keep,
         .page_after = overwritten(12), .work_file_after = "another run's work",
         .in_process_only = true},
        // The pass itself is complete; the copy left behind is still marked.
        {.name = "work_file_cannot_be_removed", .fault = "unlink:buf.temp",
         .message = cannot_remove, .page_after = page_with_breaks,
         .work_file_after = page_with_breaks, .work_file_mode = kept_mode, .result_kept = true},
    };
}

std::vector<failure_case> binary_cases()
{
    std::vector<failure_case> cases = failure_cases();
    std::erase_if(cases, [](const failure_case& c) { return c.in_process_only; });
    return cases;
}

std::vector<failure_case> in_process_cases()
{
    std::vector<failure_case> cases = failure_cases();
    std::erase_if(cases, [](const failure_case& c) { return c.binary_only; });
    return cases;
}

} // namespace failure_table
