#pragma once
// What the keyboard, the mouse and the townsfolk ask of the in-game windows (seams.windows),
// answered by the windows main made.
#include "game/app/wire_bag.hpp"

namespace quillmere {

struct game_context;
struct menu_windows;
struct social_windows;

// Every window named outlives the game's frames. Call after the windows' own wiring.
void wire_window_controls(game_context& game, menu_windows& menus, social_windows& social, trade_windows trade);

}  // namespace quillmere
