// Shared pieces of the end-to-end tests: the console texts as the bytes
// the tool must write, byte comparisons that show where they differ, and a
// fixture with a scratch folder of its own.
#pragma once

#include "support/expected_texts.h"
#include "support/visible.h"
#include "support/shift_jis.h"
#include "support/tessalune_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

// The console texts as the bytes the tool must write.
inline std::string banner() { return sjis(expected_text::banner); }
inline std::string prompt() { return sjis(expected_text::name_prompt); }
inline std::string cannot_open_file() { return sjis(expected_text::cannot_open_file); }
inline std::string cannot_open_work_file() { return sjis(expected_text::cannot_open_work_file); }
inline std::string quit() { return sjis(expected_text::quit_question); }

inline std::string menu()
{
    return sjis(expected_text::menu_heading) + sjis(expected_text::menu_line_1) +
           sjis(expected_text::menu_line_2) + sjis(expected_text::menu_line_3) +
           sjis(expected_text::menu_line_4);
}

// What a pass that reaches the end shows: no message between menu and quit.
inline std::string pass() { return prompt() + menu() + quit(); }
// A pass whose file cannot be opened.
inline std::string failed_open() { return prompt() + cannot_open_file() + quit(); }

inline constexpr const char* work_file = "buf.temp";

// A text's lines, without their line ends.
inline std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Shows where two byte strings first differ, with a little context.
inline testing::AssertionResult same_bytes(const std::string& got, const std::string& want)
{
    std::string difference = first_difference(got, want);
    if (difference.empty())
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << difference;
}

inline void expect_file(const std::string& folder, const std::string& path, const std::string& want)
{
    std::optional<std::string> got = read_file(folder, path);
    ASSERT_TRUE(got.has_value()) << path << " is missing";
    EXPECT_TRUE(same_bytes(*got, want)) << "in " << path;
}

// The run ended by itself, by exiting with the status or, when `signal`
// is not 0, killed by that signal; and it wrote exactly these bytes.
inline void expect_run_ended(const run_result& r, const std::string& want_output, int status,
                             int signal)
{
    EXPECT_FALSE(r.timed_out) << "the tool did not end; output so far: "
                              << visible(r.output.substr(0, 2000));
    EXPECT_FALSE(r.output_cut) << "the tool wrote without end: "
                               << visible(r.output.substr(0, 2000));
    EXPECT_EQ(r.signal, signal) << "the signal that ended it";
    EXPECT_EQ(r.exit_status, status);
    EXPECT_TRUE(same_bytes(r.output, console_bytes(want_output))) << "on the console";
}

inline void expect_run(const run_result& r, const std::string& want_output)
{
    expect_run_ended(r, want_output, 1, 0);
}

// A run with the test-only preload library failing, or signalling at, the
// calls the faults name (see tests/fault/fault_shim.cpp), and logging the
// file calls to call_log when it is given.
inline run_setup with_faults(const std::string& faults, const std::string& call_log = "")
{
    run_setup setup;
    const char* asan = std::getenv("ASAN_OPTIONS");
    setup.environment = {
        "LD_PRELOAD=" TESSALUNE_FAULT_SHIM,
        "TESSALUNE_FAULT=" + faults,
        // A sanitized tool would refuse a library preloaded before its runtime.
        std::string("ASAN_OPTIONS=") + (asan != nullptr ? asan : "") + ":verify_asan_link_order=0",
    };
    if (!call_log.empty())
        setup.environment.push_back("TESSALUNE_CALL_LOG=" + call_log);
    return setup;
}

// The permission bits of a file, -1 when it is missing.
inline int mode_of(const std::string& folder, const std::string& path)
{
    std::error_code error;
    auto status = std::filesystem::symlink_status(folder + "/" + path, error);
    if (error || !std::filesystem::exists(status))
        return -1;
    return static_cast<int>(status.permissions() & std::filesystem::perms::mask);
}

// Whether nobody may write the file: the mark of a kept result.
inline bool is_read_only(const std::string& folder, const std::string& path)
{
    return (std::filesystem::status(folder + "/" + path).permissions() &
            std::filesystem::perms::owner_write) == std::filesystem::perms::none;
}

// The two signs of a kept result, either of which is enough: nobody may
// write it, or its modification time lies before 1981 (the mark sets it
// to 1980-01-02 00:00:00 UTC, which FAT and shares that ignore modes keep).
inline bool bears_kept_mark(const std::string& folder, const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code error;
    fs::file_time_type written = fs::last_write_time(folder + "/" + path, error);
    if (error)
        return false;
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
        std::chrono::file_clock::to_sys(written).time_since_epoch());
    constexpr std::chrono::seconds start_of_1981 {347155200};
    return is_read_only(folder, path) || seconds < start_of_1981;
}

// Whatever a run left: a buf.temp that bears either sign of the mark holds
// the complete result, so a user who trusts the mark loses nothing.
inline void expect_mark_only_on_the_complete_result(const std::string& folder,
                                                    const std::string& complete_result)
{
    if (kind_of(folder, work_file) != path_kind::file || !bears_kept_mark(folder, work_file))
        return;
    std::optional<std::string> kept = read_file(folder, work_file);
    ASSERT_TRUE(kept.has_value());
    EXPECT_TRUE(same_bytes(*kept, complete_result)) << "a marked buf.temp must hold the whole result";
}

// Starts the tool in the folder and, once it asks, types the page's name:
// the run then waits at the menu, holding the page and the work file.
// Fails, saying where, when the prompt or the menu does not come; a run
// that does not reach the menu is over.
inline testing::AssertionResult start_at_the_menu(const std::string& folder, running_tool& run,
                                                  const std::string& page = "page",
                                                  const run_setup& setup = {})
{
    if (!start_tessalune(folder, run, setup))
        return testing::AssertionFailure() << "the tool could not be started";
    if (!wait_for_output(run, banner() + prompt()))
        return testing::AssertionFailure() << "no name prompt: " << visible(run.result.output);
    if (!send_input(run, page + "\n")) {
        finish_tessalune(run, "");
        return testing::AssertionFailure() << "the name could not be typed: "
                                           << visible(run.result.output);
    }
    if (!wait_for_output(run, banner() + prompt() + menu()))
        return testing::AssertionFailure() << "no menu after the name: "
                                           << visible(run.result.output);
    return testing::AssertionSuccess();
}

class scratch_folder_test : public testing::Test {
protected:
    void SetUp() override
    {
        folder = make_scratch_folder();
        ASSERT_FALSE(folder.empty()) << "no scratch folder";
    }
    void TearDown() override { remove_scratch_folder(folder); }

    void put(const std::string& path, const std::string& bytes)
    {
        ASSERT_TRUE(write_file(folder, path, bytes)) << path;
    }

    std::string folder;
};
