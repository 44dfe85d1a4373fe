// Models without meshes need no GL context: rigs and clips alone.
#include "engine/model/model_gltf.hpp"

#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/mesh_3d.hpp"
#include "tests/engine/model/model_test_util.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"

namespace {

using model_test::capture_cout;
namespace tools = quillmere::tools;

class model_gltf_rigs : public ::testing::Test {
protected:
    void SetUp() override {
        pair = tools::make_humanoid_pair();
        tools::clip_options swing;
        swing.duration = 1.0f;
        const auto walk = tools::make_swing_clip(pair.tall, "walk", swing);
        swing.swing_degrees = 50.0f;
        const auto wave = tools::make_swing_clip(pair.tall, "wave", swing);
        folder.write("tall.glb", tools::make_humanoid_model(pair.tall, {walk, wave}, false).glb());
        const auto own_walk = tools::make_swing_clip(pair.short_, "walk", swing);
        tools::write_files(folder.str(), tools::as_gltf_files(tools::make_humanoid_model(pair.short_, {own_walk}, false),
                                                              "short"));
        auto chain = tools::make_chain_model(12);
        chain.json()["nodes"].back().erase("mesh");  // no GPU mesh: this program has no GL context
        tools::write_files(folder.str(), tools::as_gltf_files(chain, "chain"));
        capture_cout quiet;
        tall = std::make_shared<orv::model_gltf>(folder.str() + "/tall.glb");
        small = std::make_shared<orv::model_gltf>(folder.str() + "/short.gltf");
    }

