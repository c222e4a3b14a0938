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
