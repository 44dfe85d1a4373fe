/*
 * Runs recorded command lists through a draw_state on a live GL context and checks its counters
 * against what GL then holds. All tests but the last begin a frame, record into the fixture's
 * list, run it and compare. begin_frame zeroes the counters while run adds to them, and a list
 * keeps its commands until cleared, so an expected number covers everything run since the last
 * begin_frame. Two programs built from the same source separate what is remembered per program
 * from what is shared. The last test draws a whole scene through the renderer and bounds its GL
 * calls.
 */
#include "engine/render/draw_state.hpp"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/mesh_3d.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "tests/engine/render/draw_test_util.hpp"
#include "tests/support/gl_context.hpp"
#include "tools/busy_scene.hpp"

namespace {

// Declares every per-frame uniform and keeps each one active through a weight that stays 0.
const char* const frame_vertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
struct directional_light_t { bool enabled; vec3 direction; vec3 color; vec3 ambient; vec3 diffuse; vec3 specular; };
struct point_light_t { vec3 position; vec3 color; vec3 ambient; vec3 diffuse; vec3 specular;
                       float constant; float linear; float quadratic; float range; };
struct sky_t { bool distance_fog_enabled; float distance_fog_near; float distance_fog_far; vec3 distance_fog_color; };
struct fog_bank_t { bool enabled; vec3 centre; float radius; float bottom; float top; float density; vec3 color; };
uniform mat4 u_view;
uniform mat4 u_projection;
uniform vec3 u_eye_position;
uniform float u_time;
uniform vec3 u_resolution;
uniform directional_light_t u_directional_light;
uniform int u_point_light_count;
uniform point_light_t u_point_lights[8];
uniform sky_t u_sky;
uniform fog_bank_t u_fog_bank;
uniform mat4 u_bones[2];
uniform float u_weight;
out float v_sum;
void main() {
    float s = u_time + u_resolution.x + u_eye_position.y + u_view[0][0] + u_projection[1][1];
    s += (u_directional_light.enabled ? 1.0 : 0.0) + u_directional_light.direction.x + u_directional_light.color.x
       + u_directional_light.ambient.x + u_directional_light.diffuse.x + u_directional_light.specular.x;
    for (int i = 0; i < u_point_light_count; ++i) {
        point_light_t p = u_point_lights[i];
        s += p.position.x + p.color.x + p.ambient.x + p.diffuse.x + p.specular.x + p.constant + p.linear
           + p.quadratic + p.range;
    }
    s += (u_sky.distance_fog_enabled ? 1.0 : 0.0) + u_sky.distance_fog_near + u_sky.distance_fog_far
       + u_sky.distance_fog_color.x;
    s += (u_fog_bank.enabled ? 1.0 : 0.0) + u_fog_bank.centre.x + u_fog_bank.radius + u_fog_bank.bottom
       + u_fog_bank.top + u_fog_bank.density + u_fog_bank.color.x;
    s += u_bones[0][0][0] + u_bones[1][3][3];
    v_sum = u_weight * s;
    gl_Position = vec4(a_position, 1.0);
}
)";

// Every uniform feeds the output so that the linker keeps it active, yet the colour stays
// u_colour: v_sum is 0 while u_weight is 0, and an offset of 3 adds only 0.0003, well under one
// 8-bit step of 1/255.
const char* const frame_fragment = R"(#version 330 core
in float v_sum;
uniform vec4 u_colour;
uniform vec3 u_offset;
uniform int u_flag;
uniform sampler2D u_texture_3;
out vec4 colour;
void main() {
    colour = u_colour + vec4(u_offset, float(u_flag)) * 0.0001 + v_sum * texture(u_texture_3, vec2(0.5));
}
)";

// Per-frame uniforms sent to a program that declares them all, with eight point lights.
constexpr std::uint64_t frame_uniforms_with_8_lights = 5 + 6 + 1 + 8 * 9 + 11;

