#include "game/app/hero_control.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>

#include "engine/core/orv.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "game/app/key_codes.hpp"
#include "game/app/log_colours.hpp"
#include "game/net/client.hpp"
#include "game/world/builder/level_bounds.hpp"
#include "game/world/player.hpp"

namespace quillmere {

namespace {

constexpr float drag_threshold = 4.0f;
constexpr float zoom_step = 1.15f;
constexpr float ease_rate = 12.0f;
constexpr float portal_seconds = 1.0f;

void orbit_camera(game_context& game) {
    frame_state& s = game.state;
    const auto& input = *game.engine.window()->input();
    const glm::vec2 cursor{static_cast<float>(input.cursor_x()), static_cast<float>(input.cursor_y())};
    if (s.skip_mouse_frames > 0) {
        s.last_cursor = cursor;
        --s.skip_mouse_frames;
    } else if (s.mouse_look) {
        const glm::vec2 moved = cursor - s.last_cursor;
        s.last_cursor = cursor;
        s.drag_travel += glm::length(moved);
        if (s.drag_travel > drag_threshold) s.dragged = true;
        game.camera->orbit(moved.x, moved.y);
    } else {
        s.last_cursor = cursor;
    }
}

bool in_portal(const level_portal& portal, const glm::vec3& at) {
    const float dx = at.x - portal.position.x;
    const float dz = at.z - portal.position.z;
    return dx * dx + dz * dz <= portal.radius * portal.radius;
}

}  // namespace

move_keys read_move_keys(const game_context& game) {
    const auto& input = *game.engine.window()->input();
    const frame_state& s = game.state;
    // The line opens with the frame that takes Enter, not the one its field takes the keyboard
    // in: from the Enter waiting to be taken, through the frames that hold what follows it.
    const bool typing = orv::imgui_layer::wants_text_input() || input.holding() || input.press_waiting(key_enter) ||
                        input.press_waiting(key_keypad_enter);
    const auto held = [&](int key) { return !typing && input.key_down(key) && !s.keys_used_up.count(key); };
    const bool mouse_forward = s.mouse_look && input.button_down(button_left) && !s.left_button_used_up;
    move_keys keys;
    keys.walk = held(key_shift_left);
    keys.forward = s.autorun || mouse_forward || held(key_w);
    keys.back = held(key_s);
    keys.left = held(key_a);
    keys.right = held(key_d);
    return keys;
}

void apply_zoom(frame_state& s) {
    if (s.camera_scroll == 0.0f) return;
    s.wanted_distance *= std::pow(zoom_step, -s.camera_scroll);
    s.wanted_distance = std::clamp(s.wanted_distance, s.min_distance, s.max_distance);
    s.camera_scroll = 0.0f;
}

float eased_distance(float current, float wanted, float dt) {
    const float share = ease_rate * dt;
    const float gap = wanted - current;
    return current + (share < 1.0f ? gap * share : gap);
}

void control_hero(game_context& game, hero_controls& controls, float dt) {
    if (!game.player) return;
    player& hero = *game.player;
    orbit_camera(game);
    apply_zoom(game.state);
    game.camera->set_distance(eased_distance(game.camera->distance(), game.state.wanted_distance, dt));
    hero.set_heading(game.camera->yaw());
    if (!hero.is_alive() || hero.is_dead()) game.state.autorun = false;
    const auto& input = *game.engine.window()->input();
    std::erase_if(game.state.keys_used_up, [&input](int key) { return !input.key_down(key); });
    if (!input.button_down(button_left)) game.state.left_button_used_up = false;
    controls.keys = read_move_keys(game);
    const move_keys& k = controls.keys;
    hero.set_walking(k.walk);
    hero.set_move_input(k.forward, k.back, k.left, k.right);
    hero.update(dt);
}

hero_motion motion_state(const player& hero, const move_keys& keys) {
    if (!hero.is_alive() || hero.is_dead()) return hero_motion::dead;
    if (hero.is_resting()) return hero_motion::resting;
    if (keys.any()) return keys.walk ? hero_motion::walking : hero_motion::running;
    return hero_motion::standing;
}

std::string portal_refusal(game_context& game, level_gate_cache& gates, const std::string& level_name) {
    if (level_name.empty()) return {};
    for (const std::string& closed : game.client.level_access()) {
        if (closed == level_name) return "closed";
    }
    const level_gate& gate = gates.gate(level_name);
    if (gate.found && game.client.level() < gate.min_level) return "level " + std::to_string(gate.min_level);
    return {};
}

void walk_portals(game_context& game, world_session& session, hero_controls& controls, float dt) {
    if (!game.player) return;
    frame_state& s = game.state;
    const glm::vec3 at = game.player->position();
    const std::string side = game.client.my_character().side;
    const level_portal* standing = nullptr;
    for (const level_portal& portal : built_portals(session.level)) {
        if (portal.target_level.empty()) continue;
        const level_gate& gate = controls.gates.gate(portal.target_level);
        if (gate.found && !name_list_admits(gate.factions, side)) continue;
        if (in_portal(portal, at)) {
            standing = &portal;
            break;
        }
    }
    if (!standing) {
        s.portal_target.clear();
        s.portal_timer = 0.0f;
        s.portal_armed = true;
        controls.levels_told.clear();
        return;
    }
    if (!s.portal_armed || !s.travelling) {
        s.portal_timer = 0.0f;
        return;
    }
    if (s.portal_target != standing->id) {
        s.portal_target = standing->id;
        s.portal_timer = 0.0f;
    }
    // The portal record lives in the level that entering another one replaces: copy what is kept.
    const std::string target = standing->target_level;
    const std::string reason = portal_refusal(game, controls.gates, target);
    if (!reason.empty()) {
        if (controls.levels_told.insert(target).second) {
            const std::string label = standing->label.empty() ? target : standing->label;
            const std::string why = reason == "closed"
                                        ? " is closed for now"
                                        : " is for level " + std::to_string(controls.gates.gate(target).min_level) +
                                              " and above";
            game.seams.add_log_line(label + why, bad_colour);
        }
        s.portal_timer = 0.0f;
        return;
    }
    s.portal_timer += dt;
    if (s.portal_timer < portal_seconds) return;
    const std::string spawn = standing->target_spawn;
    s.portal_target.clear();
    s.portal_timer = 0.0f;
    if (!enter_level(game, session, target, spawn)) return;
    s.portal_armed = false;
    if (game.player) game.client.send_travel(target, game.player->position(), game.player->facing());
}

void run_recall(game_context& game, const world_session& session, float dt) {
    float& timer = game.state.recall_timer;
    if (timer < 0.0f) return;
    if (!game.player) {
        timer = -1.0f;
        return;
    }
    player& hero = *game.player;
    if (!hero.is_alive() || hero.is_dead() || hero.is_moving()) {
        timer = -1.0f;
        return;
    }
    timer -= dt;
    if (timer > 0.0f) return;
    timer = -1.0f;
    const level_spawn* spawn = session.level.spawn_for_faction(game.client.my_character().side);
    if (!spawn) return;
    hero.set_position(spawn->position);
    hero.set_facing(spawn->facing);
    game.camera->set_target(hero.position());
    game.camera->snap();
}

void follow_camera(game_context& game, float dt) {
    if (game.player) {
        game.camera->set_target(game.player->position());
        game.camera->update(dt);
    }
    game.seams.level.animate(dt);
}

void report_position(game_context& game, const hero_controls& controls, float dt) {
    if (!game.player) return;
    game.client.send_move(game.player->position(), game.player->facing(), static_cast<std::uint8_t>(controls.motion),
                          dt);
}

void wire_hero_control(game_context& game, world_session& session, hero_controls& controls) {
    controls.gates = level_gate_cache(session.levels_folder);
    auto& w = game.seams.world;
    step(w, world_step::hero_control) = [&game, &controls](float dt) { control_hero(game, controls, dt); };
    step(w, world_step::hero_motion) = [&game, &controls](float) {
        if (game.player) controls.motion = motion_state(*game.player, controls.keys);
    };
    step(w, world_step::portals) = [&game, &session, &controls](float dt) { walk_portals(game, session, controls, dt); };
    step(w, world_step::recall_timer) = [&game, &session](float dt) { run_recall(game, session, dt); };
    step(w, world_step::camera_follow) = [&game](float dt) { follow_camera(game, dt); };
    step(w, world_step::position_report) = [&game, &controls](float dt) { report_position(game, controls, dt); };
    game.seams.portal_refusal = [&game, &controls](const std::string& level_name) {
        return portal_refusal(game, controls.gates, level_name);
    };
}

}  // namespace quillmere
