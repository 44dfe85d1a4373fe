#pragma once
// The local hero: made for its side in what it wears, its held items hung, and the callbacks
// through which it tells the server and the world what it casts.
#include <cstddef>
#include <cstdint>

#include "game/app/level_entry.hpp"
#include "game/world/faction.hpp"

namespace quillmere {

class player;
struct spell;
struct spell_target;

// Dresses and makes the hero into game.player and the scene; false (with a red line) when no
// body model could be had for the outfit. The hero is not yet in the world.
bool make_local_player(game_context& game, world_session& session, faction side);
// Hangs the worn weapon and off-hand item on the hero's model.
void rehang_held_items(game_context& game, hero_dressing& dressing);
// Dresses the hero again when its armour tier or worn skin's model changed since it was last
// dressed; a combination without a body is not tried again.
void update_player_outfit(game_context& game, hero_dressing& dressing);
// Each frame: re-hangs when a worn weapon or off-hand kind changed, then shows and moves the items.
void update_held_items(game_context& game, hero_dressing& dressing, float dt);
// Sends one cast message per strike, applies the spells that only move the hero, and publishes
// the cast-finished event.
void send_hero_cast(game_context& game, world_session& session, const spell& cast, const spell_target& target);
// Installs the hero's collision resolver (when given) and its cast, cast-progress and rest
// callbacks, replacing what it held.
void install_hero_callbacks(game_context& game, world_session& session);
// A yellow line naming the slot's spell ("slot" for an empty one) and why a cast attempt was
// refused; nothing for a cast that started (result 0).
void log_cast_refusal(const player& hero, std::size_t slot, std::int32_t result);

}  // namespace quillmere
