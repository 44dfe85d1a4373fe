#include "engine/core/orv.hpp"

#include <cstdint>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>

namespace {

// The engine reads its 2D shader files relative to the program, as the games do.
void enter_build_folder() { std::filesystem::current_path(std::filesystem::read_symlink("/proc/self/exe").parent_path()); }

TEST(orv_engine, without_splash_the_application_frame_callback_stays) {
    enter_build_folder();
    orv::orv engine(320, 200, "orv test");
    EXPECT_EQ("orv-assets/orv-splash.png", engine.splash_path());
    EXPECT_FLOAT_EQ(2.2f, engine.splash_seconds());
    engine.set_splash("orv-assets/orv-splash.png", 0.0f);
    auto window = engine.window();
    ASSERT_TRUE(engine.renderer());
    EXPECT_EQ(window, engine.renderer()->window());

    int frames = 0;
    window->on_frame = [&frames] { ++frames; };
    window->on_update = [&frames, &window](float) {
        if (frames >= 2) {  // the pass that closes still finishes: three in all
            window->close();
        }
    };
    engine.run();
    EXPECT_EQ(3, frames);
    EXPECT_EQ(nullptr, engine.current_splash());
}

TEST(orv_engine, the_splash_runs_on_rendered_frame_time_over_the_application_frames) {
    enter_build_folder();
    orv::orv engine(320, 200, "orv test");
    auto window = engine.window();
    // Long start-up, then frames half a second apart.
    std::int64_t now = 9'000'000;
    engine.renderer()->set_frame_clock([&now] {
        const std::int64_t t = now;
        now += 500'000;
        return t;
    });
    int frames = 0;
    window->on_frame = [&frames] { ++frames; };
    window->on_update = [&frames, &window](float) {
        if (frames >= 2) {  // the pass that closes still finishes: three in all
            window->close();
        }
    };
    engine.run();
    EXPECT_EQ(3, frames);
    ASSERT_NE(nullptr, engine.current_splash());
    // Deltas 0, 0.5, 0.5: the start-up time is not the first frame's delta.
    EXPECT_FLOAT_EQ(1.0f, engine.current_splash()->elapsed());
    EXPECT_FALSE(engine.current_splash()->done());
    EXPECT_EQ(768, engine.current_splash()->image_width());
}

}  // namespace
