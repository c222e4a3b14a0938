// Running the built tool end to end on Windows (tessalune_run.h), with the
// Win32 API: the tool is started with CreateProcessW on two pipes, a
// thread of its own reads what it writes, and every input is handed over
// on a thread too, so neither side can block the other past the time
// limit. Paths are Shift_JIS bytes, as the tool takes the names it is
// given; the folder separator may be "/" or "\".

#include "support/tessalune_run.h"

#include "support/cr_lf.h"
#include "support/shift_jis.h"

#include <windows.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr ULONGLONG time_limit_ms = 20000;
// A tool caught writing in a loop is stopped long before memory runs out.
constexpr std::size_t output_limit = 16 * 1024 * 1024;
constexpr DWORD pipe_size = 1024 * 1024;
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
// Paths this long need the extended form ("\\?\C:\...") in the classic API.
constexpr std::size_t classic_path_limit = MAX_PATH - 12;

// ---- Names

std::wstring widened(std::string_view bytes, UINT code_page, DWORD flags = 0)
{
    std::wstring wide;
    if (bytes.empty())
        return wide;
    int size = static_cast<int>(bytes.size());
    int length = MultiByteToWideChar(code_page, flags, bytes.data(), size, nullptr, 0);
    if (length <= 0)
        return wide;
    wide.resize(static_cast<std::size_t>(length));
    MultiByteToWideChar(code_page, flags, bytes.data(), size, wide.data(), length);
    return wide;
}

std::string narrowed(const std::wstring& wide)
{
    std::string bytes;
    if (wide.empty())
        return bytes;
    int size = static_cast<int>(wide.size());
    int length = WideCharToMultiByte(shift_jis_code_page, 0, wide.data(), size, nullptr, 0,
                                     nullptr, nullptr);
    if (length <= 0)
        return bytes;
    bytes.resize(static_cast<std::size_t>(length));
    WideCharToMultiByte(shift_jis_code_page, 0, wide.data(), size, bytes.data(), length, nullptr,
                        nullptr);
    return bytes;
}

// The path for the wide API; empty for bytes that are not Shift_JIS.
std::wstring system_path(const std::string& path)
{
    std::wstring wide = widened(path, shift_jis_code_page, MB_ERR_INVALID_CHARS);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    bool absolute = wide.size() > 2 && wide[1] == L':';
    if (absolute && wide.size() >= classic_path_limit)
        return L"\\\\?\\" + wide;
    return wide;
}

std::string joined(const std::string& folder, const std::string& path)
{
    return folder + "/" + path;
}

// Creates the folders that lead to the path, as mkdir -p would.
bool make_parents(const std::wstring& full)
{
    std::size_t root = full.starts_with(L"\\\\?\\") ? 7 : 3;
    for (std::size_t at = full.find(L'\\', root); at != std::wstring::npos;
         at = full.find(L'\\', at + 1)) {
        if (!CreateDirectoryW(full.substr(0, at).c_str(), nullptr) &&
            GetLastError() != ERROR_ALREADY_EXISTS)
            return false;
    }
    return true;
}

