// The file calls on Windows, through the Win32 API alone: mechanism only,
// as on POSIX systems; which file may be taken over, marked or removed is
// decided above this file. Every file is binary here, under the shared
// text layer, and every name is the Shift_JIS the user typed
// (windows_names.h).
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

#include <new>
#include <vector>

namespace {

constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// ReadFile and WriteFile take a DWORD count.
constexpr std::size_t largest_transfer = std::size_t{1} << 30;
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

// FILETIME counts 100 ns steps from 1601-01-01 00:00:00 UTC.
constexpr std::int64_t filetime_steps_per_second = 10000000;
constexpr std::int64_t filetime_of_1970 = 116444736000000000;
constexpr std::int64_t nanoseconds_per_step = 100;

std::int64_t nanoseconds_of_steps(std::int64_t steps)
{
    return (steps - filetime_of_1970) * nanoseconds_per_step;
}

std::int64_t nanoseconds_of(const FILETIME& time)
{
    return nanoseconds_of_steps(
        static_cast<std::int64_t>(joined(time.dwHighDateTime, time.dwLowDateTime)));
}

file_identity identity_of(const BY_HANDLE_FILE_INFORMATION& info)
{
    file_identity id;
    id.volume = info.dwVolumeSerialNumber;
    id.index = joined(info.nFileIndexHigh, info.nFileIndexLow);
    id.size = static_cast<std::int64_t>(joined(info.nFileSizeHigh, info.nFileSizeLow));
    id.modified = nanoseconds_of(info.ftLastWriteTime);
    return id;
}

// The time of the last change of the file's bytes or attributes; 0 where
// the file system keeps none (FAT).
std::int64_t change_time_of(HANDLE file)
{
    FILE_BASIC_INFO basic {};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) ||
        basic.ChangeTime.QuadPart == 0)
        return 0;
    return nanoseconds_of_steps(basic.ChangeTime.QuadPart);
}

bool has_attribute(const BY_HANDLE_FILE_INFORMATION& info, DWORD attribute)
{
    return (info.dwFileAttributes & attribute) != 0;
}

std::int64_t unix_seconds_of(const FILETIME& time)
{
    auto steps = static_cast<std::int64_t>(joined(time.dwHighDateTime, time.dwLowDateTime));
    return (steps - filetime_of_1970) / filetime_steps_per_second;
}

LARGE_INTEGER filetime_of_unix_seconds(std::int64_t seconds)
{
    LARGE_INTEGER time;
    time.QuadPart = seconds * filetime_steps_per_second + filetime_of_1970;
    return time;
}

// A file on a disk: never a folder, a device (NUL, CON, COM1...) or a pipe.
file_kind kind_of(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info)
{
    if (has_attribute(info, FILE_ATTRIBUTE_DIRECTORY))
        return file_kind::folder;
    return GetFileType(file) == FILE_TYPE_DISK ? file_kind::regular : file_kind::other;
}

lock_result lock_range(HANDLE file, std::uint64_t offset, std::uint64_t length)
{
    OVERLAPPED at {};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    if (LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0,
                   static_cast<DWORD>(length), static_cast<DWORD>(length >> 32), &at))
        return lock_result::locked;
    // Only a lock held through another handle refuses; a file system that
    // cannot lock says something else.
    return GetLastError() == ERROR_LOCK_VIOLATION ? lock_result::held_elsewhere
                                                  : lock_result::unavailable;
}

// The attributes with the read-only one set or cleared; 0 when they
// cannot be read.
DWORD attributes_with_read_only(HANDLE file, bool read_only)
{
    FILE_BASIC_INFO basic {};
    if (!GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic))
        return 0;
    DWORD attributes = read_only ? basic.FileAttributes | FILE_ATTRIBUTE_READONLY
                                 : basic.FileAttributes & ~DWORD{FILE_ATTRIBUTE_READONLY};
    // No attribute at all would mean "leave them as they are".
    return attributes != 0 ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// Times and attributes left at zero stay as they are.
bool set_basic_information(HANDLE file, FILE_BASIC_INFO changed)
{
    return SetFileInformationByHandle(file, FileBasicInfo, &changed, sizeof changed) != 0;
}

bool set_read_only(HANDLE file, bool read_only)
{
    FILE_BASIC_INFO changed {};
    changed.FileAttributes = attributes_with_read_only(file, read_only);
    return changed.FileAttributes != 0 && set_basic_information(file, changed);
}

bool set_modified_time(HANDLE file, std::int64_t unix_seconds)
{
    FILE_BASIC_INFO changed {};
    changed.LastWriteTime = filetime_of_unix_seconds(unix_seconds);
    return set_basic_information(file, changed);
}

