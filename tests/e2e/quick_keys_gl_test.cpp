// Keys pressed and let go within one frame, as a quick hand gives them while a long frame runs:
// the text fields and the game's own key poll must still see each one. BackSpace, Ctrl+A, Ctrl+C
// and Ctrl+V fill in the sign-in screen (only the right name and password sign in), and B opens
// and closes the bag in the world.
#include <filesystem>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/game_run.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

bool bag_open(qm_test::game_run& game) {
    const std::optional<qm_test::drawn_layout> drawn = game.layout();
    return drawn && drawn->window("###Bag");
}

TEST(quick_keys, taps_within_one_frame_edit_text_fields_and_reach_the_key_poll) {
    if (std::filesystem::exists("settings.default.json"))
        GTEST_SKIP() << "settings.default.json in the build folder (scripts/play running?) would point the game elsewhere";
    qm_test::temp_folder folder;
    qm_test::game_run game{folder.path()};
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(game.demo_got("got hello")) << "the game never reached the demo world";
    ASSERT_TRUE(game.run("frames 10"));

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
