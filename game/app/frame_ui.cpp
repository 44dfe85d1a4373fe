/*
 * Draws one frame's UI for whichever screen is current, and keeps the hero's cast slots, attack,
 * armour and mana in step with the bar and the worn items. The front screens and the world each
 * open and close their own ImGui frame, and the panels are optional callbacks run between the two
 * calls. In the world the HUD is drawn first, from figures gathered into a feed; the cast bar and
 * hero figures are refreshed partway through the panels. The settings functions apply and save
 * what the player changed, and a failed write is reported without stopping the game.
 */
#include "game/app/frame_ui.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

#include <imgui.h>

#include "engine/core/log.hpp"
#include "engine/core/orv.hpp"
#include "engine/core/printable.hpp"
#include "game/app/key_bindings.hpp"
#include "game/app/log_colours.hpp"
#include "game/app/screen_change.hpp"
#include "game/app/world_queries.hpp"
#include "game/content/game_rules.hpp"
#include "game/content/skills.hpp"
#include "game/content/spell_from_skill.hpp"
#include "game/net/client.hpp"
#include "game/ui/imgui_compat.hpp"
#include "game/world/inventory.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"

namespace quillmere {

namespace {

const glm::vec4 gain_colour{0.55f, 0.9f, 0.5f, 1.0f};

// First bar index of a page, with the page number limited to the last one: with four pages of
// eight, page 2 starts at 16 and page 9 counts as page 3, at 24.
std::size_t page_start(std::uint32_t bar_page) {
    return static_cast<std::size_t>(std::min<std::uint32_t>(bar_page, bar_pages - 1)) * bar_page_slots;
}

// A step without a callback is skipped, so panels can be left unset.
void run(game_context& game, panel_step which) {
    if (const auto& f = step(game.seams.panels, which)) f();
}

void draw_front_screen(game_context& game) {
    game.imgui->begin_frame();
    if (game.seams.front.draw) game.seams.front.draw(window_size(game.engine));
    game.imgui->end_frame();
    // Asked only after the ImGui frame has ended, so a request to close never leaves a frame half
    // open.
    if (game.seams.front.take_exit_request && game.seams.front.take_exit_request()) game.engine.window()->close();
}

void draw_world_ui(game_context& game) {
    frame_state& s = game.state;
    const glm::vec2 size = window_size(game.engine);

    // The HUD over the 2D renderer, before the ImGui frame.
    note_level(game);
    {
        std::vector<std::int32_t> party;
        for (const auto& member : game.client.party()) party.push_back(static_cast<std::int32_t>(member.unit_id));
        game.world.set_party(std::move(party));
    }
    if (game.seams.hud.draw) game.seams.hud.draw(make_hud_feed(game, size));

    // On our ImGui a key is kept from focus and navigation by clearing it before the frame opens:
    // Tab stays free for targeting.
    ui::keep_key_from_imgui(ImGuiKey_Tab);
    game.imgui->begin_frame();
    // The wheel is read once the frame has begun, and reaches the camera only when no ImGui window
    // wants the mouse. Steps add up until the camera uses them.
    if (!orv::imgui_layer::wants_mouse()) s.camera_scroll += ImGui::GetIO().MouseWheel;

    run(game, panel_step::portrait);
    run(game, panel_step::hud_readouts);
    run(game, panel_step::bag);
    rebuild_cast_bar(game);
    // Comes after the bag step, so whatever that step changes in the inventory counts in this
    // frame's figures.
    update_hero_figures(game);
    // The HUD above has already drawn from the previous value, so a page turned since then shows
    // there one frame later.
    s.shown_bar = shown_bar_page(game.client.action_bar(), s.bar_page);
    run(game, panel_step::skills);
    run(game, panel_step::store);
    run(game, panel_step::appearance);
    run(game, panel_step::board);
    run(game, panel_step::guild);
    run(game, panel_step::pity);
    run(game, panel_step::bar_targets);
    run(game, panel_step::death_window);
    run(game, panel_step::party);
    run(game, panel_step::toolbar);
    run(game, panel_step::maps);
    run(game, panel_step::log);
    run(game, panel_step::chat);
    run(game, panel_step::game_menu);
    run(game, panel_step::release_notes);
    run(game, panel_step::quest_dialog);
    run(game, panel_step::saving);
    run(game, panel_step::market);
    // Asked anew each frame, so the panel comes and goes with the client's game master state.
    if (game.client.is_game_master()) run(game, panel_step::game_master);
    run(game, panel_step::counter_altar);
    run(game, panel_step::overlays);
    game.imgui->end_frame();
}

}  // namespace

hud_feed make_hud_feed(const game_context& game, glm::vec2 size) {
    hud_feed feed;
    feed.monster_distance = game.settings.monster_distance;
    feed.npc_distance = game.settings.npc_distance;
    // The feed points at the bar and the inventory instead of copying them, so it must not outlive
    // the game context.
    feed.bar = &game.state.shown_bar;
    const key_bindings keys = resolve_key_bindings(game.settings.keys);
    for (std::int32_t slot = 0; slot < 8; ++slot) {
        feed.bar_key_labels[static_cast<std::size_t>(slot)] = key_name(key_for_action(keys, action_slot_1 + slot));
    }
    feed.items = &game.inventory;
    feed.cooldown = game.state.drink_cooldown;
    feed.display_name = game.client.my_character().name;
    feed.level = game.client.level();
    feed.experience_next = game.client.level_experience_needed();
    feed.experience_floor = game.client.level_experience();
    feed.window_size = size;
    feed.armed_slot = game.state.armed_slot;
    return feed;
}

void note_level(game_context& game) {
    const std::int32_t level = game.client.level();
    std::int32_t& seen = game.state.last_level_seen;
    // Zero means no level seen yet: going from 0 to 12 says nothing, from 12 to 13 logs "level
    // 13". The seen level is stored even when no line is written, so a rise without a hero is not
    // announced later.
    if (seen != 0 && seen < level && game.player) {
        game.seams.add_log_line("level " + std::to_string(level), gain_colour);
    }
    seen = level;
}

std::string bar_signature(std::uint32_t bar_page, const bar_slots& bar) {
    return std::to_string(bar_page) + "|" + join_bar_slots(bar);
}

void rebuild_cast_bar(game_context& game) {
    if (!game.player) return;
    const bar_slots& bar = game.client.action_bar();
    std::string signature = bar_signature(game.state.bar_page, bar);
    // Without this check the slots would be cleared and refilled every frame. The starting text
    // "never built" has no "|" and so matches no real signature, which makes the first call with a
    // hero build the bar.
    if (signature == game.state.built_level) return;
    game.state.built_level = std::move(signature);
    auto& cast_bar = game.player->cast_bar();
    const std::size_t start = page_start(game.state.bar_page);
    for (std::size_t i = 0; i < bar_page_slots && start + i < bar.size(); ++i) {
        // Cleared before the lookup, so a slot whose entry is no skill, or whose skill makes no
        // spell, does not keep the old one.
        cast_bar.clear_slot(i);
        // Item ids in the bar leave their cast slot empty.
        if (const skill* known = find_skill(bar[start + i])) {
            if (auto made = make_spell(*known)) cast_bar.set_slot(i, *made);
        }
    }
}

void update_hero_figures(game_context& game) {
    if (!game.player) return;
    player& hero = *game.player;
    hero.set_attack(game.inventory.best_attribute());
    hero.set_armour(game.inventory.worn_defence());
    const float wanted = max_mana(character_class_id_name(game.state.class_id), game.inventory.total_attributes());
    const float old_max = hero.max_mana();
    // Small float differences are ignored. On a real change the hero keeps the same share: 50 of
    // 100 mana becomes 75 of 150. An old maximum of zero has no share to keep, so the hero starts
    // full.
    if (std::fabs(wanted - old_max) > 0.01f) {
        const float fraction = old_max > 0.0f ? hero.mana() / old_max : 1.0f;
        hero.set_max_mana(wanted);
        hero.set_mana(wanted * fraction);
    }
}

bar_slots shown_bar_page(const bar_slots& bar, std::uint32_t bar_page) {
    // Full length, though only the first eight entries are filled: page 1 copies bar entries 8 to
    // 15 to places 0 to 7. Entries past the end of a short bar stay empty.
    bar_slots shown(bar_slot_count);
    const std::size_t start = page_start(bar_page);
    for (std::size_t i = 0; i < bar_page_slots && start + i < bar.size(); ++i) shown[i] = bar[start + i];
    return shown;
}

namespace {

// One line on the console, and one in the log panel, where the player who changed something
// looks: otherwise the change would be found gone only at the next start.
void save_settings(game_context& game) {
    try {
        write_settings(game.settings, game.settings_path);
    } catch (const std::exception& e) {
        const std::string why = orv::printable(e.what());
        orv::log_error("quillmere-online: could not save settings:", why);
        game.seams.add_log_line(why, bad_colour);
    }
}

}  // namespace

void apply_and_save_settings(game_context& game) {
    // Everything is applied before the save, so the new settings hold for this run even when the
    // file cannot be written.
    apply_render_settings(game.engine.renderer(), game.settings);
    const auto window = game.engine.window();
    apply_frame_settings(window, game.settings);
    // Switched only on a difference, so saving some other option does not set the window mode
    // again.
    if (window->fullscreen() != game.settings.fullscreen) window->set_fullscreen(game.settings.fullscreen);
    save_settings(game);
}

bool remember_notes_seen(game_context& game, const std::string& title) {
    // An empty or already stored title returns before the save, which spares a file write. True
    // means the title was new, not that the write succeeded.
    if (title.empty() || title == game.settings.notes_seen) return false;
    game.settings.notes_seen = title;
    save_settings(game);
    return true;
}

void draw_frame_ui(game_context& game) {
    switch (screen_to_draw(game)) {
        case screen_kind::sign_in:
        case screen_kind::heroes: draw_front_screen(game); break;
        case screen_kind::world: draw_world_ui(game); break;
        // Not yet in a level: the level entry draws its own loading frames.
        case screen_kind::none: break;
    }
}

}  // namespace quillmere
