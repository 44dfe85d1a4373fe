// The ground cover wired into the game's frame: level entry's terrain reaches it, and the world
// frame grows it around the hero.
#include <gtest/gtest.h>

#include "game/app/frame_update.hpp"
#include "game/app/wire_level.hpp"
#include "game/world/builder/ground_cover.hpp"
#include "tests/game/app/game_objects.hpp"

namespace {

using app_test::frame_test;
using namespace quillmere;

TEST_F(frame_test, the_world_frame_grows_grass_around_the_hero) {
    use_front_screen();
    playing = true;
    enter_level();
    auto& game = objects->game;
    ground_cover cover{std::shared_ptr<orv::scene_3d>(objects->scene)};
    wire_ground_cover(game, cover);
    ASSERT_TRUE(game.seams.level.set_ground_cover_terrain);

    objects->player->place_at(glm::vec3(20.0f, 0.0f, -10.0f));
    update_frame(game, 0.016f);
    EXPECT_TRUE(cover.chunks().empty());  // no terrain handed over yet

    game.seams.level.set_ground_cover_terrain(objects->terrain);
    update_frame(game, 0.016f);
    ASSERT_EQ(cover.chunks().size(), 6u);
    for (const auto& [key, mesh] : cover.chunks()) {
        const float dx = (static_cast<float>(key.x) + 0.5f) * 6.0f - 20.0f;
        const float dz = (static_cast<float>(key.z) + 0.5f) * 6.0f + 10.0f;
        EXPECT_LE(dx * dx + dz * dz, 22.0f * 22.0f) << key.x << " " << key.z;
    }

    // A level without ground: the old grass goes at once.
    game.seams.level.set_ground_cover_terrain(nullptr);
    EXPECT_TRUE(cover.chunks().empty());
}

}  // namespace
