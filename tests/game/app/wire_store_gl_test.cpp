// The store and appearance steps in the real per-frame UI: the hero's look reaches the store's
// preview, and the appearance window closes when the hero walks away from its townsperson.
#include <string>

#include <gtest/gtest.h>

#include "game/app/frame_ui.hpp"
#include "game/app/wire_store.hpp"
#include "game/ui/panels/appearance_panel.hpp"
#include "game/ui/panels/store_panel.hpp"
#include "tests/game/app/game_objects.hpp"
#include "tests/support/item_fixtures.hpp"

namespace {

using app_test::frame_test;

TEST_F(frame_test, store_and_appearance_steps_dress_the_preview_and_close_by_distance) {
    use_front_screen();
    playing = true;
    enter_level();
    ASSERT_TRUE(qm_test::use_items(qm_test::gear_items_json()));
    objects->state.class_id = quillmere::character_class_id::warrior;
    objects->inventory.set_worn_slot(1, qm_test::stack("iron_sword", 1, 2));
    objects->inventory.set_worn_slot(3, qm_test::stack("leather_armor", 1, 2));

    std::string calling, side;
    quillmere::preview_look look;
    int pictures = 0;
    quillmere::preview_stage stage{[&](const std::string& c, const std::string& s, const quillmere::preview_look& l) {
                                       calling = c;
                                       side = s;
                                       look = l;
                                   },
                                   [&](ImVec2) { ++pictures; }};
    quillmere::store_panel store;
    quillmere::appearance_panel appearance;
    store.asset_root = objects->assets_root;
    store.set_site("http://127.0.0.1:9");  // nothing listens: the store keeps its catalogue
    quillmere::wire_store(objects->game, store, appearance, &stage);

    objects->seams.windows.store.toggle();
    quillmere::draw_frame_ui(objects->game);
    EXPECT_TRUE(store.is_open());
    EXPECT_EQ(calling, "warrior");
    EXPECT_EQ(side, "humans");
    EXPECT_EQ(look.main_hand, "iron_sword");
    EXPECT_EQ(look.armour, "leather_armor");
    EXPECT_EQ(look.main_hand_upgrade, 2);
    EXPECT_EQ(pictures, 1);
    store.toggle();

    // Opened beside a tailor of reach 2; the hero stands at the origin.
    objects->state.appearance_npc_position = {3.0f, 50.0f, 0.0f};
    objects->state.appearance_npc_reach = 2.0f;
    objects->seams.open_appearance("Tailor");
    quillmere::draw_frame_ui(objects->game);
    EXPECT_TRUE(appearance.is_open()) << "3 units away on the ground, within twice the reach";
    EXPECT_EQ(pictures, 2);
    objects->state.appearance_npc_position = {4.5f, 0.0f, 0.0f};
    quillmere::draw_frame_ui(objects->game);
    EXPECT_FALSE(appearance.is_open());
    EXPECT_EQ(pictures, 2);
    qm_test::use_items("[]");
}

}  // namespace