// Holds the draw state under test, the list it runs, two programs and a quad. The uniform readers
// ask GL directly, so they show what really arrived and not what the draw state believes it sent.
class draw_state_test : public qm_test::gl_test {
protected:
    void SetUp() override {
        qm_test::gl_test::SetUp();
        // A fatal assertion in the base set-up only returns from that function, so without this
        // check the code below would make GL calls with no context ready.
        if (HasFatalFailure()) return;
        // Compile and link messages go to std::cout; catching them here turns any message from
        // either program into a failure of the set-up instead of puzzling values later on.
        draw_test::captured_log log;
        program = make_program();
        other = make_program();
        ASSERT_EQ("", log.text());
        // Two triangles over the whole viewport.
        const std::vector<orv::vertex> corners = {corner(-1, -1), corner(1, -1), corner(1, 1), corner(-1, 1)};
        // The indices split the corners along the diagonal from bottom left to top right, which
        // gives the 6 indices that the draw commands below pass as their count.
        quad = std::make_shared<orv::mesh_3d>(corners, std::vector<std::uint32_t>{0, 1, 2, 0, 2, 3}, nullptr);
        glViewport(0, 0, gl().width(), gl().height());
        // Every quad lies at z 0, so under a depth test that passes only nearer fragments a second
        // quad would lose to the first and its colour would never show.
        glDisable(GL_DEPTH_TEST);
        draw_test::clear({0, 0, 0, 1});
    }
    void TearDown() override {
        // Released before the base tear-down runs; left to the member's own destructor, the mesh
        // would outlive it.
        quad.reset();
        qm_test::gl_test::TearDown();
    }

    // Each call gives a program with its own GL name, even though the source is the same, so the
    // two fixture programs have separate uniform storage.
    static std::shared_ptr<orv::shader> make_program() {
        auto s = std::make_shared<orv::shader>(frame_vertex, frame_fragment, orv::shader::source_text);
        s->compile();
        return s;
    }
    static orv::vertex corner(float x, float y) {
        orv::vertex v;
        v.position = {x, y, 0};
        return v;
    }
    // Reads the value GL stores for the program, which need not be bound. For a name with no
    // active uniform the location is -1, the query fails without writing, and the odd starting
    // value comes back to fail the comparison.
    float uniform_float(const std::shared_ptr<orv::shader>& s, const char* name) {
        float value = -12345;
        glGetUniformfv(s->id(), glGetUniformLocation(s->id(), name), &value);
        return value;
    }
    int uniform_int(const std::shared_ptr<orv::shader>& s, const char* name) {
        int value = -12345;
        glGetUniformiv(s->id(), glGetUniformLocation(s->id(), name), &value);
        return value;
    }
    glm::vec3 uniform_vec3(const std::shared_ptr<orv::shader>& s, const char* name) {
        glm::vec3 value(-1);
        glGetUniformfv(s->id(), glGetUniformLocation(s->id(), name), &value[0]);
        return value;
    }

    // Builds a frame whose values can be recognised when read back. Light i gets a range of 10 +
    // i, so the first has 10 and the eighth 17, and a light written to the wrong slot is noticed.
    // Fields left alone keep their defaults, which some expectations rely on.
    static orv::render_context context_with_lights(std::size_t lights) {
        orv::render_context ctx;
        ctx.time = 7.5f;
        ctx.viewport_size = {640, 480};
        ctx.light.direction = {0.5f, -1, 0};
        ctx.light.enabled = false;
        ctx.fog.distance_fog_far = 321;
        ctx.fog.fog_bank_color = {0.1f, 0.2f, 0.3f};
        for (std::size_t i = 0; i < lights; ++i) {
            orv::point_light_data p;
            p.range = 10.0f + float(i);
            ctx.point_lights.push_back(p);
        }
        return ctx;
    }

    std::shared_ptr<orv::shader> program, other;
    std::shared_ptr<orv::mesh_3d> quad;
    // Remembers what it last set, so a test that changes GL directly has to call invalidate before
    // relying on it again.
    orv::draw_state state;
    orv::command_list list;
};

