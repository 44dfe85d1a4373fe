/*
 * Panel steps draw the menu-side windows, and small functions turn what those windows report into
 * client messages, quest log changes and saved settings. The skills step fills one shared hero
 * sheet that the bar-target step reads again, so it has to run earlier in the frame. Opening a
 * quest dialog records where the talk began, and the dialog's own step measures from there to
 * close it. The menu and the notes only draw in their steps; the saving step collects their
 * results.
 */
#include "game/app/world_queries.hpp"
#include "game/app/wire_menu.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>

#include "engine/core/input.hpp"
#include "engine/core/orv.hpp"
#include "engine/core/window.hpp"
#include "game/app/frame_ui.hpp"
#include "game/app/game_context.hpp"
#include "game/app/level_entry.hpp"
#include "game/net/client.hpp"
#include "game/world/inventory.hpp"
#include "game/world/loot_drops.hpp"
#include "game/world/player.hpp"

namespace quillmere {

// Expects the mentor_near seam to be filled already, since it is called without a check. Without a
// hero both mana figures are zero, so the sheet can be built before one exists.
void fill_hero_sheet(const game_context& game, hero_sheet& sheet) {
    const net::client& c = game.client;
    sheet.name = c.my_character().name;
    sheet.calling = c.my_character().calling;
    sheet.level = c.level();
    // The client's "needed" is the level's span and its "experience" what is gathered in it.
    sheet.experience = static_cast<std::int64_t>(std::min<std::uint64_t>(c.level_experience(), INT64_MAX));
    // The client counts in unsigned 64 bits and the sheet in signed ones. Capping before the cast
    // keeps a huge figure from turning negative.
    sheet.experience_needed = static_cast<std::int64_t>(std::min<std::uint64_t>(c.level_experience_needed(), INT64_MAX));
    sheet.honour = static_cast<std::int64_t>(std::min<std::uint64_t>(c.honour(), INT64_MAX));
    sheet.attribute_points = c.unspent_attribute_points();
    sheet.skill_points = c.unspent_skill_points();
    sheet.spent_attributes = c.attributes();
    sheet.school_points = c.school_points();
    sheet.attack = static_cast<float>(game.inventory.best_attribute());
    sheet.defence = static_cast<float>(game.inventory.worn_defence());
    sheet.mana = game.player ? game.player->mana() : 0.0f;
    sheet.max_mana = game.player ? game.player->max_mana() : 0.0f;
    const bar_slots& bar = c.action_bar();
    sheet.bar.resize(bar_slot_count);
    // The sheet's bar has bar_slot_count entries whatever the client holds. With three entries
    // from the client, slots 0 to 2 are copied and the rest cleared.
    for (std::size_t i = 0; i < bar_slot_count; ++i) {
        if (i < bar.size()) {
            sheet.bar[i] = bar[i];
        } else {
            // The sheet is reused between frames, so a slot left alone here would go on showing
            // its earlier content.
            sheet.bar[i].clear();
        }
    }
    sheet.bar_page = game.state.bar_page;
    sheet.may_reset = game.seams.menu.mentor_near();
}

// The flags are independent: one call may send several messages, in this order, or none. Points
// are spent before a reset is asked for.
void send_skills_requests(net::client& c, const skills_requests& requests) {
    if (requests.spend_attribute) c.send_spend_attribute_point(requests.attribute);
    if (requests.spend_school_point) c.send_spend_skill_point(requests.school);
    if (requests.bar_changed) c.send_set_action_bar(requests.bar);
    if (requests.reset_stats) c.send_reset_stats();
    if (requests.reset_skills) c.send_reset_skills();
}

// Distance is taken on the ground plane, so a difference in height does not count. With a reach of
// 5 the dialog stays open at exactly 10 units and closes beyond that.
void close_quest_by_distance(game_context& game, quest_dialog& dialog) {
    if (!dialog.is_open() || !game.player) return;
    const glm::vec3 npc = game.state.quest_npc_position;
    const glm::vec3 hero = game.player->position();
    if (glm::length(glm::vec2(npc.x - hero.x, npc.z - hero.z)) > 2.0f * game.state.quest_npc_reach) dialog.close();
}

// An id that names no quest changes nothing, and so does a choice other than accept or complete,
// such as a frame in which no button was pressed.
void act_on_quest_choice(quest_log& log, const std::string& quest_id, std::int32_t choice) {
    const quest* which = find_quest(quest_id);
    if (!which) return;
    if (choice == quest_dialog::accept) log.take(*which);
    if (choice == quest_dialog::complete) log.finish(*which);
}

void act_on_menu_choice(game_context& game, menu_windows& windows, std::int32_t choice) {
    switch (choice) {
    case game_menu::exit:
        game.engine.window()->close();
        break;
    case game_menu::read_notes:
        windows.notes.show_since({});
        windows.menu.set_open(false);
        break;
    case game_menu::disconnect:
        // With no server there is no world to leave, so disconnecting ends the program just as
        // exit does.
        if (!on_server(game)) {
            game.engine.window()->close();
            break;
        }
        // Monsters and loot are dropped locally before the leave message goes out, without waiting
        // for an answer.
        clear_monsters(game);
        game.loot.clear();
        game.client.send_leave_world();
        if (const auto window = game.engine.window()) window->input()->asked_for_a_new_screen();
        orv::log_success("quillmere-online: leaving the world");
        break;
    default:
        break;
    }
}

// The choice is acted on last because it may close the window or leave the world; settings changed
// in the same frame are saved before that happens.
void save_menu_outcomes(game_context& game, menu_windows& windows) {
    remember_notes_seen(game, windows.notes.take_seen_id());
    if (windows.menu.take_settings_changed()) apply_and_save_settings(game);
    act_on_menu_choice(game, windows, windows.menu.take_choice());
}

// The lambdas keep references to the game and the windows and a copy of the icon pointer, so
// nothing here is drawn until the frame runs its steps.
void wire_menu(game_context& game, menu_windows& windows, icon_cache* icons) {
    auto& panels = game.seams.panels;
    step(panels, panel_step::skills) = [&game, &windows, icons] {
        fill_hero_sheet(game, windows.sheet);
        windows.skills.draw(window_size(game.engine), windows.sheet, icons);
    };
    step(panels, panel_step::bar_targets) = [&game, &windows, icons] {
        windows.skills.draw_bar_targets(window_size(game.engine), windows.sheet, icons);
        // Taken after the targets have drawn, so something dropped on the bar in this frame can be
        // sent in this frame.
        send_skills_requests(game.client, windows.skills.take_requests());
    };
    step(panels, panel_step::game_menu) = [&game, &windows] {
        // Handed over anew at each draw, so a changed rate reaches the menu.
        windows.menu.set_refresh_rate(game.engine.window()->refresh_rate());
        windows.menu.draw(window_size(game.engine), game.settings);
    };
    step(panels, panel_step::release_notes) = [&game, &windows] {
        // Loading waits for the first frame that reaches this step and happens once; the flag
        // lives in the frame state, and later frames go straight to drawing.
        if (!game.state.notes_loaded) {
            game.state.notes_loaded = true;
            windows.notes.load(game.assets_root);
            windows.notes.show_since(game.settings.notes_seen);
        }
        windows.notes.draw(window_size(game.engine));
    };
    step(panels, panel_step::quest_dialog) = [&game, &windows] {
        if (!windows.quest.is_open()) return;
        close_quest_by_distance(game, windows.quest);
        const std::int32_t choice = windows.quest.draw(window_size(game.engine));
        // The dialog reports a choice but does not touch the log itself; the quest is looked up
        // again by its id.
        act_on_quest_choice(windows.quests, windows.quest.quest_id(), choice);
    };
    step(panels, panel_step::saving) = [&game, &windows] { save_menu_outcomes(game, windows); };

    // Reads the same log that the dialog's choices change, so whoever asks through the seam sees
    // an accepted or finished quest at the next call.
    game.seams.quest_state = [&windows](const quest& which) { return windows.quests.state(which); };
    // The dialog gets the quest's state as it is at opening. An unknown id returns before anything
    // is stored, leaving the position and reach of an earlier talk untouched.
    game.seams.menu.open_quest = [&game, &windows](const std::string& speaker, const std::string& quest_id,
                                                   const glm::vec3& position, float reach) {
        const quest* which = find_quest(quest_id);
        if (!which) return;
        windows.quest.open(speaker, *which, windows.quests.state(*which));
        game.state.quest_npc_position = position;
        game.state.quest_npc_reach = reach;
    };
    window_controls& controls = game.seams.windows;
    controls.game_menu = switch_for(windows.menu);
    controls.skills = switch_for(windows.skills);
    controls.capturing_key = [&windows] { return windows.menu.is_capturing_key(); };
    controls.rebind_key = [&game, &windows](int key) { windows.menu.rebind_key(key, game.settings); };
    // Goes through the seam above so that the townsperson's own position and reach are stored for
    // the distance check.
    controls.open_quest_from = [&game](const level_npc& speaker, const quest& offered) {
        game.seams.menu.open_quest(speaker.name, offered.id, speaker.position, speaker.reach);
    };
}

}  // namespace quillmere
