// One file in a scratch folder of its own (under $TMPDIR, or /tmp), for
// tests of the file streams and calls; the folder goes when the test ends.
#pragma once

#include "support/tessalune_run.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

struct scratch_file {
    std::string folder = make_scratch_folder();
    std::string path = folder + "/" + name;

    static constexpr const char* name = "file";

    explicit scratch_file(std::string_view bytes = "")
    {
        EXPECT_FALSE(folder.empty()) << "no scratch folder";
        EXPECT_TRUE(write_file(folder, name, bytes)) << path;
    }
    ~scratch_file() { remove_scratch_folder(folder); }
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;

    // What the file holds now; empty, and a failure, when it cannot be read.
    std::string bytes() const
    {
        std::optional<std::string> held = read_file(folder, name);
        EXPECT_TRUE(held.has_value()) << path;
        return held.value_or("");
    }
};
