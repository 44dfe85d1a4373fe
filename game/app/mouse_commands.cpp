/*
 * Turns mouse button presses and releases into game actions. handle_mouse_button() is the way in:
 * a right press starts camera turning, its release ends it and counts as a click if nothing was
 * dragged, and a left press acts only while the camera is not turning. What must last from one
 * event to the next, such as the turning flag and the armed slot, lives in frame_state.
 */
#include "engine/core/orv.hpp"
#include "game/app/bar_use.hpp"
#include "game/app/input_commands.hpp"
#include "game/app/key_codes.hpp"
#include "game/app/log_colours.hpp"
#include "game/app/world_queries.hpp"
#include "game/net/client.hpp"
#include "game/ui/hud.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"

namespace quillmere {

namespace {

// The cursor jumps when it is hidden or shown: the camera ignores that many frames of movement.
constexpr std::int32_t cursor_jump_frames = 2;

// Hiding and showing both go through here, so the skip count is set each time and the jump does
// not turn the camera.
void show_cursor(game_context& game, bool visible) {
    game.state.skip_mouse_frames = cursor_jump_frames;
    game.engine.window()->set_cursor_visible(visible);
}

glm::vec2 cursor(const game_context& game) {
    const auto& input = *game.engine.window()->input();
    return {static_cast<float>(input.cursor_x()), static_cast<float>(input.cursor_y())};
}

std::shared_ptr<unit> unit_under_cursor(game_context& game) {
    return game.world.pick(mouse_ray(*game.scene, game.engine, *game.engine.window()->input()), pick_distance);
}

void close_player_menu(game_context& game) { game.seams.windows.close_player_menu(); }

// A right click that did not turn the camera: another player's menu, or the armed slot dropped.
void right_click(game_context& game, const world_session& session) {
    // With a menu open the click only closes it; the armed slot stays armed.
    window_controls& windows = game.seams.windows;
    if (windows.player_menu_open()) {
        close_player_menu(game);
        return;
    }
    // An empty pick and a unit of another kind both give null here, and fall through to dropping
    // the armed slot.
    const auto other = std::dynamic_pointer_cast<remote_avatar>(unit_under_cursor(game));
    if (other && other->server_id() != 0) {
        for (const net::player_record& record : game.client.players()) {
            if (record.unit_id != other->server_id()) continue;
            const bool same_side = record.side == game.client.my_character().side;
            const bool may_invite = same_side || session.level.parties_across_sides;
            windows.open_player_menu(record.unit_id, record.name, same_side, may_invite);
            return;
        }
        // A player without a record in the client's list opens no menu, and the armed slot is
        // kept.
        return;
    }
    game.state.armed_slot = -1;
}

// The order decides who gets the click: bar slots, then the armed slot's cast, then townsfolk,
// then targeting. Each stage returns, so one click does not do two things.
void left_click(game_context& game, const world_session& session) {
    frame_state& s = game.state;
    player& hero = *game.player;
    close_player_menu(game);
    const glm::vec2 at = cursor(game);
    const glm::vec2 size = window_size(game.engine);
    const glm::vec2 extent = hud::bar_slot_size();
    for (std::int32_t slot = 0; slot < 8; ++slot) {
        const glm::vec2 corner = hud::bar_slot_position(size, slot);
        if (at.x >= corner.x && at.y >= corner.y && at.x <= corner.x + extent.x && at.y <= corner.y + extent.y) {
            use_bar_slot(game, static_cast<std::size_t>(slot));
            return;
        }
    }
    if (s.armed_slot >= 0) {
        // Without ground under the cursor the slot stays armed, so the player can click again.
        if (!s.ground_hit) return;
        const auto slot = static_cast<std::size_t>(s.armed_slot);
        log_cast_refusal(hero, slot, hero.try_cast(slot, s.ground_point));
        // Disarmed whether or not the cast was accepted; a refused one has to be armed again.
        s.armed_slot = -1;
        return;
    }
    const orv::ray ray = mouse_ray(*game.scene, game.engine, *game.engine.window()->input());
    if (const level_npc* npc = npc_under_ray(session.level, game.terrain, ray)) {
        if (within_reach(hero.position(), *npc)) {
            serve_townsfolk(game, npc);
        } else if (game.seams.add_log_line) {
            game.seams.add_log_line("Come closer to " + npc->name, plain_colour);
        }
        // Returns even when the hero is too far away, so the click does not change the target.
        return;
    }
    const auto picked = game.world.pick(ray, pick_distance);
    // Clicking empty space or the hero clears the target.
    hero.set_target(picked && picked.get() != &hero ? picked : nullptr);
}

}  // namespace

void handle_mouse_button(game_context& game, world_session& session, int button, bool pressed) {
    frame_state& s = game.state;
    const bool usable = in_world(game) && !orv::imgui_layer::wants_mouse();
    // Tested before the general return below. It does not call right_click(), so a release over
    // the interface opens no menu.
    if (button == button_right && !pressed && s.mouse_look && !usable) {
        // The turning always ends with its release, so the cursor never stays hidden.
        s.mouse_look = false;
        show_cursor(game, true);
        return;
    }
    if (!usable) return;
    if (button == button_right && pressed) {
        s.mouse_look = true;
        s.dragged = false;
        s.drag_travel = 0.0f;
        show_cursor(game, false);
    } else if (button == button_right) {
        s.mouse_look = false;
        show_cursor(game, true);
        if (!s.dragged) right_click(game, session);
    } else if (button == button_left && pressed && !s.mouse_look) {
        left_click(game, session);
    }
}

}  // namespace quillmere