TEST_F(draw_state_test, frame_uniforms_go_once_per_program_and_frame_with_at_most_8_point_lights) {
    // Nine lights are one more than the shader's array of 8 holds, so the ninth must be dropped,
    // both from the count and from the uploads.
    state.begin_frame(context_with_lights(9));
    list.push_shader(program);
    list.push_shader(program);
    state.run(list);
    EXPECT_EQ(2u, state.stats().commands);
    EXPECT_EQ(1u, state.stats().program_binds);
    EXPECT_EQ(1u, state.stats().redundant_changes);
    // 95 in all: 5 for view, projection, eye, time and resolution, 6 for the directional light, 1
    // for the light count, 8 x 9 for the point lights and 11 for sky and fog bank. The second push
    // of the program adds none.
    EXPECT_EQ(frame_uniforms_with_8_lights, state.stats().uniform_uploads);

    EXPECT_EQ(8, uniform_int(program, "u_point_light_count"));
    EXPECT_EQ(10.0f, uniform_float(program, "u_point_lights[0].range"));
    EXPECT_EQ(17.0f, uniform_float(program, "u_point_lights[7].range"));
    // Never set by the context builder: this is the default of point_light_data, so it shows that
    // untouched fields are sent too. The fog bank's radius below is checked the same way.
    EXPECT_EQ(0.09f, uniform_float(program, "u_point_lights[7].linear"));
    EXPECT_EQ(7.5f, uniform_float(program, "u_time"));
    EXPECT_EQ(glm::vec3(640, 480, 0), uniform_vec3(program, "u_resolution"));
    EXPECT_EQ(0, uniform_int(program, "u_directional_light.enabled"));
    EXPECT_EQ(glm::vec3(0.5f, -1, 0), uniform_vec3(program, "u_directional_light.direction"));
    EXPECT_EQ(321.0f, uniform_float(program, "u_sky.distance_fog_far"));
    EXPECT_EQ(glm::vec3(0.1f, 0.2f, 0.3f), uniform_vec3(program, "u_fog_bank.color"));
    EXPECT_EQ(100.0f, uniform_float(program, "u_fog_bank.radius"));

    // A new frame sends them again, and a second program gets its own.
    auto ctx = context_with_lights(2);
    ctx.time = 9;
    state.begin_frame(ctx);
    list.push_shader(other);
    // The list still holds the two pushes of the first program, so this run binds it, finds its
    // repeat redundant and then binds the other one.
    state.run(list);
    EXPECT_EQ(2u, state.stats().program_binds);
    EXPECT_EQ(1u, state.stats().redundant_changes);
    // Two programs at 41 uploads each: with 2 lights the point lights take 18 instead of 72. The
    // total of 82 leaves out the first frame's 95 because begin_frame restarted the counters.
    EXPECT_EQ(2 * (5 + 6 + 1 + 2 * 9 + 11u), state.stats().uniform_uploads);
    EXPECT_EQ(9.0f, uniform_float(program, "u_time"));
    EXPECT_EQ(2, uniform_int(other, "u_point_light_count"));
    EXPECT_EQ(other->id(), state.current_program());
}

