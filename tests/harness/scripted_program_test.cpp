#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/game_run.hpp"
#include "tests/support/launcher_folder.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using steady = std::chrono::steady_clock;

// A program driven through its scripted input that crashes (ends by a signal, which no exit status
// tells) ends every wait on it at once, and a launcher that crashes ends the waits of a test that
// reads its screen: nothing more will be acted out, so no wait runs to its deadline.
TEST(scripted_program, every_wait_on_a_program_that_crashed_ends_at_once) {
    qm_test::temp_folder dir, logs;
    const std::string crash = "#!/bin/sh\nkill -SEGV $$\n";
    const auto started = steady::now();
    {
        qm_test::scripted_program program(logs.path() / "script.txt", logs.path() / "out.log");
        ASSERT_TRUE(program.start({"/bin/sh", "-c", "kill -SEGV $$"}));
        EXPECT_FALSE(program.run("text ##status"));
        EXPECT_EQ(program.drawn_text("##status"), std::nullopt);
        EXPECT_TRUE(program.ended());
        EXPECT_EQ(program.killed_by(), SIGSEGV);
    }
    {
        std::ofstream(dir.path() / qm_test::launcher_name) << crash;
        fs::permissions(dir.path() / qm_test::launcher_name, fs::perms::owner_all);
        qm_test::launcher_run run(dir.path(), logs.path() / "launcher.log");
        EXPECT_EQ(run.final_status(), "");
        EXPECT_EQ(run.header(), "");
        EXPECT_EQ(run.quit(), -1);
        EXPECT_EQ(run.killed(), SIGSEGV);
    }
    // Each of those waits would have run to its deadline.
    EXPECT_LT(steady::now() - started, qm_test::scripted_program::step_deadline / 2);
}

}  // namespace
