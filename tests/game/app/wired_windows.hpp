#pragma once
// main's in-game windows for one test, wired as main wires them: the menu's, the social ones,
// the bag with the trading windows, and the window controls the keys and townsfolk use.
#include <gtest/gtest.h>

#include "game/app/wire_bag.hpp"
#include "game/app/wire_menu.hpp"
#include "game/app/wire_social.hpp"
#include "game/app/wire_windows.hpp"
#include "game/ui/panels/altar_panel.hpp"
#include "game/ui/panels/bag_panel.hpp"
#include "game/ui/panels/counter_panel.hpp"
#include "game/ui/panels/market_panel.hpp"
#include "tests/game/app/game_objects.hpp"

namespace app_test {

class wired_windows : public frame_test {
protected:
    quillmere::menu_windows menus;
    quillmere::social_windows social;
    quillmere::bag_panel bag;
    quillmere::market_panel market;
    quillmere::counter_panel counter;
    quillmere::altar_panel altar;

    void SetUp() override {
        frame_test::SetUp();
        if (IsSkipped()) return;
        quillmere::wire_menu(objects->game, menus, nullptr);
        quillmere::wire_social(objects->game, social);
        const quillmere::trade_windows trade{bag, market, counter, altar, nullptr};
        quillmere::wire_bag(objects->game, trade);
        quillmere::wire_window_controls(objects->game, menus, social, trade);
    }
};

}  // namespace app_test
