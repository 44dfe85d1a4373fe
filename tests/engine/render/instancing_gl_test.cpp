// Draws gathered into instanced calls must give exactly the pixels of drawing them one by one,
// and gather only what differs in nothing but the model matrix.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/render/draw_state.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/shadow_map.hpp"
#include "engine/render/texture.hpp"
#include "tests/engine/render/draw_test_util.hpp"
#include "tests/engine/render/frame_test_util.hpp"
#include "tests/support/gl_context.hpp"
#include "tools/busy_scene.hpp"
#include "tools/render_fixtures.hpp"

namespace {

// The draws are recorded into one command list, which a single draw state then replays twice,
// first with instancing off and then with it on. The two runs are compared by their pixels, by
// their counts of draws and draw calls, and by the uniforms the program is left holding. Small
// programs written here take the model matrix from a uniform or, when a flag uniform is set, from
// a per-instance attribute, so both paths should put a square in the same place. A last test does
// the same comparison through the whole renderer, on a larger scene with shadows.
const char* const instanced_vertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 6) in mat4 a_instance_model;
uniform mat4 u_model;
uniform bool u_instanced;
void main() {
    mat4 model = u_instanced ? a_instance_model : u_model;
    gl_Position = model * vec4(a_position, 1.0);
}
)";

// Same surface, but the model matrix only as a uniform.
const char* const plain_vertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
uniform mat4 u_model;
void main() { gl_Position = u_model * vec4(a_position, 1.0); }
)";

// The attribute is there, but not as a matrix.
const char* const one_column_vertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 6) in vec4 a_instance_model;
uniform mat4 u_model;
uniform bool u_instanced;
void main() {
    mat4 model = u_instanced ? mat4(a_instance_model, a_instance_model, a_instance_model, a_instance_model) : u_model;
    gl_Position = model * vec4(a_position, 1.0);
}
)";

// Samples no texture and passes the alpha of u_colour through, so only the colour, the matrices
// and the blend state decide a pixel.
const char* const colour_fragment = R"(#version 330 core
uniform vec4 u_colour;
out vec4 colour;
void main() { colour = u_colour; }
)";

// Needs a current GL context, since it compiles at once. The result of the compile is not
// returned: SetUp looks for messages in the captured log instead.
std::shared_ptr<orv::shader> make_program(const char* vertex) {
    auto s = std::make_shared<orv::shader>(vertex, colour_fragment, orv::shader::source_text);
    s->compile();
    return s;
}

// A small square in cell (column, row) of a 16 x 16 grid over the viewport.
glm::mat4 cell(int column, int row) {
    // Centres are 2/16 = 0.125 apart in clip space: column 0 lies at -1 + 0.5/8 = -0.9375 and
    // column 15 at 0.9375. Columns and rows run from 0 to 15, row 0 at the bottom.
    const glm::vec3 centre(-1.0f + (static_cast<float>(column) + 0.5f) / 8.0f,
                           -1.0f + (static_cast<float>(row) + 0.5f) / 8.0f, 0.0f);
    return glm::scale(glm::translate(glm::mat4(1.0f), centre), glm::vec3(0.04f));
}

// The draw state and the command list are members, so within one test they carry over from run to
// run. A test that records several frames has to clear the list between them.
class gathering : public qm_test::gl_test {
protected:
    void SetUp() override {
        qm_test::gl_test::SetUp();
        // A fatal assertion in the base SetUp only returns from that function, so it has to be
        // checked here before anything uses GL.
        if (HasFatalFailure()) return;
        draw_test::captured_log log;
        instanced = make_program(instanced_vertex);
        plain = make_program(plain_vertex);
        ASSERT_EQ("", log.text());
        quad = qm_tools::make_quad_mesh();
        glViewport(0, 0, gl().width(), gl().height());
        // All squares lie at depth 0. Under GL's default less-than test a second draw over the
        // same square would be dropped, and several cases draw over one on purpose.
        glDisable(GL_DEPTH_TEST);
    }
    void TearDown() override {
        quad.reset();
        qm_test::gl_test::TearDown();
    }

    void draw_quad(int column, int row) {
        list.push_mat4("u_model", cell(column, row));
        draw_quad();
    }
    // Records no matrix, so the square lands wherever the last u_model recorded for the current
    // program puts it.
    void draw_quad() { list.push_draw_elements(GL_TRIANGLES, quad->vertex_array(), quad->element_buffer(), 6); }