TEST_F(draw_state_test, blend_depth_and_polygon_changes_are_made_only_when_they_differ) {
    state.begin_frame(orv::render_context{});
    GLint src = 0, dst = 0;
    // Reads the blend factors into the two variables above; they go stale after each run until
    // this is called again.
    const auto blend = [&] {
        glGetIntegerv(GL_BLEND_SRC_RGB, &src);
        glGetIntegerv(GL_BLEND_DST_RGB, &dst);
    };
    list.push_blend_mode(0);  // the frame starts there
    state.run(list);
    EXPECT_EQ(1u, state.stats().redundant_changes);

    list.clear();
    list.push_blend_mode(1);
    state.run(list);
    blend();
    EXPECT_EQ(GL_SRC_ALPHA, src);
    EXPECT_EQ(GL_ONE, dst);
    list.clear();
    list.push_blend_mode(2);
    list.push_blend_mode(0);  // 2 is the same GL state, but a different mode number
    state.run(list);
    blend();
    EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, dst);
    // Still 1, from the very first command: redundancy is judged by mode number, so going 1, 2, 0
    // counts as two changes although 2 and 0 set the same factors.
    EXPECT_EQ(1u, state.stats().redundant_changes);
    list.clear();
    list.push_blend_mode(1);
    list.push_blend_mode(7);  // no meaning: no GL change, but remembered
    list.push_blend_mode(7);
    state.run(list);
    blend();
    // Mode 7 left the factors of mode 1 in place. Only the second 7 counts as redundant, which
    // takes the total from 1 to 2.
    EXPECT_EQ(GL_ONE, dst);
    EXPECT_EQ(2u, state.stats().redundant_changes);

    list.clear();
    list.push_depth_mask(true);  // on since begin_frame
    list.push_depth_mask(false);
    state.run(list);
    GLboolean mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(GL_FALSE, mask);
    // Setting the mask to true was the third redundant change, as it was already on; setting it to
    // false was a real one.
    EXPECT_EQ(3u, state.stats().redundant_changes);
    list.clear();
    list.push_depth_mask(true);
    list.push_polygon_mode(GL_FRONT_AND_BACK, GL_LINE);
    list.push_polygon_mode(GL_FRONT_AND_BACK, GL_LINE);
    state.run(list);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
    EXPECT_EQ(GL_TRUE, mask);
    // Two elements because a compatibility context answers this query with a front and a back
    // mode; only the first is compared.
    GLint modes[2] = {};
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(GL_LINE, modes[0]);
    EXPECT_EQ(4u, state.stats().redundant_changes);

    // begin_frame puts blending back to alpha and the polygon mode back to filled, so
    // nothing drawn after a frame inherits the last drawable's lines.
    state.begin_frame(orv::render_context{});
    blend();
    EXPECT_EQ(GL_ONE_MINUS_SRC_ALPHA, dst);
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(GL_FILL, modes[0]);
    list.clear();
    list.push_polygon_mode(GL_FRONT_AND_BACK, GL_FILL);
    list.push_polygon_mode(GL_FRONT_AND_BACK, GL_LINE);
    state.run(list);
    // The counters restarted with the frame. Asking for filled polygons is redundant right after
    // begin_frame, while asking for lines is a change again, which shows that the reset reached
    // the remembered mode as well as GL.
    EXPECT_EQ(1u, state.stats().redundant_changes);
    glGetIntegerv(GL_POLYGON_MODE, modes);
    EXPECT_EQ(GL_LINE, modes[0]);
    // The last run left the context drawing lines, and the polygon mode belongs to the context
    // rather than to the draw state, so it is put back by hand.
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

TEST_F(draw_state_test, uniform_commands_reach_the_bound_program_by_type) {
    state.begin_frame(orv::render_context{});
    const glm::mat4 first(2.0f);
    glm::mat4 second(1.0f);
    // Makes the second matrix differ from the first and from an identity, so reading u_bones[1]
    // back proves that the array was sent beyond its first element.
    second[3][3] = 6.0f;
    list.push_shader(program);
    list.push_vec4("u_colour", {0.25f, 0.5f, 0.75f, 1});
    list.push_vec3("u_offset", {1, 2, 3});
    list.push_int("u_flag", 1);
    list.push_float("u_weight", 0.0f);
    list.push_mat4("u_view", first);
    list.push_mat4_array("u_bones[0]", {first, second});
    list.push_mat4_array("u_bones[0]", {});  // nothing to send
    list.push_float("u_missing", 3);         // the program has no such uniform
    list.push_vec4("u_colour", {0.25f, 0.5f, 0.75f, 1});  // the value it holds: skipped
    state.run(list);
    // 95 less the 72 of the point lights leaves 23 for a frame without lights, and 6 commands add
    // one each: colour, offset, flag, weight, view and the bones, whose two matrices count as one
    // upload. The empty array and the missing uniform count neither here nor as skipped.
    EXPECT_EQ(frame_uniforms_with_8_lights - 8 * 9 + 6, state.stats().uniform_uploads);
    EXPECT_EQ(1u, state.stats().skipped_uploads);
    float colour[4] = {};
    glGetUniformfv(program->id(), glGetUniformLocation(program->id(), "u_colour"), colour);
    EXPECT_EQ(0.75f, colour[2]);
    EXPECT_EQ(glm::vec3(1, 2, 3), uniform_vec3(program, "u_offset"));
    EXPECT_EQ(1, uniform_int(program, "u_flag"));
    glm::mat4 view(0);
    glGetUniformfv(program->id(), glGetUniformLocation(program->id(), "u_view"), &view[0][0]);
    EXPECT_EQ(first, view);
    glm::mat4 bone(0);
    glGetUniformfv(program->id(), glGetUniformLocation(program->id(), "u_bones[1]"), &bone[0][0]);
    EXPECT_EQ(second, bone);

    // Without a bound program uniforms go nowhere.
    state.invalidate();
    // Taken after the program was forgotten, so that the weight recorded next can be shown to add
    // no upload and to leave the program's value at 0.
    const auto uploads = state.stats().uniform_uploads;
    list.clear();
    list.push_float("u_weight", 1.0f);
    state.run(list);
    EXPECT_EQ(uploads, state.stats().uniform_uploads);
    EXPECT_EQ(0.0f, uniform_float(program, "u_weight"));
}

