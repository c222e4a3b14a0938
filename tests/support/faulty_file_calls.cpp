#include "support/faulty_file_calls.h"

#include "dialogue/work_file.h"
#include "fault/fault_spec.h"
#include "os/os.h"
#include "support/failing_allocations.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

namespace {

struct opened_file {
    std::string path;
    bool writing = false;
    bool page = false;  // an existing file opened to be written over
};

fault faults[most_faults];
int fault_count = 0;
// Every handle the tool opened by name, so that reads, writes and syncs
// can be matched to the name. Filled before the mark of a pass, only
// looked up and erased after it, so the table allocates nothing there.
std::map<os_file, opened_file> opened_files;
// The times each path showed when first described, for stale_times.
std::map<std::string, file_identity> first_seen;

const file_calls& real()
{
    return system_file_calls();
}

const char* path_of(os_file file)
{
    auto it = opened_files.find(file);
    return it == opened_files.end() ? nullptr : it->second.path.c_str();
}

os_file remember(os_file file, const char* path, bool writing, bool page = false)
{
    if (file != no_file)
        opened_files[file] = {path, writing, page};
    return file;
}

// Fires the fault of this kind on the path, if one is armed.
bool fires(fault_call call, const char* path)
{
    fault* f = armed_fault(faults, fault_count, call, path);
    if (f == nullptr)
        return false;
    f->fired = true;
    return true;
}

// The same for a fault that fires at its Nth call.
bool fires_when_due(fault_call call, const char* path)
{
    fault* f = armed_fault(faults, fault_count, call, path);
    if (f == nullptr || !call_is_due(*f))
        return false;
    f->fired = true;
    return true;
}

bool is_armed(fault_call call, const char* path)
{
    return armed_fault(faults, fault_count, call, path) != nullptr;
}

// What a condition says, if one of this kind is set on the path: it
// never fires.
const fault* condition(fault_call call, const char* path)
{
    return armed_fault(faults, fault_count, call, path);
}

// ends_early:P:N: once N bytes are read, P reads as ended.
std::ptrdiff_t read_ending_early(fault& f, os_file file, void* into, std::size_t room)
{
    std::size_t allowed = bytes_before_fault(f, room);
    if (allowed == 0) {
        f.fired = true;
        return 0;
    }
    std::ptrdiff_t n = real().read(file, into, allowed);
    if (n > 0)
        f.seen += n;
    return n;
}

std::ptrdiff_t faulty_read(os_file file, void* into, std::size_t room)
{
    if (fault* early = armed_fault(faults, fault_count, fault_call::ends_early, path_of(file)))
        return read_ending_early(*early, file, into, room);
    fault* f = armed_fault(faults, fault_count, fault_call::read, path_of(file));
    if (f == nullptr)
        return real().read(file, into, room);
    std::size_t allowed = bytes_before_fault(*f, room);
    if (allowed == 0) {
        f->fired = true;
        return -1;
    }
    std::ptrdiff_t n = real().read(file, into, allowed);
    if (n > 0)
        f->seen += n;
    return n;
}

void act_at(const char* when);

// The first write to the page, whichever way its bytes go.
void act_at_page_write(os_file to)
{
    auto it = opened_files.find(to);
    if (it != opened_files.end() && it->second.page)
        act_at("page_write");
}

bool faulty_write(os_file file, const void* bytes, std::size_t count)
{
    act_at_page_write(file);
    fault* f = armed_fault(faults, fault_count, fault_call::write, path_of(file));
    if (f == nullptr)
        return real().write(file, bytes, count);
    const auto* from = static_cast<const char*>(bytes);
    while (count > 0) {
        std::size_t allowed = bytes_before_fault(*f, count);
        if (allowed == 0) {
            f->fired = true;
            return false;
        }
        if (!real().write(file, from, allowed))
            return false;
        f->seen += static_cast<long long>(allowed);
        from += allowed;
        count -= allowed;
    }
    return true;
}

// A kernel copy that a copy fault names fails with its error; one whose
// bytes a read or write fault is to cut short goes through the tool's
// buffer instead, so the faulty read and write cut it as any other
// transfer.
std::ptrdiff_t faulty_copy(os_file from, os_file to, std::size_t length)
{
    act_at_page_write(to);
    if (fault* f = armed_fault(faults, fault_count, fault_call::copy, path_of(to)); f != nullptr) {
        f->fired = true;
        return std::strcmp(f->number, "EIO") == 0 ? -1 : kernel_cannot_copy;
    }
    if (is_armed(fault_call::read, path_of(from)) || is_armed(fault_call::ends_early, path_of(from)) ||
        is_armed(fault_call::write, path_of(to)))
        return kernel_cannot_copy;
    return real().copy(from, to, length);
}

bool faulty_close(os_file file)
{
    auto it = opened_files.find(file);
    bool closes_written_file = it != opened_files.end() && it->second.writing &&
                               fires(fault_call::close, it->second.path.c_str());
    if (it != opened_files.end())
        opened_files.erase(it);
    return real().close(file) && !closes_written_file;
}

os_file faulty_duplicate(os_file file)
{
    os_file copy = real().duplicate(file);
    auto it = opened_files.find(file);
    if (copy != no_file && it != opened_files.end())
        opened_files[copy] = it->second;
    return copy;
}

file_system_type type_named(const char* name)
{
    const std::string n = name;
    if (n == "fat")
        return file_system_type::fat;
    if (n == "exfat")
        return file_system_type::exfat;
    if (n == "ntfs")
        return file_system_type::ntfs;
    if (n == "fuse")
        return file_system_type::fuse;
    return n == "network" ? file_system_type::network : file_system_type::ordinary;
}

// The group a shown mode names, the same for every file shown so.
constexpr std::uint64_t shown_group = 4242;

file_access access_shown(const char* octal_mode)
{
    long mode = std::strtol(octal_mode, nullptr, 8);
    file_access access;
    if ((mode & 060) != 0)
        access.grants[access.grant_count++] = {shown_group, (mode & 040) != 0, (mode & 020) != 0};
    if ((mode & 006) != 0)
        access.grants[access.grant_count++] = {everyone, (mode & 004) != 0, (mode & 002) != 0};
    return access;
}

void show_times(file_facts& facts, std::int64_t modified, std::int64_t changed)
{
    facts.identity.modified = modified;
    facts.identity.changed = changed;
    std::int64_t seconds = modified / nanoseconds_per_second;
    facts.modified_seconds = modified < 0 && modified % nanoseconds_per_second != 0 ? seconds - 1
                                                                                    : seconds;
}

// What the conditions on the path make the system say of it.
void apply_conditions(const char* path, file_facts& facts)
{
    if (const fault* f = condition(fault_call::fs_type, path))
        facts.file_system = type_named(f->number);
    if (const fault* f = condition(fault_call::tick, path)) {
        std::int64_t tick = f->count * nanoseconds_per_second;
        std::int64_t shown = facts.identity.modified / tick * tick;
        show_times(facts, shown, shown);
    }
    if (condition(fault_call::stale_times, path) != nullptr) {
        auto [seen, added] = first_seen.emplace(path, facts.identity);
        show_times(facts, seen->second.modified, seen->second.changed);
    }
    if (const fault* f = condition(fault_call::dated, path))
        show_times(facts, f->count * nanoseconds_per_second, facts.identity.changed);
    if (condition(fault_call::shown_read_only, path) != nullptr)
        facts.write_protected = true;
    if (const fault* f = condition(fault_call::shown_mode, path))
        facts.access = access_shown(f->number);
}

// Every file opened under a name that `one_inode` names is described as
// one and the same file, as when a file system gives a new file the
// number of one just removed.
bool faulty_describe(os_file file, file_facts& facts)
{
    if (!real().describe(file, facts))
        return false;
    const char* path = path_of(file);
    if (is_armed(fault_call::one_inode, path))
        facts.identity.index = 42;
    if (path != nullptr)
        apply_conditions(path, facts);
    return true;
}

// ---- What another program does meanwhile

// The second byte's letter case changed in place and the modification
// time set back, as a program that keeps a file's time would.
void rewrite_in_place(const char* path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_time_type time = fs::last_write_time(path, error);
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(1);
    char second = 0;
    file.get(second);
    file.seekp(1);
    file.put(static_cast<char>(second ^ 0x20));
    file.close();
    fs::last_write_time(path, time, error);
}

// The file moved aside, and, unless `only_moved`, another one under its name.
void move_file(const char* path, bool only_moved)
{
    std::error_code error;
    std::filesystem::rename(path, std::string(path) + ".moved", error);
    if (!only_moved)
        std::ofstream(path, std::ios::binary) << "another run's work";
}

// Another run in this folder that wants a work file for its own page:
// whatever it gets, it keeps, as a run waiting at its menu would.
void another_run_tries(const char* path)
{
    if (std::strcmp(path, work_file_name) != 0)
        return;
    bool locked = false;
    file_identity other_page {1, 2, 0, 0, 0};
    make_work_file(other_page, locked);
}

// The actions due at this moment of the pass.
void act_at(const char* when)
{
    for (int i = 0; i < fault_count; ++i) {
        fault& f = faults[i];
        if (f.fired || std::strcmp(f.number, when) != 0)
            continue;
        if (f.call == fault_call::rewrite) {
            f.fired = true;
            rewrite_in_place(f.path);
        } else if (f.call == fault_call::replace || f.call == fault_call::move_away) {
            f.fired = true;
            move_file(f.path, f.call == fault_call::move_away);
        } else if (f.call == fault_call::another_run) {
            f.fired = true;
            another_run_tries(f.path);
        }
    }
}

bool faulty_sync(os_file file)
{
    return !fires_when_due(fault_call::fsync, path_of(file)) && real().sync(file);
}

bool faulty_sync_folder(const char* folder, os_file file_in_it)
{
    return !fires_when_due(fault_call::fsync, folder) && real().sync_folder(folder, file_in_it);
}

bool faulty_cut(os_file file, std::int64_t length)
{
    return !fires(fault_call::ftruncate, path_of(file)) && real().cut(file, length);
}

bool faulty_reserve(os_file file, std::int64_t length)
{
    return !fires(fault_call::fallocate, path_of(file)) && real().reserve(file, length);
}

os_file faulty_open_existing(const char* path, open_purpose purpose)
{
    bool writing = purpose == open_purpose::writing;
    if (writing)
        act_at("copy_back");
    if (fires(writing ? fault_call::open_write : fault_call::open_read, path))
        return no_file;
    return remember(real().open_existing(path, purpose), path, writing, writing);
}

os_file faulty_create_exclusively(const char* path)
{
    if (fires(fault_call::open_write, path))
        return no_file;
    return remember(real().create_exclusively(path), path, true);
}

lock_result faulty_lock(os_file file, lock_scope scope)
{
    if (fires(fault_call::flock, path_of(file)))
        return lock_result::held_elsewhere;
    if (fires(fault_call::nolock, path_of(file)))
        return lock_result::unavailable;
    return real().lock(file, scope);
}

os_file faulty_renew_work_file(const char* path, os_file old)
{
    opened_files.erase(old);
    return remember(real().renew_work_file(path, old), path, true);
}

os_file faulty_open_work_file_again(const char* path, os_file work)
{
    if (fires(fault_call::open_read, path))
        return no_file;
    return remember(real().open_work_file_again(path, work), path, false);
}

// A refused permission change, on a system whose mark changes both,
// is the mark with write permission given back.
void give_back_write_permission(const char* path)
{
    std::error_code ignored;
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add, ignored);
}

