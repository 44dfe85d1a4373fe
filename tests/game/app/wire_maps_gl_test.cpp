// The maps wired into a real frame: level entry's plan and markers reach both maps, the world
// frame fills the minimap's markers in their order, and its switch opens the whole map (the keys
// reach it through the program's key chain).
#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "game/app/frame_ui.hpp"
#include "game/app/wire_maps.hpp"
#include "game/world/monster.hpp"
#include "tests/game/app/game_objects.hpp"

namespace {

using app_test::frame_test;
using namespace quillmere;

TEST_F(frame_test, the_world_frame_fills_the_minimap_and_its_switch_opens_the_whole_map) {
    use_front_screen();
    playing = true;
    enter_level();
    auto& game = objects->game;
    minimap small;
    whole_map large;
    wire_maps(game, small, large);

    std::shared_ptr<monster> rat, wyrm;
    {
        unit_models::log_catcher quiet;
        const auto model = models.humanoid("beast.glb", unit_models::hero_clips());
        const creature_clips clips{"Idle", "Hit", "Death", "Attack", "Walk"};
        rat = std::make_shared<monster>("Rat", model, glm::vec3(5, 0, 5), 100.0f, 1.0f, clips);
        wyrm = std::make_shared<monster>("Wyrm", model, glm::vec3(-5, 0, 5), 100.0f, 1.0f, clips);
    }
    rat->set_flying(false);
    wyrm->set_level_and_elite(30, true);
    wyrm->set_flying(true);
    objects->world.add(objects->player);
    objects->world.add(rat);
    objects->world.add(wyrm);

    game.seams.level.set_minimap_plan(nullptr, glm::vec3(0.0f), 64.0f);
    game.seams.level.set_whole_map_plan(nullptr, glm::vec3(0.0f), 64.0f, 30.0f, "Fen");
    game.seams.level.set_map_markers({{{1, 0, 1}, 0, "Rat"}, {{2, 0, 2}, 3, "Smith"}, {{3, 0, 3}, 4, "Gate"}});
    EXPECT_EQ(large.markers().size(), 3u);
    EXPECT_EQ(large.title(), "Fen");
    EXPECT_FLOAT_EQ(small.plan_extent(), 64.0f);

    draw_frame_ui(game);
    // Units first (the hero left out), then townsfolk, then portals; offline there is no party.
    const auto& m = small.markers();
    ASSERT_EQ(m.size(), 4u);
    EXPECT_EQ(m[0].colour, IM_COL32(192, 48, 48, 255));
    EXPECT_FALSE(m[0].show_at_rim);
    EXPECT_TRUE(m[1].skull);
    EXPECT_EQ(m[2].colour, IM_COL32(224, 208, 96, 255));
    EXPECT_FLOAT_EQ(m[2].radius, 2.5f);
    EXPECT_EQ(m[3].colour, IM_COL32(96, 224, 224, 255));
    EXPECT_TRUE(m[3].show_at_rim);
    // Drawn again next frame: cleared, not piled up.
    draw_frame_ui(game);
    EXPECT_EQ(small.markers().size(), 4u);

    game.seams.windows.whole_map.toggle();
    EXPECT_TRUE(large.is_open());
    draw_frame_ui(game);
    const ImGuiWindow* window = ImGui::FindWindowByName("###Fen##world_map");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active);
    game.seams.windows.whole_map.set_open(false);
    EXPECT_FALSE(large.is_open());
}

}  // namespace
