// Folders shared with other users and other programs: a work file that is
// not ours to replace is left exactly as it was, a new one is private, and
// only the very work file a pass wrote is copied back; in a drop box, a
// folder its users may write but not read, a pass works as anywhere.
// Through the built binary; where permissions decide, the tool runs as
// an unprivileged user, since root passes every permission check.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

const std::string page = "<p>one</p>\n<p>two</p>\n";
const std::string page_with_breaks = "<p>one</p><br>\r\n<p>two</p><br>\r\n";
const std::string page_copied = "<p>one</p>\r\n<p>two</p>\r\n";

std::string at(const std::string& folder, const std::string& path)
{
    return folder + "/" + path;
}

// The unprivileged user the tool runs as where permissions decide.
constexpr int nobody = 65534;

run_setup as_nobody()
{
    run_setup setup;
    setup.user = nobody;
    setup.group = nobody;
    return setup;
}

// Whether every folder above the path lets anybody through it, and the
// path itself too.
bool reachable_by_anybody(const std::string& path)
{
    for (std::string p = path; !p.empty() && p != "/"; p = p.substr(0, p.rfind('/'))) {
        struct stat st {};
        if (stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

// Someone other than the user the tests run as: that may be 65534 itself,
// and a work file of its own is one the tool may take over.
uid_t another_user()
{
    return geteuid() == nobody ? nobody - 1 : nobody;
}

// Why the tool cannot run as another user here; empty when it can.
std::string why_no_other_user(const std::string& folder)
{
    if (geteuid() != 0)
        return "only root can run the tool as another user";
    std::string above = folder.substr(0, folder.rfind('/'));
    if (!reachable_by_anybody(above))
        return "the scratch folder cannot be reached by another user";
    return {};
}

// A folder shared as /tmp is: root's, open to all, sticky; the page is the user's.
bool share_as_tmp_is(const std::string& folder)
{
    return chmod(folder.c_str(), 01777) == 0 &&
           chown(at(folder, "page.html").c_str(), nobody, nobody) == 0;
}

long link_count(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? static_cast<long>(st.st_nlink) : -1;
}

uid_t owner_of(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_uid : static_cast<uid_t>(-1);
}

// ---- Existing work files

struct work_file_case {
    std::string name = {};
    // Sets up buf.temp in the folder; false when this machine cannot.
    std::function<bool(const std::string& folder)> plant = {};
    std::string page_before = page;
    std::string typed = "page\n1\ny\n";
    bool replaced = false;  // the pass may remove it and go on
    std::string page_after = {};
    std::string work_file_after = {};  // when it is left: its bytes
    int work_file_mode = 0;
    std::function<void(const std::string& folder)> check = {};
    // Run by an unprivileged user whose page lies in a folder shared as
    // /tmp is; buf.temp as `plant` left it.
    bool by_a_user = false;
    // `plant` gives buf.temp to another_user(), which only root may do.
    bool given_away = false;
};

void PrintTo(const work_file_case& c, std::ostream* os)
{
    *os << c.name;
}

std::string work_case_name(const testing::TestParamInfo<work_file_case>& info)
{
    return info.param.name;
}

bool plant_file(const std::string& folder, const std::string& bytes, mode_t mode)
{
    return write_file(folder, work_file, bytes) && chmod(at(folder, work_file).c_str(), mode) == 0;
}

class existing_work_file_e2e : public scratch_folder_test,
                               public testing::WithParamInterface<work_file_case> {};

TEST_P(existing_work_file_e2e, is_replaced_only_when_it_is_ours_alone)
{
    const work_file_case& c = GetParam();
    put("page.html", c.page_before);
    if (std::string why = why_no_other_user(folder); c.by_a_user && !why.empty())
        GTEST_SKIP() << why;
    if (!c.plant(folder) || (c.by_a_user && !share_as_tmp_is(folder))) {
        if (c.given_away && errno == EPERM)
            GTEST_SKIP() << "only root can give buf.temp to another user";
        GTEST_SKIP() << "this machine cannot set up " << c.name << ": " << std::strerror(errno);
    }
    std::string console = c.replaced ? pass() : prompt() + cannot_open_work_file() + quit();
    expect_run(run_tessalune(folder, c.replaced ? c.typed : "page\ny\n",
                             c.by_a_user ? as_nobody() : run_setup{}),
               banner() + console);
    expect_file(folder, "page.html", c.page_after);
    if (c.replaced) {
        EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
    } else {
        expect_file(folder, work_file, c.work_file_after);
        EXPECT_EQ(mode_of(folder, work_file), c.work_file_mode);
    }
    if (c.check)
        c.check(folder);
}

std::vector<work_file_case> work_file_cases()
{
    return {
        // Writing through a second name would overwrite the other file.
        {.name = "hard_link_to_another_file",
         .plant = [](const std::string& f) {
             return write_file(f, "victim.txt", "keep me\n") &&
                    make_hard_link(f, "victim.txt", work_file);
         },
         .page_after = page, .work_file_after = "keep me\n", .work_file_mode = 0644,
         .check = [](const std::string& f) {
             expect_file(f, "victim.txt", "keep me\n");
             EXPECT_EQ(link_count(at(f, "victim.txt")), 2);
         }},
        // Its owner could read the page through it, or write into it.
        {.name = "file_of_another_user",
         .plant = [](const std::string& f) {
             return plant_file(f, "theirs\n", 0644) &&
                    chown(at(f, work_file).c_str(), another_user(), another_user()) == 0;
         },
         .page_after = page, .work_file_after = "theirs\n", .work_file_mode = 0644,
         .check = [](const std::string& f) {
             EXPECT_EQ(owner_of(at(f, work_file)), another_user());
         },
         .given_away = true},
        // The result a cut-short pass kept.
        {.name = "kept_result",
         .plant = [](const std::string& f) { return plant_file(f, page_with_breaks, 0400); },
         .page_after = page, .work_file_after = page_with_breaks, .work_file_mode = 0400},
        {.name = "stale_work_file_of_an_older_pass_made_with_umask_0",
         .plant = [](const std::string& f) { return plant_file(f, "old\n", 0666); },
         .replaced = true, .page_after = page_with_breaks},
        // The same as a user: another user's buf.temp, one the user may
        // read and one it may not even open, stays theirs...
        {.name = "readable_file_of_another_user_by_a_user",
         .plant = [](const std::string& f) { return plant_file(f, "theirs\n", 0644); },
         .page_after = page, .work_file_after = "theirs\n", .work_file_mode = 0644,
         .check = [](const std::string& f) { EXPECT_EQ(owner_of(at(f, work_file)), 0u); },
         .by_a_user = true},
        {.name = "private_file_of_another_user_by_a_user",
         .plant = [](const std::string& f) { return plant_file(f, "theirs\n", 0600); },
         .page_after = page, .work_file_after = "theirs\n", .work_file_mode = 0600,
         .check = [](const std::string& f) { EXPECT_EQ(owner_of(at(f, work_file)), 0u); },
         .by_a_user = true},
        // ...the user's own kept result, which it may remove but not
        // write, stays too...
        {.name = "kept_result_by_a_user",
         .plant = [](const std::string& f) {
             return plant_file(f, page_with_breaks, 0400) &&
                    chown(at(f, work_file).c_str(), nobody, nobody) == 0;
         },
         .page_after = page, .work_file_after = page_with_breaks, .work_file_mode = 0400,
         .by_a_user = true},
        // ...and the user's own stale one is replaced.
        {.name = "stale_work_file_by_a_user",
         .plant = [](const std::string& f) {
             return plant_file(f, "old\n", 0600) &&
                    chown(at(f, work_file).c_str(), nobody, nobody) == 0;
         },
         .replaced = true, .page_after = page_with_breaks, .by_a_user = true},
    };
}

INSTANTIATE_TEST_SUITE_P(hostile_and_stale, existing_work_file_e2e,
                         testing::ValuesIn(work_file_cases()), work_case_name);

using shared_folder_e2e = scratch_folder_test;

// A drop box: its users may create files in it and use those they know
// the names of, but not list it, so "." cannot be opened to sync it.
TEST_F(shared_folder_e2e, pass_in_a_drop_box_works)
{
    if (std::string why = why_no_other_user(folder); !why.empty())
        GTEST_SKIP() << why;
    put("page.html", page);
    ASSERT_EQ(chown(at(folder, "page.html").c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01733), 0);
    expect_run(run_tessalune(folder, "page\n1\ny\n", as_nobody()), banner() + pass());
    expect_file(folder, "page.html", page_with_breaks);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing) << "buf.temp was left";
}

// Another process that holds the old work file open, as a user with write
// access to it could, never sees the page through it.
TEST_F(shared_folder_e2e, holder_of_an_old_work_file_cannot_read_the_new_one)
{
    put("page.html", page);
    ASSERT_TRUE(plant_file(folder, "old\n", 0666));
    int held = open(at(folder, work_file).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(held, 0);
    running_tool run;
    ASSERT_TRUE(start_at_the_menu(folder, run));
    EXPECT_EQ(write(held, "planted", 7), 7);
    expect_run(finish_tessalune(run, "1\ny\n"), banner() + pass());
    expect_file(folder, "page.html", page_with_breaks);

    std::string seen(4096, '\0');
    ssize_t n = pread(held, seen.data(), seen.size(), 0);
    close(held);
    ASSERT_GE(n, 0);
    seen.resize(static_cast<std::size_t>(n));
    EXPECT_TRUE(same_bytes(seen, "planted")) << "what the holder can read";
}

// Only its owner may read or write the work file, whatever the umask
// would have left.
TEST_F(shared_folder_e2e, new_work_file_is_private_whatever_the_umask)
{
    put("page.html", page);
    for (int mask : {0, 022, 0277}) {
        SCOPED_TRACE(mask);
        run_setup setup;
        setup.umask = mask;
        running_tool run;
        ASSERT_TRUE(start_at_the_menu(folder, run, "page", setup));
        EXPECT_EQ(mode_of(folder, work_file), 0600);
        EXPECT_EQ(owner_of(at(folder, work_file)), geteuid());
        expect_run(finish_tessalune(run, "0\ny\n"), banner() + pass());
        EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
    }
}

// The work file is read back only if it is still the very file this pass
// wrote, and never through a link: neither another file nor a link put in
// its place is copied, not even a link to the work file itself.
TEST_F(shared_folder_e2e, work_file_replaced_while_the_menu_waits_is_not_copied_back)
{
    put("planted.txt", "planted\n");
    struct replacement {
        const char* name;
        const char* link_to;  // nullptr: a plain file
        path_kind kind;
        const char* bytes;    // what reading buf.temp gives afterwards
    };
    const replacement replacements[] = {
        {"another file", nullptr, path_kind::file, "planted\n"},
        {"a link to another file", "planted.txt", path_kind::symlink, "planted\n"},
        {"a link to the work file", "moved.temp", path_kind::symlink, nullptr},
    };
    for (const replacement& r : replacements) {
        SCOPED_TRACE(r.name);
        put("page.html", page);
        running_tool run;
        ASSERT_TRUE(start_at_the_menu(folder, run));
        ASSERT_EQ(std::rename(at(folder, work_file).c_str(), at(folder, "moved.temp").c_str()), 0);
        if (r.link_to != nullptr)
            ASSERT_TRUE(make_symlink(folder, r.link_to, work_file));
        else
            put(work_file, "planted\n");

        expect_run(finish_tessalune(run, "1\ny\n"),
                   banner() + prompt() + menu() + cannot_open_work_file() + quit());
        expect_file(folder, "page.html", page);
        expect_file(folder, "planted.txt", "planted\n");
        // The result is still there, under the name it was moved to.
        expect_file(folder, "moved.temp", page_with_breaks);
        EXPECT_EQ(kind_of(folder, work_file), r.kind);
        if (r.bytes != nullptr)
            expect_file(folder, work_file, r.bytes);
        ASSERT_EQ(unlink(at(folder, work_file).c_str()), 0);
        ASSERT_EQ(unlink(at(folder, "moved.temp").c_str()), 0);
    }
}

} // namespace