TEST_F(draw_state_test, texture_commands_bind_the_unit_and_set_its_sampler) {
    const std::uint8_t texel[4] = {1, 2, 3, 4};
    auto tex = std::make_shared<orv::texture>(texel, 1, 1, 4);
    state.begin_frame(orv::render_context{});
    list.push_texture(tex, 3);  // no program yet: only the binding
    state.run(list);
    EXPECT_EQ(0u, state.stats().uniform_uploads);
    // GL_TEXTURE_BINDING_2D answers for the active unit only, so unit 3 has to be selected before
    // asking.
    glActiveTexture(GL_TEXTURE3);
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLint>(tex->id()), bound);
    // Empties the unit so that the check at the end can pass only if the second run really binds
    // the texture again.
    glBindTexture(GL_TEXTURE_2D, 0);
    glActiveTexture(GL_TEXTURE0);
    state.invalidate();  // the binding was changed behind the draw state's back

    list.clear();
    list.push_shader(program);
    // The 23 uniforms that binding the program sends in a frame without point lights.
    const auto after_bind = frame_uniforms_with_8_lights - 8 * 9;
    list.push_texture(tex, 3);
    list.push_texture(nullptr, 3);  // changes nothing
    list.push_texture(tex, 5);      // the program has no "u_texture_5"
    state.run(list);
    // One more than the bind alone: the sampler of unit 3. The null texture sends nothing, and
    // unit 5 has no sampler in this program to set.
    EXPECT_EQ(after_bind + 1, state.stats().uniform_uploads);
    EXPECT_EQ(3, uniform_int(program, "u_texture_3"));
    glActiveTexture(GL_TEXTURE3);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(static_cast<GLint>(tex->id()), bound);
    glActiveTexture(GL_TEXTURE0);
}

TEST_F(draw_state_test, override_program_replaces_every_shader_command) {
    state.begin_frame(orv::render_context{});
    state.set_shader_override(other);
    list.push_shader(program);
    list.push_shader(nullptr);
    list.push_shader(program);
    state.run(list);
    EXPECT_EQ(1u, state.stats().program_binds);
    // All three commands turn into the override program, the null one included, so the first binds
    // it and the other two find it bound already.
    EXPECT_EQ(2u, state.stats().redundant_changes);
    EXPECT_EQ(other->id(), state.current_program());
    EXPECT_EQ(frame_uniforms_with_8_lights - 8 * 9, state.stats().uniform_uploads);

    // Without the override an empty program keeps the bound one.
    state.set_shader_override(nullptr);
    list.clear();
    list.push_shader(nullptr);
    state.run(list);
    EXPECT_EQ(other->id(), state.current_program());
    EXPECT_EQ(other.get(), state.current_shader());
}

TEST_F(draw_state_test, draws_bind_vertex_array_and_indices_and_count_calls) {
    state.begin_frame(orv::render_context{});
    list.push_shader(program);
    list.push_vec4("u_colour", {0, 1, 0, 1});
    list.push_draw_elements(GL_TRIANGLES, quad->vertex_array(), quad->element_buffer(), 6);
    list.push_draw_elements(GL_TRIANGLES, quad->vertex_array(), quad->element_buffer(), 6);
    // Forty instances still count as one draw call. The shader ignores the instance number, so
    // they all cover the same pixels.
    list.push_draw_instanced(GL_TRIANGLES, quad->vertex_array(), quad->element_buffer(), 6, 40);
    state.run(list);
    EXPECT_EQ(3u, state.stats().draw_calls);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    // Exactly green, without a tolerance: the offset, flag and weight are still 0, so the shader
    // outputs u_colour alone. The second pixel, in the far corner, shows that both triangles were
    // drawn.
    EXPECT_EQ((qm_test::rgba{0, 255, 0, 255}), gl().pixel(10, 10));
    EXPECT_EQ((qm_test::rgba{0, 255, 0, 255}), gl().pixel(gl().width() - 1, gl().height() - 1));
}

