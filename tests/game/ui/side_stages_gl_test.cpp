// The side stages against Mesa: stage levels written by code, loaded slice by slice.
#include "game/ui/side_stages.hpp"

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/scene_3d.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "game/content/character_class.hpp"
#include "game/content/wardrobe.hpp"
#include "game/ui/character_stage.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/level/level_writer.hpp"
#include "tests/game/ui/sample_assets.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/gl_context.hpp"

namespace {

using namespace quillmere;

// Only id, model and scale are set, the last the same on the three axes; the other fields keep
// level_prop's defaults.
level_prop prop(const std::string& id, const std::string& model, float scale = 1.0f) {
    level_prop p;
    p.id = id;
    p.model = model;
    p.scale = glm::vec3(scale);
    return p;
}

// Reduces props to their ids in order, so that one EXPECT_EQ checks both the order and that none
// is lost or doubled.
std::vector<std::string> ids(const std::vector<level_prop>& props) {
    std::vector<std::string> out;
    for (const auto& p : props) out.push_back(p.id);
    return out;
}

// A prop counts as big by its model path or by its scale. B qualifies by its path and E by its
// scale of 12, while F at 9.99 stays small. D stays small as well: "buildings/" counts only at the
// start of the path, not further in.
TEST(side_stages_rules, big_props_go_first_and_each_group_keeps_the_level_order) {
    std::vector<level_prop> props{prop("A", "props/rock.gltf"), prop("B", "buildings/hall.gltf"),
                                  prop("C", "props/rock.gltf"), prop("D", "props/buildings/x.gltf"),
                                  prop("E", "props/rock.gltf", 12.0f), prop("F", "props/rock.gltf", 9.99f)};
    sort_big_props_first(props);
    EXPECT_EQ(ids(props), (std::vector<std::string>{"B", "E", "A", "C", "D", "F"}));
}

// Gives each test the sample assets, two scenery models and no stage levels, so a side whose level
// the test does not write fails to load.
class side_stages_gl : public qm_test::gl_test {
protected:
    void SetUp() override {
        qm_test::gl_test::SetUp();
        // A skip in the base SetUp only returns from that function, so without this check the rest
        // would run in a skipped test.
        if (IsSkipped()) return;
        sample = std::make_unique<qm_test::sample_assets>();
        assets = sample->assets;
        levels = sample->levels;
        std::filesystem::remove_all(levels + "/stages");  // each test writes its own
        // Any small model serves as scenery: the rogue's sample body.
        const std::string body = assets + "/" + character_class_of(character_class_id::rogue).model;
        std::filesystem::create_directories(assets + "/props");
        std::filesystem::create_directories(assets + "/buildings");
        // copy_file throws when its target exists, so neither model may already be among the
        // sample assets.
        std::filesystem::copy_file(body, assets + "/props/rock.gltf");
        std::filesystem::copy_file(body, assets + "/buildings/hall.gltf");
        clothes = std::make_unique<wardrobe>(assets);
        shader = sample->default_shader();
    }

    // A small level that differs between tests only in its props and its fog distance, from which
    // the camera's far plane is worked out.
    level stage_level(std::vector<level_prop> props, float fog_far) {
        level lv;
        lv.terrain.size = 16.0f;
        lv.terrain.resolution = 8;
        lv.fog.far = fog_far;
        lv.sky.horizon = glm::vec3(0.25f, 0.5f, 0.75f);
        // The height of 40 is there to be ignored: the hero's spot takes x and z from the spawn
        // and its y from the terrain.
        lv.spawns = {level_spawn{"start", glm::vec3(2.0f, 40.0f, -1.0f), 0.0f, ""}};
        lv.props = std::move(props);
        // One townsperson in the file gives the later check for zero townsfolk something to prove.
        lv.npcs.resize(1);
        lv.npcs[0].id = "baker";
        lv.npcs[0].model = "props/rock.gltf";
        return lv;
    }
    void write(const std::string& side, const level& lv) {
        std::filesystem::create_directories(levels + "/stages");
        write_level(lv, levels + "/stages/" + side + ".json");
    }
    // The stages get the wardrobe as a raw pointer. The fixture owns it and outlives the test
    // body, where the stages are held.
    std::unique_ptr<side_stages> make() {
        return std::make_unique<side_stages>(std::shared_ptr<orv::shader>(shader), clothes.get(), assets, levels);
    }

