#include "engine/core/orv.hpp"

#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>

#include <gtest/gtest.h>

#include "tests/support/resting_loop.hpp"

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

// A program whose screen stands still from its first frame: the splash still plays out over it
// (drawn frame after frame by its own time), and only then is the program asked; a window it
// closes as it is asked ends the loop at once, with no wait for an event.
TEST(orv_engine, a_screen_at_rest_still_shows_the_whole_splash) {
    enter_build_folder();
    orv::orv engine(320, 200, "orv test");
    auto window = engine.window();
    std::int64_t now = 0;
    engine.renderer()->set_frame_clock([&now] {
        const std::int64_t t = now;
        now += 100'000;
        return t;
    });
    int frames = 0;
    bool asked_while_shown = false;
    window->on_frame = [&] {
        // However the loop treats its rests, the test ends.
        if (++frames == 200) window->close();
    };
    // Closed as it is asked: the loop ends rather than waiting for an event.
    qm_test::rest_watch watch;
    window->rest = [&] {
        asked_while_shown = asked_while_shown || !engine.current_splash()->done();
        window->close();
        return std::numeric_limits<double>::infinity();
    };
    engine.run();
    watch.loop_ended();
    EXPECT_FALSE(watch.woke()) << "the loop waited for an event with its window closed";
    ASSERT_NE(nullptr, engine.current_splash());
    EXPECT_TRUE(engine.current_splash()->done());
    EXPECT_FALSE(asked_while_shown) << "the program is asked only once the splash is over";
    EXPECT_GE(frames, 22);
    EXPECT_LT(frames, 200) << "the loop rested";
}

}  // namespace
