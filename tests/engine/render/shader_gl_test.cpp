#include "engine/render/shader.hpp"

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

#include "tests/engine/render/draw_test_util.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using shader_program = qm_test::gl_test;

const char* const vertex_text = R"(#version 330 core
layout(location = 0) in vec3 a_position;
uniform mat4 u_model;
void main() { gl_Position = u_model * vec4(a_position, 1.0); }
)";

// Samplers of two types: both start on unit 0, which a validation against the bare program refuses.
const char* const fragment_text = R"(#version 330 core
uniform sampler2D u_texture_0;
uniform sampler2D u_texture_3;
uniform sampler2DShadow u_shadow_map;
uniform samplerCube u_environment;
uniform vec4 u_tint;
out vec4 colour;
void main() {
    colour = u_tint * texture(u_texture_0, vec2(0.5)) * texture(u_texture_3, vec2(0.5))
           * texture(u_shadow_map, vec3(0.5)) * texture(u_environment, vec3(1.0));
}
)";

TEST_F(shader_program, text_sources_build_a_linked_validated_program_silently) {
    draw_test::captured_log log;
    auto program = std::make_shared<orv::shader>(vertex_text, fragment_text, orv::shader::source_text);
    EXPECT_EQ(0u, program->id());
    program->compile();
    EXPECT_EQ("", log.text());
    ASSERT_NE(0u, program->id());
    GLint linked = 0, valid = 0;
    glGetProgramiv(program->id(), GL_LINK_STATUS, &linked);
    glGetProgramiv(program->id(), GL_VALIDATE_STATUS, &valid);
    EXPECT_EQ(GL_TRUE, linked);
    EXPECT_EQ(GL_TRUE, valid);

    // Named samplers sit on their own unit; the other type was moved off unit 0.
    GLint unit0 = -1, unit3 = -1, shadow = -1, cube = -1;
    glGetUniformiv(program->id(), program->uniform_location("u_texture_0"), &unit0);
    glGetUniformiv(program->id(), program->uniform_location("u_texture_3"), &unit3);
    glGetUniformiv(program->id(), program->uniform_location("u_shadow_map"), &shadow);
    EXPECT_EQ(0, unit0);
    EXPECT_EQ(3, unit3);
    EXPECT_NE(0, shadow);
    EXPECT_NE(3, shadow);
    glGetUniformiv(program->id(), program->uniform_location("u_environment"), &cube);
    EXPECT_NE(0, cube);
    EXPECT_NE(3, cube);
    EXPECT_NE(shadow, cube);
    GLint current = -1;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(0, current);  // building leaves the bound program alone

    program->use();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLint>(program->id()), current);
    orv::shader::unuse();
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(0, current);
}

TEST_F(shader_program, the_2d_shader_files_build_cleanly) {
    draw_test::captured_log log;
    orv::shader program(draw_test::ui_vert, draw_test::ui_frag, orv::shader::source_files);
    EXPECT_NE(std::string::npos, program.vertex_source().find("u_projection"));
    program.compile();
    EXPECT_EQ("", log.text());
    EXPECT_NE(-1, program.uniform_location("u_projection"));
    EXPECT_NE(-1, program.uniform_location("u_texture_0"));
}

// A stage's file that cannot be read is said once, by its name and the system's reason, and
// nothing is built from it: the driver's "unexpected end of file" for an empty text would name
// neither. The program keeps its name, unlinked, as a build that failed does.
TEST_F(shader_program, a_file_that_cannot_be_read_is_named_once_with_the_reason_and_nothing_is_built) {
    qm_test::temp_folder dir;
    std::filesystem::create_directories(dir.path() / "a_folder.glsl");
    struct row {
        std::string vertex, fragment;
        std::string said;
    };
    const row rows[] = {
        {"no/such/vertex.glsl", draw_test::ui_frag, "shader: could not read no/such/vertex.glsl: No such file or directory"},
        {draw_test::ui_vert, (dir.path() / "a_folder.glsl").string(),
         "shader: could not read " + (dir.path() / "a_folder.glsl").string() + ": Is a directory"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.said);
        draw_test::captured_log log;
        orv::shader program(r.vertex, r.fragment, orv::shader::source_files);
        program.compile();
        EXPECT_EQ(log.text(), "\033[31m" + r.said + "\033[0m\n");
        EXPECT_NE(0u, program.id());
        GLint linked = GL_TRUE;
        glGetProgramiv(program.id(), GL_LINK_STATUS, &linked);
        EXPECT_EQ(GL_FALSE, linked);
    }
}

// The driver's log comes a line at a time, each whole in its colour: its own line end is dropped,
// so no colour's reset stands on a line of its own.
TEST_F(shader_program, compile_errors_name_the_stage_on_whole_lines) {
    draw_test::captured_log log;
    orv::shader program(vertex_text, "#version 330 core\nvoid main() { this is not glsl }\n", orv::shader::source_text);
    program.compile();
    EXPECT_NE(std::string::npos, log.text().find("\033[31merror compiling fragment "));
    EXPECT_EQ(std::string::npos, log.text().find("error compiling vertex"));
    EXPECT_NE(std::string::npos, log.text().find("\033[31merror linking shader program "));
    std::istringstream lines(log.text());
    for (std::string line; std::getline(lines, line);) {
        EXPECT_TRUE(line.starts_with("\033[31merror ") && line.ends_with("\033[0m") && line.size() > 14) << '"' << line << '"';
    }
}

TEST_F(shader_program, unknown_kind_leaves_both_sources_empty) {
    orv::shader program(vertex_text, fragment_text, 7);
    EXPECT_TRUE(program.vertex_source().empty());
    EXPECT_TRUE(program.fragment_source().empty());
}

TEST_F(shader_program, uniform_locations_are_asked_once_including_missing_names) {
    orv::shader program(vertex_text, fragment_text, orv::shader::source_text);
    program.compile();
    const GLint tint = program.uniform_location("u_tint");
    EXPECT_NE(-1, tint);
    EXPECT_EQ(-1, program.uniform_location("u_not_there"));
    // With the program gone, asking OpenGL would raise an error: cached answers do not ask.
    glDeleteProgram(program.id());
    while (glGetError() != GL_NO_ERROR) {
    }
    EXPECT_EQ(tint, program.uniform_location("u_tint"));
    EXPECT_EQ(-1, program.uniform_location("u_not_there"));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

}  // namespace
