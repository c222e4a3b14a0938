// What a power cut may leave: at every moment one complete copy of the
// page is on the disk. The proof is the order of the real calls a pass
// makes, logged by the test-only preload library: the work file's bytes,
// its entry in the folder and both signs of its mark are all synced
// before the page is first written, the page is synced before the work
// file is removed, and the removal is made durable too, so no kept result
// outlives a power cut after a completed pass.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <sstream>
#include <string>
#include <vector>

namespace {

class durability_e2e : public scratch_folder_test {
protected:
    void SetUp() override
    {
        scratch_folder_test::SetUp();
        log_folder = make_scratch_folder();
        ASSERT_FALSE(log_folder.empty());
    }
    void TearDown() override
    {
        remove_scratch_folder(log_folder);
        scratch_folder_test::TearDown();
    }

    // Where the call first appears at or after `from`; the log's size
    // when it does not.
    std::size_t find(const std::string& call, std::size_t from = 0) const
    {
        auto it = std::find(calls.begin() + static_cast<std::ptrdiff_t>(from), calls.end(), call);
        return static_cast<std::size_t>(it - calls.begin());
    }

    // Where the first of these calls appears at or after `from`.
    std::size_t find_any(std::initializer_list<std::string> any, std::size_t from) const
    {
        std::size_t first = calls.size();
        for (const std::string& call : any)
            first = std::min(first, find(call, from));
        return first;
    }

    std::size_t last(const std::string& call) const
    {
        auto it = std::find(calls.rbegin(), calls.rend(), call);
        return it == calls.rend() ? calls.size() : calls.size() - 1 - static_cast<std::size_t>(it - calls.rbegin());
    }

    std::string log_folder;
    std::vector<std::string> calls;
};

TEST_F(durability_e2e, every_moment_has_one_complete_copy_on_the_disk)
{
    put("page.html", "<p>one</p>\n<p>two</p>\n");
    std::string log = log_folder + "/calls";
    expect_run(run_tessalune(folder, "page\n1\ny\n", with_faults("", log)), banner() + pass());
    expect_file(folder, "page.html", "<p>one</p><br>\r\n<p>two</p><br>\r\n");
    calls = lines_of(read_file(log_folder, "calls").value_or(""));
    SCOPED_TRACE(testing::PrintToString(calls));

    std::size_t last_work_write = last("write buf.temp");
    std::size_t work_synced = find("fsync buf.temp", last_work_write);
    std::size_t folder_synced = find("fsync .", work_synced);
    std::size_t marked = find("fchmod_400 buf.temp", folder_synced);
    std::size_t timed = find("futimens buf.temp", folder_synced);
    std::size_t mark_synced = find("fsync buf.temp", std::max(marked, timed));
    std::size_t page_written = find("write page.html");
    std::size_t page_cut = find("ftruncate page.html", last("write page.html"));
    std::size_t page_synced = find("fsync page.html", page_cut);
    std::size_t removed = find("unlink buf.temp", page_synced);
    // The folder itself, or where it cannot be opened the whole file system.
    std::size_t removal_synced = find_any({"fsync .", "syncfs buf.temp"}, removed);

    ASSERT_LT(last_work_write, calls.size()) << "the work file was never written";
    EXPECT_LT(work_synced, folder_synced) << "work file synced before its folder";
    EXPECT_LT(folder_synced, marked) << "folder synced before the mark";
    EXPECT_LT(folder_synced, timed) << "folder synced before the mark's time";
    EXPECT_LT(marked, mark_synced) << "the mark synced";
    EXPECT_LT(timed, mark_synced) << "the mark's time synced";
    EXPECT_LT(mark_synced, page_written) << "all of it before the page is first written";
    EXPECT_LT(page_written, page_cut) << "the page cut to length after it is written";
    EXPECT_LT(page_cut, page_synced) << "the page synced after its last change";
    EXPECT_LT(page_synced, removed) << "the work file removed only after that";
    EXPECT_LT(removed, calls.size()) << "the work file removed";
    EXPECT_LT(removal_synced, calls.size()) << "the removal synced";
}

} // namespace