// ---- Who owns the work file

// The buffer GetTokenInformation fills, for the process's own token.
// Without the memory for it, there is no answer.
bool token_information(TOKEN_INFORMATION_CLASS kind, std::vector<unsigned char>& buffer)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return false;
    DWORD length = 0;
    GetTokenInformation(token, kind, nullptr, 0, &length);
    bool ok = false;
    try {
        buffer.resize(length);
        ok = length > 0 && GetTokenInformation(token, kind, buffer.data(), length, &length);
    } catch (const std::bad_alloc&) {
        buffer.clear();
    }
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

// The file system's name and whether it keeps permissions; a file on
// another machine is on a network file system, whatever its name.
file_system_type type_of_file_system(HANDLE file)
{
    FILE_REMOTE_PROTOCOL_INFO remote {};
    if (GetFileInformationByHandleEx(file, FileRemoteProtocolInfo, &remote, sizeof remote))
        return file_system_type::network;
    wchar_t name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationByHandleW(file, nullptr, 0, nullptr, nullptr, nullptr, name,
                                       MAX_PATH + 1))
        return file_system_type::ordinary;
    if (lstrcmpiW(name, L"exFAT") == 0)
        return file_system_type::exfat;
    if (lstrcmpiW(name, L"NTFS") == 0)
        return file_system_type::ntfs;
    if (name[0] == L'F' && name[1] == L'A' && name[2] == L'T')
        return file_system_type::fat;
    return file_system_type::ordinary;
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

// ---- Who else may read or write a file

bool is_well_known(PSID sid, WELL_KNOWN_SID_TYPE type)
{
    return IsWellKnownSid(sid, type) != 0;
}

// The user, SYSTEM and the Administrators may reach every file anyway.
bool is_owner_side(PSID sid)
{
    PSID user = this_user();
    PSID default_owner = owner_of_new_files();
    return (user != nullptr && EqualSid(sid, user)) ||
           (default_owner != nullptr && EqualSid(sid, default_owner)) ||
           is_well_known(sid, WinLocalSystemSid) || is_well_known(sid, WinBuiltinAdministratorsSid) ||
           is_well_known(sid, WinCreatorOwnerSid);
}

// A trustee as the rules compare them: Everyone, or a digest of its SID.
std::uint64_t trustee_of(PSID sid)
{
    if (is_well_known(sid, WinWorldSid))
        return everyone;
    const auto* bytes = static_cast<const unsigned char*>(sid);
    std::uint64_t digest = 0xcbf29ce484222325;
    for (DWORD i = 0; i < GetLengthSid(sid); ++i)
        digest = (digest ^ bytes[i]) * 0x100000001b3;
    return digest == everyone ? everyone - 1 : digest;
}

constexpr ACCESS_MASK read_rights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
constexpr ACCESS_MASK write_rights = FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE |
                                     GENERIC_ALL | WRITE_DAC | WRITE_OWNER;

void add_grant(file_access& access, access_grant grant)
{
    if (access.grant_count == file_access::most_grants)
        access.more_grants = true;
    else
        access.grants[access.grant_count++] = grant;
}

// The access the list allows to anyone beyond the owner's side; a file
// without a list may be read and written by everyone. Denials are not
// looked at: they only take access away.
file_access access_in(const ACL* list)
{
    file_access access;
    if (list == nullptr) {
        add_grant(access, {everyone, true, true});
        return access;
    }
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(const_cast<ACL*>(list), i, &entry))
            continue;
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(entry);
        if (allowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE ||
            (allowed->Header.AceFlags & INHERIT_ONLY_ACE) != 0)
            continue;
        PSID sid = &allowed->SidStart;
        bool read = (allowed->Mask & read_rights) != 0;
        bool write = (allowed->Mask & write_rights) != 0;
        if ((read || write) && !is_owner_side(sid))
            add_grant(access, {trustee_of(sid), read, write});
    }
    return access;
}

// A file whose list cannot be read is taken to let everyone in.
file_access access_of(HANDLE file)
{
    file_access access;
    if (!keeps_owners(file)) {
        access.kept = false;
        return access;
    }
    ACL* list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(file, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &list,
                        nullptr, &descriptor) != ERROR_SUCCESS) {
        add_grant(access, {everyone, true, true});
        return access;
    }
    access = access_in(list);
    LocalFree(descriptor);
    return access;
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
    try {
        access.list.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + GetLengthSid(user));
    } catch (const std::bad_alloc&) {
        return false;
    }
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

