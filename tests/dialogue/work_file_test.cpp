// The rules of the work file, driven through a fake system: a folder in
// memory whose files have whatever facts a case gives them, whose lock
// can let another run act just before it is taken, and whose mark the
// file system may refuse or ignore in part. The same rules run on every
// system, so this is where they are pinned; the end-to-end tests show
// that each system's calls give the facts these rules read.
#include "dialogue/work_file.h"
#include "os/os.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

constexpr std::int64_t now = 1800000000;  // some time in 2027

struct fake_file {
    file_facts facts;
    lock_result lock_answer = lock_result::locked;
    bool ignores_permissions = false;  // as a share that accepts chmod and changes nothing
    bool ignores_times = false;
    // Runs once, when a run first tries to lock the file: whatever another
    // run did in the meantime.
    std::function<void()> before_lock;
};

struct fake_system {
    std::deque<fake_file> files;  // references stay valid as files are added
    std::map<std::string, std::size_t> names;
    std::map<os_file, std::size_t> handles;
    os_file next_handle = 100;
    lock_result new_files_lock_answer = lock_result::locked;
    int renewals = 0;

    std::size_t add_file(const std::string& name)
    {
        fake_file file;
        file.facts.kind = file_kind::regular;
        file.facts.owned_by_this_user = true;
        file.facts.links = 1;
        file.facts.modified_seconds = now;
        file.facts.identity = {7, 1000 + files.size(), 0, now};
        files.push_back(file);
        names[name] = files.size() - 1;
        return files.size() - 1;
    }

    os_file open_handle(std::size_t file)
    {
        handles[next_handle] = file;
        return next_handle++;
    }

    fake_file& held(os_file handle) { return files.at(handles.at(handle)); }
};

fake_system* the_system = nullptr;
file_identity the_page;

fake_system& sys()
{
    return *the_system;
}

// A new work file, whether it is locked or not.
os_file make_work_file(const file_identity& page)
{
    bool locked = false;
    return make_work_file(page, locked);
}

os_file fake_create_exclusively(const char* path)
{
    if (sys().names.contains(path))
        return no_file;
    std::size_t file = sys().add_file(path);
    sys().files.at(file).lock_answer = sys().new_files_lock_answer;
    return sys().open_handle(file);
}

os_file fake_open_existing(const char* path, open_purpose)
{
    auto it = sys().names.find(path);
    return it == sys().names.end() ? no_file : sys().open_handle(it->second);
}

lock_result fake_lock(os_file handle, lock_scope)
{
    fake_file& file = sys().held(handle);
    if (auto meanwhile = std::move(file.before_lock)) {
        file.before_lock = nullptr;
        meanwhile();
    }
    return sys().held(handle).lock_answer;
}

bool fake_describe(os_file handle, file_facts& facts)
{
    facts = sys().held(handle).facts;
    return true;
}

bool fake_is_named(const char* path, os_file handle)
{
    auto it = sys().names.find(path);
    return it != sys().names.end() && it->second == sys().handles.at(handle);
}

os_file fake_renew_work_file(const char* path, os_file old)
{
    ++sys().renewals;
    sys().handles.erase(old);
    sys().names.erase(path);
    return sys().open_handle(sys().add_file(path));
}

void fake_mark(os_file handle)
{
    fake_file& file = sys().held(handle);
    if (!file.ignores_permissions)
        file.facts.write_protected = true;
    if (!file.ignores_times)
        file.facts.modified_seconds = kept_mark_time;
}

bool fake_close(os_file handle)
{
    return sys().handles.erase(handle) == 1;
}

constexpr file_calls fake_calls = {
    .read = nullptr,
    .write = nullptr,
    .copy = nullptr,
    .close = fake_close,
    .duplicate = nullptr,
    .describe = fake_describe,
    .sync = nullptr,
    .sync_folder = nullptr,
    .cut = nullptr,
    .reserve = nullptr,
    .open_existing = fake_open_existing,
    .create_exclusively = fake_create_exclusively,
    .lock = fake_lock,
    .is_named = fake_is_named,
    .renew_work_file = fake_renew_work_file,
    .open_work_file_again = nullptr,
    .mark = fake_mark,
    .remove_work_file = nullptr,
    .rewind = nullptr,
    .now = nullptr,
};

class work_file_rules : public testing::Test {
protected:
    void SetUp() override
    {
        the_system = &system;
        forget_every_kept_result();
        use_file_calls(fake_calls);
        page = system.files.at(system.add_file("page.html")).facts.identity;
        the_page = page;
    }
    void TearDown() override
    {
        use_file_calls(system_file_calls());
        forget_every_kept_result();
        the_system = nullptr;
    }

    // The old buf.temp, as a stale work file of this user's would be.
    fake_file& plant_old_work_file() { return system.files.at(system.add_file(work_file_name)); }

    fake_file& named(const std::string& name) { return system.files.at(system.names.at(name)); }

