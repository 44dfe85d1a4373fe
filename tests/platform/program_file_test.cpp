#include "platform/program_file.hpp"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace quillmere::platform;

TEST(program_file, the_program_is_the_file_this_process_runs) {
    EXPECT_EQ(program_path(), fs::canonical("/proc/self/exe"));
    EXPECT_EQ(look_at_program_file(), program_match::same);
}

// The mark a restart leaves counts only in the process that restarted (the pid an exec keeps):
// one inherited from such a process, or made up, counts for nothing. Either way it is gone from
// the environment once taken, so nothing started later inherits it.
TEST(program_file, a_restart_mark_counts_only_in_the_process_that_restarted) {
    const std::string self = std::to_string(::getpid()), other = std::to_string(::getpid() + 1);
    struct row {
        std::string value;
        bool restarted;
        int handed_on;
    };
    const row rows[] = {
        {self + ":7", true, 7},  {self + ":-1", true, -1}, {self + ":", true, -1},  {self + ":7x", true, -1},
        {other + ":7", false, -1}, {"0:7", false, -1},     {":7", false, -1},       {self, false, -1},
        {"x" + self + ":7", false, -1},
    };
    for (const row& r : rows) {
        ASSERT_EQ(::setenv("QUILLMERE_RESTARTED", r.value.c_str(), 1), 0);
        const restart_mark mark = take_restart_mark();
        EXPECT_EQ(mark.restarted, r.restarted) << r.value;
        EXPECT_EQ(mark.handed_on, r.handed_on) << r.value;
        EXPECT_EQ(std::getenv("QUILLMERE_RESTARTED"), nullptr) << r.value;
    }
    const restart_mark none = take_restart_mark();
    EXPECT_FALSE(none.restarted);
    EXPECT_EQ(none.handed_on, -1);
}

}  // namespace
