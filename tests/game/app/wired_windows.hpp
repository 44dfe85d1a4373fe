#pragma once
// The program's in-game windows for one test, wired by the same calls in the same order as the
// program: the menu's, the social ones and the bag with the trading windows, each filling the
// window controls the keys and townsfolk use.
#include <gtest/gtest.h>

#include "game/app/wire_bag.hpp"
#include "game/app/wire_menu.hpp"
#include "game/app/wire_social.hpp"
#include "game/ui/panels/altar_panel.hpp"
#include "game/ui/panels/bag_panel.hpp"
#include "game/ui/panels/counter_panel.hpp"
#include "game/ui/panels/market_panel.hpp"
#include "tests/game/app/game_objects.hpp"

namespace app_test {

struct window_groups {
    quillmere::menu_windows menus;
    quillmere::social_windows social;
    quillmere::bag_panel bag;
    quillmere::market_panel market;
    quillmere::counter_panel counter;
    quillmere::altar_panel altar;

    // `before_trade` runs between the social windows and the trade windows, where the program
    // wires the death window and the bag's use-item seam.
    template <typename Between>
    void wire(quillmere::game_context& game, Between before_trade) {
        quillmere::wire_menu(game, menus, nullptr);
        quillmere::wire_social(game, social);
        before_trade();
        const quillmere::trade_windows trade{bag, market, counter, altar, nullptr};
        quillmere::wire_bag(game, trade);
    }
    void wire(quillmere::game_context& game) {
        wire(game, [] {});
    }
};

// A frame test with the window groups wired before it starts.
class wired_windows : public frame_test {
protected:
    window_groups windows;
    quillmere::menu_windows& menus = windows.menus;
    quillmere::social_windows& social = windows.social;
    quillmere::bag_panel& bag = windows.bag;
    quillmere::market_panel& market = windows.market;
    quillmere::counter_panel& counter = windows.counter;
    quillmere::altar_panel& altar = windows.altar;

    void SetUp() override {
        frame_test::SetUp();
        if (IsSkipped()) return;
        windows.wire(objects->game);
    }
};

}  // namespace app_test