// Whether anything holds the file open: an open that shares nothing
// succeeds only when no other handle has the file's bytes open. Another
// user's program holding our old work file must not read the result
// through it later, and another run of ours holds it too.
bool is_open_elsewhere(const std::wstring& name)
{
    HANDLE probe = CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                               work_file_flags, nullptr);
    if (probe == INVALID_HANDLE_VALUE)
        return true;
    CloseHandle(probe);
    return false;
}

// An old work file, never through a link and only while nothing else
// holds it open.
HANDLE open_old_work_file(const char* path)
{
    std::wstring name;
    if (!system_name(path, name) || is_open_elsewhere(name))
        return INVALID_HANDLE_VALUE;
    HANDLE file = CreateFileW(name.c_str(), work_file_access | FILE_READ_ATTRIBUTES, share_all,
                              nullptr, OPEN_EXISTING, work_file_flags, nullptr);
    BY_HANDLE_FILE_INFORMATION info;
    if (file != INVALID_HANDLE_VALUE &&
        (!information_of(file, info) || has_attribute(info, FILE_ATTRIBUTE_REPARSE_POINT))) {
        CloseHandle(file);
        return INVALID_HANDLE_VALUE;
    }
    return file;
}

bool cut_to(HANDLE file, std::int64_t length)
{
    FILE_END_OF_FILE_INFO end {};
    end.EndOfFile.QuadPart = length;
    return SetFileInformationByHandle(file, FileEndOfFileInfo, &end, sizeof end) != 0;
}

// Not in the headers for the Windows versions this build targets: a
// delete that takes the name away at once, as on POSIX systems, where
// the system has it (Windows 10 1607 and later, on NTFS).
constexpr FILE_INFO_BY_HANDLE_CLASS disposition_info_ex = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD delete_at_once = 0x1 | 0x2;  // DELETE | POSIX_SEMANTICS

// Elsewhere (older systems, FAT, Wine) the name goes with the last handle.
removal delete_held_file(HANDLE file)
{
    DWORD flags = delete_at_once;
    if (SetFileInformationByHandle(file, disposition_info_ex, &flags, sizeof flags))
        return removal::done;
    FILE_DISPOSITION_INFO disposition {TRUE};
    if (SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition))
        return removal::at_last_close;
    return removal::failed;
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

