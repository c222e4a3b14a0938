#include "support/faulty_file_calls.h"

#include "fault/fault_spec.h"
#include "os/os.h"

#include <map>
#include <memory>
#include <string>

namespace {

struct opened_file {
    std::string path;
    bool writing = false;
};

fault faults[most_faults];
int fault_count = 0;
// Every handle the tool opened by name, so that reads, writes and syncs
// can be matched to the name.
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

// Through the faulty read and write, so a byte fault cuts the copy-back
// short as it would any other transfer.
bool faulty_copy(os_file from, os_file to)
{
    constexpr std::size_t buffer_size = 64 * 1024;
    auto buffer = std::make_unique<char[]>(buffer_size);
    for (;;) {
        std::ptrdiff_t n = faulty_read(from, buffer.get(), buffer_size);
        if (n <= 0)
            return n == 0;
        if (!faulty_write(to, buffer.get(), static_cast<std::size_t>(n)))
            return false;
    }
}

bool faulty_close(os_file file)
{
    auto it = opened_files.find(file);
    opened_file closed = it == opened_files.end() ? opened_file{} : it->second;
    if (it != opened_files.end())
        opened_files.erase(it);
    bool ok = real().close(file);
    if (closed.writing && fires(fault_call::close, closed.path.c_str()))
        return false;
    return ok;
}

os_file faulty_duplicate(os_file file)
{
    os_file copy = real().duplicate(file);
    auto it = opened_files.find(file);
    if (copy != no_file && it != opened_files.end())
        opened_files[copy] = it->second;
    return copy;
}

bool faulty_sync(os_file file)
{
    return !fires_when_due(fault_call::fsync, path_of(file)) && real().sync(file);
}

bool faulty_sync_folder_of(const char* path)
{
    std::string name(path);
    std::size_t slash = name.find_last_of("/\\");
    std::string folder = slash == std::string::npos ? "." : name.substr(0, slash);
    return !fires_when_due(fault_call::fsync, folder.c_str()) && real().sync_folder_of(path);
}

bool faulty_cut(os_file file, std::int64_t length)
{
    return !fires(fault_call::ftruncate, path_of(file)) && real().cut(file, length);
}

os_file faulty_open_page(const char* path)
{
    if (fires(fault_call::open_read, path))
        return no_file;
    return remember(real().open_page(path), path, false);
}

page_lock faulty_lock_page(os_file page)
{
    if (fires(fault_call::flock, path_of(page)))
        return page_lock::held_elsewhere;
    if (fires(fault_call::nolock, path_of(page)))
        return page_lock::unavailable;
    return real().lock_page(page);
}

os_file faulty_open_page_for_writing(const char* path)
{
    if (fires(fault_call::open_write, path))
        return no_file;
    return remember(real().open_page_for_writing(path), path, true);
}

os_file faulty_create_work_file(const char* path, os_file page,
                                std::span<const file_identity> kept_results)
{
    if (fires(fault_call::open_write, path) || fires(fault_call::flock, path))
        return no_file;
    return remember(real().create_work_file(path, page, kept_results), path, true);
}

os_file faulty_open_work_file_again(const char* path, os_file work)
{
    if (fires(fault_call::open_read, path))
        return no_file;
    return remember(real().open_work_file_again(path, work), path, false);
}

bool faulty_mark_kept_result(os_file work)
{
    return !fires(fault_call::mark, path_of(work)) && real().mark_kept_result(work);
}

bool faulty_remove_work_file(const char* path, os_file work)
{
    return !fires(fault_call::unlink, path) && real().remove_work_file(path, work);
}

constexpr file_calls faulty_calls = {
    .read = faulty_read,
    .write = faulty_write,
    .copy = faulty_copy,
    .close = faulty_close,
    .duplicate = faulty_duplicate,
    .identify = [](os_file file, file_identity& identity) { return real().identify(file, identity); },
    .sync = faulty_sync,
    .sync_folder_of = faulty_sync_folder_of,
    .cut = faulty_cut,
    .open_page = faulty_open_page,
    .lock_page = faulty_lock_page,
    .open_page_for_writing = faulty_open_page_for_writing,
    .create_work_file = faulty_create_work_file,
    .open_work_file_again = faulty_open_work_file_again,
    .mark_kept_result = faulty_mark_kept_result,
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
    opened_files.clear();
}
