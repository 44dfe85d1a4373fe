#pragma once
// What a key press or a mouse button does in the game, and what talking to a townsperson opens.
// The handlers only change main's small state and send requests; the update acts on the rest.
#include <cstddef>
#include <string>

#include "game/app/key_bindings.hpp"
#include "game/app/level_entry.hpp"

namespace quillmere {

// The hero, a terrain and the playing front screen: the world takes input.
bool in_world(const game_context& game);
// The key a press stands for: a bound action's default key, -1 for a default key whose action
// moved elsewhere, else the key itself.
int command_key(const stored_key_bindings& stored, int key);

// The keyboard handler: one command per key press (GLFW key code). A key the options page's Keys
// tab waits for goes there first and is used up, also for walking while it stays held.
void handle_key(game_context& game, world_session& session, int key);
// The mouse handler: a button (0 left, 1 right) going down or up.
void handle_mouse_button(game_context& game, world_session& session, int button, bool pressed);

// Tab: the next living enemy within 60, nearest and most central in the view first.
void target_enemy_ahead(game_context& game);
// Escape: disarm, else close the first open window, else drop the target, else the game menu.
void back_out(game_context& game);
// The serving townsperson whose reach includes the hero, nearest first; none when none.
const level_npc* townsperson_in_reach(const game_context& game, const level& lv);
// Opens the window of the townsperson's role; a null record does nothing.
void serve_townsfolk(game_context& game, const level_npc* npc);

}  // namespace quillmere
