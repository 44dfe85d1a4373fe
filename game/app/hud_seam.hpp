#pragma once
// Fills the frame's HUD seams: the 2D pass before the ImGui frame, the readouts inside it and the
// pity badge.
#include <string>

namespace quillmere {

struct game_context;
struct world_session;
class hud;
class icon_cache;

// `hud`, `icons` (may be null) and `session` (its level's pvp flag) outlive the game's frames.
void connect_hud(game_context& game, hud& display, icon_cache* icons, const world_session& session);

// A status effect the player double-clicked away (empty: none): the server is asked to end it;
// off the server the hero drops it at once.
void cancel_effect(game_context& game, const std::string& effect);

}  // namespace quillmere