// Windows has no copy between two open files' positions.
std::ptrdiff_t windows_copy(os_file, os_file, std::size_t)
{
    return kernel_cannot_copy;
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

bool windows_describe_file(os_file file, file_facts& facts)
{
    HANDLE handle = handle_of(file);
    BY_HANDLE_FILE_INFORMATION info;
    if (!information_of(handle, info))
        return false;
    facts.kind = kind_of(handle, info);
    facts.owned_by_this_user = is_owned_by_this_user(handle);
    facts.links = info.nNumberOfLinks;
    facts.write_protected = has_attribute(info, FILE_ATTRIBUTE_READONLY);
    facts.modified_seconds = unix_seconds_of(info.ftLastWriteTime);
    facts.identity = identity_of(info);
    facts.identity.changed = change_time_of(handle);
    facts.file_system = type_of_file_system(handle);
    facts.access = access_of(handle);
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

bool windows_sync_folder(const char* folder, os_file /*file_in_it*/)
{
    std::wstring name;
    if (!system_name(folder, name))
        return false;
    HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, share_all, nullptr, OPEN_EXISTING,
                                FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return cannot_sync_folders(GetLastError());
    bool synced = FlushFileBuffers(handle) || cannot_sync_folders(GetLastError());
    CloseHandle(handle);
    return synced;
}

bool windows_cut_file(os_file file, std::int64_t length)
{
    return cut_to(handle_of(file), length);
}

// The allocation size, which leaves the end of the file where it is.
bool windows_reserve_space(os_file file, std::int64_t length)
{
    FILE_ALLOCATION_INFO allocation {};
    allocation.AllocationSize.QuadPart = length;
    return SetFileInformationByHandle(handle_of(file), FileAllocationInfo, &allocation,
                                      sizeof allocation) != 0;
}

os_file windows_open_existing(const char* path, open_purpose purpose)
{
    switch (purpose) {
    case open_purpose::reading:
        return file_of(open_named(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    case open_purpose::writing:
        return file_of(open_named(path, GENERIC_WRITE, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
    case open_purpose::taking_over:
        return file_of(open_old_work_file(path));
    }
    return no_file;
}

// Created exclusively, so nothing planted under the name in the meantime
// is ever opened, with access for this user alone.
os_file windows_create_exclusively(const char* path)
{
    private_access access;
    if (!make_private_access(access))
        return no_file;
    return file_of(open_named(path, work_file_access, CREATE_NEW, work_file_flags, &access.attributes));
}

lock_result windows_lock(os_file file, lock_scope scope)
{
    if (scope == lock_scope::page)
        return lock_range(handle_of(file), page_lock_offset, 1);
    return lock_range(handle_of(file), 0, ~std::uint64_t{0});
}

// The name is opened for its identity alone, without touching the bytes
// a lock covers, and without allocating: it is asked right before the
// page is written over.
bool windows_is_named(const char* path, os_file file)
{
    static wchar_t name[32768];
    if (!system_name_in(path, name, sizeof name / sizeof name[0]))
        return false;
    HANDLE named = CreateFileW(name, FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (named == INVALID_HANDLE_VALUE)
        return false;
    BY_HANDLE_FILE_INFORMATION by_name;
    BY_HANDLE_FILE_INFORMATION held;
    bool same = information_of(named, by_name) && information_of(handle_of(file), held) &&
                !has_attribute(by_name, FILE_ATTRIBUTE_REPARSE_POINT) &&
                same_file(identity_of(by_name), identity_of(held));
    CloseHandle(named);
    return same;
}

// The old file itself, made private and emptied: nothing else has it
// open (it was opened only while nothing had), and the new permissions
// keep anyone else from opening it again.
os_file windows_renew_work_file(const char* /*path*/, os_file old)
{
    HANDLE file = handle_of(old);
    if (!make_private(file) || !cut_to(file, 0)) {
        CloseHandle(file);
        return no_file;
    }
    return old;
}

// The result is read through a duplicate of the locked handle, which
// shares its position, so that is set back to the start.
os_file windows_open_work_file_again(const char* path, os_file work)
{
    if (!windows_is_named(path, work))
        return no_file;
    os_file copy = windows_duplicate_file(work);
    LARGE_INTEGER start {};
    if (copy != no_file && !SetFilePointerEx(handle_of(copy), start, nullptr, FILE_BEGIN)) {
        CloseHandle(handle_of(copy));
        return no_file;
    }
    return copy;
}

// Both signs in one change where the file system takes it, each alone
// where it takes only one.
void windows_mark(os_file work)
{
    HANDLE file = handle_of(work);
    FILE_BASIC_INFO changed {};
    changed.FileAttributes = attributes_with_read_only(file, true);
    changed.LastWriteTime = filetime_of_unix_seconds(kept_mark_time);
    if (changed.FileAttributes != 0 && set_basic_information(file, changed))
        return;
    set_modified_time(file, kept_mark_time);
    set_read_only(file, true);
}

// Deleted through its handle. A marked file cannot be deleted, so the
// read-only attribute comes off first, and back on if the file stays
// after all.
removal windows_remove_work_file(const char* path, os_file work)
{
    HANDLE file = handle_of(work);
    BY_HANDLE_FILE_INFORMATION info;
    if (!windows_is_named(path, work) || !information_of(file, info))
        return removal::failed;
    bool marked = has_attribute(info, FILE_ATTRIBUTE_READONLY);
    if (marked && !set_read_only(file, false))
        return removal::failed;
    removal removed = delete_held_file(file);
    if (removed == removal::failed && marked)
        set_read_only(file, true);
    return removed;
}

bool windows_rewind(os_file file)
{
    LARGE_INTEGER start {};
    return SetFilePointerEx(handle_of(file), start, nullptr, FILE_BEGIN) != 0;
}

std::int64_t windows_now()
{
    FILETIME now {};
    GetSystemTimeAsFileTime(&now);
    return nanoseconds_of(now);
}

constexpr file_calls windows_calls = {
    .read = windows_read_file,
    .write = windows_write_file,
    .copy = windows_copy,
    .close = windows_close_file,
    .duplicate = windows_duplicate_file,
    .describe = windows_describe_file,
    .sync = windows_sync_file,
    .sync_folder = windows_sync_folder,
    .cut = windows_cut_file,
    .reserve = windows_reserve_space,
    .open_existing = windows_open_existing,
    .create_exclusively = windows_create_exclusively,
    .lock = windows_lock,
    .is_named = windows_is_named,
    .renew_work_file = windows_renew_work_file,
    .open_work_file_again = windows_open_work_file_again,
    .mark = windows_mark,
    .remove_work_file = windows_remove_work_file,
    .rewind = windows_rewind,
    .now = windows_now,
};

} // namespace

const file_calls& system_file_calls()
{
    return windows_calls;
}

// The long form of a path (\\?\C:\...) reaches 32767 characters, and a
// Shift_JIS character is at least one byte.
std::size_t longest_path_bytes()
{
    return 32767;
}
