// The failure table: every point at which a pass can fail, what the
// console says, and what the page and buf.temp hold afterwards. The same
// table drives the built binary on Linux, through the preload library,
// and the passes in-process on every system, through a table of faulty
// file calls; the faults are named as tests/fault/fault_spec.h says.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace failure_table {

// Long enough that a fault part-way through is really part-way.
inline const std::string page = "<p>one</p>\n<p>two</p>\n<p>three</p>\n";
inline const std::string page_with_breaks =
    "<p>one</p><br>\r\n<p>two</p><br>\r\n<p>three</p><br>\r\n";
// The page as another program left it, rewritten in place: same length.
inline const std::string page_rewritten = "<P>one</p>\n<p>two</p>\n<p>three</p>\n";
inline const std::string other = "x\n";
inline const std::string other_with_breaks = "x<br>\r\n";

inline constexpr int private_mode = 0600;
inline constexpr int kept_mode = 0400;

struct failure_case {
    std::string name = {};
    std::string fault = {};              // empty for none
    long long file_size_limit = -1;      // or a limit on every file written
    std::optional<std::string> work_file_before = {};
    int page_age_seconds = 0;            // the page's times set so far back; 0: as written
    std::string message = {};            // what the failing pass says before the quit question
    bool reaches_menu = true;
    std::string page_after = {};
    std::optional<std::string> work_file_after = {};  // nullopt: no buf.temp left
    int work_file_mode = private_mode;   // kept_mode: read-only
    bool result_kept = false;            // later passes are refused the work file
    bool binary_only = false;            // needs the real calls of the binary on Linux
    bool in_process_only = false;        // needs the table of faulty calls
};

inline void PrintTo(const failure_case& c, std::ostream* os)
{
    *os << c.name;
}

inline std::string case_name(const testing::TestParamInfo<failure_case>& info)
{
    return info.param.name;
}

// What a copy-back cut off after `bytes` leaves: the page is written over
// in place, so its old bytes follow the part of the result that got there.
std::string overwritten(std::size_t bytes);

// The answers to a failing pass: one stopped before the menu asks no menu
// question.
std::string failing_answers(const failure_case& c);

// What a failing pass shows, from the name prompt to its message.
std::string failing_pass_console(const failure_case& c);

std::vector<failure_case> failure_cases();

// The rows the built binary runs (all but those that need the table of
// faulty calls), and those that run in-process (all but those that need
// the binary's real calls).
std::vector<failure_case> binary_cases();
std::vector<failure_case> in_process_cases();

} // namespace failure_table
