// The windows main made, as the keys, the toolbar and the townsfolk reach them through the
// window controls: each switch opens and closes its own window, the counter takes the bag along,
// and the store is found even though it is wired after the controls.
#include <gtest/gtest.h>

#include "tests/game/app/game_objects.hpp"
#include "tests/game/app/wired_windows.hpp"

namespace {

using namespace quillmere;

class wired_windows : public app_test::frame_test {
protected:
    app_test::window_groups windows;
    menu_windows& menus = windows.menus;
    social_windows& social = windows.social;
    bag_panel& bag = windows.bag;
    market_panel& market = windows.market;

    void SetUp() override {
        app_test::frame_test::SetUp();
        if (IsSkipped()) return;
        windows.wire(objects->game);
    }
};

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
    };
    for (const row& r : rows) {
        ASSERT_TRUE(r.control->toggle && r.control->is_open && r.control->set_open) << r.name;
        EXPECT_FALSE(r.open()) << r.name;
        r.control->toggle();
        EXPECT_TRUE(r.open() && r.control->is_open()) << r.name;
        r.control->set_open(false);
        EXPECT_FALSE(r.open() || r.control->is_open()) << r.name;
    }
    w.board.set_open(true);
    EXPECT_TRUE(social.board.is_open());

    // The toolbar's buttons are the same switches.
    objects->seams.toggles.bag();
    EXPECT_TRUE(bag.is_open());
    objects->seams.toggles.skills();
    EXPECT_TRUE(menus.skills.is_open());
}

TEST_F(wired_windows, the_counter_takes_the_bag_along_and_the_store_is_found_later) {
    window_controls& w = objects->seams.windows;
    w.toggle_counter("merchant");
    EXPECT_TRUE(w.counter_open());
    EXPECT_TRUE(bag.is_open());
    w.toggle_counter("merchant");
    EXPECT_FALSE(w.counter_open());
    EXPECT_FALSE(bag.is_open());

    int store_toggles = 0;
    objects->seams.toggle_store = [&] { ++store_toggles; };
    w.store.toggle();
    objects->seams.toggles.store();
    EXPECT_EQ(store_toggles, 2);
}

}  // namespace
