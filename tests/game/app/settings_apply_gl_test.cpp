/*
 * Puts a settings record through the two apply functions and reads the outcome back from a live
 * renderer and window. The fixture opens a window for each test, and the bodies then use its
 * engine unchecked.
 */
#include <memory>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "engine/core/orv.hpp"
#include "engine/render/bloom.hpp"
#include "engine/render/shadow_map.hpp"
#include "game/app/settings.hpp"
#include "tests/support/on_display.hpp"

namespace {

class settings_apply : public ::testing::Test {
protected:
    // A fatal failure raised here makes the test framework skip the test body, so no test goes on
    // with a null engine.
    void SetUp() override {
        try {
            engine = qm_test::on_display([] { return std::make_unique<orv::orv>(320, 240, "settings test"); });
        } catch (const std::exception& e) {
            FAIL() << "no GL window: " << e.what();
        }
    }
    std::unique_ptr<orv::orv> engine;
};

TEST_F(settings_apply, render_settings_set_layers_bloom_and_switch_shadows_off) {
    auto renderer = engine->renderer();
    quillmere::settings s;
    s.prop_distance = 0.0f;  // no limit
    s.npc_distance = 80.0f;
    s.monster_distance = 70.0f;
    s.bloom = false;
    s.bloom_threshold = 0.25f;
    s.bloom_intensity = 2.0f;
    s.bloom_passes = 7;
    s.shadows = true;  // carried, never applied
    s.shadow_resolution = 3000;
    s.shadow_distance = 55.0f;
    // Shadows are switched on first, so the false read at the end must come from the apply call,
    // even though the record asks for true.
    renderer->shadow_map().set_enabled(true);
    quillmere::apply_render_settings(renderer, s);

    // A distance of 0 comes back as 500000, while 80 and 70 pass through as given.
    EXPECT_EQ(renderer->layer(1).max_distance, 500000.0f);
    EXPECT_EQ(renderer->layer(3).max_distance, 80.0f);
    EXPECT_EQ(renderer->layer(2).max_distance, 70.0f);
    EXPECT_TRUE(renderer->layer(2).visible);
    EXPECT_FALSE(renderer->bloom().enabled());
    EXPECT_EQ(renderer->bloom().threshold(), 0.25f);
    EXPECT_EQ(renderer->bloom().intensity(), 2.0f);
    EXPECT_EQ(renderer->bloom().passes(), 7);
    EXPECT_EQ(renderer->shadow_map().resolution(), 3000);
    EXPECT_EQ(renderer->shadow_map().distance(), 55.0f);
    EXPECT_FALSE(renderer->shadow_map().enabled());

    quillmere::apply_render_settings(nullptr, s);  // nothing to do, nothing breaks
}

TEST_F(settings_apply, frame_settings_cap_frames_and_vsync_only_without_a_cap) {
    auto window = engine->window();
    quillmere::settings s;
    s.max_fps = 60;
    s.vsync = true;
    quillmere::apply_frame_settings(window, s);
    EXPECT_EQ(window->max_fps(), 60);
    EXPECT_EQ(window->background_max_fps(), 20);
    EXPECT_FALSE(quillmere::wants_vsync(s));

    // With a cap of 60 the same vsync wish was refused; a cap of 0 lets it through, and then the
    // vsync field alone decides.
    s.max_fps = 0;
    quillmere::apply_frame_settings(window, s);
    EXPECT_EQ(window->max_fps(), 0);
    EXPECT_TRUE(quillmere::wants_vsync(s));
    s.vsync = false;
    EXPECT_FALSE(quillmere::wants_vsync(s));
    quillmere::apply_frame_settings(nullptr, s);
}

}  // namespace
