#pragma once
// What the player sees of the world, brought up to date each frame after the hero moved:
// creatures animate and leave, the target ring follows the target, the aiming circle follows the
// ground under the mouse, the cursor tells what a click would do, outlines mark the target and
// the thing under the mouse, honour and damage reach the log, spell effects and auras follow
// their units and the hero's status material, skin effects and weapon lights are applied.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "game/app/status_looks.hpp"
#include "game/app/world_reactions.hpp"
#include "game/world/effects/effect_manager.hpp"
#include "game/world/effects/ground_markers.hpp"
#include "game/world/effects/skin_effects.hpp"
#include "game/world/effects/spell_particles.hpp"

namespace orv {
class render_object_3d;
struct ray;
}  // namespace orv

namespace quillmere {

class level_scene;
class mouse_cursors;
class unit;
class world;
struct frame_state;
struct game_context;
struct hero_dressing;
struct level;
struct level_npc;
struct world_session;

// main's visual objects of the world scene, made once with the scene.
struct world_looks {
    explicit world_looks(const std::shared_ptr<orv::scene_3d>& scene);
    ~world_looks();
    world_looks(const world_looks&) = delete;
    world_looks& operator=(const world_looks&) = delete;

    effect_manager effects;
    spell_particles particles;
    aim_circle aim;
    target_ring ring;
    skin_effects skin;
    aura_map auras;
    // Outlined last frame; an object leaving the list is switched off once.
    std::vector<std::shared_ptr<orv::render_object_3d>> outlined;
    std::unique_ptr<world_reactions> reactions;  // made when wired
};

using log_line_fn = std::function<void(const std::string& text, const glm::vec4& colour)>;

// What the pointer is over, for the cursor.
struct pointer_view {
    bool over_window = false;       // ImGui wants the mouse
    bool townsfolk_under = false;   // a townsperson with a service under the pick ray
    bool trader_in_reach = false;   // a market or upgrade keeper within reach of the hero
    bool hovered = false;           // the pick ray hit a unit
    bool hovered_hostile = false;
    bool hovered_is_hero = false;
    bool armed = false;             // a ground spell waits for its point
    bool ground_hit = false;
};

// 0 default, 1 attack, 2 question, 3 cannot use.
std::int32_t choose_cursor(const pointer_view& view);

// Switches on the target's and the hovered object's outlines (the hover wins for one object) and
// off those that left the list since last frame.
void update_outlines(std::vector<std::shared_ptr<orv::render_object_3d>>& outlined,
                     const std::shared_ptr<orv::render_object_3d>& target,
                     const std::shared_ptr<orv::render_object_3d>& hovered);

// The first honour seen only initialises; a change writes "+5 honour" or "-5 honour".
void note_honour(std::int64_t& last_honour, std::int64_t honour, const log_line_fn& log);
// At most one "dealt" and one "took" line a second; sums below 1 are dropped.
void note_combat_summary(frame_state& state, float dt, const log_line_fn& log);

// Each step of the world's presentation, as the frame runs them.
void update_creatures(game_context& game, float dt);
void update_target_ring(game_context& game, target_ring& ring, float dt);
void update_aim_circle(game_context& game, aim_circle& aim, const orv::ray& pointer);
// The townsfolk models (may be null) give a hovered townsperson its outline.
void update_cursor_and_outlines(game_context& game, world_looks& looks, const level& lv, mouse_cursors* cursors,
                                const level_scene* townsfolk_models, const orv::ray& pointer);
// Particles follow the hero and the other players; auras and stun stars match their statuses.
void update_spell_visuals(game_context& game, world_looks& looks, float dt);
// The client's worn skin into the dressing (a skin's body dresses the hero anew), the hero's status
// material on body and held items, the held items, skin effects, the worn armour's sheen (by its
// upgrade, or the skin's when stronger) and weapon lights.
void update_hero_looks(game_context& game, world_looks& looks, const status_materials& materials,
                       hero_dressing& dressing, float dt);

// The ray from the camera through the mouse pointer.
orv::ray pointer_ray(const game_context& game);

// Fills the world steps of the presentation and the world-event listener, and hands the session
// the particles, the effects and the hero's skin effects.
void wire_world_looks(game_context& game, world_looks& looks, world_session& session,
                      const status_materials& materials, mouse_cursors* cursors, const level_scene* townsfolk_models);

}  // namespace quillmere