    // Members are destroyed in reverse order, so the shader and the wardrobe go before the sample
    // they were made from.
    std::unique_ptr<qm_test::sample_assets> sample;
    std::string assets;
    std::string levels;
    std::unique_ptr<wardrobe> clothes;
    std::shared_ptr<orv::shader> shader;
};

TEST_F(side_stages_gl, big_props_get_a_slice_each_small_ones_share_one_then_the_stage_is_made) {
    write("humans", stage_level({prop("A", "props/rock.gltf"), prop("B", "buildings/hall.gltf"), prop("C", "props/rock.gltf"),
                                 prop("D", "props/rock.gltf"), prop("E", "props/rock.gltf", 12.0f)},
                                1000.0f));
    auto stages = make();
    const side_stage_slot& slot = stages->slot(0);

    // The first slice builds the level and queues its props, big ones first; it places none of
    // them.
    EXPECT_FALSE(stages->load_next_slice());
    ASSERT_NE(slot.world, nullptr);
    EXPECT_EQ(ids(slot.pending_props), (std::vector<std::string>{"B", "E", "A", "C", "D"}));
    EXPECT_EQ(slot.world->prop_count(), 0u) << "the level is built without its props";
    EXPECT_EQ(slot.world->townsfolk_count(), 0u) << "the stage shows no townsfolk";
    EXPECT_EQ(slot.clear_colour, glm::vec3(0.25f, 0.5f, 0.75f));
    // The fog ends at 1000 and the far plane lies 50 beyond it.
    EXPECT_FLOAT_EQ(slot.camera->far(), 1050.0f);
    EXPECT_EQ(stages->scene()->camera(), slot.camera);
    EXPECT_FLOAT_EQ(slot.spot.x, 2.0f);
    EXPECT_FLOAT_EQ(slot.spot.y, slot.world->terrain()->height_at(2.0f, -1.0f)) << "the hero stands on the ground";

    EXPECT_FALSE(stages->load_next_slice());
    EXPECT_EQ(slot.next_prop, 1u);  // B alone
    EXPECT_FALSE(stages->load_next_slice());
    EXPECT_EQ(slot.next_prop, 2u);  // E alone
    // The three small props may take from one to three calls. The limit ends the loop if next_prop
    // stops advancing, and the check after it then fails.
    int small_slices = 0;
    while (slot.next_prop < 5 && small_slices < 3) {
        EXPECT_FALSE(stages->load_next_slice());
        ++small_slices;
    }
    EXPECT_EQ(slot.next_prop, 5u);
    EXPECT_EQ(slot.world->prop_count(), 5u);
    // Placing the last prop is not enough: the stage itself is made by a further call.
    EXPECT_FALSE(stages->ready());

    // The selected slot finishes and the other (without a level) fails in the same call.
    qm_test::capture_cout out;
    // True means that no slot has work left, and a failed slot counts as finished.
    EXPECT_TRUE(stages->load_next_slice());
    EXPECT_TRUE(stages->ready());
    ASSERT_NE(stages->stage(), nullptr);
    EXPECT_TRUE(stages->stage()->in_level());
    EXPECT_EQ(stages->stage()->spot(), slot.spot);
    EXPECT_TRUE(slot.pending_props.empty());
    EXPECT_TRUE(stages->slot(1).failed);
    EXPECT_NE(out.text().find("character stage: could not load stages/smorcs --"), std::string::npos) << out.text();
}

TEST_F(side_stages_gl, a_level_without_props_is_ready_the_slice_after_it_is_built_and_sways_once_ready) {
    write("smorcs", stage_level({}, 100.0f));
    auto stages = make();
    stages->choose_side("smorcs");
    ASSERT_EQ(stages->selected(), 1u);
    EXPECT_FALSE(stages->load_next_slice());
    // Fog at 100 gives 600, not 150: the far plane has a lower limit that short fog does not
    // reach.
    EXPECT_FLOAT_EQ(stages->slot(1).camera->far(), 600.0f);
    stages->update(0.5f);
    EXPECT_EQ(stages->time(), 0.0f) << "no sway before the stage is ready";

    // The result is not checked, because it also depends on the other slot, which has no level
    // here; ready() is what matters for the selected one.
    stages->load_next_slice();
    EXPECT_TRUE(stages->ready());
    stages->update(0.5f);
    EXPECT_FLOAT_EQ(stages->time(), 0.5f);
    // After 0.5 s the pitch is 0.5 * sin(1.065) - 3, about -2.563 degrees.
    EXPECT_NEAR(stages->slot(1).camera->pitch(), 0.5f * std::sin(0.13f * 0.5f + 1.0f) - 3.0f, 1e-4f);

    stages->stage()->show_character("warrior", "smorcs", preview_look{});
    ASSERT_NE(stages->stage()->avatar(), nullptr);
    stages->clear_avatars();
    EXPECT_EQ(stages->stage()->avatar(), nullptr);
}

TEST_F(side_stages_gl, release_frees_both_slots_and_a_return_reads_the_level_again) {
    write("humans", stage_level({}, 100.0f));
    write("smorcs", stage_level({}, 100.0f));
    auto stages = make();
    // Runs until both slots are finished, not just the selected one.
    while (!stages->load_next_slice()) {
    }
    EXPECT_TRUE(stages->slot(0).ready() && stages->slot(1).ready());

    stages->release();
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_FALSE(stages->slot(i).ready());
        EXPECT_EQ(stages->slot(i).scene, nullptr);
        EXPECT_EQ(stages->slot(i).world, nullptr);
    }
    // The new fog distance tells the two reads apart: a level kept from before the release would
    // still give 600.
    write("humans", stage_level({}, 1000.0f));
    stages->load_next_slice();
    EXPECT_FLOAT_EQ(stages->slot(0).camera->far(), 1050.0f) << "the changed file was read";
}

