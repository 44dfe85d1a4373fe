#pragma once
// What using a slot of the action bar does (a drink is asked of the server, a spell goes through
// the weapon and target rules and then the hero's cast attempt), and what a drink report shows.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/app/game_context.hpp"
#include "game/world/cast_bar.hpp"

namespace quillmere {

struct item_definition;

// Restores health or mana, or grants a status for some seconds.
bool is_drink(const item_definition& item);
// "<spell name> : <why>" in yellow on the console; nothing for a started cast. An empty slot
// names itself "slot".
void log_cast_refusal(const player& hero, std::size_t slot, cast_result result);
// Slot 0..7 of the bar page on show. Only while game.player holds a hero.
void use_bar_slot(game_context& game, std::size_t slot);
// Asks the server to use the drink; not a drink: nothing. Starts the one-second cooldown.
void drink_item(game_context& game, const std::string& item_id);
// The server applied the drink and restored `value` health: mana is restored here, then the log.
void apply_drink(game_context& game, const item_definition& item, float value);

}  // namespace quillmere
