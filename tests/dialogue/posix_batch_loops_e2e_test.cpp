// The loops that the README and the manual page give for many pages, run
// as they stand on a small site that holds what a real one may: names
// with a space, a tab or an ideographic space in them, a folder and a
// dangling link named like pages, pages named y and 1 (which a shifted
// answer would reach), a page another program holds locked, and a kept
// result in a subfolder. Each loop must give each page it can name its
// clean-up exactly once, leave every other file as it was, say which
// paths it left out and which pages the tool refused; under C.UTF-8 and
// under C alike, for the tool skips only ASCII white space. Through the
// built binary, put on PATH as `tessalune`.

#include "support/e2e.h"
#include "support/posix_processes.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct loop_block {
    std::string origin;  // where it was found, for the messages
    std::string code;
};

std::string contents_of(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// Every loop is a subshell that first sets the locale in which it
// matches names, and keeps it to itself.
const std::string loop_start = "(\nexport LC_ALL=C\n";

std::string trimmed(const std::string& line)
{
    std::size_t from = line.find_first_not_of(' ');
    return from == std::string::npos ? std::string() : line.substr(from);
}

// The README's shell blocks that are loops.
std::vector<loop_block> loops_in_readme()
{
    std::vector<loop_block> loops;
    std::istringstream in(contents_of(TESSALUNE_SOURCE_DIR "/README.md"));
    int count = 0;
    for (std::string line; std::getline(in, line);) {
        std::size_t fence = line.find("```sh");
        if (fence == std::string::npos)
            continue;
        std::string code;
        while (std::getline(in, line) && trimmed(line) != "```")
            code += line.substr(std::min(fence, line.size() - trimmed(line).size())) + "\n";
        if (code.starts_with(loop_start))
            loops.push_back({"README.md loop " + std::to_string(++count), code});
    }
    return loops;
}

// The manual page's loops, as a reader sees them rendered: from the line
// that opens the subshell to the one that closes it, less the indent.
std::vector<loop_block> loops_in_manual(const std::string& rendered)
{
    std::vector<std::string> lines = lines_of(rendered);
    std::vector<loop_block> loops;
    int count = 0;
    for (std::size_t i = 0; i + 1 < lines.size(); ++i) {
        if (trimmed(lines[i]) != "(" || trimmed(lines[i + 1]) != "export LC_ALL=C")
            continue;
        std::size_t indent = lines[i].size() - 1;
        std::string code;
        for (std::size_t j = i; j < lines.size(); ++j) {
            code += lines[j].size() > indent ? lines[j].substr(indent) + "\n" : "\n";
            if (trimmed(lines[j]) == ")")
                break;
        }
        loops.push_back({"manual page loop " + std::to_string(++count), code});
    }
    return loops;
}

// The menu number the loop gives every page.
std::optional<std::string> choice_of(const loop_block& loop)
{
    for (const std::string& line : lines_of(loop.code)) {
        if (!line.starts_with("choice="))
            continue;
        std::string number = line.substr(7);
        if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos)
            return number;
    }
    return std::nullopt;
}

bool has_ascii_white_space(const std::string& path)
{
    return path.find_first_of(" \t\n\v\f\r") != std::string::npos;
}

// The site, by path relative to its folder.
const std::vector<std::string> page_names = {
    // my.html is what "my dir/page" would open, read as a word.
    "c.html", "c 2.html", "c d.html", "my.html", "my dir/page.html", "tab\tname.html", "y.html",
    "1.html", "locked.html", "sub/page2.html",
    // U+3000, which only a UTF-8 locale calls white space: the tool does not.
    "wide\xE3\x80\x80space.html",
};

std::string page_text(const std::string& name)
{
    return "<html><head><title>" + name + "</title></head>\n<body><p class=x>" + name +
           "</p></body></html>\n";
}

