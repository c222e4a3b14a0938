// What only the Windows build meets, through tessalune.exe: names that
// are Shift_JIS whatever the system's code page, device names, the
// console's CR LF, a work file another program holds or locks, hard
// links, paths longer than the classic limit, and the page's identity.

#include "filters/quote_values.h"
#include "support/e2e.h"
#include "support/filter_run.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string page = "<p>one</p>\n<p>two</p>\n";
const std::string page_with_breaks = "<p>one</p><br>\r\n<p>two</p><br>\r\n";

// The test's own way to a file: the bytes taken in the given code page.
std::wstring wide_path(const std::string& folder, const std::string& path,
                       UINT code_page = shift_jis_code_page)
{
    std::string full = folder + "\\" + path;
    int length = MultiByteToWideChar(code_page, 0, full.data(), static_cast<int>(full.size()),
                                     nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(code_page, 0, full.data(), static_cast<int>(full.size()), wide.data(),
                        length);
    std::replace(wide.begin(), wide.end(), L'/', L'\\');
    return wide;
}

HANDLE open_for_writing(const std::wstring& path)
{
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

bool lock_whole(HANDLE file)
{
    OVERLAPPED at {};
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD,
                      MAXDWORD, &at) != 0;
}

// The accounts other than this user and the system itself that the
// file's permissions let in, as SID strings.
std::vector<std::string> others_let_in(const std::wstring& path)
{
    PACL list = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                              nullptr, &list, nullptr, &descriptor) != ERROR_SUCCESS)
        return {"(no permissions to read)"};
    std::vector<std::string> others;
    if (list == nullptr)
        others.push_back("(no list: everyone)");
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    unsigned char user[256];
    DWORD length = 0;
    GetTokenInformation(token, TokenUser, user, sizeof user, &length);
    CloseHandle(token);
    PSID me = reinterpret_cast<TOKEN_USER*>(user)->User.Sid;
    unsigned char system[SECURITY_MAX_SID_SIZE];
    DWORD system_size = sizeof system;
    CreateWellKnownSid(WinLocalSystemSid, nullptr, system, &system_size);
    for (DWORD i = 0; list != nullptr && i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!GetAce(list, i, &entry) ||
            static_cast<ACE_HEADER*>(entry)->AceType != ACCESS_ALLOWED_ACE_TYPE)
            continue;
        PSID who = &static_cast<ACCESS_ALLOWED_ACE*>(entry)->SidStart;
        if (EqualSid(who, me) || EqualSid(who, system))
            continue;
        LPSTR shown = nullptr;
        ConvertSidToStringSidA(who, &shown);
        others.push_back(shown != nullptr ? shown : "?");
        LocalFree(shown);
    }
    LocalFree(descriptor);
    return others;
}

using windows_e2e = scratch_folder_test;

// The second byte of each is 0x5C, the folder separator's byte: a tool
// that took the name as bytes of the ANSI code page would look for a
// folder instead.
TEST_F(windows_e2e, shift_jis_names_with_a_backslash_trail_byte_open_their_page)
{
    for (const char* utf8 : {"表", "ソース", "能力", "十"}) {
        std::string name = sjis(utf8);
        SCOPED_TRACE(visible(name));
        ASSERT_NE(name.find('\\'), std::string::npos);
        put(name + ".html", page);
        expect_run(run_tessalune(folder, name + "\n1\ny\n"), banner() + pass());
        expect_file(folder, name + ".html", page_with_breaks);
        EXPECT_EQ(list_files(folder), std::vector<std::string> {name + ".html"});
        ASSERT_TRUE(DeleteFileW(wide_path(folder, name + ".html").c_str()));
    }
}

