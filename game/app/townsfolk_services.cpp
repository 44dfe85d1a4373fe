/*
 * Answers a click or key on a townsperson by opening the window that fits the role text in the
 * level data. It reaches the windows only through the switches and functions in the game's seams,
 * so those must be filled before the first call. A role that matches no branch does nothing.
 */
#include <algorithm>

#include "engine/core/orv.hpp"
#include "engine/core/printable.hpp"
#include "game/app/input_commands.hpp"
#include "game/content/quests.hpp"
#include "game/content/shops.hpp"
#include "game/net/client.hpp"

namespace quillmere {

void serve_townsfolk(game_context& game, const level_npc* npc) {
    if (!npc) return;
    window_controls& windows = game.seams.windows;
    const std::string& role = npc->role;
    const std::string name = orv::printable(npc->name);
    if (role == "quest") {
        // A quest id that find_quest does not know opens nothing.
        if (const quest* offered = find_quest(npc->quest)) windows.open_quest_from(*npc, *offered);
    } else if (role == "appearance") {
        windows.open_appearance_from(*npc);
    } else if (role == "guild") {
        windows.guild.set_open(true);
    } else if (role == "bulletin") {
        windows.board.set_open(true);
    } else if (role == "market") {
        if (game.client.level_has_market()) {
            windows.market.toggle();
        } else {
            orv::log_success(name, "does not deal here");
        }
    } else if (const shop* counter = role.empty() ? nullptr : find_shop(role)) {
        // Here the role is itself a shop id, so a shop called "upgrade" or "respec" would win over
        // the branches below.
        orv::log_success(name, ":", counter->description);
        // Toggled first, because the bag then copies the counter's new state.
        windows.toggle_counter(counter->id);
        // The bag opens and closes together with the counter.
        windows.bag.set_open(windows.counter_open());
    } else if (role == "upgrade") {
        orv::log_success(name, ": three of a kind, and I will make it one");
        std::string title = npc->name;
        // Drops only the bracket characters and keeps the words: "Ana (Smith)" becomes "Ana
        // Smith".
        std::erase(title, '(');
        std::erase(title, ')');
        windows.toggle_altar(title);
    } else if (role == "respec") {
        orv::log_success(name, ": think again, and I will reset what you chose");
        windows.skills.set_open(true);
    }
}

}  // namespace quillmere
