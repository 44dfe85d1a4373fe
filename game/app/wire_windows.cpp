/*
 * One set of window controls is assembled from the windows themselves and from seams that other
 * wiring has filled. Some entries are copied as they stand, so their source must be filled before
 * this runs; others look their seam up at each call and may be filled later. Windows that close by
 * distance get their starting point stored on opening.
 */
#include "game/app/wire_windows.hpp"

#include <string>

#include "game/app/game_context.hpp"
#include "game/app/wire_bag.hpp"
#include "game/app/wire_menu.hpp"
#include "game/app/wire_social.hpp"
#include "game/content/quests.hpp"
#include "game/content/shops.hpp"
#include "game/world/level/level.hpp"
#include "game/ui/panels/altar_panel.hpp"
#include "game/ui/panels/bag_panel.hpp"
#include "game/ui/panels/counter_panel.hpp"
#include "game/ui/panels/market_panel.hpp"
#include "game/world/player.hpp"

namespace quillmere {

namespace {

// Opened by name alone, with no townsperson to measure from, the quest dialog and the appearance
// window close when the hero walks this far (twice over) from where it stood.
constexpr float quest_talk_reach = 5.0f;

// Fits a window type that has is_open, set_open and toggle. The switch holds a reference, so the
// window must outlive the switch and its copies.
template <typename Window>
window_switch switch_for(Window& window) {
    window_switch s;
    s.is_open = [&window] { return window.is_open(); };
    s.set_open = [&window](bool open) { window.set_open(open); };
    s.toggle = [&window] { window.toggle(); };
    return s;
}

}  // namespace

void wire_window_controls(game_context& game, menu_windows& menus, social_windows& social, trade_windows trade) {
    window_controls& w = game.seams.windows;
    w.game_menu = switch_for(menus.menu);
    w.skills = switch_for(menus.skills);
    w.guild = switch_for(social.guild);
    w.board.is_open = [&social] { return social.board.is_open(); };
    w.board.set_open = [&social](bool open) { social.board.set_open(open); };
    w.bag = switch_for(trade.bag);
    w.market = switch_for(trade.market);
    // The options page's key capture is served before any handler sees the key (main's key list).
    w.focus_chat = game.seams.social.focus_chat;
    // Copied by value: filling the social seam after this call would not reach the controls.
    w.player_menu_open = game.seams.social.player_menu_open;
    w.close_player_menu = game.seams.social.close_player_menu;
    w.open_player_menu = game.seams.social.open_player_menu;
    // The hero's own position serves as the starting point, so with a reach of 5 the dialog closes
    // after a walk of more than 10 units. Without a hero the origin is stored.
    w.open_quest_dialog = [&game](const std::string& npc_name, const quest& offered) {
        if (!game.seams.menu.open_quest) return;
        const glm::vec3 at = game.player ? game.player->position() : glm::vec3(0.0f);
        game.seams.menu.open_quest(npc_name, offered.id, at, quest_talk_reach);
    };
    w.toggle_counter = game.seams.trade.toggle_counter;
    // Captures its own copy of the parameter, since a reference to it would dangle once this
    // function returns.
    w.counter_open = [trade] { return trade.counter.is_open(); };
    w.toggle_altar = game.seams.trade.toggle_altar;
    w.show_latest_notes = [&menus] { menus.notes.show_since(std::string()); };
    // The store wires itself later: these look its seams up when called.
    w.store.toggle = [&game] {
        // An unfilled seam makes the toggle do nothing instead of calling an empty function.
        if (game.seams.toggle_store) game.seams.toggle_store();
    };
    w.open_appearance = [&game](const std::string& npc_name) {
        if (!game.seams.open_appearance) return;
        // Stored before opening, as the appearance step measures the hero's distance from here.
        game.state.appearance_npc_position = game.player ? game.player->position() : glm::vec3(0.0f);
        game.state.appearance_npc_reach = quest_talk_reach;
        game.seams.open_appearance(npc_name);
    };
    // Unlike opening by name, this measures from the townsperson and with their own reach.
    w.open_quest_from = [&game](const level_npc& speaker, const quest& offered) {
        const auto& open = game.seams.menu.open_quest;
        if (open) open(speaker.name, offered.id, speaker.position, speaker.reach);
    };
    w.open_appearance_from = [&game](const level_npc& speaker) {
        if (!game.seams.open_appearance) return;
        game.state.appearance_npc_position = speaker.position;
        game.state.appearance_npc_reach = speaker.reach;
        game.seams.open_appearance(speaker.name);
    };
    // These are copies of the switches' functions, so they must follow the assignments above;
    // taken earlier they would be empty or stale.
    game.seams.toggles.store = w.store.toggle;
    game.seams.toggles.skills = w.skills.toggle;
    game.seams.toggles.bag = w.bag.toggle;
    game.seams.toggles.game_menu = w.game_menu.toggle;
}

}  // namespace quillmere
