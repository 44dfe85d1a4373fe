#include "platform/program_file.hpp"

#include <sys/stat.h>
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

// The mark a restart leaves counts only in the process that restarted (the pid an exec keeps) and
// only while it runs the file the mark names: one inherited from such a process, made up, or of an
// earlier program that named no file, is no restart. Its descriptor is taken (to be looked at as
// the folder) only for this pid and never when it is a standard stream. Either way it is gone from
// the environment once taken, so nothing started later inherits it.
TEST(program_file, a_restart_mark_counts_only_for_the_file_the_process_runs) {
    struct stat running {};
    ASSERT_EQ(::stat("/proc/self/exe", &running), 0);
    const std::string self = std::to_string(::getpid()), other = std::to_string(::getpid() + 1);
    const std::string file = std::to_string(running.st_dev) + ":" + std::to_string(running.st_ino);
    const std::string other_inode = std::to_string(running.st_dev) + ":" + std::to_string(running.st_ino + 1);
    const std::string other_device = std::to_string(running.st_dev + 1) + ":" + std::to_string(running.st_ino);
    struct row {
        std::string value;
        bool restarted;
        int handed_on;
    };
    const row rows[] = {
        {self + ":7:" + file, true, 7},
        {self + ":-1:" + file, true, -1},
        // The standard streams are the player's.
        {self + ":0:" + file, true, -1},
        {self + ":1:" + file, true, -1},
        {self + ":2:" + file, true, -1},
        // Another file than this process runs: not the restart the mark tells of.
        {self + ":7:" + other_inode, false, 7},
        {self + ":7:" + other_device, false, 7},
        // An earlier program's mark, or one a player's environment made up: no file named.
        {self + ":7", false, 7},
        {self + ":1", false, -1},
        // Not this process's.
        {other + ":7:" + file, false, -1},
        {"0:7:" + file, false, -1},
        // Not a mark.
        {":7:" + file, false, -1},
        {self, false, -1},
        {self + ":", false, -1},
        {self + ":7x", false, -1},
        {self + ":7:" + file + ":9", false, -1},
        {self + ":7:" + file + "x", false, -1},
        {"x" + self + ":7:" + file, false, -1},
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
