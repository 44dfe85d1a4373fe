// The game-master window as the frame wires it: the key handler's switch opens and closes it, and
// its step draws it (for game-master accounts only, which the key chain's tests check).
#include <gtest/gtest.h>

#include "game/app/frame_ui.hpp"
#include "game/app/wire_game_master.hpp"
#include "game/ui/panels/gm_panel.hpp"
#include "tests/game/app/game_objects.hpp"

namespace {

using app_test::frame_test;

TEST_F(frame_test, the_game_master_window_has_its_switch_and_its_step) {
    auto& game = objects->game;
    quillmere::gm_panel panel;
    quillmere::wire_game_master(game, panel);
    const quillmere::window_switch& gm = game.seams.windows.game_master;
    gm.toggle();
    EXPECT_TRUE(panel.is_open() && gm.is_open());
    gm.set_open(true);
    EXPECT_TRUE(panel.is_open());
    gm.set_open(false);
    EXPECT_FALSE(panel.is_open() || gm.is_open());
    ASSERT_TRUE(quillmere::step(game.seams.panels, quillmere::panel_step::game_master));
}

}  // namespace