TEST_F(draw_state_test, a_new_vertex_array_gets_the_element_buffer_bound_again) {
    // A second vertex array over the same vertices that has recorded no index buffer.
    GLuint bare = 0;
    glGenVertexArrays(1, &bare);
    glBindVertexArray(bare);
    glBindBuffer(GL_ARRAY_BUFFER, quad->vertex_buffer());
    glEnableVertexAttribArray(0);
    // Reads three floats from the start of each vertex, so it depends on the position being the
    // first member of orv::vertex.
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(orv::vertex), nullptr);
    // The vertex array goes first. The attribute has already recorded its vertex buffer, so
    // clearing GL_ARRAY_BUFFER afterwards does not affect it.
    glBindVertexArray(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);

    state.begin_frame(orv::render_context{});
    list.push_shader(program);
    list.push_vec4("u_colour", {1, 0, 0, 1});
    list.push_draw_elements(GL_TRIANGLES, quad->vertex_array(), quad->element_buffer(), 6);
    list.push_vec4("u_colour", {0, 0, 1, 1});
    // The index buffer is the one just used, but GL keeps that binding inside each vertex array. A
    // draw state that skipped the bind because the buffer's name had not changed would draw here
    // without indices.
    list.push_draw_elements(GL_TRIANGLES, bare, quad->element_buffer(), 6);
    state.run(list);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    // Blue comes from the second draw; red would mean that only the first one reached the screen.
    EXPECT_EQ((qm_test::rgba{0, 0, 255, 255}), gl().pixel(20, 20));
    GLint recorded = 0;
    glBindVertexArray(bare);
    // Answers for the vertex array bound at the moment, hence the bind just before it.
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &recorded);
    glBindVertexArray(0);
    EXPECT_EQ(static_cast<GLint>(quad->element_buffer()), recorded);
    glDeleteVertexArrays(1, &bare);
}

TEST_F(draw_state_test, unknown_kinds_are_counted_and_ignored) {
    state.begin_frame(orv::render_context{});
    orv::render_command odd;
    odd.kind = 99;
    // Goes past run, which is what counts commands, so the total below is 1 for the blend mode
    // alone.
    state.execute(odd, list);
    list.push_blend_mode(1);
    state.run(list);
    EXPECT_EQ(1u, state.stats().commands);  // execute alone does not count
    EXPECT_EQ(0u, state.stats().redundant_changes);
}

}  // namespace