    struct outcome {
        std::vector<qm_test::rgba> pixels;
        orv::draw_stats stats;
        glm::mat4 model{0.0f};
        // Starts at -1 so that a query that writes nothing cannot pass for the expected 0.
        int instanced_flag = -1;
    };
    // Replays the list without clearing it, so the same recording can be run with gathering off
    // and on.
    outcome run(bool instancing) {
        draw_test::clear({0, 0, 0, 1});
        // Polygon mode is context state that outlives a run, so each one starts from filled
        // polygons.
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        state.set_instancing(instancing);
        state.begin_frame(orv::render_context{});
        state.run(list);
        outcome out;
        out.pixels = gl().pixels();
        out.stats = state.stats();
        // Reads the value stored in the program itself, whichever program is bound at the end. A
        // case that draws only with the plain program therefore reads back what earlier cases
        // left.
        glGetUniformfv(instanced->id(), glGetUniformLocation(instanced->id(), "u_model"), &out.model[0][0]);
        glGetUniformiv(instanced->id(), glGetUniformLocation(instanced->id(), "u_instanced"), &out.instanced_flag);
        return out;
    }

    std::shared_ptr<orv::shader> instanced, plain;
    std::shared_ptr<orv::mesh_3d> quad;
    orv::draw_state state;
    orv::command_list list;
};

TEST_F(gathering, only_programs_with_a_per_instance_matrix_gather) {
    EXPECT_TRUE(instanced->instancing());
    EXPECT_FALSE(plain->instancing());
    // The shipped surface and depth programs do; the outline program draws one drawable at a time.
    const std::string shaders = std::string(QM_SOURCE_DIR) + "/shader/";
    EXPECT_TRUE(qm_tools::load_shader_pair(shaders + "default_vert.glsl", shaders + "default_frag.glsl")->instancing());
    EXPECT_TRUE(qm_tools::load_shader_pair(shaders + "depth_vert.glsl", shaders + "depth_frag.glsl")->instancing());
    // A vec4 where the matrix should be would read one column.
    EXPECT_FALSE(make_program(one_column_vertex)->instancing());
}