class batch_loops_e2e : public scratch_folder_test,
                        public testing::WithParamInterface<std::string> {
protected:
    void SetUp() override
    {
        scratch_folder_test::SetUp();
        bin = folder + "/bin";
        ASSERT_TRUE(make_folder(folder, "bin"));
        fs::copy_file(TESSALUNE_BINARY, bin + "/tessalune");
        site = folder + "/site";
    }

    void TearDown() override
    {
        if (held >= 0)
            close(held);
        scratch_folder_test::TearDown();
    }

    // What one pass with this choice makes of the page.
    std::string cleaned(const std::string& text, const std::string& choice)
    {
        std::string scratch = folder + "/reference";
        fs::remove_all(scratch);
        EXPECT_TRUE(write_file(scratch, "p.html", text));
        run_result r = run_tessalune(scratch, "p\n" + choice + "\ny\n");
        EXPECT_EQ(r.exit_status, 1);
        return read_file(scratch, "p.html").value_or("");
    }

    void make_site()
    {
        for (const std::string& name : page_names)
            ASSERT_TRUE(write_file(site, name, page_text(name))) << name;
        ASSERT_TRUE(make_folder(site, "x.html"));
        ASSERT_TRUE(write_file(site, "x.html/inside.txt", "not a page\n"));
        ASSERT_TRUE(make_symlink(site, "nowhere.html", "gone.html"));
        // A result kept for a page of the subfolder, which waits for its user.
        ASSERT_TRUE(write_file(site, "sub/buf.temp", "kept result\n"));
        const timespec kept[2] = {{315619200, 0}, {315619200, 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, (site + "/sub/buf.temp").c_str(), kept, 0), 0);
        ASSERT_EQ(chmod((site + "/sub/buf.temp").c_str(), 0400), 0);
        held = open((site + "/locked.html").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
    }

    // The loop's output, run in the site's folder with only the tool and
    // the system's programs on PATH.
    std::string run_loop(const loop_block& loop, const std::string& locale)
    {
        EXPECT_TRUE(write_file(folder, "loop.sh", loop.code));
        std::string output;
        int status = run_program({"/usr/bin/env", "-i", "PATH=" + bin + ":/usr/bin:/bin",
                                  "LC_ALL=" + locale, "HOME=" + folder, "/bin/bash", "-c",
                                  "cd \"$1\" && . ../loop.sh", "loop", site},
                                 &output);
        EXPECT_EQ(status, 0) << "the loop failed: " << visible(output);
        return output;
    }

    std::string bin;
    std::string site;
    int held = -1;
};

std::vector<loop_block> every_loop()
{
    std::vector<loop_block> loops = loops_in_readme();
    std::string rendered;
    std::string groff = find_program("groff");
    if (!groff.empty() &&
        run_program({groff, "-Tutf8", "-man", "-P-c", "-P-b", "-P-o", "-P-u",
                     TESSALUNE_BUILD_DIR "/doc/tessalune.1"},
                    &rendered) == 0) {
        for (loop_block& loop : loops_in_manual(rendered))
            loops.push_back(loop);
    }
    return loops;
}

TEST(batch_loops, are_found_in_the_readme_and_the_manual_page)
{
    if (find_program("groff").empty())
        GTEST_SKIP() << "groff is not installed: the manual page's loops are not read";
    std::vector<loop_block> loops = every_loop();
    int readme = 0;
    int manual = 0;
    for (const loop_block& loop : loops)
        (loop.origin.starts_with("README") ? readme : manual)++;
    EXPECT_GE(readme, 3) << "a loop for one folder, one for a tree and one that resumes";
    EXPECT_GE(manual, 1);
}

TEST_P(batch_loops_e2e, take_each_page_they_can_name_once_and_report_the_rest)
{
    const std::string locale = GetParam();
    for (const loop_block& loop : every_loop()) {
        SCOPED_TRACE(loop.origin + ":\n" + loop.code);
        std::optional<std::string> choice = choice_of(loop);
        ASSERT_TRUE(choice.has_value()) << "the loop sets no choice=N";
        fs::remove_all(site);
        fs::remove_all(folder + "/site.orig");
        if (held >= 0) {
            close(held);
            held = -1;
        }
        ASSERT_NO_FATAL_FAILURE(make_site());
        bool tree = loop.code.find("find ") != std::string::npos;
        bool resumes = loop.code.find("site.orig") != std::string::npos;
        std::map<std::string, std::string> before;
        for (const std::string& file : list_files(site))
            before[file] = read_file(site, file).value_or("<unreadable>");
        if (resumes) {
            fs::copy(site, folder + "/site.orig",
                     fs::copy_options::recursive | fs::copy_options::copy_symlinks);
            // Done before the loop was cut short: it must not get a second one.
            ASSERT_TRUE(write_file(site, "c.html", cleaned(page_text("c.html"), *choice)));
        }

        std::string said = run_loop(loop, locale);

        for (const std::string& name : page_names) {
            SCOPED_TRACE(visible(name));
            bool in_scope = tree || name.find('/') == std::string::npos;
            bool named = in_scope && !has_ascii_white_space(name);
            std::string shown = (tree ? "./" : "") + name;
            if (named && name != "locked.html") {
                expect_file(site, name, cleaned(page_text(name), *choice));
            } else {
                expect_file(site, name, page_text(name));
            }
            if (in_scope && !named) {
                EXPECT_NE(said.find("left out: " + shown), std::string::npos) << visible(said);
            }
            if (name == "locked.html") {
                EXPECT_NE(said.find("refused: " + shown), std::string::npos) << visible(said);
            }
        }
        if (!tree) {
            for (const char* other : {"x.html", "gone.html"}) {
                EXPECT_NE(said.find(std::string("left out: ") + other), std::string::npos)
                    << visible(said);
            }
        }
        std::size_t refused = 0;
        for (const std::string& line : lines_of(said))
            refused += line.starts_with("refused: ") ? 1 : 0;
        EXPECT_EQ(refused, 1u) << "only the locked page is refused: " << visible(said);
        expect_file(site, "x.html/inside.txt", "not a page\n");
        expect_file(site, "sub/buf.temp", "kept result\n");
        EXPECT_TRUE(bears_kept_mark(site, "sub/buf.temp"));
        EXPECT_EQ(kind_of(site, "gone.html"), path_kind::symlink);
        EXPECT_EQ(kind_of(site, work_file), path_kind::missing);
        std::vector<std::string> after = list_files(site);
        EXPECT_EQ(after.size(), before.size()) << "the loop made or removed files";
    }
}

INSTANTIATE_TEST_SUITE_P(each_locale, batch_loops_e2e, testing::Values("C.UTF-8", "C"),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param == "C" ? std::string("C")
                                                      : std::string("C_UTF_8");
                         });

} // namespace
