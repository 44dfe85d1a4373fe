#pragma once
// The hero's control each frame while it stands in a level: the mouse turns and zooms the
// camera, the keys move the hero relative to the view, portals take it to other levels, the
// recall returns it to the spawn point, and the server hears where it is.
#include <cstdint>
#include <set>
#include <string>

#include "game/app/level_entry.hpp"
#include "game/world/level/level_gate_cache.hpp"

namespace quillmere {

// Motion states the server knows of a player.
enum class hero_motion : std::uint8_t { standing = 0, walking = 1, running = 2, dead = 4, resting = 5 };

// What this frame's input asked of the hero.
struct move_keys {
    bool forward = false;
    bool back = false;
    bool left = false;
    bool right = false;
    bool walk = false;
    bool any() const { return forward || back || left || right; }
};

// The control's own state beside main's frame state.
struct hero_controls {
    level_gate_cache gates;
    std::set<std::string> levels_told;  // refusals already written during this stay in a portal
    move_keys keys;
    hero_motion motion = hero_motion::standing;
};

// Held movement keys, read from the window's input; typing leaves only autorun and the mouse, and a
// key the options page took moves nothing while it stays held.
move_keys read_move_keys(const game_context& game);
// Cursor orbit, wheel zoom, distance easing, heading, movement input and the hero's update.
void control_hero(game_context& game, hero_controls& controls, float dt);
// Wheel steps turned into the wanted distance (x 1.15 per step away), within the zoom range.
void apply_zoom(frame_state& state);
// The camera's distance eased towards the wanted one at 12 per second.
float eased_distance(float current, float wanted, float dt);
hero_motion motion_state(const player& hero, const move_keys& keys);

// Why a portal would refuse the hero now: empty, "closed", or "level N".
std::string portal_refusal(game_context& game, level_gate_cache& gates, const std::string& level_name);
// Standing one second in an open portal while travelling enters its level.
void walk_portals(game_context& game, world_session& session, hero_controls& controls, float dt);
// One second of standing still after the town request places the hero at its side's spawn.
void run_recall(game_context& game, const world_session& session, float dt);
// The camera follows the hero; then the level's own animation runs (flames, portal bands).
void follow_camera(game_context& game, float dt);
void report_position(game_context& game, const hero_controls& controls, float dt);

// Fills the world steps above into game.seams.
void wire_hero_control(game_context& game, world_session& session, hero_controls& controls);

}  // namespace quillmere
