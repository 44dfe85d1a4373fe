// The shader files the programs load: they build silently and take the names, units and
// vertex locations the engine sends them.
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/render/shader.hpp"
#include "tests/support/gl_context.hpp"
#include "tools/render_fixtures.hpp"

namespace {

using shader_files = qm_test::gl_test;

// Builds the named vertex and fragment pair from the source tree and returns the program, with
// whatever the build printed to std::cout left in log. It works by swapping the stream's buffer
// for a local one, so a build that succeeds without a word leaves log empty.
std::shared_ptr<orv::shader> build(const std::string& name, std::string& log) {
    std::ostringstream captured;
    auto* old = std::cout.rdbuf(captured.rdbuf());
    auto program = qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/" + name + "_vert.glsl",
                                              std::string(QM_SOURCE_DIR) + "/shader/" + name + "_frag.glsl");
    // The old buffer must go back before captured leaves scope, or std::cout would keep writing
    // into a destroyed string stream.
    std::cout.rdbuf(old);
    log = captured.str();
    return program;
}

TEST_F(shader_files, every_pair_builds_links_and_validates_silently) {
    for (const char* name : {"default", "depth", "outline"}) {
        std::string log;
        auto program = build(name, log);
        EXPECT_EQ("", log) << name;
        // Starting from 0 means a query that fails and writes nothing also fails the checks below.
        GLint linked = 0, valid = 0;
        glGetProgramiv(program->id(), GL_LINK_STATUS, &linked);
        // This only reads the result stored by the last validation. It doesn't run one, so it also
        // shows that building the program validated it.
        glGetProgramiv(program->id(), GL_VALIDATE_STATUS, &valid);
        EXPECT_EQ(GL_TRUE, linked) << name;
        EXPECT_EQ(GL_TRUE, valid) << name;
    }
}

TEST_F(shader_files, the_default_program_takes_the_engine_contract) {
    std::string log;
    auto program = build("default", log);
    const GLuint id = program->id();
    struct attribute {
        const char* name;
        GLint location;
    };
    // glGetAttribLocation gives -1 for an attribute the linked program doesn't use, so a match
    // proves both the fixed location and that the shader reads the input.
    for (const attribute& a : {attribute{"a_position", 0}, attribute{"a_normal", 1}, attribute{"a_colour", 2},
                               attribute{"a_uv", 3}, attribute{"a_joints", 4}, attribute{"a_weights", 5}}) {
        EXPECT_EQ(a.location, glGetAttribLocation(id, a.name)) << a.name;
    }
    // Per frame, per material, per draw, skinning with 64 joints, terrain, shadow and lights.
    for (const char* name :
         {"u_view", "u_projection", "u_eye_position", "u_wave_phases", "u_directional_light.enabled",
          "u_directional_light.direction", "u_directional_light.color", "u_directional_light.ambient",
          "u_directional_light.diffuse", "u_directional_light.specular", "u_point_light_count",
          "u_point_lights[0].position", "u_point_lights[7].range", "u_point_lights[7].quadratic",
          "u_sky.distance_fog_enabled", "u_sky.distance_fog_near", "u_sky.distance_fog_far",
          "u_sky.distance_fog_color", "u_fog_bank.enabled", "u_fog_bank.centre", "u_fog_bank.radius",
          "u_fog_bank.bottom", "u_fog_bank.top", "u_fog_bank.density", "u_fog_bank.color", "u_material.ambient",
          "u_material.diffuse", "u_material.specular", "u_material.shininess", "u_material.dissolve",
          "u_material.fog_limit", "u_waves", "u_texture_enabled", "u_texture_0", "u_lighting_enabled",
          "u_point_lighting_enabled", "u_terrain_extent", "u_light_space", "u_shadows_enabled", "u_shadow_map",
          "u_shadow_softness", "u_skinning_enabled", "u_joint_matrices[0]", "u_joint_matrices[63]", "u_model",
          "u_sheen", "u_sheen_tint", "u_terrain_base", "u_terrain_base_enabled", "u_terrain_base_tiling",
          "u_terrain_layer_0", "u_terrain_layer_7", "u_terrain_layers_enabled", "u_terrain_layer_tiling",
          "u_terrain_layer_tiling_b", "u_terrain_splat", "u_terrain_splat_enabled", "u_terrain_splat_b",
          "u_terrain_splat_b_enabled"}) {
        // The linker drops uniforms that don't affect the output, so a name can be declared in the
        // source and still give -1 here.
        EXPECT_NE(-1, glGetUniformLocation(id, name)) << name;
    }
    // Together with the check of element 63 above, this pins the array at exactly 64 matrices,
    // indices 0 to 63.
    EXPECT_EQ(-1, glGetUniformLocation(id, "u_joint_matrices[64]"));
    // The shadow map starts on its own unit, away from the colour samplers.
    GLint unit = -1;
    // Sampler uniforms hold 0 after linking, so any other unit was set while building. The name
    // check above matters here: with location -1 the query would leave unit at -1, which is also
    // not 0.
    glGetUniformiv(id, glGetUniformLocation(id, "u_shadow_map"), &unit);
    EXPECT_NE(0, unit);
}

// The outline program has to accept the same model, view, skinning and wave uniforms as the
// default one, besides its own two, so that the outline can follow a moving or skinned shape.
TEST_F(shader_files, the_outline_program_takes_width_colour_and_the_draw_uniforms) {
    std::string log;
    auto program = build("outline", log);
    for (const char* name : {"u_outline_width", "u_outline_colour", "u_model", "u_view", "u_projection",
                             "u_skinning_enabled", "u_joint_matrices[0]", "u_waves", "u_wave_phases"}) {
        EXPECT_NE(-1, glGetUniformLocation(program->id(), name)) << name;
    }
}

}  // namespace
