// The knowledge main lends the hero and the camera: the level's blockers, the refusal line, and
// another player's casting pose.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/app/avatar_cast.hpp"
#include "game/app/hero.hpp"
#include "game/app/wire_level.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/player.hpp"
#include "tests/game/world/unit_models.hpp"

namespace {

using namespace quillmere;

// A 2 x 4 x 2 box whose near face is 5 ahead of the origin along -z.
level_scene& builder_with_box(level_scene& builder) {
    level_blocker box;
    box.position = glm::vec3(0.0f, 0.0f, -6.0f);
    box.size = glm::vec3(2.0f, 4.0f, 2.0f);
    builder.add_blockers({box});
    return builder;
}

TEST(camera_obstacle, keeps_the_eye_in_front_of_a_blocker_and_leaves_a_miss_alone) {
    level_scene builder(std::make_shared<orv::scene_3d>(), "");
    builder_with_box(builder);
    game_seams seams;
    wire_level(seams, builder);
    ASSERT_TRUE(seams.camera_obstacle);

    struct row {
        glm::vec3 origin;
        glm::vec3 direction;
        float max_distance;
        bool hit;
        float distance;  // 99 when left as it was
    };
    const std::vector<row> rows = {
        {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, 20.0f, true, 5.0f - camera_blocker_margin},
        // A hit closer than the margin puts the eye at the ray's start, never behind it.
        {{0.0f, 1.0f, -4.8f}, {0.0f, 0.0f, -1.0f}, 20.0f, true, 0.0f},
        {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, -1.0f}, 4.0f, false, 99.0f},  // beyond the camera's reach
        {{0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 1.0f}, 20.0f, false, 99.0f},  // looking away
    };
    for (const row& r : rows) {
        float distance = 99.0f;
        const orv::ray ray{r.origin, r.direction};
        EXPECT_EQ(seams.camera_obstacle(ray, r.max_distance, distance), r.hit) << r.origin.z << " " << r.max_distance;
        EXPECT_NEAR(distance, r.distance, 1e-4f) << r.origin.z << " " << r.max_distance;
    }
    // The hero's resolver is the builder's push out of the same box.
    ASSERT_TRUE(seams.push_out_of_blockers);
    const glm::vec3 inside(0.2f, 0.0f, -5.5f);
    const glm::vec3 pushed = seams.push_out_of_blockers(inside, 0.45f);
    EXPECT_EQ(pushed, builder.push_out_of_blockers(inside, 0.45f));
    EXPECT_NE(pushed, inside);
}

class hero_callbacks : public ::testing::Test {
protected:
    unit_models::model_folder models;
    quillmere::character_class record = unit_models::test_class();
};

TEST_F(hero_callbacks, a_refused_cast_names_its_spell_or_the_slot_and_why) {
    const auto hero = models.hero(record);
    spell bolt;
    bolt.id = "bolt";
    bolt.name = "Frost\nBolt";  // catalogue text reaches the console only printable
    hero->cast_bar().set_slot(2, bolt);

    struct row {
        std::size_t slot;
        cast_result result;
        std::string line;  // empty: nothing logged
    };
    const std::vector<row> rows = {
        {2, cast_result::started, ""},
        {2, cast_result::on_cooldown, std::string("Frost?Bolt : ") + cast_result_name(cast_result::on_cooldown)},
        {0, cast_result::empty_slot, std::string("slot : ") + cast_result_name(cast_result::empty_slot)},
        {99, cast_result::empty_slot, std::string("slot : ") + cast_result_name(cast_result::empty_slot)},
    };
    for (const row& r : rows) {
        unit_models::log_catcher console;
        log_cast_refusal(*hero, r.slot, static_cast<std::int32_t>(r.result));
        if (r.line.empty()) {
            EXPECT_EQ(console.text(), "");
        } else {
            EXPECT_EQ(console.text(), "\033[33m" + r.line + "\033[0m\n");
        }
    }
}

TEST_F(hero_callbacks, an_avatar_casts_on_its_upper_body_only_when_its_model_has_a_spine_and_the_clip) {
    const auto caster = models.hero(record);
    auto& instance = *caster->model_instance();
    const auto animator = instance.animator();
    ASSERT_TRUE(animator);

    struct row {
        std::string casting;
        std::string fallback;
        bool played;
        std::string clip;
    };
    const std::vector<row> rows = {
        {"Cast3", "Spell1", true, "Cast3"},
        {"NoSuchClip", "Spell1", true, "Spell1"},  // the calling's clip stands in
        {"NoSuchClip", "", false, ""},
    };
    for (const row& r : rows) {
        animator->stop_layer();
        EXPECT_EQ(play_avatar_cast_clip(instance, avatar_cast_clips{r.casting, r.fallback, 1.5f}, 0.25f), r.played)
            << r.casting;
        EXPECT_EQ(animator->has_layer(), r.played) << r.casting;
        if (!r.played) continue;
        EXPECT_FALSE(animator->layer_loop());
        EXPECT_FLOAT_EQ(animator->layer_speed(), 1.5f);
        EXPECT_FLOAT_EQ(animator->layer_time(), 0.25f);
        EXPECT_EQ(animator->clip_names().at(static_cast<std::size_t>(animator->layer_index())), r.clip);
    }

    // A model without a spine bone never plays the casting clip.
    const auto stiff = models.hero(record, unit_models::hero_clips(), "");
    EXPECT_FALSE(play_avatar_cast_clip(*stiff->model_instance(), avatar_cast_clips{"Cast3", "Spell1", 1.0f}, 0.0f));
    EXPECT_FALSE(stiff->model_instance()->animator()->has_layer());
}

}  // namespace
