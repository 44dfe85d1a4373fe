/*
 * Checks how spawn_monster settles a monster's values from three sources, the server's name and
 * health, the level's slot and the model catalogue, and how find_monster_slot picks the slot. The
 * fixture adds its own kinds to the shared catalogue and puts it back afterwards. Spawned monsters
 * are then looked up in the world and the scene that the spawner was given.
 */
#include "game/app/creatures.hpp"

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/gltf_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/content/model_catalogue.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/monster.hpp"
#include "game/world/world.hpp"
#include "tests/game/world/unit_models.hpp"

namespace {

using namespace quillmere;

// A wolf kind in the model catalogue, its rigged model on disk and a spawner over an empty scene.
class creatures : public ::testing::Test {
protected:
    void SetUp() override {
        unit_models::log_catcher quiet;
        const auto rig = tools::make_unit_rig("mixamorig:Spine");
        const std::vector<tools::unit_clip> clips = {{"Idle", 1.0f, {}}, {"Walk", 1.0f, {}}, {"Attack", 1.0f, {}},
                                                     {"Hit", 0.5f, {}},  {"Death", 2.0f, {}}, {"Howl", 1.5f, {}}};
        models.folder.write("monsters/wolf.glb", tools::make_unit_model(rig, clips, false).glb());
        model_entry wolf;
        wolf.name = "wolf";
        wolf.display_name = "Grey Wolf";
        wolf.model = "monsters/wolf.glb";
        wolf.max_health = 80.0f;
        wolf.scale = 0.7f;
        wolf.flying = false;
        // The wisp shares the wolf's model file and numbers and differs in its names and in
        // flying, so a difference in the result comes from those alone. The ghost is copied from
        // the wolf too, but its model is never written to disk: a known kind that can't be loaded.
        model_entry wisp = wolf;
        wisp.name = "wisp";
        wisp.display_name = "Wisp";
        wisp.flying = true;
        model_entry ghost = wolf;
        ghost.name = "ghost";
        ghost.model = "monsters/missing.glb";
        // The copy must be taken before the insert, or TearDown would put the test kinds back as
        // well.
        saved = model_catalogue();
        model_catalogue().insert(model_catalogue().end(), {wolf, wisp, ghost});
    }
    void TearDown() override { model_catalogue() = saved; }

