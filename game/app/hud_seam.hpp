#pragma once
// Fills the frame's HUD seams: the 2D pass before the ImGui frame and the readouts inside it.
#include <string>

namespace quillmere {

struct game_context;
class hud;
class icon_cache;

// `hud` and `icons` (may be null) outlive the game's frames.
void connect_hud(game_context& game, hud& display, icon_cache* icons);

// A status effect the player double-clicked away (empty: none): the server is asked to end it;
// off the server the hero drops it at once.
void cancel_effect(game_context& game, const std::string& effect);

}  // namespace quillmere