// Each case records a frame; drawn together it must look exactly as drawn one by one, and take
// the given number of draw calls.
TEST_F(gathering, a_gathered_frame_has_the_pixels_of_one_drawn_draw_by_draw) {
    const auto red = glm::vec4(1, 0, 0, 1);
    const auto green = glm::vec4(0, 1, 0, 1);
    // The pixel bytes belong to a temporary vector that dies at the end of this statement, so the
    // pointer is good only while the constructor runs.
    auto blue_texture = std::make_shared<orv::texture>(std::vector<std::uint8_t>{0, 0, 255, 255}.data(), 1, 1, 4);
    struct record_case {
        const char* what;
        std::function<void()> record;
        // Calls expected with gathering on. With it off, the loop below wants one call for each
        // draw.
        std::uint64_t draw_calls;
    };
    const std::vector<record_case> cases = {
        {"only the model differs",
         [&] {
             list.push_shader(instanced);
             list.push_vec4("u_colour", red);
             for (int i = 0; i < 5; ++i) draw_quad(i, 2);
         },
         1},
        {"a colour change splits them",
         [&] {
             list.push_shader(instanced);
             list.push_vec4("u_colour", red);
             draw_quad(0, 3);
             draw_quad(1, 3);
             list.push_vec4("u_colour", green);
             draw_quad(2, 3);
             draw_quad(3, 3);
         },
         2},
        {"a value the program holds already does not split",
         [&] {
             list.push_shader(instanced);
             list.push_vec4("u_colour", red);
             draw_quad(0, 4);
             // The same red again: a recorded command between two draws must not split them unless
             // it changes the value.
             list.push_vec4("u_colour", red);
             draw_quad(1, 4);
         },
         1},
        {"a texture binding splits",
         [&] {
             list.push_shader(instanced);
             list.push_vec4("u_colour", green);
             draw_quad(0, 5);
             // The fragment shader never samples this texture, so the pixels cannot show the
             // binding. Only the call count proves that it splits: one draw before it, two
             // gathered after.
             list.push_texture(blue_texture, 0);
             draw_quad(1, 5);
             draw_quad(2, 5);
         },
         2},
        {"another index count splits",
         [&] {
             list.push_shader(instanced);
             list.push_vec4("u_colour", green);
             draw_quad(0, 6);
             list.push_mat4("u_model", cell(1, 6));
             // Three indices instead of six draw half the square. The third draw matches the first
             // but may not join it across this one, hence three calls and not two.
             list.push_draw_elements(GL_TRIANGLES, quad->vertex_array(), quad->element_buffer(), 3);
             draw_quad(2, 6);
         },
         3},
        {"blend, depth-write and polygon changes split",
         [&] {
             list.push_shader(instanced);
             list.push_vec4("u_colour", glm::vec4(0, 1, 0, 0.5f));
             draw_quad(0, 7);
             list.push_blend_mode(orv::blend_modes::additive);
             // The same cell as the draw before, so the additive blend has something to add to.
             draw_quad(0, 7);
             list.push_depth_mask(false);
             draw_quad(1, 7);
             list.push_polygon_mode(GL_FRONT_AND_BACK, GL_LINE);
             draw_quad(2, 7);
             // Puts back fill, depth writes and alpha blending, so that the second replay of this
             // list does not begin with the changes made above.
             list.push_polygon_mode(GL_FRONT_AND_BACK, GL_FILL);
             list.push_depth_mask(true);
             list.push_blend_mode(orv::blend_modes::alpha);
         },
         4},
        {"a draw that records no model of its own repeats the last",
         [&] {
             list.push_shader(instanced);
             list.push_vec4("u_colour", glm::vec4(1, 0, 0, 0.5f));
             draw_quad(0, 8);
             // Must become an instance of its own with a copy of the matrix of cell (0, 8). With
             // alpha blending over black, red goes from 0.5 to 0.75, so a lost repeat would show.
             draw_quad();  // blends over the same square
             draw_quad(1, 8);
         },
         1},
        {"a program that reads no instance matrix draws one by one",
         [&] {
             list.push_shader(plain);
             list.push_vec4("u_colour", red);
             for (int i = 0; i < 3; ++i) draw_quad(i, 9);
         },
         3},
        {"the model outlives a switch to another program and back",
         [&] {
             list.push_shader(instanced);
             list.push_vec4("u_colour", red);
             draw_quad(0, 10);
             draw_quad(1, 10);
             list.push_shader(plain);
             list.push_vec4("u_colour", green);
             draw_quad(2, 10);
             list.push_shader(instanced);
             list.push_vec4("u_colour", glm::vec4(0, 0, 1, 1));
             // Uniforms belong to their program, so the matrix is still that of cell (1, 10) and
             // not the plain program's (2, 10). That holds only if gathering the first two draws
             // left the last matrix in u_model. The calls are one pair, one plain draw and this
             // one.
             draw_quad();  // over (1, 10)
         },
         3},
        {"recorded instanced draws stay as they are",
         [&] {
             list.push_shader(instanced);
             list.push_vec4("u_colour", red);
             draw_quad(0, 11);
             draw_quad(1, 11);
             list.push_mat4("u_model", cell(2, 11));
             // All four instances land on cell (2, 11), because the shader reads u_model while the
             // flag is off. The statistics count this as one draw, and it makes the second call
             // after the gathered pair.
             list.push_draw_instanced(GL_TRIANGLES, quad->vertex_array(), quad->element_buffer(), 6, 4);
         },
         2},
        {"batches past the first store's size keep their own matrices",
         [&] {
             list.push_shader(instanced);
             // Three batches of 300 draws each. The 64 cells of rows 12 to 15 are filled four
             // times, with 44 draws left over, and each colour is shifted up by a further 0.004 so
             // its matrices differ from the other batches'.
             for (int colour = 0; colour < 3; ++colour) {
                 list.push_vec4("u_colour", glm::vec4(colour == 0, colour == 1, colour == 2, 1));
                 for (int i = 0; i < 300; ++i) {
                     list.push_mat4("u_model", glm::translate(glm::mat4(1.0f), glm::vec3(0.0f, 0.004f * colour, 0.0f)) *
                                                   cell(i % 16, 12 + (i / 16) % 4));
                     draw_quad();
                 }
             }
         },
         3},
    };
    for (const record_case& c : cases) {
        SCOPED_TRACE(c.what);
        list.clear();
        c.record();
        const outcome alone = run(false);
        const outcome together = run(true);
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        // The baseline must really be drawn one by one, or the comparison would prove nothing.
        ASSERT_EQ(alone.stats.draws, alone.stats.draw_calls);
        EXPECT_EQ(alone.stats.draws, together.stats.draws);
        EXPECT_EQ(c.draw_calls, together.stats.draw_calls);
        EXPECT_TRUE(alone.pixels == together.pixels) << "the gathered frame looks different";
        // Two blank frames would be equal as well, so at least one pixel must differ from the
        // clear colour.
        EXPECT_NE(alone.pixels, std::vector<qm_test::rgba>(alone.pixels.size(), qm_test::rgba{0, 0, 0, 255}));
        // After the run the program holds what the commands last set, as drawn one by one.
        EXPECT_EQ(alone.model, together.model);
        // A flag left at 1 would make the next single draw take its matrix from the attribute
        // instead of u_model.
        EXPECT_EQ(0, together.instanced_flag);
    }
}