    tools::humanoid_pair pair;
    qm_test::temp_folder folder;
    std::shared_ptr<orv::model_gltf> tall;
    std::shared_ptr<orv::model_gltf> small;
};

TEST_F(model_gltf_rigs, a_loaded_rig_keeps_its_joints_skins_and_clips) {
    EXPECT_EQ("humanoid", tall->name());
    EXPECT_EQ(folder.str() + "/tall.glb", tall->path());
    EXPECT_TRUE(tall->primitives().empty());
    EXPECT_TRUE(tall->multimesh()->parts().empty());
    EXPECT_TRUE(tall->has_skin());
    ASSERT_EQ(pair.tall.skeleton->joints.size(), tall->skeleton()->joints.size());
    EXPECT_EQ(pair.tall.hips, tall->skeleton()->find_joint("tall_hips"));
    EXPECT_EQ(pair.tall.skeleton->roots, tall->skeleton()->roots);
    ASSERT_EQ(2u, tall->clips().size());
    EXPECT_EQ("wave", tall->clips()[1]->name);
    EXPECT_EQ((std::vector<std::string>{"walk", "wave"}), tall->clip_names());
    for (size_t j = 0; j < pair.tall.skeleton->joints.size(); ++j) {
        EXPECT_TRUE(model_test::near(pair.tall.skeleton->joints[j].local_matrix(),
                                     tall->skeleton()->joints[j].local_matrix()))
            << j;
    }
}

TEST_F(model_gltf_rigs, loading_logs_one_summary_line) {
    capture_cout log;
    orv::model_gltf again(folder.str() + "/short.gltf");
    EXPECT_EQ("\033[33mmodel_gltf: loaded " + folder.str() + "/short.gltf - 0 primitives, 1 skins, 1 animations\033[0m\n",
              log.text());
    EXPECT_THROW(orv::model_gltf(folder.str() + "/none.gltf"), std::runtime_error);
}

// A model the engine cannot show is no model: the constructor throws the reason, naming it, for
// the caller to log as any failed load.
TEST_F(model_gltf_rigs, a_model_that_cannot_be_shown_is_not_made) {
    auto old = tools::make_static_model();
    old.json()["asset"]["version"] = "1.0";
    folder.write("old.glb", old.glb());
    auto draco = tools::make_static_model();
    draco.json()["extensionsRequired"] = {"KHR_draco_mesh_compression"};
    folder.write("draco.glb", draco.glb());
    const struct {
        std::string path;
        std::string why;
    } rows[] = {
        {folder.str() + "/old.glb", "it is glTF 1.0, and only glTF 2.0 is read"},
        {folder.str() + "/draco.glb", "it requires KHR_draco_mesh_compression, an extension this reader lacks"},
    };
    for (const auto& r : rows) {
        capture_cout log;
        try {
            orv::model_gltf model(r.path);
            ADD_FAILURE() << r.path << " loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ("model_gltf: failed to load '" + r.path + "': " + r.why, std::string(e.what()));
        }
        EXPECT_EQ(std::string::npos, log.text().find("model_gltf: loaded"));
    }
}

TEST_F(model_gltf_rigs, instances_need_a_shared_owner) {
    capture_cout quiet;
    orv::model_gltf loose(folder.str() + "/short.gltf");
    EXPECT_THROW(loose.make_instance(), std::bad_weak_ptr);
    auto instance = small->make_gltf_instance();
    EXPECT_EQ(small, instance->model());
    EXPECT_EQ(small->skeleton(), instance->animator()->skeleton());
    EXPECT_EQ(1u, instance->animator()->clip_count());
    EXPECT_TRUE(std::dynamic_pointer_cast<orv::gltf_instance_3d>(small->make_instance()));
}

TEST_F(model_gltf_rigs, clips_are_borrowed_between_rigs_of_different_proportions) {
    auto before = small->make_gltf_instance();
    const auto own_walk = small->clips()[0];
    capture_cout log;
    EXPECT_EQ(1, small->borrow_clips(*tall, false));
    ASSERT_EQ(2u, small->clips().size());
    EXPECT_EQ(own_walk, small->clips()[0]);
    EXPECT_EQ("wave", small->clips()[1]->name);
    // Replacing keeps each clip's place in the list.
    EXPECT_EQ(2, small->borrow_clips(*tall, true));
    ASSERT_EQ(2u, small->clips().size());
    EXPECT_EQ((std::vector<std::string>{"walk", "wave"}), small->clip_names());
    EXPECT_NE(own_walk, small->clips()[0]);
    EXPECT_EQ("walk", small->clips()[0]->name);
    EXPECT_EQ(0u, log.red_lines());
    for (const auto& clip : small->clips()) {
        for (const auto& t : clip->targets) {
            EXPECT_GE(t.joint, 0);
            EXPECT_LT(static_cast<size_t>(t.joint), small->skeleton()->joints.size());
        }
    }
    // Instances made earlier keep their clip list; new ones play the borrowed clip.
    EXPECT_FALSE(before->animator()->play("wave"));
    auto after = small->make_gltf_instance();
    ASSERT_TRUE(after->animator()->play("wave"));
    after->animator()->set_time(0.3f);
    const auto arm = pair.short_.arm_plus_x[1];
    const auto moved = after->animator()->pose()[static_cast<size_t>(arm)].rotation;
    EXPECT_FALSE(model_test::same_rotation(small->skeleton()->joints[static_cast<size_t>(arm)].rotation, moved, 1e-3f));
}

TEST_F(model_gltf_rigs, borrowing_from_itself_or_an_unmatched_rig_adds_nothing) {
    capture_cout log;
    EXPECT_EQ(0, small->borrow_clips(*small, false));
    EXPECT_TRUE(log.text().empty());
    auto chain = std::make_shared<orv::model_gltf>(folder.str() + "/chain.gltf");
    const std::string before = log.text();
    EXPECT_EQ(0, small->borrow_clips(*chain, false));
    EXPECT_EQ("\033[31mmodel_gltf: " + folder.str() + "/short.gltf and " + folder.str() +
                  "/chain.gltf are not rigs this can match; no clips borrowed\033[0m\n",
              log.text().substr(before.size()));
    EXPECT_EQ(1u, small->clips().size());
}

}  // namespace