    std::vector<model_entry> saved;
    unit_models::model_folder models;
    std::shared_ptr<orv::scene_3d> scene = std::make_shared<orv::scene_3d>();
    level_scene builder{scene, models.root()};
    std::shared_ptr<orv::terrain_3d> terrain;
    quillmere::world world;
    // Takes the addresses of members declared above it, so it has to stay below them. The terrain
    // pointer it is shown stays null in these tests.
    monster_spawner spawner{&builder, &terrain, scene.get(), &world};
};

// Each value is settled by itself. With alpha and the server's "Packleader" and 150, name and
// health come from the server while the scale of 1.2 still comes from the slot. A server health of
// 0 or -5 counts as not given, so the bare slot falls through to the catalogue's 80.
TEST_F(creatures, the_servers_name_and_health_beat_the_slots_and_the_slots_beat_the_catalogue) {
    level_monster_slot alpha;
    alpha.kind = "wolf";
    alpha.name = "Alpha";
    alpha.max_health = 200.0f;
    alpha.scale = 1.2f;
    level_monster_slot bare;  // nothing of its own: the catalogue speaks
    bare.kind = "wolf";
    level_monster_slot hovering = bare;
    hovering.hover_height = 2.0f;

    // The first four fields go into spawn_monster, the last four are what the monster must show.
    struct row {
        const char* kind;
        const level_monster_slot* slot;
        std::string name;
        float health;
        std::string shown;
        float max_health;
        float scale;
        bool flying;
    };
    const std::vector<row> rows = {
        {"wolf", nullptr, "", 0.0f, "Grey Wolf", 80.0f, 0.7f, false},
        {"wolf", &alpha, "", 0.0f, "Alpha", 200.0f, 1.2f, false},
        {"wolf", &alpha, "Packleader", 150.0f, "Packleader", 150.0f, 1.2f, false},
        {"wolf", &bare, "", -5.0f, "Grey Wolf", 80.0f, 0.7f, false},
        // A slot that hovers makes a walking kind fly; without a slot only the catalogue's flag does.
        {"wolf", &hovering, "", 0.0f, "Grey Wolf", 80.0f, 0.7f, true},
        {"wisp", nullptr, "", 0.0f, "Wisp", 80.0f, 0.7f, true},
    };
    for (const row& r : rows) {
        const auto made = spawn_monster(spawner, r.kind, glm::vec3(3.0f, 0.0f, 4.0f), r.slot, r.name, r.health);
        ASSERT_TRUE(made) << r.shown;
        EXPECT_EQ(made->name(), r.shown);
        EXPECT_FLOAT_EQ(made->max_health(), r.max_health) << r.shown;
        EXPECT_FLOAT_EQ(made->scale(), r.scale) << r.shown;
        EXPECT_EQ(made->is_flying(), r.flying) << r.shown;
        if (!r.flying) {
            EXPECT_FLOAT_EQ(made->hover_height(), 0.0f);
        }
        EXPECT_EQ(made->kind(), r.kind);
        // In the world, and its model in the scene on the creatures' render layer.
        EXPECT_EQ(world.find(made->id()), made);
        // An assertion that stops the test, since the next two lines use the instance.
        ASSERT_TRUE(made->model_instance());
        EXPECT_EQ(scene->children().count(made->model_instance()), 1u);
        EXPECT_EQ(made->model_instance()->render_layer(), 2);
    }
}

TEST_F(creatures, a_slots_clips_replace_the_resolved_ones_and_unknown_kinds_spawn_nothing) {
    level_monster_slot howling;
    // Only the idle clip is set, so the two wolves differ in nothing else and "Howl" can come only
    // from the slot.
    howling.kind = "wolf";
    howling.idle_clip = "Howl";
    const auto plain = spawn_monster(spawner, "wolf", glm::vec3(0.0f), nullptr, "", 0.0f);
    const auto howler = spawn_monster(spawner, "wolf", glm::vec3(0.0f), &howling, "", 0.0f);
    ASSERT_TRUE(plain && howler);
    EXPECT_EQ(plain->current_clip(), "Idle");
    EXPECT_EQ(howler->current_clip(), "Howl");

    // Counted after the two good spawns: a spawn that fails must not leave a unit behind in the
    // world.
    const std::size_t units = world.units().size();
    unit_models::log_catcher console;
    EXPECT_FALSE(spawn_monster(spawner, "dragon", glm::vec3(0.0f), nullptr, "", 0.0f));
    // Unlike the dragon, the ghost is in the catalogue and fails at its model file, which must be
    // named in red exactly once.
    EXPECT_FALSE(spawn_monster(spawner, "ghost", glm::vec3(0.0f), nullptr, "", 0.0f));
    EXPECT_EQ(world.units().size(), units);
    EXPECT_EQ(console.red("monsters/missing.glb"), 1) << console.text();
}

TEST(creature_slots, same_kind_and_name_else_the_first_of_the_kind) {
    level lv;
    for (const auto& [kind, name] : std::vector<std::pair<std::string, std::string>>{
             {"wolf", "den"}, {"bear", "cave"}, {"wolf", "ridge"}}) {
        level_monster_slot slot;
        slot.kind = kind;
        slot.name = name;
        lv.monster_slots.push_back(slot);
    }
    // The pointers are compared only after the last push_back, as growth would move the slots. The
    // exact match at index 2 beats the earlier wolf at 0, an empty or unmatched name falls back to
    // the first of the kind, and a kind without slots gives null.
    EXPECT_EQ(find_monster_slot(lv, "wolf", "ridge"), &lv.monster_slots[2]);
    EXPECT_EQ(find_monster_slot(lv, "wolf", "cave"), &lv.monster_slots[0]);  // a bear's slot name
    EXPECT_EQ(find_monster_slot(lv, "wolf", ""), &lv.monster_slots[0]);
    EXPECT_EQ(find_monster_slot(lv, "bear", "nowhere"), &lv.monster_slots[1]);
    EXPECT_EQ(find_monster_slot(lv, "fox", ""), nullptr);
}

}  // namespace