TEST_F(gathering, a_probe_sees_every_draw_call_and_gathering_adds_no_gl_error) {
    int probed = 0;
    state.set_draw_probe([&] { ++probed; });
    list.push_shader(instanced);
    list.push_vec4("u_colour", glm::vec4(1));
    for (int i = 0; i < 8; ++i) draw_quad(i, 0);
    run(true);
    EXPECT_EQ(1, probed);
    EXPECT_EQ(1u, state.stats().instanced_batches);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    // The probe holds a reference to a local of this test, while the draw state lives on in the
    // fixture.
    state.set_draw_probe(nullptr);
}

// The whole renderer, shadows on: textured cubes sharing a mesh, some with a twist that must keep
// them out of their neighbours' call, among skinned figures and the ground.
class gathered_frames : public frame_test::window_frames {};

TEST_F(gathered_frames, the_busy_scene_with_twists_and_shadows_looks_the_same_drawn_together) {
    const qm_tools::busy_scene busy = qm_tools::make_busy_scene(QM_SOURCE_DIR, 100, 2);
    renderer->set_scene(busy.scene);
    renderer->set_depth_shader(busy.depth_program);
    renderer->shadow_map().set_enabled(true);
    // The figures hold one pose in every frame.
    renderer->set_frame_clock([] { return std::int64_t{0}; });
    const std::vector<std::function<void(orv::mesh_instance_3d&)>> twists = {
        [](orv::mesh_instance_3d& m) { m.set_material(qm_tools::make_flat_material({1.0f, 0.2f, 0.2f})); },
        [](orv::mesh_instance_3d& m) { m.set_material(qm_tools::make_flat_material({0.2f, 0.2f, 1.0f}, 0.5f)); },
        [](orv::mesh_instance_3d& m) { m.set_sheen(0.8f, {1.0f, 1.0f, 0.0f}, 0.5f); },
        [](orv::mesh_instance_3d& m) { m.set_render_mode(GL_LINE); },
        [](orv::mesh_instance_3d& m) { m.set_fog_limit(0.3f); },
    };
    std::size_t twisted = 0;
    int seen = 0;
    for (const auto& drawable : busy.scene->drawables()) {
        auto* cube = dynamic_cast<orv::mesh_instance_3d*>(drawable.get());
        // Only mesh instances are counted, and the 3rd, 10th, 17th and so on are twisted, which
        // leaves six plain ones between twisted neighbours.
        if (cube == nullptr || ++seen % 7 != 3) continue;
        twists[twisted++ % twists.size()](*cube);
    }
    // Ten twisted cubes use each of the five twists at least twice.
    ASSERT_GE(twisted, 10u);

    renderer->draw_state().set_instancing(false);
    frame();
    // The frame before this one is thrown away, so the pixels kept are not those of the renderer's
    // first frame. The statistics are read before the next frame is drawn.
    const std::vector<qm_test::rgba> alone = frame();
    const orv::draw_stats one_by_one = renderer->stats();
    renderer->draw_state().set_instancing(true);
    const std::vector<qm_test::rgba> together = frame();
    const orv::draw_stats gathered = renderer->stats();

    ASSERT_TRUE(renderer->last_context().shadows_enabled);
    EXPECT_EQ(one_by_one.draws, gathered.draws);
    EXPECT_GT(gathered.instanced_batches, 0u);
    // Less than a third of the calls: against 90 drawn singly, 29 would pass and 30 would not.
    EXPECT_LT(gathered.draw_calls * 3, one_by_one.draw_calls);
    // Fatal, because the loop below indexes both frames by the size of the first.
    ASSERT_EQ(alone.size(), together.size());
    std::size_t differing = 0;
    for (std::size_t i = 0; i < alone.size(); ++i) {
        differing += alone[i] == together[i] ? 0 : 1;
    }
    EXPECT_EQ(0u, differing) << "pixels differ between drawing together and one by one";
}

}  // namespace
