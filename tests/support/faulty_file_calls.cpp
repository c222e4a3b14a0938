#include "support/faulty_file_calls.h"

#include "fault/fault_spec.h"
#include "os/os.h"
#include "support/failing_allocations.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <string>

namespace {

struct opened_file {
    std::string path;
    bool writing = false;
};

fault faults[most_faults];
int fault_count = 0;
// Every handle the tool opened by name, so that reads, writes and syncs
// can be matched to the name. Filled before the mark of a pass, only
// looked up and erased after it, so the table allocates nothing there.
std::map<os_file, opened_file> opened_files;

const file_calls& real()
{
    return system_file_calls();
}

const char* path_of(os_file file)
{
    auto it = opened_files.find(file);
    return it == opened_files.end() ? nullptr : it->second.path.c_str();
}

os_file remember(os_file file, const char* path, bool writing)
{
    if (file != no_file)
        opened_files[file] = {path, writing};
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

std::ptrdiff_t faulty_read(os_file file, void* into, std::size_t room)
{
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

bool faulty_write(os_file file, const void* bytes, std::size_t count)
{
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
    if (fault* f = armed_fault(faults, fault_count, fault_call::copy, path_of(to)); f != nullptr) {
        f->fired = true;
        return std::strcmp(f->number, "EIO") == 0 ? -1 : kernel_cannot_copy;
    }
    if (is_armed(fault_call::read, path_of(from)) || is_armed(fault_call::write, path_of(to)))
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

// Every file opened under a name that `one_inode` names is described as
// one and the same file, as when a file system gives a new file the
// number of one just removed.
bool faulty_describe(os_file file, file_facts& facts)
{
    if (!real().describe(file, facts))
        return false;
    if (is_armed(fault_call::one_inode, path_of(file)))
        facts.identity.index = 42;
    return true;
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

os_file faulty_open_existing(const char* path, open_purpose purpose)
{
    bool writing = purpose == open_purpose::writing;
    if (fires(writing ? fault_call::open_write : fault_call::open_read, path))
        return no_file;
    return remember(real().open_existing(path, purpose), path, writing);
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
    .open_existing = faulty_open_existing,
    .create_exclusively = faulty_create_exclusively,
    .lock = faulty_lock,
    .is_named = [](const char* path, os_file file) { return real().is_named(path, file); },
    .renew_work_file = faulty_renew_work_file,
    .open_work_file_again = faulty_open_work_file_again,
    .mark = faulty_mark,
    .remove_work_file = faulty_remove_work_file,
};

} // namespace

void use_faulty_file_calls(const std::string& setting)
{
    fault_count = parse_faults(setting.c_str(), faults);
    opened_files.clear();
    use_file_calls(faulty_calls);
}

void use_system_file_calls()
{
    use_file_calls(system_file_calls());
    allow_allocations();
    opened_files.clear();
}
