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
    for (const row& r : {row{48, 10.0f, 48}, row{48, 15.0f, 48}, row{48, 37.5f, 28}, row{48, 60.0f, 9},
                         row{48, 60.01f, 0}, row{3, 60.0f, 1}}) {
        EXPECT_EQ(r.drawn, orv::particle_emitter::faded_count(r.count, r.distance)) << r.distance;
    }
}

TEST(particle_emitter, the_shader_clock_stays_small_and_in_step_with_the_births) {
    orv::particle_emitter emitter;
    emitter.set_lifetime(1.1f);
    const double hours = 10.0 * 3600.0 + 0.3;
    emitter.set_time(hours);
    const double sent = emitter.shader_time();
    EXPECT_LT(sent, 4096.0);
    const double lifetime = static_cast<double>(emitter.lifetime());
    const double age_sent = std::fmod(sent / lifetime, 1.0);
    const double age_true = std::fmod(hours / lifetime, 1.0);
    EXPECT_NEAR(age_true, age_sent, 1e-3);
}

class particle_emitter_gl : public builtin_test::offscreen {
protected:
    void SetUp() override {
        offscreen::SetUp();
        orv::particle_emitter::release_shared();
    }
    void TearDown() override {
        offscreen::TearDown();
        orv::particle_emitter::release_shared();
    }
};

TEST_F(particle_emitter_gl, a_draw_records_one_instanced_quad_with_its_blend_mode) {
    orv::particle_emitter emitter;
    orv::render_context context;
    context.delta_time = 0.5f;
    context.time = 1.0f;
    orv::command_list list;
    emitter.draw(list, context);
    ASSERT_TRUE(orv::particle_emitter::shared_program());
    EXPECT_NE(0u, orv::particle_emitter::shared_program()->id());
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
    EXPECT_EQ((std::vector<std::int32_t>{orv::blend_modes::additive, orv::blend_modes::alpha}), blends);

    emitter.set_dark(true);
    list.clear();
    emitter.draw(list, context);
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
    context.delta_time = 0.25f;
    orv::command_list list;
    emitter.draw(list, context);
    emitter.draw(list, context);  // an outline pass or a preview in the same frame
    EXPECT_DOUBLE_EQ(0.25, emitter.time());
    context.time = 2.25f;
    emitter.draw(list, context);
    EXPECT_DOUBLE_EQ(0.5, emitter.time());

    // Nothing recorded and no time when there is nothing to draw.
    context.time = 2.5f;
    list.clear();
    emitter.set_count(0);
    emitter.draw(list, context);
    emitter.set_count(48);
    emitter.set_visible(false);
    emitter.draw(list, context);
    EXPECT_TRUE(list.commands().empty());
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
        emitter->set_style(style);
        draw();
        EXPECT_GT(channel_sum(0), 0) << style;
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(orv::particle_emitter::shared_program()->id(), GL_LINK_STATUS, &linked);
    EXPECT_EQ(GL_TRUE, linked);
}

TEST_F(particle_emitter_gl, additive_emitters_brighten_and_dark_ones_darken) {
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
    emitter->set_colours(glm::vec3(0.0f), glm::vec3(0.0f));
    draw(grey);
    EXPECT_LT(channel_sum(0), plain - 1000);
}

}  // namespace
