/*
 * Covers particle_emitter from its setters and clock arithmetic up to rendered pictures. The plain
 * tests use no GL fixture; the others either record into a list or put the emitter in a scene and
 * compare what the renderer draws. An emitter must be prepared before it can draw, and it keeps
 * its own clock, which draw moves on by the context's delta at most once per frame. From that
 * clock phases derives small wrapped values, which keeps the motion smooth after long sessions.
 */
#include "engine/render/particle_emitter.hpp"

#include <cmath>
#include <memory>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/render/draw_state.hpp"
#include "engine/render/render_context.hpp"
#include "engine/scene/camera.hpp"
#include "tests/engine/render/builtin_test_util.hpp"

namespace {

using builtin_test::count_kind;
using builtin_test::uniform;

TEST(particle_emitter, defaults_and_setters) {
    orv::particle_emitter emitter;
    EXPECT_EQ(48u, emitter.count());
    EXPECT_TRUE(emitter.is_transparent());
    EXPECT_FALSE(emitter.casts_shadow());
    EXPECT_EQ(0.0f, emitter.bounding_radius());
    for (float bad : {0.0f, -1.0f}) {
        // Zero and negative lifetimes are raised to 0.001, which keeps a division of time by
        // lifetime finite.
        emitter.set_lifetime(bad);
        EXPECT_FLOAT_EQ(0.001f, emitter.lifetime());
    }
    const float node_speed = emitter.move_speed();
    emitter.set_speed(2.5f);
    EXPECT_FLOAT_EQ(2.5f, emitter.speed());
    // The node's move-speed slot is the particle speed too.
    static_cast<orv::object_3d&>(emitter).set_move_speed(7.0f);
    EXPECT_FLOAT_EQ(7.0f, emitter.speed());
    EXPECT_FLOAT_EQ(node_speed, emitter.move_speed());
}

TEST(particle_emitter, distance_thins_the_stream) {
    struct row {
        std::size_t count;
        float distance;
        std::size_t drawn;
    };
    // The full count holds up to 15 and nothing is left beyond 60. Between them the rows fit a
    // straight fall from 1 to 0.2, rounded down: 37.5 is halfway, so 48 * 0.6 = 28.8 gives 28, and
    // at 60 48 * 0.2 = 9.6 gives 9. For 3 particles 0.6 would round to none, yet one is kept.
    for (const row& r : {row{48, 10.0f, 48}, row{48, 15.0f, 48}, row{48, 37.5f, 28}, row{48, 60.0f, 9},
                         row{48, 60.01f, 0}, row{3, 60.0f, 1}}) {
        EXPECT_EQ(r.drawn, orv::particle_emitter::faded_count(r.count, r.distance)) << r.distance;
    }
}

TEST(particle_emitter, the_shader_sees_small_phases_that_follow_the_clock_in_any_session) {
    orv::particle_emitter emitter;
    emitter.set_lifetime(1.1f);
    emitter.set_speed(1.7f);
    constexpr double turn = 6.283185307179586;
    // Times are double because near 3.0e6 neighbouring floats are 0.25 apart, so a step of 0.016
    // would be lost.
    const double dt = 0.016;
    // At the start, across the old restarts of the clock and after days.
    for (const double t : {10.0, 4094.9, 4095.1, 16383.99, 36000.3, 3.0e6}) {
        emitter.set_time(t);
        const auto a = emitter.phases();
        emitter.set_time(t + dt);
        const auto b = emitter.phases();
        // The stored float is widened instead of using the literal 1.1: they differ by about 2
        // parts in 10^8, and after some 2.7 million lifetimes that grows to about 0.06 of a cycle,
        // far over the tolerance.
        const double lifetime = static_cast<double>(emitter.lifetime());
        EXPECT_NEAR(std::fmod(t / lifetime, 1.0), a.cycle, 1e-4) << t;
        // remainder folds the difference into half a turn either way, so a wrap from 6.28 to 0.01
        // counts as about +0.013 instead of nearly a full turn back.
        const auto step = [&](float from, float to) { return std::remainder(double(to) - double(from), turn); };
        EXPECT_NEAR(3.1 * dt, step(a.waves.x, b.waves.x), 1e-4) << t;
        EXPECT_NEAR(7.0 * dt, step(a.waves.z, b.waves.z), 1e-4) << t;
        EXPECT_NEAR(1.7 * dt, step(a.spin, b.spin), 1e-4) << t;
        EXPECT_NEAR(dt / lifetime, std::remainder(double(b.cycle) - double(a.cycle), 1.0), 1e-4) << t;
        for (const float v : {a.waves.x, a.waves.y, a.waves.z, a.waves.w, a.spin}) {
            // The limit is just over one turn, 2 pi being about 6.283, so a phase that keeps
            // growing with the clock fails here.
            EXPECT_LT(std::fabs(v), 6.3f) << t;
        }
    }
}

class particle_emitter_gl : public builtin_test::offscreen {
protected:
    // Draws straight into a list, as the renderer does after preparing.
    void record(orv::particle_emitter& emitter, orv::command_list& list, const orv::render_context& context) {
        emitter.prepare(resources);
        emitter.draw(list, context);
    }

