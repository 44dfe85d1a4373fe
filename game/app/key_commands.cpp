/*
 * Carries a key press from the window to its effect. handle_key first offers the press to the Keys
 * page, then drops it outside the world or while text is being typed, and then translates it with
 * command_key. The switch is therefore written in default keys, whatever the player has rebound.
 * The commands change frame state, toggle windows or send requests to the server. Targeting,
 * looting and Escape each pick one result from several candidates, and their order of preference
 * lies in the helpers.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/trigonometric.hpp>
#include <glm/vec4.hpp>

#include "engine/core/orv.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "game/app/bar_use.hpp"
#include "game/app/input_commands.hpp"
#include "game/app/key_codes.hpp"
#include "game/app/world_queries.hpp"
#include "game/net/client.hpp"
#include "game/ui/panels/chat_panel.hpp"
#include "game/world/builder/level_bounds.hpp"
#include "game/world/loot_drops.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"

namespace quillmere {

namespace {

constexpr float target_reach = 60.0f;
constexpr float off_view_angle = 70.0f;
// Must exceed the worst score inside the view, which is half of 60 plus 70 degrees, or 100. That
// way an enemy out of view ranks behind those in view, however close it is.
constexpr float off_view_penalty = 1000.0f;

void change_page(frame_state& s, std::uint32_t page) {
    // Pressing the current page's key again returns early, so an armed slot stays armed.
    if (page == s.bar_page) return;
    s.bar_page = page;
    s.armed_slot = -1;
    s.built_level.clear();  // the UI rebuilds the hero's cast bar
}

const glm::vec4 notice_colour{0.85f, 0.82f, 0.72f, 1.0f};

// A key's answer on the console and where the player looks, the log panel.
void tell(game_context& game, const std::string& text) {
    orv::log_success(text);
    game.seams.add_log_line(text, notice_colour);
}

void open_marketplace(game_context& game, const world_session& session) {
    // The level is asked first, so the player learns whether to change level or only to walk to
    // the trader.
    if (!game.client.level_has_market()) {
        tell(game, "the marketplace is in the city");
        return;
    }
    if (!nearest_npc_with_role(game.player.get(), session.level, "market")) {
        tell(game, "find the market trader");
        return;
    }
    game.seams.windows.market.toggle();
}

void loot_or_talk(game_context& game, const world_session& session) {
    if (!game.player) return;
    // Loot wins over talk: with a drop in reach the townsperson is not looked for. The drop stays
    // in game.loot here, as only a request goes out.
    if (const loot_drop* drop = game.loot.nearest_lootable(game.player->position())) {
        game.client.send_take_loot(static_cast<std::uint32_t>(drop->id()));
        return;
    }
    serve_townsfolk(game, townsperson_in_reach(game, session.level));
}

}  // namespace

bool in_world(const game_context& game) {
    // Handlers that check this first may use game.player without a test of their own, as the rest
    // key does.
    if (!game.player || !game.terrain) return false;
    if (game.seams.front.playing) return game.seams.front.playing();
    return game.client.state() == net::connection_state::playing;
}

int command_key(const stored_key_bindings& stored, int key) {
    const key_bindings bindings = resolve_key_bindings(stored);
    // Bound keys are looked up before defaults. With slot_1 on E and interact on 1, pressing E
    // finds slot_1 and gives 49; the loop below alone would see E as a moved default and give -1.
    // If interact sits on R, then R gives 69, E gives -1 and an unbound B stays 66.
    if (const auto action = action_for_key(bindings, key)) return default_key(*action);
    for (const key_action& action : key_actions()) {
        if (action.default_key == key) return -1;  // its action moved to another key
    }
    return key;
}

const level_npc* townsperson_in_reach(const game_context& game, const level& lv) {
    if (!game.player) return nullptr;
    const glm::vec3 at = game.player->position();
    const level_npc* nearest = nullptr;
    float best = 0.0f;
    for (const level_npc& npc : built_townsfolk(lv)) {
        if (!offers_service(npc.role) || !within_reach(at, npc)) continue;
        const float dx = npc.position.x - at.x;
        const float dz = npc.position.z - at.z;
        // Squared ground distance is enough to compare, and height does not count here. On a tie
        // the earlier townsperson stays.
        const float d2 = dx * dx + dz * dz;
        if (!nearest || d2 < best) {
            nearest = &npc;
            best = d2;
        }
    }
    return nearest;
}

// Scores the living enemies in reach, sorts them with the lowest score first and takes the one
// after the current target. Repeated presses so step through the list as it is ordered at that
// moment.
void target_enemy_ahead(game_context& game) {
    if (!game.player) return;
    player& hero = *game.player;
    const float yaw = glm::radians(game.camera->yaw());
    // The view direction on the ground as x and z: yaw 0 looks along -z, yaw 90 along -x.
    const glm::vec2 facing{-std::sin(yaw), -std::cos(yaw)};
    const glm::vec3 at = hero.position();
    struct candidate {
        std::shared_ptr<unit> who;
        float score;
    };
    std::vector<candidate> candidates;
    for (const auto& u : game.world.units()) {
        if (!u || u.get() == &hero || !u->is_alive() || !game.world.is_hostile(hero, *u)) continue;
        const glm::vec2 towards{u->position().x - at.x, u->position().z - at.z};
        const float d = glm::length(towards);
        if (d > target_reach) continue;
        float penalty = 0.0f;
        // Closer than half a unit the direction means little and the division could be by zero, so
        // such an enemy counts as straight ahead.
        if (d > 0.5f) {
            const float dot = glm::dot(facing, towards / d);
            // Rounding can push the dot product just past -1 or 1, where acos gives NaN, and a NaN
            // score would upset the sort. Below -1 counts as fully behind; above 1 keeps a penalty
            // of 0.
            if (dot < -1.0f) {
                penalty = 180.0f + off_view_penalty;
            } else if (dot <= 1.0f) {
                penalty = glm::degrees(std::acos(dot));
                if (penalty > off_view_angle) penalty += off_view_penalty;
            }
        }
        // A unit of distance costs half as much as a degree off centre: an enemy 40 away dead
        // ahead scores 20 and beats one 10 away at 20 degrees, which scores 25.
        candidates.push_back({u, 0.5f * d + penalty});
    }
    if (candidates.empty()) return;
    std::sort(candidates.begin(), candidates.end(),
              [](const candidate& a, const candidate& b) { return a.score < b.score; });
    // Stays 0, the best score, when there is no target or it is not among the candidates; from the
    // last candidate the step wraps to the first.
    std::size_t next = 0;
    const auto current = hero.target();
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (candidates[i].who == current) {
            next = (i + 1) % candidates.size();
            break;
        }
    }
    hero.set_target(candidates[next].who);
}

// One press undoes one thing, so each branch returns as soon as it has acted.
void back_out(game_context& game) {
    frame_state& s = game.state;
    window_controls& windows = game.seams.windows;
    if (s.armed_slot >= 0) {
        s.armed_slot = -1;
        return;
    }
    // The order of this list decides which window closes first when several are open.
    for (const window_switch* window : {&windows.game_menu, &windows.market, &windows.whole_map, &windows.bag}) {
        if (window->is_open()) {
            window->set_open(false);
            return;
        }
    }
    if (game.player && game.player->target()) {
        game.player->set_target(nullptr);
        return;
    }
    windows.game_menu.toggle();
}

void handle_key(game_context& game, world_session& session, int key) {
    window_controls& windows = game.seams.windows;
    // The Keys page takes every key while it waits, Escape included; a key it took (or refused)
    // does not walk the hero either until it is let go.
    if (windows.capturing_key()) {
        windows.rebind_key(key);
        game.state.keys_used_up.insert(key);
        return;
    }
    // Also guarantees a hero for the cases below that use game.player directly.
    if (!in_world(game) || orv::imgui_layer::wants_text_input()) return;
    frame_state& s = game.state;
    const int command = command_key(game.settings.keys, key);
    if (command >= key_1 && command <= key_8) {
        use_bar_slot(game, static_cast<std::size_t>(command - key_1));
    } else if (command >= key_f1 && command <= key_f4) {
        change_page(s, static_cast<std::uint32_t>(command - key_f1));
    } else {
        switch (command) {
            case key_tab: target_enemy_ahead(game); break;
            case key_e: loot_or_talk(game, session); break;
            case key_c:
                if (game.player->is_alive()) game.player->set_resting(!game.player->is_resting());
                break;
            case key_x:
            // Num Lock is no action's default, so unless it is bound to something it keeps
            // toggling autorun even after the run action moves to another key.
            case key_num_lock: s.autorun = !s.autorun; break;
            case key_s:
            // Walking forward or back by hand ends autorun; both keys are reserved, so no action
            // can take them.
            case key_w: s.autorun = false; break;
            case key_b: windows.bag.toggle(); break;
            case key_k: windows.skills.toggle(); break;
            case key_m: windows.whole_map.toggle(); break;
            case key_g: windows.guild.toggle(); break;
            case key_h: open_marketplace(game, session); break;
            case key_l:
                s.lights_on = !s.lights_on;
                windows.set_lights_on(s.lights_on);
                break;
            case key_p:
                s.travelling = !s.travelling;
                orv::log_success("quillmere-online: travelling", s.travelling ? "on" : "off");
                tell(game, s.travelling ? "travelling on" : "travelling off");
                break;
            case key_enter:
            case key_keypad_enter:
                windows.focus_chat();
                // What is typed after Enter belongs in the line: it waits until the field has the
                // keyboard (ImGui gives it a frame after the field asks, and the field is active
                // the frame after that; one frame more when a level entered between lets ImGui's
                // answer go by and the field asks again), or it would run commands or be lost.
                game.engine.window()->input()->hold(&orv::imgui_layer::line_open, chat_panel::focus_draws + 2);
                break;
            case key_f9:
                if (game.client.is_game_master()) windows.game_master.toggle();
                break;
            case key_escape: back_out(game); break;
            default: break;
        }
    }
}

}  // namespace quillmere
