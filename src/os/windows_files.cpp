// The file calls on Windows, through the Win32 API alone: every file is
// binary here, under the shared text layer, and every name is the
// Shift_JIS the user typed (windows_names.h).
//
// Windows byte-range locks are mandatory: a lock keeps every other handle
// from the bytes it covers, even this process's own other handles. So the
// page is locked on a byte far past its end, which marks it as this
// pass's without keeping anyone from its bytes; and the work file, locked
// whole, is read back and finally deleted through the handle that holds
// its lock (or a duplicate of it, which shares the lock).
#include "os/os.h"
#include "os/windows_names.h"
#include "os/windows_shared.h"

#include <windows.h>
#include <aclapi.h>

#include <memory>
#include <vector>

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t largest_transfer = std::size_t{1} << 30;
constexpr std::size_t copy_buffer_size = 256 * 1024;
// Far past the end of any page.
constexpr std::uint64_t page_lock_offset = std::uint64_t{1} << 62;

os_file file_of(HANDLE handle)
{
    return handle == INVALID_HANDLE_VALUE ? no_file : reinterpret_cast<os_file>(handle);
}

// Attribute reads need FILE_READ_ATTRIBUTES, which GENERIC_WRITE lacks.
HANDLE open_named(const char* path, DWORD access, DWORD disposition, DWORD flags,
                  SECURITY_ATTRIBUTES* security = nullptr)
{
    std::wstring name;
    if (!system_name(path, name)) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(name.c_str(), access | FILE_READ_ATTRIBUTES, share_all, security,
                       disposition, flags, nullptr);
}

bool information_of(HANDLE file, BY_HANDLE_FILE_INFORMATION& info)
{
    return GetFileInformationByHandle(file, &info) != 0;
}

std::uint64_t joined(DWORD high, DWORD low)
{
    return (std::uint64_t{high} << 32) | low;
}

file_identity identity_of(const BY_HANDLE_FILE_INFORMATION& info)
{
    file_identity id;
    id.volume = info.dwVolumeSerialNumber;
    id.index = joined(info.nFileIndexHigh, info.nFileIndexLow);
    id.size = static_cast<std::int64_t>(joined(info.nFileSizeHigh, info.nFileSizeLow));
    id.modified = static_cast<std::int64_t>(
        joined(info.ftLastWriteTime.dwHighDateTime, info.ftLastWriteTime.dwLowDateTime));
    return id;
}

bool has_attribute(const BY_HANDLE_FILE_INFORMATION& info, DWORD attribute)
{
    return (info.dwFileAttributes & attribute) != 0;
}

// A file on a disk: never a folder, a device (NUL, CON, COM1...) or a pipe.
bool is_disk_file(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(file) == FILE_TYPE_DISK && information_of(file, info) &&
           !has_attribute(info, FILE_ATTRIBUTE_DIRECTORY);
}

os_file open_disk_file(const char* path, DWORD access)
{
    HANDLE file = open_named(path, access, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (file == INVALID_HANDLE_VALUE)
        return no_file;
    if (!is_disk_file(file)) {
        CloseHandle(file);
        return no_file;
    }
    return file_of(file);
}

page_lock lock_range(HANDLE file, std::uint64_t offset, std::uint64_t length)
{
    OVERLAPPED at {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at))
        return page_lock::locked;
    // Only a lock held through another handle refuses; a file system that
    // cannot lock says something else.
    return GetLastError() == ERROR_LOCK_VIOLATION ? page_lock::held_elsewhere
                                                  : page_lock::unavailable;
}

bool set_read_only(HANDLE file, bool read_only)
{
    FILE_BASIC_INFO basic {};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return false;
    DWORD attributes = read_only ? basic.FileAttributes | FILE_ATTRIBUTE_READONLY
                                 : basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    // No attribute at all would mean "leave them as they are".
    FILE_BASIC_INFO changed {};
    changed.FileAttributes = attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
    // The times, left at zero, stay as they are.
    return SetFileInformationByHandle(file, FileBasicInfo, &changed, sizeof changed) != 0;
}

// ---- Who owns the work file

