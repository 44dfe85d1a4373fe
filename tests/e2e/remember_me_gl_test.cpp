// The sign-in screen's "Remember me" box, clicked by the scripted input as a player's hand clicks
// it, in the real game against the demo world: left ticked, a sign-in keeps its token in the user
// folder; clicked once, it is unticked and the sign-in keeps none. The commands after the click
// go on at once.
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/game_run.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

TEST(remember_me, the_scripted_hand_unticks_the_box_and_the_sign_in_keeps_no_token) {
    if (std::filesystem::exists("settings.default.json"))
        GTEST_SKIP() << "settings.default.json in the build folder (scripts/play running?) would point the game elsewhere";
    struct row {
        const char* what;
        bool click;
        bool token_kept;
    };
    for (const row r : {row{"left ticked", false, true}, row{"clicked", true, false}}) {
        SCOPED_TRACE(r.what);
        qm_test::temp_folder folder;
        qm_test::game_run game{folder.path()};
        ASSERT_TRUE(game.start());
        ASSERT_TRUE(game.demo_got("got hello")) << "the game never reached the demo world";
        if (r.click) {
            ASSERT_TRUE(game.run("click Remember me")) << game.game_text();
        }
        ASSERT_TRUE(game.sign_in()) << game.game_text();
        // The game's player settings folder, as game_run points it.
        EXPECT_EQ(std::filesystem::exists(folder.path() / "config" / "quillmere" / "token"), r.token_kept);
        ASSERT_TRUE(game.run("quit"));
        EXPECT_EQ(game.game_exit(), 0) << game.game_text();
    }
}

}  // namespace
