#pragma once
// The in-game windows main makes for the menu, social and trade groups, wired by the same calls
// in the same order, for tests that reach them through the game's seams.
#include "game/app/wire_bag.hpp"
#include "game/app/wire_menu.hpp"
#include "game/app/wire_social.hpp"
#include "game/app/wire_windows.hpp"
#include "game/ui/panels/altar_panel.hpp"
#include "game/ui/panels/bag_panel.hpp"
#include "game/ui/panels/counter_panel.hpp"
#include "game/ui/panels/market_panel.hpp"

namespace app_test {

struct window_groups {
    quillmere::menu_windows menus;
    quillmere::social_windows social;
    quillmere::bag_panel bag;
    quillmere::market_panel market;
    quillmere::counter_panel counter;
    quillmere::altar_panel altar;

    // `before_trade` runs between the social windows and the trade windows, where main wires
    // the death window and the bag's use-item seam.
    template <typename Between>
    void wire(quillmere::game_context& game, Between before_trade) {
        quillmere::wire_menu(game, menus, nullptr);
        quillmere::wire_social(game, social);
        before_trade();
        const quillmere::trade_windows trade{bag, market, counter, altar, nullptr};
        quillmere::wire_bag(game, trade);
        quillmere::wire_window_controls(game, menus, social, trade);
    }
    void wire(quillmere::game_context& game) {
        wire(game, [] {});
    }
};

}  // namespace app_test