// The buffer GetTokenInformation fills, for the process's own token.
bool token_information(TOKEN_INFORMATION_CLASS kind, std::vector<unsigned char>& buffer)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD length = 0;
    GetTokenInformation(token, kind, nullptr, 0, &length);
    buffer.resize(length);
    bool ok = length > 0 && GetTokenInformation(token, kind, buffer.data(), length, &length);
    CloseHandle(token);
    return ok;
}

PSID this_user()
{
    static std::vector<unsigned char> user;
    if (user.empty() && !token_information(TokenUser, user))
        return nullptr;
    return reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
}

// The owner the token gives new files: the user, or the Administrators
// group for an administrator whose rights are raised.
PSID owner_of_new_files()
{
    static std::vector<unsigned char> owner;
    if (owner.empty() && !token_information(TokenOwner, owner))
        return nullptr;
    return reinterpret_cast<TOKEN_OWNER*>(owner.data())->Owner;
}

bool is_this_user(PSID owner)
{
    PSID user = this_user();
    PSID default_owner = owner_of_new_files();
    return owner != nullptr && ((user != nullptr && EqualSid(owner, user)) ||
                                (default_owner != nullptr && EqualSid(owner, default_owner)));
}

// On a file system that keeps no owners and no permissions (FAT), every
// file is as much this user's as anyone's.
bool keeps_owners(HANDLE file)
{
    DWORD flags = 0;
    return !GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, &flags, nullptr, 0) ||
           (flags & FILE_PERSISTENT_ACLS) != 0;
}

bool is_owned_by_this_user(HANDLE file)
{
    if (!keeps_owners(file))
        return true;
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                        nullptr, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    bool ours = is_this_user(owner);
    LocalFree(descriptor);
    return ours;
}

// Access for the current user alone, nothing inherited from the folder.
struct private_access {
    std::vector<unsigned char> list;
    SECURITY_DESCRIPTOR descriptor {};
    SECURITY_ATTRIBUTES attributes {};
};

bool make_private_access(private_access& access)
{
    PSID user = this_user();
    if (user == nullptr)
        return false;
    access.list.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user));
    auto* list = reinterpret_cast<ACL*>(access.list.data());
    if (!InitializeAcl(list, static_cast<DWORD>(access.list.size()), ACL_REVISION) ||
        !AddAccessAllowedAce(list, ACL_REVISION, FILE_ALL_ACCESS, user) ||
        !InitializeSecurityDescriptor(&access.descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !SetSecurityDescriptorDacl(&access.descriptor, TRUE, list, FALSE) ||
        !SetSecurityDescriptorControl(&access.descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return false;
    access.attributes = {sizeof access.attributes, &access.descriptor, FALSE};
    return true;
}

// An existing file given the same permissions a new one gets; where the
// file system keeps no permissions there is nothing to change.
bool make_private(HANDLE file)
{
    private_access access;
    return (make_private_access(access) &&
            SetKernelObjectSecurity(file, DACL_SECURITY_INFORMATION, &access.descriptor)) ||
           !keeps_owners(file);
}

// ---- The work file

// Reading it back, writing it, marking it, making it private and
// deleting it all go through the one handle and its duplicates.
constexpr DWORD work_file_access = GENERIC_READ | GENERIC_WRITE | DELETE | READ_CONTROL | WRITE_DAC;
// Never through a link or another reparse point: its own name is opened.
constexpr DWORD work_file_flags = FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT;

enum class existing { none, idle, refused };

// Whether a file is there and whether anything holds it open: an open
// that shares nothing succeeds only when no other handle has the file's
// bytes open. Another user's program holding our old work file must not
// read the result through it later, and another run of ours holds it too.
existing look_for_work_file(const char* path)
{
    std::wstring name;
    if (!system_name(path, name))
        return existing::refused;
    HANDLE probe = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               work_file_flags, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return existing::idle;
    }
    return GetLastError() == ERROR_FILE_NOT_FOUND ? existing::none : existing::refused;
}

bool is_listed(const file_identity& id, std::span<const file_identity> kept_results)
{
    for (const file_identity& kept : kept_results)
        if (same_file(id, kept))
            return true;
    return false;
}

bool is_the_page(const file_identity& id, os_file page)
{
    BY_HANDLE_FILE_INFORMATION info;
    return page != no_file && information_of(handle_of(page), info) &&
           same_file(identity_of(info), id);
}

// The only existing work file that may be taken over: a plain file of
// this user's with no other name, not marked as a kept result, not the
// page and not one this process kept.
bool may_take_over(HANDLE file, os_file page, std::span<const file_identity> kept_results)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (GetFileType(file) != FILE_TYPE_DISK || !information_of(file, info))
        return false;
    file_identity id = identity_of(info);
    return !has_attribute(info, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT |
                                    FILE_ATTRIBUTE_READONLY) &&
           info.nNumberOfLinks == 1 && is_owned_by_this_user(file) && !is_the_page(id, page) &&
           !is_listed(id, kept_results);
}

