// One page, one pass, on every system: while a first run waits at its menu,
// a second run on the same page, from any folder or through any link, is
// refused; and the copy-back goes only to the very file that was read,
// unchanged since: a page renamed and replaced, even by a copy that only
// its identity tells apart, or written to by another program, is left as
// it is, with the result kept, not marked, in buf.temp. Through the built
// binary.

#include "support/e2e.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

const std::string page = "<p>one</p>\n<p>two</p>\n";
const std::string page_with_breaks = "<p>one</p><br>\r\n<p>two</p><br>\r\n";

class page_identity_e2e : public scratch_folder_test {
protected:
    void SetUp() override
    {
        scratch_folder_test::SetUp();
        put("page.html", page);
        ASSERT_TRUE(start_at_the_menu(folder, first));
    }

    // The first run answers the menu; its copy-back must be refused, the
    // page left as the other program left it and the result kept, unmarked.
    void expect_copy_back_refused(const std::string& page_path, const std::string& page_bytes,
                                  const std::string& result)
    {
        expect_run(finish_tessalune(first, "1\ny\n"),
                   banner() + prompt() + menu() + cannot_open_file() + quit());
        expect_file(folder, page_path, page_bytes);
        expect_file(folder, work_file, result);
        EXPECT_FALSE(bears_kept_mark(folder, work_file)) << "the result is not marked as kept";
    }

    running_tool first;
};

TEST_F(page_identity_e2e, second_run_on_the_same_page_from_another_folder_is_refused)
{
    ASSERT_TRUE(make_folder(folder, "elsewhere"));
    std::vector<std::string> names = {"../page"};
    // Where this system makes links without a privilege.
    if (make_symlink(folder, "../page.html", "elsewhere/link.html"))
        names.push_back("link");
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        expect_run(run_tessalune(folder + "/elsewhere", name + "\ny\n"), banner() + failed_open());
        EXPECT_EQ(kind_of(folder, "elsewhere/buf.temp"), path_kind::missing);
    }
    expect_file(folder, "page.html", page);
    expect_run(finish_tessalune(first, "1\ny\n"), banner() + pass());
    expect_file(folder, "page.html", page_with_breaks);
}

TEST_F(page_identity_e2e, page_renamed_and_replaced_is_not_written_through)
{
    put("victim.html", "keep me\n");
    ASSERT_EQ(std::rename((folder + "/page.html").c_str(), (folder + "/moved.html").c_str()), 0);
    // A link to another file where links can be made; a new file elsewhere.
    bool linked = make_symlink(folder, "victim.html", "page.html");
    if (!linked)
        put("page.html", "a new page\n");
    expect_copy_back_refused(linked ? "victim.html" : "page.html",
                             linked ? "keep me\n" : "a new page\n", page_with_breaks);
    expect_file(folder, "victim.html", "keep me\n");
    expect_file(folder, "moved.html", page);
}

// Same bytes, same size, same modification time: only which file it is
// tells the copy from the page that was read.
TEST_F(page_identity_e2e, page_replaced_by_an_exact_copy_is_not_written_through)
{
    namespace fs = std::filesystem;
    std::string original = folder + "/page.html";
    std::string copy = folder + "/copy.html";
    ASSERT_TRUE(fs::copy_file(original, copy));
    fs::last_write_time(copy, fs::last_write_time(original));
    ASSERT_EQ(fs::last_write_time(copy), fs::last_write_time(original));
    ASSERT_EQ(std::rename(original.c_str(), (folder + "/moved.html").c_str()), 0);
    ASSERT_EQ(std::rename(copy.c_str(), original.c_str()), 0);
    expect_copy_back_refused("page.html", page, page_with_breaks);
    expect_file(folder, "moved.html", page);
}

TEST_F(page_identity_e2e, page_written_by_another_program_during_the_pass_is_not_overwritten)
{
    ASSERT_TRUE(append_file(folder, "page.html", "<p>new</p>\n"));
    // The filter ran after the append, so the kept result has it too.
    expect_copy_back_refused("page.html", page + "<p>new</p>\n",
                             page_with_breaks + "<p>new</p><br>\r\n");
}

} // namespace
