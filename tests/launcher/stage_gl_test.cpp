/*
 * Loads the launcher's background stage from levels written into a temporary folder and checks
 * what each call leaves behind. A test writes its level first, then makes the stage and calls
 * load_step until it returns true: the first call builds the world, later ones add props, and a
 * last one finds nothing left. From then on update moves the camera. One test lets launcher_screen
 * drive the loading frame by frame and then uncover the stage. Another uses unreadable levels,
 * where load_step also returns true but loaded stays false.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/particle_emitter.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "game/ui/images.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/level/level_writer.hpp"
#include "launcher/screen.hpp"
#include "launcher/stage.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"

namespace {

using namespace quillmere::launcher;
using quillmere::level;
using quillmere::level_prop;

// x also serves as a label: it keeps the ids of props with one model apart, and added_xs reads it
// back to tell which prop was added. scale_x lets a prop outside buildings/ count as big, which
// starts at 10.
level_prop prop(const std::string& model, float x, float scale_x = 1.0f) {
    level_prop p;
    p.id = model + std::to_string(x);
    p.model = model;
    p.position = glm::vec3(x, 0.0f, -10.0f);
    p.scale = glm::vec3(scale_x, 1.0f, 1.0f);
    p.on_ground = false;
    return p;
}

// A program folder with the stage levels' models; each test writes the level it needs.
class stage_gl : public qm_test::gl_test {
protected:
    void SetUp() override {
        qm_test::gl_test::SetUp();
        // Both names get the same model bytes, so only path and scale can make two props load
        // differently.
        const std::string model = quillmere::tools::make_static_model().glb();
        dir.write("assets/buildings/hall.glb", model);
        dir.write("assets/props/stone.glb", model);
    }
    // The level comes by value, so shrinking the terrain leaves the caller's copy unchanged. The
    // level name has a folder in it, as in stages/launcher, so that folder must exist before the
    // write. Call this before the first load_step, which reads the file.
    void write_stage(level lv, bool winter = false) {
        lv.terrain.resolution = 8;
        lv.terrain.size = 64.0f;
        std::filesystem::create_directories(dir.path() / "levels/stages");
        quillmere::write_level(lv, levels() + "/" + stage_level_name(winter) + ".json");
    }
    std::string assets() const { return (dir.path() / "assets").string(); }
    std::string levels() const { return (dir.path() / "levels").string(); }
    launcher_stage make(bool winter = false) { return launcher_stage(nullptr, assets(), levels(), winter); }
    // x of every prop the world holds, in the order they were added.
    static std::vector<float> added_xs(const launcher_stage& stage) {
        std::vector<float> xs;
        for (std::size_t i = 0; i < stage.world()->prop_count(); ++i) {
            const auto drawable = stage.world()->prop_drawable(i);
            // NAN equals nothing, not even itself, so a prop without a drawable fails the
            // comparison with any expected list.
            xs.push_back(drawable ? drawable->position().x : NAN);
        }
        return xs;
    }

    qm_test::temp_folder dir;
};

TEST_F(stage_gl, big_props_come_first_and_alone_small_ones_share_a_step) {
    level lv;
    lv.props = {prop("props/stone.glb", 1), prop("buildings/hall.glb", 2), prop("props/stone.glb", 3),
                prop("props/stone.glb", 4, 10.0f), prop("props/stone.glb", 5)};
    write_stage(lv);
    launcher_stage stage = make();
    stage.set_step_budget(std::chrono::minutes(1));

    EXPECT_FALSE(stage.load_step());  // reads and builds the level, no prop yet
    ASSERT_NE(stage.world(), nullptr);
    EXPECT_EQ(stage.world()->prop_count(), 0u);
    EXPECT_FALSE(stage.load_step());
    EXPECT_EQ(added_xs(stage), (std::vector<float>{2}));
    EXPECT_FALSE(stage.load_step());
    // The hall at 2 is big by its folder, the stone at 4 by its scale of 10. Each takes a whole
    // step, though the one-minute budget has room for more.
    EXPECT_EQ(added_xs(stage), (std::vector<float>{2, 4}));
    EXPECT_FALSE(stage.load_step());  // the small ones, in file order, within one budget
    EXPECT_EQ(added_xs(stage), (std::vector<float>{2, 4, 1, 3, 5}));
    EXPECT_FALSE(stage.loaded());
    EXPECT_TRUE(stage.load_step());
    EXPECT_TRUE(stage.loaded());
    EXPECT_TRUE(stage.load_step());
}

TEST_F(stage_gl, a_big_prop_after_small_ones_ends_their_step_and_a_spent_budget_still_adds_one) {
    level lv;
    lv.props = {prop("props/stone.glb", 1), prop("props/stone.glb", 2), prop("buildings/hall.glb", 3)};
    write_stage(lv);
    // With no budget at all each step still adds one small prop.
    launcher_stage stage = make();
    // Negative rather than zero, so the budget is already spent even if the clock has not ticked
    // since the step began.
    stage.set_step_budget(std::chrono::nanoseconds(-1));
    // Builds the level; world() is null before this, and the loop below uses it. The call that
    // returns true ends the loop before its count is stored, so three props give three entries.
    stage.load_step();
    std::vector<std::size_t> counts;
    while (!stage.load_step()) counts.push_back(stage.world()->prop_count());
    EXPECT_EQ(counts, (std::vector<std::size_t>{1, 2, 3}));
    EXPECT_EQ(added_xs(stage), (std::vector<float>{3, 1, 2}));
}

TEST_F(stage_gl, an_empty_level_is_loaded_on_the_second_call_with_its_sky_and_camera) {
    level lv;
    lv.sky.horizon = glm::vec3(0.25f, 0.5f, 0.75f);
    lv.fog.far = 900.0f;
    lv.npcs.push_back({});
    lv.npcs.back().model = "characters/none.glb";
    write_stage(lv);
    launcher_stage stage = make();
    EXPECT_EQ(stage.scene(), nullptr);
    EXPECT_EQ(stage.clear_color(), glm::vec3(0.6f));

    EXPECT_FALSE(stage.load_step());
    EXPECT_TRUE(stage.load_step());
    EXPECT_TRUE(stage.loaded());
    EXPECT_EQ(stage.clear_color(), lv.sky.horizon);
    EXPECT_EQ(stage.world()->townsfolk_count(), 0u);  // the stage shows no people
    EXPECT_EQ(stage.snow(), nullptr);

    const auto camera = stage.camera();
    ASSERT_NE(camera, nullptr);
    EXPECT_FLOAT_EQ(camera->far(), 950.0f);
    EXPECT_FLOAT_EQ(camera->fov(), 45.0f);
    // At time 0 the eye stands at (1, 3.6, 3) and looks at (-3, 3, -40).
    const glm::vec3 eye = camera->position();
    EXPECT_NEAR(eye.x, 1.0f, 1e-3f);
    EXPECT_NEAR(eye.y, 3.6f, 1e-3f);
    EXPECT_NEAR(eye.z, 3.0f, 1e-3f);
    // orbit_direction points from the target to the eye, hence the minus. The dot product of two
    // unit vectors reaches 1 only when they point the same way.
    const glm::vec3 towards = glm::normalize(glm::vec3(-3.0f, 3.0f, -40.0f) - eye);
    EXPECT_NEAR(glm::dot(towards, -camera->orbit_direction()), 1.0f, 1e-5f);

    // A quarter of the 48-second sway later the eye is 2.4 further along x, still looking at the
    // same point.
    stage.update(12.0f);
    EXPECT_FLOAT_EQ(stage.time(), 12.0f);
    const glm::vec3 later = camera->position();
    // The sway's sine is 1 at a quarter turn, so x is 1 + 2.4 = 3.4. The height follows a slower
    // sine of its own: 0.11 * 12 = 1.32 radians lifts the eye by about 0.24, to 3.84.
    EXPECT_NEAR(later.x, 3.4f, 1e-3f);
    EXPECT_NEAR(later.y, 3.6f + 0.25f * std::sin(0.11f * 12.0f), 1e-3f);
    EXPECT_NEAR(later.z, 3.0f, 1e-3f);
    EXPECT_EQ(camera->target(), glm::vec3(-3.0f, 3.0f, -40.0f));
}

TEST_F(stage_gl, before_it_is_loaded_update_changes_nothing) {
    write_stage(level{});
    launcher_stage stage = make();
    // One step makes the camera but does not finish the load, so update has something it could
    // move and must not.
    stage.load_step();
    const glm::vec3 eye = stage.camera()->position();
    const float yaw = stage.camera()->yaw();
    stage.update(5.0f);
    EXPECT_EQ(stage.time(), 0.0f);
    EXPECT_EQ(stage.camera()->position(), eye);
    EXPECT_EQ(stage.camera()->yaw(), yaw);
}

TEST_F(stage_gl, winter_reads_its_own_level_and_adds_the_snow) {
    // Only the winter file exists. A stage that looked for the other name would fail, and a failed
    // load_step returns true, so the EXPECT_FALSE below also proves which level was read.
    write_stage(level{}, true);
    launcher_stage stage = make(true);
    EXPECT_FALSE(stage.load_step());
    const auto snow = stage.snow();
    ASSERT_NE(snow, nullptr);
    EXPECT_EQ(snow->count(), 3200u);
    EXPECT_EQ(snow->style(), orv::particle_emitter::falling);
    EXPECT_FLOAT_EQ(snow->lifetime(), 12.0f);
    EXPECT_EQ(snow->position(), glm::vec3(0.0f, 0.0f, -6.0f));
    const auto& children = stage.scene()->children();
    EXPECT_NE(std::find(children.begin(), children.end(), snow), children.end());
}

// With nothing else moving (the update thread settled here), the window rests only once the
// stage is shown and the cover over it has cleared.
TEST_F(stage_gl, the_screen_shows_the_loaded_stage_once_and_clears_the_cover_over_1_2_seconds) {
    level lv;
    lv.props = {prop("buildings/hall.glb", 1)};
    write_stage(lv);
    launcher_stage stage = make();
    progress p;
    p.phase = update_phase::offline;
    std::vector<const launcher_stage*> shown;
    launcher_screen screen(p, nullptr, nullptr, [&](const launcher_stage& s) { shown.push_back(&s); });
    qm_test::imgui_gl_harness ui{gl()};
    const auto frame = [&](float dt) {
        screen.update(dt, stage);
        ui.frame([&] { screen.draw(); });
    };

    // Loading: one step per frame, the cover stays dark and the update thread keeps waiting.
    for (int k = 0; k < 3; ++k) {
        // The first frame builds the level, the second adds the hall, and the third finds nothing
        // left and marks the stage loaded.
        frame(0.5f);
        EXPECT_EQ(screen.fade(), 1.0f);
        EXPECT_FALSE(p.stage_ready.load());
        EXPECT_EQ(screen.rest_for(), 0.0) << "the stage loads";
    }
    EXPECT_TRUE(stage.loaded());
    EXPECT_TRUE(shown.empty());
    EXPECT_FLOAT_EQ(screen.time(), 1.5f);

    frame(0.6f);
    EXPECT_EQ(shown, (std::vector<const launcher_stage*>{&stage}));
    EXPECT_TRUE(p.stage_ready.load());
    // 1 - 0.6 / 1.2 = 0.5. The stage's own clock also reads 0.6, because the 1.5 s of loading
    // frames counted only for the screen's time.
    EXPECT_FLOAT_EQ(screen.fade(), 0.5f);
    EXPECT_FLOAT_EQ(stage.time(), 0.6f);
    EXPECT_EQ(screen.rest_for(), 0.0) << "the cover clears";
    frame(0.9f);
    // 0.6 + 0.9 = 1.5 s is past the 1.2 s, so the fade has to stop at 0 instead of going negative.
    EXPECT_EQ(screen.fade(), 0.0f);
    EXPECT_EQ(shown.size(), 1u);
    EXPECT_GT(screen.rest_for(), 0.0) << "nothing moves";
    quillmere::ui::release_logo();
}

TEST_F(stage_gl, a_level_that_cannot_be_read_fails_once_with_one_red_line) {
    struct row {
        const char* what;
        std::string text;  // empty: no file at all
    };
    const row rows[] = {{"missing", ""}, {"cut short", "{\"terrain\": "}, {"comment", "{} // c"}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::filesystem::remove(dir.path() / "levels/stages/launcher.json");
        if (!r.text.empty()) dir.write("levels/stages/launcher.json", r.text);
        launcher_stage stage = make();
        // Made anew for each row, so the one red line covers both load_step calls: the second must
        // print nothing.
        qm_test::capture_cout out;
        // True means there is nothing more to do, not that it worked, so a loop waiting for true
        // ends on a bad level too; loaded and failed tell the two apart.
        EXPECT_TRUE(stage.load_step());
        EXPECT_FALSE(stage.loaded());
        EXPECT_TRUE(stage.failed());
        EXPECT_TRUE(stage.load_step());
        EXPECT_EQ(out.red_lines(), 1u);
        EXPECT_NE(out.text().find("launcher: could not load stages/launcher -- could not "), std::string::npos) << out.text();
        stage.update(1.0f);
        EXPECT_EQ(stage.time(), 0.0f);
    }
}

}  // namespace