    fake_system system;
    file_identity page;
};

TEST_F(work_file_rules, a_new_work_file_is_made_and_locked)
{
    os_file work = make_work_file(page);
    ASSERT_NE(work, no_file);
    EXPECT_TRUE(fake_is_named(work_file_name, work));
}

// Another run that found the new file first has taken it over: it is
// theirs. Where the file system cannot lock, the pass goes on without,
// and says so: no other run takes over a file it cannot lock either.
TEST_F(work_file_rules, a_new_work_file_is_given_up_only_when_another_run_holds_it)
{
    bool locked = true;
    system.new_files_lock_answer = lock_result::held_elsewhere;
    EXPECT_EQ(make_work_file(page, locked), no_file);
    EXPECT_TRUE(system.handles.empty()) << "every handle given back";
    system.names.erase(work_file_name);
    system.new_files_lock_answer = lock_result::unavailable;
    EXPECT_NE(make_work_file(page, locked), no_file);
    EXPECT_FALSE(locked);
    system.names.erase(work_file_name);
    system.new_files_lock_answer = lock_result::locked;
    EXPECT_NE(make_work_file(page, locked), no_file);
    EXPECT_TRUE(locked);
}

// A run that cannot lock the other run's file cannot tell whether that
// run is still filling it or copying it back: it leaves it alone.
TEST_F(work_file_rules, a_running_pass_s_work_file_is_never_taken_over_without_a_lock)
{
    system.new_files_lock_answer = lock_result::unavailable;
    bool locked = true;
    os_file first = make_work_file(page, locked);
    ASSERT_NE(first, no_file);
    EXPECT_EQ(make_work_file(page, locked), no_file) << "a second run took the file over";
    EXPECT_EQ(system.renewals, 0);
    EXPECT_TRUE(fake_is_named(work_file_name, first));
}

struct old_file_case {
    std::string name;
    std::function<void(fake_file&)> make;  // what the old buf.temp is like
    bool taken_over;
};

void PrintTo(const old_file_case& c, std::ostream* os)
{
    *os << c.name;
}

class old_work_file : public work_file_rules, public testing::WithParamInterface<old_file_case> {};

TEST_P(old_work_file, is_taken_over_only_when_it_is_a_stale_file_of_ours)
{
    const old_file_case& c = GetParam();
    c.make(plant_old_work_file());

    os_file work = make_work_file(page);

    // The fake changes a file only when it is renewed (or marked, which
    // taking over never does): a refused file is left exactly as it was.
    EXPECT_EQ(system.renewals, c.taken_over ? 1 : 0);
    EXPECT_EQ(work != no_file, c.taken_over);
    if (!c.taken_over) {
        EXPECT_EQ(system.handles.size(), 0u) << "every handle given back";
    }
}

std::vector<old_file_case> old_file_cases()
{
    return {
        {"stale_work_file", [](fake_file&) {}, true},
        // Without the lock it might be a running pass's file.
        {"on_a_file_system_that_cannot_lock",
         [](fake_file& f) { f.lock_answer = lock_result::unavailable; }, false},
        {"in_use_by_another_run", [](fake_file& f) { f.lock_answer = lock_result::held_elsewhere; },
         false},
        {"a_folder", [](fake_file& f) { f.facts.kind = file_kind::folder; }, false},
        {"a_device_or_fifo", [](fake_file& f) { f.facts.kind = file_kind::other; }, false},
        {"of_another_user", [](fake_file& f) { f.facts.owned_by_this_user = false; }, false},
        {"with_a_second_name", [](fake_file& f) { f.facts.links = 2; }, false},
        {"marked_by_its_permissions", [](fake_file& f) { f.facts.write_protected = true; }, false},
        {"marked_by_its_time", [](fake_file& f) { f.facts.modified_seconds = kept_mark_time; }, false},
        // Two-second clocks and time zones move the time a little; any
        // time before 1981 is the sign.
        {"marked_by_a_time_a_file_system_rounded",
         [](fake_file& f) { f.facts.modified_seconds = kept_mark_time - 32400 + 1; }, false},
        {"last_second_of_1980",
         [](fake_file& f) { f.facts.modified_seconds = end_of_kept_mark_times - 1; }, false},
        {"first_second_of_1981",
         [](fake_file& f) { f.facts.modified_seconds = end_of_kept_mark_times; }, true},
        {"the_page_under_the_name", [](fake_file& f) { f.facts.identity = the_page; }, false},
        // Held up between its open and its lock: the file's own run
        // marked it meanwhile, as the last thing before rewriting its
        // page, and was then killed.
        {"marked_by_its_own_run_before_the_lock",
         [](fake_file& f) {
             f.before_lock = [] {
                 fake_file& same = sys().files.at(sys().names.at(work_file_name));
                 same.facts.write_protected = true;
                 same.facts.modified_seconds = kept_mark_time;
             };
         },
         false},
        {"marked_only_by_time_before_the_lock",
         [](fake_file& f) {
             f.before_lock = [] {
                 sys().files.at(sys().names.at(work_file_name)).facts.modified_seconds =
                     kept_mark_time;
             };
         },
         false},
        // ... or another run removed it and made its own buf.temp, now a
        // kept result: the name no longer refers to the locked file.
        {"replaced_by_another_run_before_the_lock",
         [](fake_file&) {
             std::size_t old = sys().names.at(work_file_name);
             sys().files.at(old).before_lock = [] {
                 sys().names.erase(work_file_name);
                 fake_file& theirs = sys().files.at(sys().add_file(work_file_name));
                 theirs.facts.write_protected = true;
             };
         },
         false},
    };
}