void faulty_mark(os_file file)
{
    const char* path = path_of(file);
    if (fires(fault_call::alloc, path))
        fail_every_allocation();
    if (fires(fault_call::mark, path) || fires(fault_call::mark_ignored, path))
        return;
    real().mark(file);
    if (fires(fault_call::chmod, path))
        give_back_write_permission(path);
    act_at("mark");
}

// The page is complete by the time the work file is removed: memory may
// run out from the mark until then, and no longer.
removal faulty_remove_work_file(const char* path, os_file work)
{
    allow_allocations();
    if (fires(fault_call::unlink, path))
        return removal::failed;
    return real().remove_work_file(path, work);
}

constexpr file_calls faulty_calls = {
    .read = faulty_read,
    .write = faulty_write,
    .copy = faulty_copy,
    .close = faulty_close,
    .duplicate = faulty_duplicate,
    .describe = faulty_describe,
    .sync = faulty_sync,
    .sync_folder = faulty_sync_folder,
    .cut = faulty_cut,
    .reserve = faulty_reserve,
    .open_existing = faulty_open_existing,
    .create_exclusively = faulty_create_exclusively,
    .lock = faulty_lock,
    .is_named = [](const char* path, os_file file) { return real().is_named(path, file); },
    .renew_work_file = faulty_renew_work_file,
    .open_work_file_again = faulty_open_work_file_again,
    .mark = faulty_mark,
    .remove_work_file = faulty_remove_work_file,
    .rewind = [](os_file file) { return real().rewind(file); },
    .now = [] { return real().now(); },
};

} // namespace

void use_faulty_file_calls(const std::string& setting)
{
    fault_count = parse_faults(setting.c_str(), faults);
    opened_files.clear();
    first_seen.clear();
    use_file_calls(faulty_calls);
}

void stop_conditions()
{
    for (int i = 0; i < fault_count; ++i) {
        switch (faults[i].call) {
        case fault_call::fs_type: case fault_call::tick: case fault_call::stale_times:
        case fault_call::dated: case fault_call::shown_read_only: case fault_call::shown_mode:
            faults[i].fired = true;
            break;
        default:
            break;
        }
    }
}

void use_system_file_calls()
{
    use_file_calls(system_file_calls());
    allow_allocations();
    opened_files.clear();
}
