#pragma once
// The server's reports, taken from the client once a frame and applied to the game's objects.
#include <string>

#include "game/app/level_entry.hpp"

namespace quillmere {

// How long a Nearby line stays over its speaker: by its plain length, 4 to 10 seconds.
double speech_bubble_seconds(const std::string& plain_text);

// Everything the client decoded this frame, in the fixed order: entering the world, inventory,
// loot, experience, travel, placements, world events, the hero's health, chat and creatures.
// `now` is the window clock in seconds.
void apply_server_reports(game_context& game, world_session& session, double now);

}  // namespace quillmere