std::string old_case_name(const testing::TestParamInfo<old_file_case>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(each_kind, old_work_file, testing::ValuesIn(old_file_cases()),
                         old_case_name);

// ---- The mark

struct mark_case {
    std::string name;
    bool ignores_permissions;
    bool ignores_times;
    bool kept;
};

void PrintTo(const mark_case& c, std::ostream* os)
{
    *os << c.name;
}

class mark_read_back : public work_file_rules, public testing::WithParamInterface<mark_case> {};

TEST_P(mark_read_back, keeps_the_result_only_when_a_sign_is_seen)
{
    const mark_case& c = GetParam();
    os_file work = make_work_file(page);
    ASSERT_NE(work, no_file);
    fake_file& file = sys().held(work);
    file.ignores_permissions = c.ignores_permissions;
    file.ignores_times = c.ignores_times;
    file_identity id = file.facts.identity;

    EXPECT_EQ(mark_kept_result(work, id), c.kept);

    // A later pass, in this process, on a fresh name for the same file:
    // a kept result is refused even where its mark was lost since.
    fake_close(work);
    file.facts.write_protected = false;
    file.facts.modified_seconds = now;
    EXPECT_EQ(make_work_file(page) == no_file, c.kept)
        << "a result this process kept is never taken over";
}

INSTANTIATE_TEST_SUITE_P(
    each_file_system, mark_read_back,
    testing::Values(mark_case {"both_signs_kept", false, false, true},
                    mark_case {"permissions_ignored_as_on_a_share", true, false, true},
                    mark_case {"times_ignored", false, true, true},
                    mark_case {"both_ignored", true, true, false}),
    [](const testing::TestParamInfo<mark_case>& info) { return info.param.name; });

// Two pages' results kept by this process, each under the name again
// with its mark lost: neither is ever taken over.
TEST_F(work_file_rules, every_result_this_process_kept_is_refused)
{
    std::vector<std::size_t> kept;
    for (int i = 0; i < 3; ++i) {
        system.names.erase(work_file_name);
        os_file work = make_work_file(page);
        ASSERT_NE(work, no_file);
        ASSERT_TRUE(mark_kept_result(work, sys().held(work).facts.identity));
        kept.push_back(system.handles.at(work));
        fake_close(work);
    }
    for (std::size_t file : kept) {
        SCOPED_TRACE(file);
        system.names[work_file_name] = file;
        system.files.at(file).facts.write_protected = false;
        system.files.at(file).facts.modified_seconds = now;
        EXPECT_EQ(make_work_file(page), no_file);
        EXPECT_EQ(system.renewals, 0);
    }
}

TEST_F(work_file_rules, a_forgotten_result_is_an_ordinary_file_again)
{
    os_file work = make_work_file(page);
    fake_file& file = sys().held(work);
    file_identity id = file.facts.identity;
    ASSERT_TRUE(mark_kept_result(work, id));
    fake_close(work);
    // Removed at the end of its pass; a later stale file gets its number.
    forget_kept_result(id);
    file.facts.write_protected = false;
    file.facts.modified_seconds = now;
    EXPECT_NE(make_work_file(page), no_file);
}

TEST_F(work_file_rules, a_full_table_of_kept_results_refuses_the_mark_before_making_it)
{
    std::vector<file_identity> kept;
    for (;;) {
        system.names.erase(work_file_name);
        os_file work = make_work_file(page);
        ASSERT_NE(work, no_file);
        fake_file& file = sys().held(work);
        if (!mark_kept_result(work, file.facts.identity)) {
            EXPECT_FALSE(file.facts.write_protected) << "no mark without room to remember it";
            EXPECT_EQ(file.facts.modified_seconds, now);
            break;
        }
        kept.push_back(file.facts.identity);
        ASSERT_LT(kept.size(), 10000u);
    }
    EXPECT_GE(kept.size(), 16u) << "room for a good number of kept results";
    forget_kept_result(kept.front());
    system.names.erase(work_file_name);
    os_file work = make_work_file(page);
    EXPECT_TRUE(mark_kept_result(work, sys().held(work).facts.identity)) << "room again";
}

} // namespace
