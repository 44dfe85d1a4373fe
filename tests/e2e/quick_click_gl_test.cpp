// A click, or a key, pressed and let go within one frame, as a quick hand gives them while a long
// frame (the first load of a hero model) runs: the UI and the game's own key poll must still see
// each one. On the new-hero screen a quick click picks the smorcs' side, and Create makes a smorc
// (a side chosen by mistake could never be changed). Quick BackSpace, Ctrl+A, Ctrl+C and Ctrl+V
// fill in the sign-in screen (only the right name and password sign in), and a quick B opens and
// closes the bag in the world.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/game_run.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

const std::filesystem::path click_screens = "click-screens";

// The game on its sign-in screen, in touch with the demo world.
void reach_sign_in(qm_test::game_run& game) {
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(game.demo_got("got hello")) << "the game never reached the demo world";
    ASSERT_TRUE(game.run("frames 10"));
}

bool bag_open(qm_test::game_run& game) {
    const std::optional<qm_test::drawn_layout> drawn = game.layout();
    return drawn && drawn->window("###Bag");
}

TEST(quick_click, a_press_and_release_within_one_frame_picks_the_side) {
    if (std::filesystem::exists("settings.default.json"))
        GTEST_SKIP() << "settings.default.json in the build folder (scripts/play running?) would point the game elsewhere";
    std::filesystem::create_directories(click_screens);
    qm_test::temp_folder folder;
    qm_test::game_run game{folder.path()};
    ASSERT_NO_FATAL_FAILURE(reach_sign_in(game));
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

TEST(quick_keys, taps_within_one_frame_edit_text_fields_and_reach_the_key_poll) {
    if (std::filesystem::exists("settings.default.json"))
        GTEST_SKIP() << "settings.default.json in the build folder (scripts/play running?) would point the game elsewhere";
    qm_test::temp_folder folder;
    qm_test::game_run game{folder.path()};
    ASSERT_NO_FATAL_FAILURE(reach_sign_in(game));

    ASSERT_TRUE(game.run("click ##name"));
    ASSERT_TRUE(game.run("type demoo"));
    ASSERT_TRUE(game.run("quick-tap BACKSPACE"));
    ASSERT_TRUE(game.run("quick-tap CTRL+A"));
    ASSERT_TRUE(game.run("quick-tap CTRL+C"));
    ASSERT_TRUE(game.run("click ##password"));
    ASSERT_TRUE(game.run("type wrong"));
    ASSERT_TRUE(game.run("quick-tap CTRL+A"));
    ASSERT_TRUE(game.run("quick-tap CTRL+V"));
    ASSERT_TRUE(game.run("click Sign in"));
    ASSERT_TRUE(game.demo_got("got login token")) << "the name and password were not \"demo\"\n" << game.game_text();

    ASSERT_TRUE(game.run("click Enter the World"));
    ASSERT_TRUE(game.game_says("quillmere-online: entered")) << game.game_text();
    ASSERT_TRUE(game.run("click Off we go")) << "no news window to close";
    ASSERT_FALSE(bag_open(game));
    ASSERT_TRUE(game.run("quick-tap B"));
    ASSERT_TRUE(game.run("frames 2"));
    EXPECT_TRUE(bag_open(game)) << "the key poll missed a quick B";
    ASSERT_TRUE(game.run("quick-tap B"));
    ASSERT_TRUE(game.run("frames 2"));
    EXPECT_FALSE(bag_open(game)) << "the key poll missed a second quick B";

    ASSERT_TRUE(game.run("quit"));
    EXPECT_EQ(game.game_exit(), 0) << game.game_text();
}

}  // namespace
