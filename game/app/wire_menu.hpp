#pragma once
// Wires the game menu, the skills and stats window, the release notes and the quest dialog into
// the frame's panel steps, and turns what they ask for into messages, settings saves and local
// changes.
#include <cstdint>

#include "game/app/game_menu.hpp"
#include "game/content/quests.hpp"
#include "game/ui/panels/quest_dialog.hpp"
#include "game/ui/panels/skills_panel.hpp"
#include "game/ui/panels/whats_new_panel.hpp"

namespace quillmere {

struct game_context;
class icon_cache;
namespace net {
class client;
}

// main's windows of this group, made once for the run.
struct menu_windows {
    skills_panel skills;
    game_menu menu;
    whats_new_panel notes;
    quest_dialog quest;
    quest_log quests;
    hero_sheet sheet;  // this frame's, built at the skills step and used again at the bar's
};

// Fills the panel steps skills, bar_targets, game_menu, release_notes, quest_dialog and saving,
// and the menu seam. `windows` and `icons` (may be null) outlive the game's frames.
void wire_menu(game_context& game, menu_windows& windows, icon_cache* icons);

// The steps' own work, exposed for tests.
// Fills the sheet in place, so a steady frame reuses its storage.
void fill_hero_sheet(const game_context& game, hero_sheet& sheet);
void send_skills_requests(net::client& client, const skills_requests& requests);
// Closes the quest dialog when the hero stood farther than twice its townsperson's reach.
void close_quest_by_distance(game_context& game, quest_dialog& dialog);
void act_on_quest_choice(quest_log& log, const std::string& quest_id, std::int32_t choice);
void act_on_menu_choice(game_context& game, menu_windows& windows, std::int32_t choice);
// The notes window's seen id, the options and the menu's choice, in this order.
void save_menu_outcomes(game_context& game, menu_windows& windows);

}  // namespace quillmere
