#pragma once
// Fills the frame's map seams: level entry hands both maps the plan and the level's fixed
// markers; every world frame the minimap gets this frame's markers and readouts and both draw.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "game/app/seams.hpp"
#include "game/ui/panels/maps.hpp"

namespace quillmere {

struct game_context;
namespace net {
class client;
}

// `small` and `large` outlive the game's frames. The keys reach the whole map through
// seams.windows.whole_map.
void wire_maps(game_context& game, minimap& small, whole_map& large);

// The whole map's markers from level entry's (the same kinds and labels).
std::vector<whole_map::marker> whole_map_markers(const std::vector<map_marker>& markers);
// "%H:%M" of a time in seconds since the epoch, as UTC (the server's clock comes shifted).
std::string clock_text_utc(std::int64_t seconds);
// The minimap's clock: the server's, as UTC; empty while the server's clock is unknown.
std::string minimap_clock_text(const net::client& client);
// "x,z", each rounded to the nearest whole number, halves away from zero.
std::string map_position_text(const glm::vec3& hero);

}  // namespace quillmere