namespace {

TEST_F(draw_state_test, uniform_values_a_program_holds_are_not_sent_again_until_the_state_is_forgotten) {
    state.begin_frame(orv::render_context{});
    // Replaces the list with what the callback records, runs it and returns how many uploads that
    // run added, so each step can be judged alone although the counters keep growing.
    const auto run = [&](const std::function<void()>& record) {
        list.clear();
        record();
        const auto before = state.stats().uniform_uploads;
        state.run(list);
        return state.stats().uniform_uploads - before;
    };
    // Binding the program sends the whole set of frame uniforms; the result is dropped so that
    // later steps count only their own values.
    run([&] { list.push_shader(program); });
    // Kept per program: the same value on another program is sent.
    EXPECT_EQ(1u, run([&] { list.push_float("u_weight", 0.5f); }));
    EXPECT_EQ(0u, run([&] { list.push_float("u_weight", 0.5f); }));
    run([&] { list.push_shader(other); });
    EXPECT_EQ(1u, run([&] { list.push_float("u_weight", 0.5f); }));
    // Returning to the first program costs nothing: its frame uniforms went out earlier in this
    // frame, and its weight is still remembered from before the switch.
    EXPECT_EQ(0u, run([&] {
        list.push_shader(program);
        list.push_float("u_weight", 0.5f);
    }));
    EXPECT_EQ(1u, run([&] { list.push_float("u_weight", 0.7f); }));
    EXPECT_EQ(0.7f, uniform_float(program, "u_weight"));

    // invalidate and a new frame forget what was sent; so does another draw state's frame.
    state.invalidate();
    // The one upload is the weight. The program is bound again after invalidate, but its frame
    // uniforms are not repeated within the same frame.
    EXPECT_EQ(1u, run([&] {
        list.push_shader(program);
        list.push_float("u_weight", 0.7f);
    }));
    // Works on the program currently bound, which the run above left in place. The draw state
    // cannot see this write, so the program now holds 0.25 while 0.7 was the last value sent
    // through it.
    glUniform1f(glGetUniformLocation(program->id(), "u_weight"), 0.25f);
    orv::draw_state another;
    another.begin_frame(orv::render_context{});
    list.clear();
    list.push_shader(program);
    list.push_float("u_weight", 0.7f);
    another.run(list);
    EXPECT_EQ(0.7f, uniform_float(program, "u_weight"));
    // Skipping on the strength of what the first draw state had sent would have left 0.25 in
    // place.
    EXPECT_EQ(0u, another.stats().skipped_uploads);
}

TEST_F(draw_state_test, textures_already_on_their_unit_are_not_bound_again) {
    const std::uint8_t texel[4] = {1, 2, 3, 4};
    auto first = std::make_shared<orv::texture>(texel, 1, 1, 4);
    auto second = std::make_shared<orv::texture>(texel, 1, 1, 4);
    state.begin_frame(orv::render_context{});
    list.push_shader(program);
    list.push_texture(first, 3);
    state.run(list);
    // Taken once the texture and its sampler are set, so an unchanged total after the next run
    // means that neither was touched again.
    const auto calls = state.stats().gl_calls;
    list.clear();
    list.push_texture(first, 3);
    state.run(list);
    EXPECT_EQ(calls, state.stats().gl_calls);

    list.clear();
    list.push_texture(second, 3);
    // A texture already bound to unit 3 still needs its own bind on unit 4, since what is
    // remembered belongs to the unit and not to the texture.
    list.push_texture(first, 4);
    state.run(list);
    // Leaves the unit it asked about active, which is why unit 0 is selected again at the end.
    const auto bound = [](GLenum unit) {
        GLint name = 0;
        glActiveTexture(unit);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &name);
        return static_cast<GLuint>(name);
    };
    EXPECT_EQ(second->id(), bound(GL_TEXTURE3));
    EXPECT_EQ(first->id(), bound(GL_TEXTURE4));
    glActiveTexture(GL_TEXTURE0);
}

// Static cubes sharing one texture, drawn twice through the renderer: the second frame sends
// each cube its model matrix and draws it; nothing else reaches GL per cube. Drawn together,
// the cubes cost a handful of calls in all.
TEST_F(draw_state_test, a_steady_frame_of_textured_cubes_costs_at_most_4_gl_calls_per_cube) {
    constexpr int cubes = 200;
    const qm_tools::busy_scene busy = qm_tools::make_busy_scene(QM_SOURCE_DIR, cubes, 0);
    orv::renderer_3d renderer(nullptr);
    orv::render_texture target;
    ASSERT_TRUE(target.resize(64, 64));
    for (const bool instancing : {false, true}) {
        SCOPED_TRACE(instancing ? "drawn together" : "drawn one by one");
        renderer.draw_state().set_instancing(instancing);
        renderer.render_to_texture(busy.scene, target, glm::vec4(0.0f));
        // The first frame in each mode also pays for one-time work, so the same picture is drawn
        // again and the counters are read after that.
        renderer.render_to_texture(busy.scene, target, glm::vec4(0.0f));
        const orv::draw_stats& stats = renderer.stats();
        // Keeps the bounds below meaningful: with hardly anything in view, a limit per draw would
        // prove little. Of 200 cubes at least 100 draws are needed.
        ASSERT_GE(stats.draws, std::uint64_t{cubes} / 2) << "most cubes are in view";
        // With 200 draws this allows 800 calls; drawn together, the tighter limit of 100 for the
        // whole frame applies as well.
        EXPECT_LE(stats.gl_calls, 4 * stats.draws) << stats.gl_calls << " calls for " << stats.draws << " cubes";
        if (instancing) {
            // The ground may fall among the cubes in the scene's order, parting them in two.
            EXPECT_LE(stats.draw_calls, 3u) << stats.instanced_batches << " batches";
            EXPECT_LE(stats.gl_calls, 100u);
        } else {
            // Without instancing, nothing may be merged: every draw is a GL draw call of its own.
            EXPECT_EQ(stats.draws, stats.draw_calls);
        }
    }
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

}  // namespace
