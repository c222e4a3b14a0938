// Room on the disk for the work file: the pass asks for the page's length
// before the filter writes, the work file still reads as empty after the
// request, and a refused request changes nothing the pass leaves. In
// process, on every system, through a table of file calls that passes
// everything on but watches the request, and refuses it when asked.

#include "dialogue/dialogue.h"
#include "os/os.h"
#include "stream/console.h"
#include "support/e2e.h"
#include "support/failure_table.h"
#include "support/in_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct room_request {
    int calls = 0;
    std::int64_t length = -1;
    std::int64_t size_after = -1;  // the work file's, right after the request
    bool refuse = false;
};

room_request request;

bool watched_reserve(os_file file, std::int64_t length)
{
    ++request.calls;
    request.length = length;
    bool reserved = !request.refuse && system_file_calls().reserve(file, length);
    file_facts facts;
    if (system_file_calls().describe(file, facts))
        request.size_after = facts.identity.size;
    return reserved;
}

const file_calls& watching_calls()
{
    static const file_calls calls = [] {
        file_calls c = system_file_calls();
        c.reserve = watched_reserve;
        return c;
    }();
    return calls;
}

class work_file_room : public scratch_folder_test {
protected:
    // One pass of choice 1 over the failure table's page; the console.
    std::string pass_with(bool refuse)
    {
        request = room_request {};
        request.refuse = refuse;
        put("page.html", failure_table::page);
        return in_folder_with_console(folder, "page\n1\n", [] {
            use_file_calls(watching_calls());
            run_pass();
            use_file_calls(system_file_calls());
        });
    }
};

TEST_F(work_file_room, is_asked_for_the_page_and_keeps_the_work_file_empty)
{
    pass_with(false);
    EXPECT_EQ(request.calls, 1);
    EXPECT_EQ(request.length, static_cast<std::int64_t>(failure_table::page.size()));
    EXPECT_EQ(request.size_after, 0) << "the request must not change the work file's size";
    expect_file(folder, "page.html", failure_table::page_with_breaks);
}

TEST_F(work_file_room, refused_leaves_the_pass_as_it_was)
{
    std::string granted = pass_with(false);
    std::string refused = pass_with(true);
    EXPECT_EQ(request.calls, 1);
    EXPECT_EQ(request.size_after, 0);
    EXPECT_TRUE(same_bytes(refused, granted)) << "on the console";
    expect_file(folder, "page.html", failure_table::page_with_breaks);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing) << "buf.temp was left";
}

} // namespace
