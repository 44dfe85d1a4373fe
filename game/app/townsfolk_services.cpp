#include <algorithm>

#include "engine/core/orv.hpp"
#include "engine/core/printable.hpp"
#include "game/app/input_commands.hpp"
#include "game/content/quests.hpp"
#include "game/content/shops.hpp"
#include "game/net/client.hpp"

namespace quillmere {

bool is_open(const window_switch& window) { return window.is_open && window.is_open(); }

void set_open(const window_switch& window, bool open) {
    if (window.set_open) window.set_open(open);
}

void toggle(const window_switch& window) {
    if (window.toggle) {
        window.toggle();
    } else {
        set_open(window, !is_open(window));
    }
}

void serve_townsfolk(game_context& game, const level_npc* npc) {
    if (!npc) return;
    window_controls& windows = game.seams.windows;
    frame_state& s = game.state;
    const std::string& role = npc->role;
    const std::string name = orv::printable(npc->name);
    if (role == "quest") {
        const quest* offered = find_quest(npc->quest);
        if (!offered) return;
        if (windows.open_quest_from) {
            windows.open_quest_from(*npc, *offered);
            return;
        }
        if (windows.open_quest_dialog) windows.open_quest_dialog(npc->name, *offered);
        s.quest_npc_position = npc->position;
        s.quest_npc_reach = npc->reach;
    } else if (role == "appearance") {
        if (windows.open_appearance_from) {
            windows.open_appearance_from(*npc);
            return;
        }
        if (windows.open_appearance) windows.open_appearance(npc->name);
        s.appearance_npc_position = npc->position;
        s.appearance_npc_reach = npc->reach;
    } else if (role == "guild") {
        set_open(windows.guild, true);
    } else if (role == "bulletin") {
        set_open(windows.board, true);
    } else if (role == "market") {
        if (game.client.level_has_market()) {
            toggle(windows.market);
        } else {
            orv::log_success(name, "does not deal here");
        }
    } else if (const shop* counter = role.empty() ? nullptr : find_shop(role)) {
        orv::log_success(name, ":", counter->description);
        if (windows.toggle_counter) windows.toggle_counter(counter->id);
        // The bag opens and closes together with the counter.
        set_open(windows.bag, windows.counter_open && windows.counter_open());
    } else if (role == "upgrade") {
        orv::log_success(name, ": three of a kind, and I will make it one");
        std::string title = npc->name;
        std::erase(title, '(');
        std::erase(title, ')');
        if (windows.toggle_altar) windows.toggle_altar(title);
    } else if (role == "respec") {
        orv::log_success(name, ": think again, and I will reset what you chose");
        set_open(windows.skills, true);
    }
}

}  // namespace quillmere
