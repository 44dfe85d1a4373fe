#pragma once
// Fills the frame's map seams: level entry hands both maps the plan and the level's fixed
// markers; every world frame the minimap gets this frame's markers and readouts and both draw.
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "game/app/seams.hpp"
#include "game/ui/panels/maps.hpp"

namespace quillmere {

struct game_context;

// `small` and `large` outlive the game's frames. Also puts M and Escape for the whole map in
// front of the key handler already set.
void wire_maps(game_context& game, minimap& small, whole_map& large);

// M toggles the whole map; Escape closes it unless the game menu or the marketplace is open
// (those close first). Keys typed into a text field are not the map's. True when used.
bool whole_map_key(whole_map& large, int key, bool typing, bool menu_or_market_open);

// The whole map's markers from level entry's (the same kinds and labels).
std::vector<whole_map::marker> whole_map_markers(const std::vector<map_marker>& markers);
// "%H:%M" of a time in seconds since the epoch, as UTC (the server's clock comes shifted).
std::string clock_text_utc(std::int64_t seconds);
// "%H:%M" of the local clock.
std::string clock_text_local(std::time_t now);
// "x,z", each rounded to the nearest whole number, halves away from zero.
std::string map_position_text(const glm::vec3& hero);

}  // namespace quillmere
