// The windows the program makes, as the keys, the toolbar and the townsfolk reach them through the
// window controls each group's wiring fills: each switch opens and closes its own window, and the
// counter takes the bag along.
#include <gtest/gtest.h>

#include "tests/game/app/wired_windows.hpp"

namespace {

using namespace quillmere;

using app_test::wired_windows;

TEST_F(wired_windows, each_switch_opens_and_closes_its_own_window) {
    window_controls& w = objects->seams.windows;
    struct row {
        const char* name;
        window_switch* control;
        std::function<bool()> open;
    };
    const row rows[] = {
        {"game menu", &w.game_menu, [&] { return menus.menu.is_open(); }},
        {"skills", &w.skills, [&] { return menus.skills.is_open(); }},
        {"guild", &w.guild, [&] { return social.guild.is_open(); }},
        {"bag", &w.bag, [&] { return bag.is_open(); }},
        {"market", &w.market, [&] { return market.is_open(); }},
        {"board", &w.board, [&] { return social.board.is_open(); }},
    };
    for (const row& r : rows) {
        ASSERT_TRUE(r.control->toggle && r.control->is_open && r.control->set_open) << r.name;
        EXPECT_FALSE(r.open()) << r.name;
        r.control->toggle();
        EXPECT_TRUE(r.open() && r.control->is_open()) << r.name;
        r.control->set_open(false);
        EXPECT_FALSE(r.open() || r.control->is_open()) << r.name;
    }
}

TEST_F(wired_windows, the_counter_takes_the_bag_along) {
    window_controls& w = objects->seams.windows;
    w.toggle_counter("merchant");
    EXPECT_TRUE(w.counter_open());
    EXPECT_TRUE(bag.is_open());
    w.toggle_counter("merchant");
    EXPECT_FALSE(w.counter_open());
    EXPECT_FALSE(bag.is_open());
}

}  // namespace
