// A hero the server puts in a level this build does not have: the game says it could not load
// the level, goes back to the hero list, and the list enters a hero again (the failed entry comes
// back within one update, with no frame of the world between). The server's side goes through
// the demo world's control file.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/game_run.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

TEST(missing_level, the_list_enters_a_real_hero_after_one_in_a_missing_level) {
    if (std::filesystem::exists("settings.default.json"))
        GTEST_SKIP() << "settings.default.json in the build folder (scripts/play running?) would point the game elsewhere";
    qm_test::temp_folder folder;
    qm_test::game_run game{folder.path()};
    const auto control = folder.path() / "control.txt";
    std::ofstream{control};
    ASSERT_TRUE(game.start({}, {"--control", control.string()}, {}));
    ASSERT_TRUE(game.demo_got("got hello")) << "the game never reached the demo world";
    ASSERT_TRUE(game.run("frames 10"));
    ASSERT_TRUE(game.sign_in());
    ASSERT_TRUE(game.run("click Enter the World"));
    ASSERT_TRUE(game.game_says("quillmere-online: entered Meadow")) << game.game_text();

    // While in the world, the server's list names the second hero in a level nobody has.
    std::ofstream(control, std::ios::app) << "list atlantis\n";
    ASSERT_TRUE(game.demo_got("qm-demo-world: control 1 done")) << game.demo_text();
    ASSERT_TRUE(game.run("tap ESCAPE"));
    ASSERT_TRUE(game.run("click Disconnect"));
    ASSERT_TRUE(game.demo_got("got leave world"));
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(game.run("click ##hero_1"));
        ASSERT_TRUE(game.run("click Enter the World"));
        ASSERT_TRUE(game.game_says("could not load the level", round)) << game.game_text();
        ASSERT_TRUE(game.demo_got("got leave world", round + 1)) << "the game did not go back to the list";
        ASSERT_TRUE(game.run("click ##hero_0"));
        ASSERT_TRUE(game.run("click Enter the World"));
        ASSERT_TRUE(game.game_says("quillmere-online: entered Meadow", round + 1))
            << "the list did not enter the hero after the missing level\n" << game.demo_text();
        ASSERT_TRUE(game.run("tap ESCAPE"));
        ASSERT_TRUE(game.run("click Disconnect"));
        ASSERT_TRUE(game.demo_got("got leave world", round + 2));
    }
    ASSERT_TRUE(game.run("quit"));
    EXPECT_EQ(game.game_exit(), 0) << game.game_text();
    EXPECT_EQ(game.stop_demo(), 0);
}

}  // namespace
