// F9 and the game-master step as the frame wires them: nothing for an account the server did not
// name a game master, and other keys pass on to the handler set before.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "game/app/frame_ui.hpp"
#include "game/app/wire_game_master.hpp"
#include "game/ui/panels/gm_panel.hpp"
#include "tests/game/app/game_objects.hpp"

namespace {

using app_test::frame_test;

TEST_F(frame_test, f9_is_for_game_masters_only_and_other_keys_pass_on) {
    auto& game = objects->game;
    int passed_on = 0;
    game.seams.on_key = [&](const int&) { ++passed_on; };
    quillmere::gm_panel panel;
    quillmere::wire_game_master(game, panel);
    game.seams.on_key(GLFW_KEY_F9);
    EXPECT_FALSE(panel.is_open());
    EXPECT_EQ(passed_on, 1);
    game.seams.on_key(GLFW_KEY_A);
    EXPECT_EQ(passed_on, 2);
    ASSERT_TRUE(quillmere::step(game.seams.panels, quillmere::panel_step::game_master));
}

}  // namespace