bool lock_whole_file(HANDLE file)
{
    return lock_range(file, 0, ~std::uint64_t{0}) != page_lock::held_elsewhere;
}

bool cut_to(HANDLE file, std::int64_t length)
{
    FILE_END_OF_FILE_INFO end {};
    end.EndOfFile.QuadPart = length;
    return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// A stale work file of ours, locked, made private and emptied; checked
// and locked before anything about it changes.
os_file take_over_work_file(const char* path, os_file page,
                            std::span<const file_identity> kept_results)
{
    HANDLE file = open_named(path, work_file_access, OPEN_EXISTING, work_file_flags);
    if (file == INVALID_HANDLE_VALUE)
        return no_file;
    if (!may_take_over(file, page, kept_results) || !lock_whole_file(file) ||
        !make_private(file) || !cut_to(file, 0)) {
        CloseHandle(file);
        return no_file;
    }
    return file_of(file);
}

// A new file only this user may read or write, created exclusively, so
// nothing planted under the name in the meantime is ever opened.
os_file create_private_file(const char* path)
{
    private_access access;
    if (!make_private_access(access))
        return no_file;
    HANDLE file = open_named(path, work_file_access, CREATE_NEW, work_file_flags, &access.attributes);
    if (file == INVALID_HANDLE_VALUE)
        return no_file;
    // Only another run that found this file and took it over can hold it
    // already; it is that run's now.
    if (!lock_whole_file(file)) {
        CloseHandle(file);
        return no_file;
    }
    return file_of(file);
}

// ---- The table

std::ptrdiff_t windows_read_file(os_file file, void* into, std::size_t room)
{
    DWORD got = 0;
    DWORD wanted = static_cast<DWORD>(room < largest_transfer ? room : largest_transfer);
    if (ReadFile(handle_of(file), into, wanted, &got, nullptr))
        return got;
    // A pipe whose writer has gone reads as its end.
    DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF ? 0 : -1;
}

bool windows_write_file(os_file file, const void* bytes, std::size_t count)
{
    const auto* from = static_cast<const unsigned char*>(bytes);
    while (count > 0) {
        DWORD put = 0;
        DWORD wanted = static_cast<DWORD>(count < largest_transfer ? count : largest_transfer);
        if (!WriteFile(handle_of(file), from, wanted, &put, nullptr) || put == 0)
            return false;
        from += put;
        count -= put;
    }
    return true;
}

bool windows_copy_file_bytes(os_file from, os_file to)
{
    auto buffer = std::make_unique<char[]>(copy_buffer_size);
    for (;;) {
        std::ptrdiff_t n = windows_read_file(from, buffer.get(), copy_buffer_size);
        if (n <= 0)
            return n == 0;
        if (!windows_write_file(to, buffer.get(), static_cast<std::size_t>(n)))
            return false;
    }
}

bool windows_close_file(os_file file)
{
    return file == no_file || CloseHandle(handle_of(file)) != 0;
}

os_file windows_duplicate_file(os_file file)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    HANDLE process = GetCurrentProcess();
    if (!DuplicateHandle(process, handle_of(file), process, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return no_file;
    return file_of(copy);
}

bool windows_identify_file(os_file file, file_identity& identity)
{
    BY_HANDLE_FILE_INFORMATION info;
    if (!information_of(handle_of(file), info))
        return false;
    identity = identity_of(info);
    return true;
}

bool windows_sync_file(os_file file)
{
    return FlushFileBuffers(handle_of(file)) != 0;
}

// What a file system says when it cannot open or flush a folder.
bool cannot_sync_folders(DWORD error)
{
    return error == ERROR_ACCESS_DENIED || error == ERROR_INVALID_FUNCTION ||
           error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_PARAMETER;
}

bool windows_sync_folder_of(const char* path)
{
    std::wstring name;
    if (!system_name(path, name))
        return false;
    HANDLE folder = CreateFileW(folder_of(name).c_str(), GENERIC_WRITE, share_all, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (folder == INVALID_HANDLE_VALUE)
        return cannot_sync_folders(GetLastError());
    bool synced = FlushFileBuffers(folder) || cannot_sync_folders(GetLastError());
    CloseHandle(folder);
    return synced;
}

bool windows_cut_file(os_file file, std::int64_t length)
{
    return cut_to(handle_of(file), length);
}

os_file windows_open_page(const char* path)
{
    return open_disk_file(path, GENERIC_READ);
}

page_lock windows_lock_page(os_file page)
{
    return lock_range(handle_of(page), page_lock_offset, 1);
}

os_file windows_open_page_for_writing(const char* path)
{
    return open_disk_file(path, GENERIC_WRITE);
}

os_file windows_create_work_file(const char* path, os_file page,
                                 std::span<const file_identity> kept_results)
{
    switch (look_for_work_file(path)) {
    case existing::none:
        return create_private_file(path);
    case existing::idle:
        return take_over_work_file(path, page, kept_results);
    case existing::refused:
        break;
    }
    return no_file;
}

// The name is opened for its identity alone, without touching the bytes
// the lock covers; the result is read through a duplicate of the locked
// handle, which shares its position, so that is set back to the start.
os_file windows_open_work_file_again(const char* path, os_file work)
{
    HANDLE named = open_named(path, 0, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT);
    if (named == INVALID_HANDLE_VALUE)
        return no_file;
    BY_HANDLE_FILE_INFORMATION by_name;
    BY_HANDLE_FILE_INFORMATION held;
    bool same = information_of(named, by_name) && information_of(handle_of(work), held) &&
                same_file(identity_of(by_name), identity_of(held));
    CloseHandle(named);
    if (!same)
        return no_file;
    os_file copy = windows_duplicate_file(work);
    LARGE_INTEGER start {};
    if (copy != no_file && !SetFilePointerEx(handle_of(copy), start, nullptr, FILE_BEGIN)) {
        CloseHandle(handle_of(copy));
        return no_file;
    }
    return copy;
}

bool windows_mark_kept_result(os_file work)
{
    return set_read_only(handle_of(work), true);
}

// Deleted through its handle: the name goes once the last handle to it
// is closed. A marked file cannot be deleted, so the mark comes off
// first, and back on if the file stays after all.
bool windows_remove_work_file(const char* /*path*/, os_file work)
{
    HANDLE file = handle_of(work);
    BY_HANDLE_FILE_INFORMATION info;
    if (!information_of(file, info))
        return false;
    bool marked = has_attribute(info, FILE_ATTRIBUTE_READONLY);
    if (marked && !set_read_only(file, false))
        return false;
    FILE_DISPOSITION_INFO disposition {TRUE};
    if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition))
        return true;
    if (marked)
        set_read_only(file, true);
    return false;
}

constexpr file_calls windows_calls = {
    .read = windows_read_file,
    .write = windows_write_file,
    .copy = windows_copy_file_bytes,
    .close = windows_close_file,
    .duplicate = windows_duplicate_file,
    .identify = windows_identify_file,
    .sync = windows_sync_file,
    .sync_folder_of = windows_sync_folder_of,
    .cut = windows_cut_file,
    .open_page = windows_open_page,
    .lock_page = windows_lock_page,
    .open_page_for_writing = windows_open_page_for_writing,
    .create_work_file = windows_create_work_file,
    .open_work_file_again = windows_open_work_file_again,
    .mark_kept_result = windows_mark_kept_result,
    .remove_work_file = windows_remove_work_file,
};

} // namespace

const file_calls& system_file_calls()
{
    return windows_calls;
}