    orv::render_resources resources;
};

TEST_F(particle_emitter_gl, a_draw_records_one_instanced_quad_with_its_blend_mode) {
    orv::particle_emitter emitter;
    orv::render_context context;
    context.delta_time = 0.5f;
    context.time = 1.0f;
    context.clock = 1.0;
    orv::command_list list;
    // Unprepared, it has nothing to draw with and records nothing.
    emitter.draw(list, context);
    EXPECT_TRUE(list.commands().empty());
    // The unprepared draw leaves the clock at 0 although delta_time is 0.5.
    EXPECT_DOUBLE_EQ(0.0, emitter.time());
    record(emitter, list, context);
    ASSERT_TRUE(emitter.program());
    EXPECT_EQ(resources.particle_program(), emitter.program());
    EXPECT_NE(0u, emitter.program()->id());
    EXPECT_EQ(1, count_kind(list, orv::command_kind::draw_elements_instanced));
    EXPECT_EQ(48, *uniform<std::int32_t>(list, "u_count"));
    EXPECT_EQ(0, *uniform<std::int32_t>(list, "u_dark"));
    std::vector<std::int32_t> blends;
    for (const auto& command : list.commands()) {
        if (command.kind == orv::command_kind::blend_mode) {
            blends.push_back(std::get<std::int32_t>(command.payload));
        }
        if (command.kind == orv::command_kind::draw_elements_instanced) {
            EXPECT_EQ(6u, std::get<orv::draw_command>(command.payload).count);
            EXPECT_EQ(48u, std::get<orv::draw_command>(command.payload).instances);
        }
    }
    // The first mode belongs to the draw, the second puts ordinary alpha blending back for
    // whatever follows.
    EXPECT_EQ((std::vector<std::int32_t>{orv::blend_modes::additive, orv::blend_modes::alpha}), blends);

    emitter.set_dark(true);
    list.clear();
    record(emitter, list, context);
    blends.clear();
    for (const auto& command : list.commands()) {
        if (command.kind == orv::command_kind::blend_mode) {
            blends.push_back(std::get<std::int32_t>(command.payload));
        }
    }
    EXPECT_EQ((std::vector<std::int32_t>{orv::blend_modes::alpha_material, orv::blend_modes::alpha}), blends);
    EXPECT_EQ(1, *uniform<std::int32_t>(list, "u_dark"));
}

TEST_F(particle_emitter_gl, the_clock_advances_once_per_frame_however_often_it_is_drawn) {
    orv::particle_emitter emitter;
    orv::render_context context;
    context.time = 2.0f;
    context.clock = 2.0;
    context.delta_time = 0.25f;
    orv::command_list list;
    record(emitter, list, context);
    emitter.draw(list, context);  // an outline pass or a preview in the same frame
    EXPECT_DOUBLE_EQ(0.25, emitter.time());
    context.time = 2.25f;
    context.clock = 2.25;
    emitter.draw(list, context);
    EXPECT_DOUBLE_EQ(0.5, emitter.time());

    // Nothing recorded and no time when there is nothing to draw.
    context.time = 2.5f;
    context.clock = 2.5;
    list.clear();
    emitter.set_count(0);
    emitter.draw(list, context);
    emitter.set_count(48);
    emitter.set_visible(false);
    emitter.draw(list, context);
    EXPECT_TRUE(list.commands().empty());
    // The skipped draws do not mark the frame at 2.5 as counted, which is why the far-away draw
    // below, with the same clock, can still add its 0.25.
    EXPECT_DOUBLE_EQ(0.5, emitter.time());

    // Too far away with fading on: nothing recorded, but the clock runs on.
    emitter.set_visible(true);
    emitter.set_fade_with_distance(true);
    emitter.set_position(glm::vec3(0.0f, 0.0f, -60.01f));
    emitter.draw(list, context);
    EXPECT_TRUE(list.commands().empty());
    EXPECT_DOUBLE_EQ(0.75, emitter.time());

    // The reduced count is what the births are spread over.
    context.time = 3.0f;
    context.clock = 3.0;
    emitter.set_position(glm::vec3(0.0f, 0.0f, -37.5f));
    emitter.draw(list, context);
    EXPECT_EQ(28, *uniform<std::int32_t>(list, "u_count"));
}

TEST_F(particle_emitter_gl, every_style_draws_with_a_working_program) {
    auto emitter = std::make_shared<orv::particle_emitter>();
    emitter->set_position(glm::vec3(0.0f, -0.3f, -4.0f));
    emitter->set_size(0.6f);
    emitter->set_radius(0.5f);
    emitter->set_count(200);
    scene->add_child(emitter);
    for (int style : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1}) {
        // One emitter goes through the styles in turn, and -1 tries a value below the run from 0
        // to 10.
        emitter->set_style(style);
        draw();
        EXPECT_GT(channel_sum(0), 0) << style;
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(renderer->resources().particle_program()->id(), GL_LINK_STATUS, &linked);
    EXPECT_EQ(GL_TRUE, linked);
}

TEST_F(particle_emitter_gl, additive_emitters_brighten_and_dark_ones_darken) {
    // Middle grey leaves room in both directions: black could not get darker, nor white brighter.
    const glm::vec4 grey(0.5f, 0.5f, 0.5f, 1.0f);
    draw(grey);
    const long plain = channel_sum(0);

    auto emitter = std::make_shared<orv::particle_emitter>();
    emitter->set_position(glm::vec3(0.0f, -0.5f, -4.0f));
    emitter->set_size(1.0f);
    emitter->set_radius(0.4f);
    scene->add_child(emitter);
    draw(grey);
    const long bright = channel_sum(0);
    EXPECT_GT(bright, plain + 1000);

    emitter->set_dark(true);
    // Black adds nothing under additive blending, so a darker picture shows that the dark mode
    // blends over the background.
    emitter->set_colours(glm::vec3(0.0f), glm::vec3(0.0f));
    draw(grey);
    EXPECT_LT(channel_sum(0), plain - 1000);
}

TEST_F(particle_emitter_gl, after_hours_the_particles_move_as_smoothly_as_in_the_first_minute) {
    renderer->set_frame_clock([] { return std::int64_t{0}; });  // the emitter's own clock alone
    auto emitter = std::make_shared<orv::particle_emitter>();
    emitter->set_style(orv::particle_emitter::orbit);
    emitter->set_position(glm::vec3(0.0f, 0.0f, -4.0f));
    emitter->set_radius(1.2f);
    emitter->set_size(0.5f);
    emitter->set_count(12);
    scene->add_child(emitter);
    const auto picture = [&](double t) {
        emitter->set_time(t);
        draw();
        return pixels();
    };
    // How much one 20 ms step changes the picture.
    const auto step_change = [&](double t) { return difference(picture(t), picture(t + 0.02)); };
    const long first_minute = step_change(10.0);
    // An unchanged picture here would make the comparisons below meaningless.
    ASSERT_GT(first_minute, 0);
    const double lifetime = static_cast<double>(emitter->lifetime());
    // Across the moments a restarting clock would choose (whole lifetimes near 4096 s) and later.
    for (const double t : {lifetime * std::floor(4096.0 / lifetime) - 0.01, 40000.0, 400000.0}) {
        // With a lifetime of 1.5, for example, the first t is 1.5 * 2730 - 0.01 = 4094.99, so the
        // step of 0.02 straddles a whole number of lifetimes. At 400000 neighbouring floats are
        // 0.03125 apart, more than that step. The limit is loose because smooth motion need not
        // change the picture equally at all moments.
        EXPECT_LT(step_change(t), 3 * first_minute + 2000) << t;
    }
}

}  // namespace
