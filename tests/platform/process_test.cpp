/*
 * Starts a small shell script through start_process and reads the report it leaves in its working
 * folder. The fixture writes the script and creates that folder before each test; as the script
 * runs on its own, the test polls for the report.
 */
#include "platform/process.hpp"

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::platform::process_start;
using quillmere::platform::start_process;

class process_case : public ::testing::Test {
protected:
    void SetUp() override {
        // The report is written under another name and then renamed, so once it exists it is
        // complete.
        program = dir.write("bin/report",
                            "#!/bin/sh\n"
                            "{ pwd; printf '%s|' \"$#\" \"$@\"; echo; } > report.part\n"
                            "mv report.part report\n")
                      .string();
        fs::permissions(program, fs::perms::owner_all);
        fs::create_directory(dir.path() / "work");
    }
    // A script that never reports yields "(none)", which fails the comparison readably.
    std::string wait_report() {
        const auto file = dir.path() / "work/report";
        if (!qm_test::wait_until([&] { return fs::exists(file); }, std::chrono::seconds(20))) return "(none)";
        return qm_test::file_text(file);
    }

    qm_test::temp_folder dir;
    std::string program;
};

TEST_F(process_case, arguments_arrive_one_by_one_as_they_stand_in_the_given_folder) {
    const std::string tricky = "a b; touch x && $(id) `id` 'q' \"w\" *";
    ASSERT_TRUE(start_process({program, {tricky, "", "--help"}, (dir.path() / "work").string(), true}));
    // Canonical, because pwd may print the path with symbolic links resolved.
    const std::string folder = fs::canonical(dir.path() / "work").string();
    // Each argument is followed by a bar, so the empty second one shows as two bars in a row.
    EXPECT_EQ(wait_report(), folder + "\n3|" + tricky + "||--help|\n");
    // A shell interpreting the first argument would have run its touch and created x.
    EXPECT_FALSE(fs::exists(dir.path() / "work/x"));
}

TEST_F(process_case, what_cannot_start_is_false) {
    const std::string work = (dir.path() / "work").string();
    const process_start refused[] = {
        {"", {}, work, false},
        {(dir.path() / "bin/missing").string(), {}, work, false},
        {program, {}, (dir.path() / "no-such-folder").string(), false},
        {program, {std::string("a\0b", 3)}, work, false},
        {std::string("bin\0report", 10), {}, work, false},
        {"report", {}, (dir.path() / "bin").string(), false},  // never looked up on PATH or in the folder
    };
    for (const auto& start : refused) {
        SCOPED_TRACE(start.program);
        EXPECT_FALSE(start_process(start));
    }
}

}  // namespace