// Every entry of the folder but "." and "..".
std::vector<WIN32_FIND_DATAW> entries_of(const std::wstring& folder)
{
    std::vector<WIN32_FIND_DATAW> entries;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + L"\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return entries;
    do {
        std::wstring name = found.cFileName;
        if (name != L"." && name != L"..")
            entries.push_back(found);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return entries;
}

bool is_real_folder(DWORD attributes)
{
    return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

// Read-only files too (a kept result), and links without what they lead to.
void remove_tree(const std::wstring& folder)
{
    for (const WIN32_FIND_DATAW& entry : entries_of(folder)) {
        std::wstring path = folder + L"\\" + entry.cFileName;
        SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (is_real_folder(entry.dwFileAttributes))
            remove_tree(path);
        else if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            RemoveDirectoryW(path.c_str());
        else
            DeleteFileW(path.c_str());
    }
    RemoveDirectoryW(folder.c_str());
}

void list_tree(const std::wstring& folder, const std::string& prefix, std::vector<std::string>& files)
{
    for (const WIN32_FIND_DATAW& entry : entries_of(folder)) {
        std::string name = prefix + narrowed(entry.cFileName);
        if (is_real_folder(entry.dwFileAttributes))
            list_tree(folder + L"\\" + entry.cFileName, name + "/", files);
        else
            files.push_back(name);
    }
}

// ---- Runs

// What a run holds beyond running_tool, by its process id.
struct windows_run {
    HANDLE process = nullptr;
    HANDLE input = INVALID_HANDLE_VALUE;   // the writing end of its standard input
    HANDLE output = INVALID_HANDLE_VALUE;  // the reading end of its standard output
    std::thread reader;
    std::mutex guard;
    std::condition_variable grew;
    std::string seen;        // everything read so far
    bool output_ended = false;
};

std::map<pid_t, std::unique_ptr<windows_run>> runs;

windows_run& state_of(const running_tool& run)
{
    return *runs.at(run.pid);
}

void close_handle(HANDLE& handle)
{
    if (handle != INVALID_HANDLE_VALUE && handle != nullptr)
        CloseHandle(handle);
    handle = INVALID_HANDLE_VALUE;
}

// The reader goes away once it has `leave_after` bytes, as `head -c` does.
void read_output(windows_run* w, std::size_t leave_after)
{
    char buffer[64 * 1024];
    for (;;) {
        std::size_t room = sizeof buffer;
        {
            std::lock_guard<std::mutex> lock(w->guard);
            room = std::min(room, leave_after - w->seen.size());
        }
        DWORD got = 0;
        BOOL ok = ReadFile(w->output, buffer, static_cast<DWORD>(room), &got, nullptr);
        std::lock_guard<std::mutex> lock(w->guard);
        w->seen.append(buffer, got);
        if (!ok || w->seen.size() >= leave_after || w->seen.size() > output_limit) {
            w->output_ended = true;
            close_handle(w->output);
            w->grew.notify_all();
            return;
        }
        w->grew.notify_all();
    }
}

// Brings what the reader has into the run's result.
void take_output(running_tool& run, windows_run& w)
{
    run.result.output.append(w.seen, run.result.output.size());
    run.result.output_cut = run.result.output.size() > output_limit;
}

std::chrono::steady_clock::time_point deadline_of(const running_tool& run)
{
    ULONGLONG now = GetTickCount64();
    ULONGLONG left = static_cast<ULONGLONG>(run.deadline_ms) > now ? run.deadline_ms - now : 0;
    return std::chrono::steady_clock::now() + std::chrono::milliseconds(left);
}

// Until the output holds `wanted` (true), or it has ended, grown too long
// or the time limit has passed (false). Without `wanted`: until it ends.
bool wait_for(running_tool& run, windows_run& w, const std::string* wanted)
{
    auto deadline = deadline_of(run);
    std::unique_lock<std::mutex> lock(w.guard);
    for (;;) {
        take_output(run, w);
        if (run.result.output_cut)
            return false;
        if (wanted != nullptr && run.result.output.find(*wanted) != std::string::npos)
            return true;
        if (w.output_ended)
            return wanted == nullptr;
        if (w.grew.wait_until(lock, deadline) == std::cv_status::timeout) {
            take_output(run, w);
            return wanted != nullptr && run.result.output.find(*wanted) != std::string::npos;
        }
    }
}

// Hands the input over within the time limit; input the tool no longer
// reads is dropped.
bool hand_over(running_tool& run, windows_run& w, std::string input)
{
    if (input.empty() || w.input == INVALID_HANDLE_VALUE)
        return true;
    HANDLE pipe = w.input;
    std::future<void> writing = std::async(std::launch::async, [pipe, input] {
        const char* from = input.data();
        std::size_t left = input.size();
        DWORD put = 0;
        while (left > 0 && WriteFile(pipe, from, static_cast<DWORD>(left), &put, nullptr)) {
            from += put;
            left -= put;
        }
    });
    if (writing.wait_until(deadline_of(run)) == std::future_status::ready)
        return true;
    // The writer is stuck on a tool that does not read: ending the tool
    // ends the write.
    TerminateProcess(w.process, 1);
    run.result.timed_out = true;
    return false;
}

// Waits for the tool to end by itself until the time limit, then kills it.
void reap(running_tool& run)
{
    windows_run& w = state_of(run);
    close_handle(w.input);
    ULONGLONG now = GetTickCount64();
    DWORD left = static_cast<ULONGLONG>(run.deadline_ms) > now
                     ? static_cast<DWORD>(run.deadline_ms - now)
                     : 0;
    if (WaitForSingleObject(w.process, left) != WAIT_OBJECT_0) {
        run.result.timed_out = true;
        TerminateProcess(w.process, 1);
        WaitForSingleObject(w.process, INFINITE);
    }
    DWORD code = 0;
    run.result.exit_status = GetExitCodeProcess(w.process, &code) ? static_cast<int>(code) : -1;
    if (run.result.timed_out)
        run.result.exit_status = -1;
    w.reader.join();
    {
        std::lock_guard<std::mutex> lock(w.guard);
        take_output(run, w);
    }
    close_handle(w.output);
    CloseHandle(w.process);
    runs.erase(run.pid);
    run.finished = true;
}

// Ends the run, killing the tool first when it is to be stopped.
void end_run(running_tool& run, bool stop)
{
    if (stop) {
        run.result.timed_out = !run.result.output_cut;
        TerminateProcess(state_of(run).process, 1);
    }
    reap(run);
}

// The test process's own environment with the run's entries in place of
// any of the same name, as CreateProcessW takes it.
std::wstring environment_block(const run_setup& setup)
{
    std::vector<std::wstring> entries;
    wchar_t* own = GetEnvironmentStringsW();
    for (const wchar_t* entry = own; entry != nullptr && *entry != L'\0'; entry += wcslen(entry) + 1)
        entries.emplace_back(entry);
    FreeEnvironmentStringsW(own);
    for (const std::string& added : setup.environment) {
        std::wstring entry = widened(added, CP_UTF8);
        std::wstring name = entry.substr(0, entry.find(L'=') + 1);
        std::erase_if(entries, [&](const std::wstring& e) { return e.starts_with(name); });
        entries.push_back(entry);
    }
    std::wstring block;
    for (const std::wstring& entry : entries)
        block += entry + L'\0';
    return block + L'\0';
}

bool make_pipe(HANDLE& ours, HANDLE& theirs, bool theirs_reads)
{
    SECURITY_ATTRIBUTES inherited {sizeof inherited, nullptr, TRUE};
    HANDLE read_end = INVALID_HANDLE_VALUE;
    HANDLE write_end = INVALID_HANDLE_VALUE;
    if (!CreatePipe(&read_end, &write_end, &inherited, pipe_size))
        return false;
    ours = theirs_reads ? write_end : read_end;
    theirs = theirs_reads ? read_end : write_end;
    return SetHandleInformation(ours, HANDLE_FLAG_INHERIT, 0) != 0;
}

HANDLE inheritable_copy(HANDLE handle)
{
    HANDLE copy = INVALID_HANDLE_VALUE;
    HANDLE process = GetCurrentProcess();
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(process, handle, process, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
        return INVALID_HANDLE_VALUE;
    return copy;
}

HANDLE odd_standard_handle(start_stream kind, bool for_reading);

// The tool, with its standard input and output on the given pipe ends.
bool create_tool_process(const std::string& folder, const run_setup& setup, HANDLE input,
                         HANDLE output, PROCESS_INFORMATION& started)
{
    HANDLE errors = setup.error == start_stream::usual
                        ? inheritable_copy(GetStdHandle(STD_ERROR_HANDLE))
                        : odd_standard_handle(setup.error, false);
    STARTUPINFOW startup {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = errors;
    std::wstring program = widened(TESSALUNE_BINARY, CP_UTF8);
    std::replace(program.begin(), program.end(), L'/', L'\\');
    std::wstring command_line = L"tessalune";
    std::wstring environment = environment_block(setup);
    std::wstring directory = system_path(folder);
    BOOL ok = CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT, environment.data(), directory.c_str(),
                             &startup, &started);
    close_handle(errors);
    return ok != 0;
}

// File size limits, signals, umasks, users and the other odd descriptors
// are POSIX's; Windows has none of them. A standard handle can be missing
// (closed) or the NUL device.
bool can_be_set_up_here(const run_setup& setup)
{
    auto windows_has = [](start_stream s) {
        return s == start_stream::usual || s == start_stream::closed ||
               s == start_stream::null_device;
    };
    return setup.file_size_limit < 0 && setup.ignored_signals.empty() && setup.umask < 0 &&
           windows_has(setup.input) && windows_has(setup.output) && windows_has(setup.error) &&
           !setup.input_nonblocking && setup.user < 0 && setup.group < 0 &&
           setup.started_by.empty();
}

// The handle the tool gets in place of its pipe end: none at all, or the
// NUL device, inheritable.
HANDLE odd_standard_handle(start_stream kind, bool for_reading)
{
    if (kind == start_stream::closed)
        return nullptr;
    SECURITY_ATTRIBUTES inherited {sizeof inherited, nullptr, TRUE};
    return CreateFileW(L"NUL", for_reading ? GENERIC_READ : GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited, OPEN_EXISTING, 0, nullptr);
}

// Puts the odd handle in place of the tool's end of a pipe; the test's end
// then sees the pipe's far end closed.
void replace_end(HANDLE& tool_end, start_stream kind, bool for_reading)
{
    if (kind == start_stream::usual)
        return;
    close_handle(tool_end);
    tool_end = odd_standard_handle(kind, for_reading);
}

} // namespace

bool can_start_with(const run_setup& setup)
{
    return can_be_set_up_here(setup);
}

std::string console_bytes(std::string_view text)
{
    return with_cr_lf(text);
}

std::string name_on_this_system(std::string_view raw)
{
    if (!widened(raw, shift_jis_code_page, MB_ERR_INVALID_CHARS).empty())
        return std::string(raw);
    return narrowed(widened(raw, CP_UTF8));
}

std::string make_scratch_folder()
{
    wchar_t temporary[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, temporary);
    if (length == 0 || length > MAX_PATH)
        return {};
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::wstring folder = std::wstring(temporary, length) + L"tessalune-e2e-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++counter);
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return narrowed(folder);
        if (GetLastError() != ERROR_ALREADY_EXISTS)
            return {};
    }
    return {};
}

void remove_scratch_folder(const std::string& folder)
{
    if (!folder.empty())
        remove_tree(system_path(folder));
}

bool start_tessalune(const std::string& folder, running_tool& run, const run_setup& setup)
{
    run = running_tool{};
    if (!can_be_set_up_here(setup))
        return false;
    auto w = std::make_unique<windows_run>();
    HANDLE tool_input = INVALID_HANDLE_VALUE;
    HANDLE tool_output = INVALID_HANDLE_VALUE;
    PROCESS_INFORMATION started {};
    bool ok = make_pipe(w->input, tool_input, true) && make_pipe(w->output, tool_output, false);
    if (ok) {
        replace_end(tool_input, setup.input, true);
        replace_end(tool_output, setup.output, false);
        ok = create_tool_process(folder, setup, tool_input, tool_output, started);
    }
    // The tool's ends are the tool's alone now: the output ends when it does.
    close_handle(tool_input);
    close_handle(tool_output);
    if (!ok) {
        close_handle(w->input);
        close_handle(w->output);
        return false;
    }
    CloseHandle(started.hThread);
    w->process = started.hProcess;
    w->reader = std::thread(read_output, w.get(), setup.reader_leaves_after);
    run.pid = static_cast<pid_t>(started.dwProcessId);
    run.deadline_ms = static_cast<long long>(GetTickCount64() + time_limit_ms);
    run.reader_leaves_after = setup.reader_leaves_after;
    runs[run.pid] = std::move(w);
    return true;
}

bool send_input(running_tool& run, std::string_view input)
{
    if (run.finished)
        return false;
    if (hand_over(run, state_of(run), std::string(input)))
        return true;
    end_run(run, true);
    return false;
}

bool wait_for_output(running_tool& run, std::string_view wanted)
{
    std::string target = console_bytes(wanted);
    if (run.finished)
        return run.result.output.find(target) != std::string::npos;
    windows_run& w = state_of(run);
    if (wait_for(run, w, &target))
        return true;
    bool still_writing = false;
    {
        std::lock_guard<std::mutex> lock(w.guard);
        still_writing = !w.output_ended;
    }
    end_run(run, still_writing || run.result.output_cut);
    return false;
}

run_result finish_tessalune(running_tool& run, std::string_view rest)
{
    if (run.finished)
        return run.result;
    windows_run& w = state_of(run);
    bool handed_over = hand_over(run, w, std::string(rest));
    close_handle(w.input);
    end_run(run, !handed_over || !wait_for(run, w, nullptr));
    return run.result;
}

run_result run_tessalune(const std::string& folder, std::string_view input,
                         const run_setup& setup)
{
    running_tool run;
    if (!start_tessalune(folder, run, setup))
        return run.result;
    return finish_tessalune(run, input);
}

namespace {

bool write_through(const std::string& folder, const std::string& path, std::string_view bytes,
                   DWORD access, DWORD disposition)
{
    std::wstring full = system_path(joined(folder, path));
    if (full.empty() || !make_parents(full))
        return false;
    HANDLE file = CreateFileW(full.c_str(), access, share_all, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    bool ok = true;
    while (ok && !bytes.empty()) {
        DWORD put = 0;
        ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &put, nullptr) && put > 0;
        bytes.remove_prefix(put);
    }
    return CloseHandle(file) && ok;
}

} // namespace

bool write_file(const std::string& folder, const std::string& path, std::string_view bytes)
{
    return write_through(folder, path, bytes, GENERIC_WRITE, CREATE_ALWAYS);
}

bool append_file(const std::string& folder, const std::string& path, std::string_view bytes)
{
    return write_through(folder, path, bytes, FILE_APPEND_DATA, OPEN_EXISTING);
}

bool make_folder(const std::string& folder, const std::string& path)
{
    std::wstring full = system_path(joined(folder, path));
    return !full.empty() && make_parents(full) && CreateDirectoryW(full.c_str(), nullptr);
}

bool make_fifo(const std::string&, const std::string&)
{
    SetLastError(ERROR_NOT_SUPPORTED);
    return false;
}

// Where the system makes symbolic links without a privilege; true only
// if the link is really there afterwards.
bool make_symlink(const std::string& folder, const std::string& target, const std::string& path)
{
    std::wstring full = system_path(joined(folder, path));
    std::wstring to = widened(target, shift_jis_code_page, MB_ERR_INVALID_CHARS);
    std::replace(to.begin(), to.end(), L'/', L'\\');
    return !full.empty() && make_parents(full) &&
           CreateSymbolicLinkW(full.c_str(), to.c_str(),
                               SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) &&
           GetFileAttributesW(full.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool make_hard_link(const std::string& folder, const std::string& existing, const std::string& path)
{
    std::wstring full = system_path(joined(folder, path));
    std::wstring from = system_path(joined(folder, existing));
    return !full.empty() && !from.empty() && make_parents(full) &&
           CreateHardLinkW(full.c_str(), from.c_str(), nullptr);
}

std::optional<std::string> read_file(const std::string& folder, const std::string& path)
{
    std::wstring full = system_path(joined(folder, path));
    HANDLE file = full.empty() ? INVALID_HANDLE_VALUE
                               : CreateFileW(full.c_str(), GENERIC_READ, share_all, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string bytes;
    char buffer[64 * 1024];
    DWORD got = 0;
    BOOL ok = TRUE;
    while ((ok = ReadFile(file, buffer, sizeof buffer, &got, nullptr)) && got > 0)
        bytes.append(buffer, got);
    CloseHandle(file);
    if (!ok)
        return std::nullopt;
    return bytes;
}

path_kind kind_of(const std::string& folder, const std::string& path)
{
    std::wstring full = system_path(joined(folder, path));
    DWORD attributes = full.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(full.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return path_kind::missing;
    if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
        return path_kind::symlink;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return path_kind::folder;
    return path_kind::file;
}

std::vector<std::string> list_files(const std::string& folder)
{
    std::vector<std::string> files;
    list_tree(system_path(folder), "", files);
    std::sort(files.begin(), files.end());
    return files;
}
