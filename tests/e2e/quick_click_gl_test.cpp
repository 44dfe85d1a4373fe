// A click made of a press and a release that both land within one frame, as a quick hand gives
// while a long frame (the first load of a hero model) runs: the UI must still see it as a click.
// On the new-hero screen it picks the smorcs' side, and Create makes a smorc; a side chosen by
// mistake could never be changed.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/game_run.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

const std::filesystem::path click_screens = "click-screens";

TEST(quick_click, a_press_and_release_within_one_frame_picks_the_side) {
    if (std::filesystem::exists("settings.default.json"))
        GTEST_SKIP() << "settings.default.json in the build folder (scripts/play running?) would point the game elsewhere";
    std::filesystem::create_directories(click_screens);
    qm_test::temp_folder folder;
    qm_test::game_run game{folder.path()};
    ASSERT_TRUE(game.start());

    ASSERT_TRUE(game.demo_got("got hello")) << "the game never reached the demo world";
    ASSERT_TRUE(game.run("frames 10"));
    ASSERT_TRUE(game.sign_in()) << "the game did not sign in";

    ASSERT_TRUE(game.run("click Create a new hero"));
    ASSERT_TRUE(game.run("click ##new_name"));
    ASSERT_TRUE(game.run("type Grub"));
    ASSERT_TRUE(game.run("quick-click Smorcs of Anzor"));
    ASSERT_TRUE(game.run("quick-click Priest"));
    ASSERT_TRUE(game.run("frames 3"));
    ASSERT_TRUE(game.shot(click_screens / "new-smorc.png"));
    ASSERT_TRUE(game.run("quick-click Create"));
    EXPECT_TRUE(game.demo_got("got create character Grub smorcs priest")) << game.demo_text();
    ASSERT_TRUE(game.run("quit"));
    EXPECT_EQ(game.game_exit(), 0) << game.game_text();
}

}  // namespace
