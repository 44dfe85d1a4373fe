#include "launcher/program.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"

namespace {

namespace fs = std::filesystem;
using namespace quillmere::launcher;

TEST(launcher_program, leftovers_go_and_the_programs_of_this_platform_stay) {
    qm_test::temp_folder dir;
    dir.write("Quillmere Launcher.exe.old", "x");
    dir.write("quillmere-launcher.exe.old", "x");
    dir.write("quillmere-launcher.old", "x");
    dir.write("quillmere-online.exe/readme.txt", "a folder with contents stays");
    fs::create_directory(dir.path() / "quillmere-launcher.exe");  // an empty folder goes
    dir.write("quillmere-online", "game");
    dir.write("quillmere-launcher", "launcher");
    // A link among the left-overs goes, never what it points at.
    qm_test::temp_folder outside;
    const auto target = outside.write("keep.txt", "keep");
    fs::remove(dir.path() / "quillmere-launcher.old");
    fs::create_symlink(target, dir.path() / "quillmere-launcher.old");

    remove_leftovers(dir.path());

    for (const char* gone : {"Quillmere Launcher.exe.old", "quillmere-launcher.exe.old", "quillmere-launcher.exe"})
        EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / gone))) << gone;
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "quillmere-launcher.old")));
    EXPECT_EQ(qm_test::file_text(target), "keep");
    EXPECT_TRUE(fs::exists(dir.path() / "quillmere-online.exe/readme.txt"));
    EXPECT_EQ(qm_test::file_text(dir.path() / "quillmere-online"), "game");
    EXPECT_EQ(qm_test::file_text(dir.path() / "quillmere-launcher"), "launcher");
    remove_leftovers(dir.path() / "nowhere");  // nothing to do is no error
}

// A stand-in game program that writes where it ran, its argument count and its open descriptors.
void write_stub_game(const qm_test::temp_folder& dir) {
    const auto program = dir.write(game_program_name,
                                   "#!/bin/sh\n"
                                   "{ pwd; echo \"$#\"; ls /proc/$$/fd | sort -n | tr '\\n' ' '; echo; } > started.part\n"
                                   "mv started.part started\n");
    fs::permissions(program, fs::perms::owner_all);
}

TEST(launcher_program, the_game_starts_in_its_folder_with_no_arguments_and_no_inherited_files) {
    qm_test::temp_folder dir;
    write_stub_game(dir);
    // A descriptor of ours without close-on-exec must not reach the game.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    // Started from elsewhere: the game still runs in the program folder.
    quillmere::platform::folder_lock unheld;
    ASSERT_TRUE(start_game(dir.path(), unheld));
    ::close(leaked);
    ASSERT_TRUE(qm_test::wait_until([&] { return fs::exists(dir.path() / "started"); }, std::chrono::seconds(20)));
    const std::string report = qm_test::file_text(dir.path() / "started");
    const std::string expected_start = fs::canonical(dir.path()).string() + "\n0\n";
    EXPECT_EQ(report.substr(0, expected_start.size()), expected_start) << report;
    // The shell's own descriptors are 0 to 2 and the one it reads the script through (at 10 or
    // above); ours would be at 3 or just above.
    const std::string fds = report.substr(expected_start.size());
    EXPECT_EQ(fds.substr(0, 6), "0 1 2 ") << fds;
    EXPECT_EQ(fds.find(" " + std::to_string(leaked) + " "), std::string::npos) << fds;
}

// The launcher stays open after a failed start, holding its folder alone as before.
TEST(launcher_program, a_missing_or_unusable_game_does_not_start) {
    using quillmere::platform::folder_lock;
    using quillmere::platform::lock_kind;
    using quillmere::platform::lock_outcome;
    qm_test::temp_folder dir;
    folder_lock launcher;
    ASSERT_EQ(launcher.try_take(dir.path()), lock_outcome::taken);
    EXPECT_FALSE(start_game(dir.path(), launcher));
    const auto program = dir.write(game_program_name, "not runnable");
    fs::permissions(program, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_FALSE(start_game(dir.path(), launcher));
    EXPECT_TRUE(launcher.held());
    folder_lock game;
    EXPECT_EQ(game.try_take(dir.path(), lock_kind::shared), lock_outcome::busy);
    folder_lock unheld;
    EXPECT_FALSE(start_game(dir.path() / "nowhere", unheld));
}

}  // namespace