// Bytes that are not Shift_JIS name no file, even one that the system's
// code page (1252 here) would read them as; devices are no pages.
TEST_F(windows_e2e, names_that_are_not_shift_jis_or_name_a_device_cannot_be_opened)
{
    put("page.html", page);
    HANDLE latin = CreateFileW(wide_path(folder, "page\x81.html", 1252).c_str(), GENERIC_WRITE, 0,
                               nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(latin, INVALID_HANDLE_VALUE);
    CloseHandle(latin);
    std::vector<std::string> before = list_files(folder);
    for (const char* name : {"page\x81", "NUL", "nul", "COM1", "AUX", "CON"}) {
        SCOPED_TRACE(visible(name));
        expect_run(run_tessalune(folder, std::string(name) + "\ny\n"), banner() + failed_open());
        EXPECT_EQ(list_files(folder), before);
    }
    expect_file(folder, "page.html", page);
}

// Exactly one CR before every LF, the trace's lines too: the tool writes
// binary, so nothing adds a second CR.
TEST_F(windows_e2e, every_newline_on_the_console_pipe_is_one_cr_lf)
{
    const std::string tags = "<td width=10>\r\n<br>\n";
    put("page.html", tags);
    std::string trace = run_filter_on(filter_quote_values, "<td width=10>\n<br>\n").console;
    std::string as_written = banner() + prompt() + menu() + trace + quit();
    run_result r = run_tessalune(folder, "page\n4\ny\n");
    expect_run(r, as_written);
    EXPECT_TRUE(r.output.starts_with("tessalune\r\n\r\n")) << visible(r.output.substr(0, 20));
    EXPECT_EQ(r.output.find("\r\r"), std::string::npos) << visible(r.output);
    std::size_t line_ends = 0;
    for (std::size_t at = r.output.find('\n'); at != std::string::npos;
         at = r.output.find('\n', at + 1)) {
        EXPECT_TRUE(at > 0 && r.output[at - 1] == '\r') << "an LF without its CR at " << at;
        ++line_ends;
    }
    EXPECT_EQ(line_ends, static_cast<std::size_t>(std::count(as_written.begin(), as_written.end(), '\n')));
}

// On a pipe 0x1A ends input only at the start of a line: here, after a
// space, it is the answer to the quit question, so a new pass begins.
TEST_F(windows_e2e, eof_byte_inside_a_line_on_a_pipe_is_a_byte)
{
    expect_run(run_tessalune(folder, "nothere\n \x1Ay\n"), banner() + failed_open() + failed_open());
}

// Whether new or an old one of ours taken over, while the menu waits the
// work file lets no one else in.
TEST_F(windows_e2e, work_file_lets_in_this_user_alone)
{
    put("page.html", page);
    for (bool stale : {false, true}) {
        SCOPED_TRACE(stale ? "an old one taken over" : "a new one");
        if (stale) {
            put(work_file, "old\n");
            ASSERT_FALSE(others_let_in(wide_path(folder, work_file)).empty())
                << "a file made as usual here lets no one else in, so this shows nothing";
        }
        running_tool run;
        ASSERT_TRUE(start_at_the_menu(folder, run));
        EXPECT_EQ(others_let_in(wide_path(folder, work_file)), std::vector<std::string> {});
        expect_run(finish_tessalune(run, "0\ny\n"), banner() + pass());
        EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
    }
}

struct held_case {
    const char* name;
    bool locked;
};

// Another program that holds buf.temp open, or has locked it, keeps it:
// the pass stops before the menu and both files stay as they were; once
// it lets go the work file is taken over.
TEST_F(windows_e2e, work_file_held_or_locked_by_another_program_is_left_alone)
{
    put("page.html", page);
    for (held_case c : {held_case {"held open", false}, held_case {"locked", true}}) {
        SCOPED_TRACE(c.name);
        put(work_file, "theirs\n");
        HANDLE held = open_for_writing(wide_path(folder, work_file));
        ASSERT_NE(held, INVALID_HANDLE_VALUE);
        if (c.locked) {
            ASSERT_TRUE(lock_whole(held));
        }
        expect_run(run_tessalune(folder, "page\ny\n"),
                   banner() + prompt() + cannot_open_work_file() + quit());
        CloseHandle(held);
        expect_file(folder, "page.html", page);
        expect_file(folder, work_file, "theirs\n");
    }
    expect_run(run_tessalune(folder, "page\n1\ny\n"), banner() + pass());
    expect_file(folder, "page.html", page_with_breaks);
    EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
}

struct hostile_case {
    const char* name;
    bool (*plant)(const std::string& folder);
};

// Writing through a second name would overwrite the other file; a
// read-only one is a kept result.
TEST_F(windows_e2e, work_file_that_is_a_hard_link_or_read_only_is_left_alone)
{
    const hostile_case cases[] = {
        {"hard link", [](const std::string& f) {
             return CreateHardLinkW(wide_path(f, work_file).c_str(),
                                    wide_path(f, "victim.txt").c_str(), nullptr) != 0;
         }},
        {"read-only", [](const std::string& f) {
             return CopyFileW(wide_path(f, "victim.txt").c_str(), wide_path(f, work_file).c_str(),
                              TRUE) &&
                    SetFileAttributesW(wide_path(f, work_file).c_str(), FILE_ATTRIBUTE_READONLY);
         }},
    };
    put("page.html", page);
    for (const hostile_case& c : cases) {
        SCOPED_TRACE(c.name);
        put("victim.txt", "keep me\n");
        ASSERT_TRUE(c.plant(folder));
        expect_run(run_tessalune(folder, "page\ny\n"),
                   banner() + prompt() + cannot_open_work_file() + quit());
        expect_file(folder, "page.html", page);
        expect_file(folder, "victim.txt", "keep me\n");
        expect_file(folder, work_file, "keep me\n");
        SetFileAttributesW(wide_path(folder, work_file).c_str(), FILE_ATTRIBUTE_NORMAL);
        ASSERT_TRUE(DeleteFileW(wide_path(folder, work_file).c_str()));
    }
}

// Far beyond the classic 260 characters of a path.
TEST_F(windows_e2e, page_deep_in_folders_is_processed)
{
    std::string path;
    for (int depth = 0; depth < 30; ++depth)
        path += "folder" + std::to_string(depth) + "/";
    path += "page";
    ASSERT_GT(folder.size() + path.size(), 300u);
    put(path + ".html", page);
    expect_run(run_tessalune(folder, path + "\n1\ny\n"), banner() + pass());
    expect_file(folder, path + ".html", page_with_breaks);
}

} // namespace
