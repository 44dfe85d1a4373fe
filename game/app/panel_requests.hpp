#pragma once
// The death window, which the frame draws itself, and the bag's item to use. The other windows'
// requests are turned into their effects where each window is wired (wire_*.cpp).
#include <string>

#include "game/app/level_entry.hpp"

namespace quillmere {

// The texts of the death window: the line under "you are dead" and the button's label.
struct death_texts {
    std::string line;
    std::string button;
};
death_texts death_window_texts(const net::client& client);
// The window itself, centred a little above the middle; true when its button was pressed.
bool death_window(const death_texts& texts);
// While the hero is dead: the window, and its button's respawn at the side's spawn point.
void draw_death_window(game_context& game, const world_session& session);
// The button: respawn message, notice cleared, the hero at its side's spawn point.
void get_up(game_context& game, const world_session& session);

// Fills the death-window panel step and the bag's use-item seam.
void wire_panel_requests(game_context& game, world_session& session);

}  // namespace quillmere
