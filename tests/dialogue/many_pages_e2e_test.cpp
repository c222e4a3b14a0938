// Many pages, one run of the tool each, as the README's loop does it:
//
//   for f in *.html */*.html; do printf '%s\n3\ny\n' "${f%.html}" | tessalune; done
//
// A page that is refused uses up its own answers in its own run, so every
// page after it is processed as if the refused one were not there.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

const std::string page = "<html><head>\n<title>t</title></head></html>\n";
const std::string page_with_meta =
    "<html><head>\r\n"
    "<meta http-equiv=\"Content-Type\" content=\"text/html;charset=Shift_JIS\">\r\n"
    "<title>t</title></head></html>\r\n";

struct page_case {
    std::string path;  // as the shell's *.html and */*.html give it
    bool opens;
};

std::string stem(const std::string& path)
{
    return path.substr(0, path.size() - std::string(".html").size());
}

using many_pages_e2e = scratch_folder_test;

TEST_F(many_pages_e2e, a_run_per_page_keeps_a_refusal_from_shifting_the_next_pages_answers)
{
    // In the order the loop meets them; "broken" is a link to nowhere, so
    // it cannot be opened, and the page after it must still be processed.
    const std::vector<page_case> pages = {
        {"about.html", true},
        {"broken.html", false},
        {"contact.html", true},
        {"sub/news.html", true},
    };
    ASSERT_TRUE(make_folder(folder, "sub"));
    for (const page_case& p : pages) {
        if (p.opens)
            put(p.path, page);
        else
            ASSERT_TRUE(make_symlink(folder, "nowhere.html", p.path));
    }

    for (const page_case& p : pages) {
        SCOPED_TRACE(p.path);
        run_result r = run_tessalune(folder, stem(p.path) + "\n3\ny\n");
        // A refused page's run reads its "3" as the quit answer and its "y"
        // as the next name, which cannot be opened either; then its input
        // ends, and so does the run.
        expect_run(r, p.opens ? banner() + pass() : banner() + failed_open() + failed_open());
        EXPECT_EQ(kind_of(folder, work_file), path_kind::missing);
    }

    std::vector<std::string> want_files;
    for (const page_case& p : pages) {
        SCOPED_TRACE(p.path);
        want_files.push_back(p.path);
        if (p.opens)
            expect_file(folder, p.path, page_with_meta);
        else
            EXPECT_EQ(kind_of(folder, p.path), path_kind::symlink);
    }
    std::sort(want_files.begin(), want_files.end());
    EXPECT_EQ(list_files(folder), want_files) << "the files left in the folder";
}

} // namespace