TEST_F(side_stages_gl, only_the_exact_smorcs_selects_the_second_slot_and_a_failed_slot_stays_failed) {
    auto stages = make();
    // The match is exact in case and length, and any other text selects slot 0. The last row also
    // leaves slot 0 selected for the steps below.
    for (const auto& [side, slot] : std::vector<std::pair<std::string, std::size_t>>{
             {"smorcs", 1}, {"Smorcs", 0}, {"SMORCS", 0}, {"humans", 0}, {"", 0}, {"smorcs ", 0}}) {
        stages->choose_side(side);
        EXPECT_EQ(stages->selected(), slot) << side;
    }
    sample->root.write("levels/stages/humans.json", "{ not json");
    qm_test::capture_cout out;
    // Humans has a file that does not parse and smorcs has none, so both slots fail in one call
    // and loading is over with no stage ready.
    EXPECT_TRUE(stages->load_next_slice());
    EXPECT_TRUE(stages->slot(0).failed);
    EXPECT_NE(out.text().find("character stage: could not load stages/humans --"), std::string::npos);
    // The level is valid now, yet release() does not clear the failure, so the file is not tried
    // again. A slot that had loaded would be read anew.
    write("humans", stage_level({}, 100.0f));
    stages->release();
    stages->load_next_slice();
    EXPECT_TRUE(stages->slot(0).failed);
    EXPECT_FALSE(stages->ready());
}

}  // namespace
