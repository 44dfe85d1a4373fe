#pragma once
// The per-frame update: everything that is not drawing, once per frame before the render, in a
// fixed order. The front screen's background, the menu music and the world's steps.
#include <string>

#include "game/app/game_context.hpp"

namespace quillmere {

class unit;

void update_frame(game_context& game, float dt);

// The seconds a frame plays: none for the frame after a level was entered, whose time since the
// frame before went to loading the level (seconds on a slow machine). Counted as play, they would
// carry a hero whose key is still down far into the new level, past its portal or into it.
float play_seconds(frame_state& s, float dt);

// Counts the drink cooldown down; it ends at exactly 0.
void count_down(float& seconds, float dt);

// The first menu track of the asset root that exists ("/audio/MainMenu.mp3", then
// "/audio/MainMenu.ogg", then "/audio/Redodaz.mp3"); empty when none does.
std::string choose_menu_track(const std::string& assets_root);

// The menu plays at 0.6 of the player's music volume, within 0..1.
float menu_volume(float music_volume);

// Distance from the hero to the nearest living unit that is not the hero and not its friend;
// 1e9 when there is none.
float threat_distance(const world& units, const unit& hero);

// Shows `wanted` on the renderer: the world scene brings back the world's clear colour, a side
// stage keeps it in `saved_clear_colour` and shows its own.
void show_scene(game_context& game, const std::shared_ptr<orv::scene_3d>& wanted);

}  // namespace quillmere
