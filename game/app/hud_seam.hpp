#pragma once
// Fills the frame's HUD seams: the 2D pass before the ImGui frame and the readouts inside it.
namespace quillmere {

struct game_context;
class hud;
class icon_cache;

// `hud` and `icons` (may be null) outlive the game's frames.
void connect_hud(game_context& game, hud& display, icon_cache* icons);

}  // namespace quillmere
