/*
 * Runs the glTF loader and its drawable instances against a real GL context. A test builds a
 * document in memory, writes it to a temporary folder, loads it and draws an instance into a
 * command list, whose recorded uniforms and draws are then checked. One test goes further,
 * replaying the list through the draw state and reading pixels back. The last test bypasses the
 * disk by installing a file source that serves from memory. Captured console output shows how
 * often a load complained.
 */
#include "engine/model/model_gltf.hpp"

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <GL/glew.h>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/files.hpp"
#include "engine/model/animator.hpp"
#include "engine/render/command_list.hpp"
#include "engine/render/draw_state.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/render_context.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "tests/engine/model/model_test_util.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/render_fixtures.hpp"

namespace {

using model_test::capture_cout;
using quillmere::tools::gltf_builder;
using quillmere::tools::gltf_mesh_data;
namespace tools = quillmere::tools;

// The fixture supplies the GL context through its base, which loading needs because textures get
// GL names, and a folder that the files of a test go into. GoogleTest constructs a new fixture for
// each test, so one test's folder object is not shared with the next.
class model_gltf_gl : public qm_test::gl_test {
protected:
    // The name is used both for the files written and for the path opened, so the two must agree.
    // A second call with the same name in one test writes over the first document, which is fine
    // once that model has been loaded.
    std::shared_ptr<orv::model_gltf> load(const gltf_builder& b, const std::string& name = "model") {
        tools::write_files(folder.str(), tools::as_gltf_files(b, name));
        return std::make_shared<orv::model_gltf>(folder.str() + "/" + name + ".gltf");
    }

    qm_test::temp_folder folder;
};

// Collects matches in recording order, so front is the first value set and back the last. The
// pointers refer to payloads inside the list: use them before the list is cleared or recorded into
// again.
std::vector<const orv::uniform_command*> uniforms_named(const orv::command_list& list, const std::string& name) {
    std::vector<const orv::uniform_command*> out;
    for (const auto& c : list.commands()) {
        // Payload is a variant, and get_if yields null for commands of other types, so these drop
        // out before the name is compared.
        const auto* u = std::get_if<orv::uniform_command>(&c.payload);
        if (u && u->name.text() == name) out.push_back(u);
    }
    return out;
}

int count_kind(const orv::command_list& list, std::int32_t kind) {
    int n = 0;
    for (const auto& c : list.commands()) n += c.kind == kind ? 1 : 0;
    return n;
}

// Quads on nodes carrying skins in the given order (-1: a rigid node at x = 3).
gltf_builder skinned_quads(const std::vector<int>& skins) {
    gltf_builder b;
    // The two joints take node indices 0 and 1, so the quads added below start at index 2. Tests
    // that look up a part by number rely on this order.
    const int joint_a = b.add_trs_node("a", glm::vec3(0.0f));
    const int joint_b = b.add_trs_node("b", glm::vec3(0.0f, 1.0f, 0.0f));
    b.add_skin("first", {joint_a}, {});
    b.add_skin("second", {joint_b}, {});
    gltf_mesh_data quad = tools::quad_mesh();
    // Each skin has a single joint, so all four corners use slot 0 with full weight. Slot 0 means
    // node a under the first skin and node b under the second.
    quad.joints.assign(4, glm::u16vec4(0));
    quad.weights.assign(4, glm::vec4(1, 0, 0, 0));
    // The alpha of 0.5 is there for the blending test, which expects it to arrive as a dissolve of
    // 0.5 without turning blending on.
    quad.material = b.add_material("half", glm::vec4(1.0f, 1.0f, 1.0f, 0.5f), 0.0f, 1.0f);
    const int mesh = b.add_mesh("quad", {quad});
    int k = 0;
    for (int skin : skins) {
        // All nodes share one mesh, so the parts differ only in node and skin. For skins {0, 1, 0}
        // the nodes are part_0 at 2, part_1 at 3 and part_2 at 4.
        nlohmann::json node = {{"name", "part_" + std::to_string(k++)}, {"mesh", mesh}};
        if (skin >= 0) node["skin"] = skin;
        if (skin < 0) node["translation"] = {3, 0, 0};
        b.add_node(node);
    }
    return b;
}

TEST_F(model_gltf_gl, textures_are_shared_per_image_and_mipmapped_when_wide) {
    gltf_builder b;
    // Images are numbered in the order they are added: shared 0, missing 1, wide 2, square 3. The
    // error text checked below names image 1, so reordering these lines breaks it.
    const int shared = b.add_texture(b.add_image_uri("shared.png"));
    const int missing = b.add_texture(b.add_image_uri("missing.png"));
    const int wide = b.add_texture(b.add_image_uri("wide.png"));
    const int square = b.add_texture(b.add_image_uri("square.png"));
    std::vector<gltf_mesh_data> parts;
    // Gives seven primitives. The first two have separate materials over one texture, the next two
    // do the same with a missing image, and the -1 leaves the last with no material at all.
    for (int t : {shared, shared, missing, missing, wide, square, -1}) {
        gltf_mesh_data m = tools::quad_mesh();
        m.material = t >= 0 ? b.add_material("m", glm::vec4(1.0f), 0.0f, 1.0f, t) : -1;
        parts.push_back(m);
    }
    const int mesh = b.add_mesh("pictures", parts);
    b.add_node({{"mesh", mesh}});
    b.add_scene("pictures", {0});
    // The three pictures must be on disk before the load. Nothing is written for missing.png,
    // which is what provokes the decode error.
    folder.write("shared.png", tools::make_png(16, 16, {255, 0, 0, 255}));
    folder.write("wide.png", tools::make_png(1024, 256, {0, 255, 0, 255}));
    folder.write("square.png", tools::make_png(512, 512, {0, 0, 255, 255}));
    capture_cout log;
    const auto model = load(b);
    const auto& p = model->primitives();
    ASSERT_EQ(7u, p.size());
    ASSERT_EQ(7u, model->multimesh()->parts().size());
    EXPECT_EQ(p[0].mesh, model->multimesh()->parts()[0]);
    ASSERT_TRUE(p[0].mesh->texture());
    // Compares the texture pointers, not their contents: two materials on one image must end up
    // with the same texture object.
    EXPECT_EQ(p[0].mesh->texture(), p[1].mesh->texture());
    EXPECT_NE(0u, p[0].mesh->texture()->id());
    EXPECT_FALSE(p[2].mesh->texture());
    EXPECT_FALSE(p[3].mesh->texture());
    // Two primitives use the missing image, yet the failure may be reported only once.
    EXPECT_EQ(1u, log.red_lines());
    EXPECT_NE(std::string::npos, log.text().find("model_gltf: image 1 could not be decoded"));
    ASSERT_TRUE(p[4].mesh->texture());
    EXPECT_EQ(1024, p[4].mesh->texture()->width());
    // The 1024 by 256 picture must be mipmapped while the 512 by 512 one stays on nearest
    // filtering.
    EXPECT_EQ(orv::texture::filter_mipmapped, p[4].mesh->texture()->filter_mode());
    EXPECT_EQ(orv::texture::filter_nearest, p[5].mesh->texture()->filter_mode());
    EXPECT_FALSE(p[6].mesh->texture());
    // With no material in the document the loader still supplies one, with a diffuse of 0.8 grey.
    EXPECT_EQ(glm::vec3(0.8f), p[6].mesh->material()->diffuse());
    EXPECT_EQ(6u, p[0].mesh->indices().size());
    EXPECT_NE(std::string::npos, log.text().find("model_gltf: loaded " + folder.str() +
                                                 "/model.gltf - 7 primitives, 0 skins, 0 animations"));
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(model_gltf_gl, a_binary_humanoid_loads_with_its_skinned_body) {
    const auto pair = tools::make_humanoid_pair();
    const auto clip = tools::make_swing_clip(pair.tall, "walk");
    folder.write("tall.glb", tools::make_humanoid_model(pair.tall, {clip}).glb());
    capture_cout quiet;
    auto model = std::make_shared<orv::model_gltf>(folder.str() + "/tall.glb");
    ASSERT_EQ(1u, model->primitives().size());
    EXPECT_EQ(0, model->primitives()[0].skin);
    // The body's node comes straight after the skeleton's joints, so its index equals the joint
    // count.
    EXPECT_EQ(static_cast<int32_t>(pair.tall.skeleton->joints.size()), model->primitives()[0].node);
    auto instance = model->make_gltf_instance();
    ASSERT_TRUE(instance->animator()->play("walk"));
    orv::command_list list;
    orv::render_context context;
    context.time = 1.0f;
    context.clock = 1.0;
    context.delta_time = 0.1f;
    instance->draw(list, context);
    const auto bones = uniforms_named(list, "u_joint_matrices");
    ASSERT_EQ(1u, bones.size());
    // The uniform holds only a range, and the matrices themselves live in the list, so they are
    // resolved through it. There must be one matrix per joint of the skin, not per node of the
    // model.
    EXPECT_EQ(model->skeleton()->skins[0].joints.size(), list.matrices(std::get<orv::matrix_range>(bones[0]->value)).size());
}

// A large animated model as exporters write one (37 MB: 507,000 vertices in parts indexed in 16
// bits, 60 clips) loads whole with the game's budgets, alike with its buffer beside it or inside.
TEST_F(model_gltf_gl, a_large_animated_model_loads_alike_in_both_forms) {
    const gltf_builder large = tools::make_large_animated_model();
    tools::gltf_files files = tools::as_gltf_files(large, "large");
    files["large.glb"] = large.glb();
    // Guards the test's own premise: 36 << 20 is 37,748,736 bytes, and a smaller generated file
    // would no longer exercise the loader's size budgets.
    ASSERT_GT(files["large.glb"].size(), std::size_t{36} << 20);
    tools::write_files(folder.str(), files);
    // Drops the in-memory copies, as both loads below read from disk.
    files.clear();
    capture_cout log;
    std::vector<std::size_t> vertices;
    for (const char* name : {"large.gltf", "large.glb"}) {
        const auto model = std::make_shared<orv::model_gltf>(folder.str() + "/" + name);
        std::size_t count = 0;
        // Sums over all parts, since 16-bit indices cannot address 507,000 vertices in a single
        // one.
        for (const auto& p : model->primitives()) count += p.mesh->vertices().size();
        vertices.push_back(count);
        EXPECT_EQ(60u, model->clips().size()) << name;
        EXPECT_TRUE(model->has_skin()) << name;
    }
    EXPECT_GE(vertices[0], 507000u);
    EXPECT_EQ(vertices[0], vertices[1]);
    EXPECT_EQ(0u, log.red_lines()) << log.text();
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}

TEST_F(model_gltf_gl, an_instance_advances_once_per_frame_time) {
    capture_cout quiet;
    auto model = load(tools::make_bending_strip());
    auto instance = model->make_gltf_instance();
    auto anim = instance->animator();
    ASSERT_TRUE(anim->play("bend", true));
    orv::render_context context;
    context.time = 5.0f;
    context.clock = 5.0;
    context.delta_time = 0.25f;
    orv::command_list list;
    // An instance may be drawn several times within a frame. Three draws at clock 5.0 must add the
    // 0.25 delta once, giving 0.25 and not 0.75.
    for (int pass = 0; pass < 3; ++pass) instance->draw(list, context);
    EXPECT_FLOAT_EQ(0.25f, anim->time());
    EXPECT_DOUBLE_EQ(5.0, instance->last_update_time());
    // A new clock value counts as a new frame, so the next draw adds the delta again: 0.25 + 0.25
    // = 0.5.
    context.time = 5.25f;
    context.clock = 5.25;
    instance->draw(list, context);
    EXPECT_FLOAT_EQ(0.5f, anim->time());
    instance->set_auto_update(false);
    // The clock moves on once more, so only the disabled auto update can hold the animation at
    // 0.5.
    context.time = 6.0f;
    context.clock = 6.0;
    instance->draw(list, context);
    EXPECT_FLOAT_EQ(0.5f, anim->time());
}

TEST_F(model_gltf_gl, bone_matrices_are_recorded_once_per_change_of_skin) {
    capture_cout quiet;
    struct row {
        std::vector<int> skins;
        size_t uploads;
    };
    // Traced by row: 0, 0 uploads once and reuses it; 0, 1, 0 uploads at each change, including
    // the return to skin 0; in -1, 0, -1, 0 the rigid quad in between does not discard the
    // uploaded matrices, so one upload is enough.
    for (const row& r : {row{{0, 0}, 1}, row{{0, 1, 0}, 3}, row{{-1, 0, -1, 0}, 1}}) {
        auto model = load(skinned_quads(r.skins));
        auto instance = model->make_gltf_instance();
        orv::command_list list;
        instance->draw(list, orv::render_context{});
        EXPECT_EQ(r.uploads, uniforms_named(list, "u_joint_matrices").size());
        // Saving an upload must not cost a draw: every part still gets its own.
        EXPECT_EQ(static_cast<int>(r.skins.size()), count_kind(list, orv::command_kind::draw_elements));
    }
}

TEST_F(model_gltf_gl, rigid_primitives_sit_on_their_joints_and_count_in_the_radius) {
    capture_cout quiet;
    gltf_builder b;
    const int parent = b.add_trs_node("parent", glm::vec3(1, 0, 0));
    const int mesh = b.add_mesh("quad", {tools::quad_mesh(2.0f)});
    const int child = b.add_node({{"name", "held"}, {"mesh", mesh}, {"translation", {0, 2, 0}}, {"scale", {2, 2, 2}}});
    b.add_child(parent, child);
    auto model = load(b);
    auto instance = model->make_gltf_instance();
    // A non-zero position makes the expected product below depend on the instance's own matrix as
    // well as on the node chain.
    instance->set_position(glm::vec3(0, 0, -5));
    orv::command_list list;
    instance->draw(list, orv::render_context{});
    const auto models = uniforms_named(list, "u_model");
    ASSERT_EQ(1u, models.size());
    // The parent's (1, 0, 0) and the child's (0, 2, 0) add up to (1, 2, 0), because the parent
    // does not scale. The child's scale of 2 applies first, and the instance's matrix goes on the
    // left.
    const glm::mat4 expected = instance->model_matrix() * glm::translate(glm::mat4(1.0f), glm::vec3(1, 2, 0)) *
                               glm::scale(glm::mat4(1.0f), glm::vec3(2.0f));
    EXPECT_TRUE(model_test::near(expected, std::get<glm::mat4>(models[0]->value)));
    EXPECT_EQ(0, std::get<std::int32_t>(uniforms_named(list, "u_skinning_enabled")[0]->value));
    // Quad radius sqrt(2), doubled by the joint's scale, pushed out by its offset.
    EXPECT_NEAR((std::sqrt(2.0f) * 2.0f + std::sqrt(5.0f)) * 1.35f, instance->bounding_radius(), 1e-4f);
    // The radius follows the largest absolute scale, so -3 on one axis triples it, from about 6.84
    // to about 20.51. Taking the signed maximum would give 1 and leave the radius too small.
    instance->set_scale(glm::vec3(1, -3, 1));
    EXPECT_NEAR((std::sqrt(2.0f) * 2.0f + std::sqrt(5.0f)) * 1.35f * 3.0f, instance->bounding_radius(), 1e-4f);
}

TEST_F(model_gltf_gl, hidden_joints_leave_their_primitives_out) {
    capture_cout quiet;
    auto model = load(skinned_quads({0, 1, 0}));
    auto instance = model->make_gltf_instance();
    // An unknown name must be ignored without leaving an entry in the hidden set.
    instance->set_joint_visible("nobody", false);
    EXPECT_TRUE(instance->hidden_joints().empty());
    EXPECT_EQ(3, instance->joint_index("part_1"));
    instance->set_joint_visible("part_1", false);
    EXPECT_FALSE(instance->is_joint_visible(3));
    orv::command_list list;
    instance->draw(list, orv::render_context{});
    EXPECT_EQ(2, count_kind(list, orv::command_kind::draw_elements));
    instance->set_joint_visible("part_1", true);
    // Draws append to the list, so without clearing it the two draws from before would be counted
    // too.
    list.clear();
    instance->draw(list, orv::render_context{});
    EXPECT_EQ(3, count_kind(list, orv::command_kind::draw_elements));
}

TEST_F(model_gltf_gl, only_the_instance_material_switches_blending) {
    capture_cout quiet;
    auto model = load(skinned_quads({0, -1}));
    auto instance = model->make_gltf_instance();
    orv::command_list list;
    instance->draw(list, orv::render_context{});
    EXPECT_FALSE(instance->is_transparent());
    EXPECT_EQ(0, count_kind(list, orv::command_kind::blend_mode));
    EXPECT_EQ(0, count_kind(list, orv::command_kind::depth_mask));
    const auto dissolve = uniforms_named(list, "u_material.dissolve");
    // The file's half-transparent material does reach the shader, although no blend or depth mask
    // command was recorded for it.
    ASSERT_FALSE(dissolve.empty());
    EXPECT_FLOAT_EQ(0.5f, std::get<float>(dissolve[0]->value));

    auto own = std::make_shared<orv::material>();
    own->set_dissolve(0.5f);
    own->set_blend_mode(1);
    instance->set_material(own);
    EXPECT_TRUE(instance->is_transparent());
    list.clear();
    instance->draw(list, orv::render_context{});
    // Two quads are drawn and four commands of each kind are expected, so the count grows with the
    // parts rather than being one switch for the whole instance.
    EXPECT_EQ(4, count_kind(list, orv::command_kind::blend_mode));
    EXPECT_EQ(4, count_kind(list, orv::command_kind::depth_mask));
    // The fog limit takes the smaller of the node's and the material's.
    own->set_fog_limit(0.3f);
    instance->set_fog_limit(0.6f);
    list.clear();
    instance->draw(list, orv::render_context{});
    const auto fog = uniforms_named(list, "u_material.fog_limit");
    ASSERT_FALSE(fog.empty());
    // Looks at the last value recorded, the one in force for the final draw.
    EXPECT_FLOAT_EQ(0.3f, std::get<float>(fog.back()->value));
}

TEST_F(model_gltf_gl, an_instance_without_a_model_draws_nothing) {
    // Built directly, as there is no model to make it from. Each query must fall back to a neutral
    // answer: no animator, radius 0, joint index -1.
    orv::gltf_instance_3d instance(nullptr);
    orv::command_list list;
    instance.draw(list, orv::render_context{});
    EXPECT_TRUE(list.commands().empty());
    EXPECT_FALSE(instance.animator());
    EXPECT_EQ(0.0f, instance.bounding_radius());
    EXPECT_EQ(-1, instance.joint_index("a"));
}

// A two-bone strip bent by its clip: the tip leaves its rest place and shows up where the
// upper bone now points.
TEST_F(model_gltf_gl, a_skinned_strip_bent_by_a_clip_moves_its_tip) {
    capture_cout quiet;
    const auto model = load(tools::make_bending_strip(), "strip");
    auto program = qm_tools::load_shader_pair(std::string(QM_SOURCE_DIR) + "/shader/default_vert.glsl",
                                              std::string(QM_SOURCE_DIR) + "/shader/default_frag.glsl");
    auto instance = model->make_gltf_instance();
    instance->set_shader(program);
    instance->set_material(qm_tools::make_flat_material(glm::vec3(1.0f, 1.0f, 0.0f)));
    // Keeps drawing from advancing the clip, so each frame shows exactly the time set by hand.
    instance->set_auto_update(false);

    orv::render_context context;
    // The view is three units wide and three high, the same spans that the pixel conversion below
    // divides by. Change both together.
    context.projection = glm::ortho(-1.5f, 1.5f, -0.5f, 2.5f, -10.0f, 10.0f);
    // With lighting off, the flat material can be compared as exact yellow.
    context.light.enabled = false;
    context.viewport_size = glm::vec2(gl().width(), gl().height());
    // World point to window pixel (origin top left).
    const auto pixel_at = [&](float x, float y) {
        // For example, the point (0, 0.5) falls at half the width and at 2.0 / 3.0 of the height,
        // counted from the top because y is flipped.
        const int px = static_cast<int>((x + 1.5f) / 3.0f * static_cast<float>(gl().width()));
        const int py = static_cast<int>((2.5f - y) / 3.0f * static_cast<float>(gl().height()));
        return gl().pixel(px, py);
    };
    // An ASSERT inside a lambda needs a void return and leaves only the lambda, so after a GL
    // error here the test body still carries on to its pixel checks.
    const auto frame = [&] {
        glViewport(0, 0, gl().width(), gl().height());
        glDisable(GL_CULL_FACE);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        orv::command_list list;
        instance->draw(list, context);
        // Each frame starts from a new draw state, so nothing it tracked in the previous frame
        // carries over.
        orv::draw_state state;
        state.begin_frame(context);
        state.run(list);
        glFinish();
        ASSERT_EQ(GLenum(GL_NO_ERROR), glGetError());
    };
    const qm_test::rgba yellow{255, 255, 0, 255};
    const qm_test::rgba black{0, 0, 0, 255};

    // At rest the strip stands upright on x = 0, so both points on that line are covered and the
    // one to the side is empty.
    frame();
    EXPECT_EQ(yellow, pixel_at(0.0f, 0.5f));
    EXPECT_EQ(yellow, pixel_at(0.0f, 1.8f));
    EXPECT_EQ(black, pixel_at(0.8f, 1.0f));

    // Played without looping, so that a time at the end of the clip cannot wrap round to the rest
    // pose.
    ASSERT_TRUE(instance->animator()->play("bend", false));
    instance->animator()->set_time(1.0f);
    frame();
    // The lower bone does not move. The upper one turns about the hinge at (0, 1) to point along
    // +x, which empties (0, 1.8) and fills the points near (0.95, 1.05).
    EXPECT_EQ(yellow, pixel_at(0.0f, 0.5f));
    EXPECT_EQ(black, pixel_at(0.0f, 1.8f));
    EXPECT_EQ(yellow, pixel_at(0.8f, 1.0f));
    EXPECT_EQ(yellow, pixel_at(0.95f, 1.05f));
    // Just above the bent part, this catches a strip that is smeared or too thick instead of
    // turned.
    EXPECT_EQ(black, pixel_at(0.8f, 1.3f));

    // Halfway the tip is on the 45-degree line from the hinge.
    instance->animator()->set_time(0.5f);
    frame();
    // From the hinge at (0, 1), going 0.6 right and 0.6 up stays on the diagonal, about 0.85 along
    // the upper bone.
    EXPECT_EQ(yellow, pixel_at(0.6f, 1.6f));
    EXPECT_EQ(black, pixel_at(0.0f, 1.9f));
    EXPECT_EQ(black, pixel_at(0.9f, 1.0f));
}

}  // namespace

namespace {

// Every file through the engine file layer: a source of our own serves the model, its buffer
// and its images from memory, as the game's bundles do.
class memory_source : public orv::files::source {
public:
    explicit memory_source(quillmere::tools::gltf_files files) : files_(std::move(files)) {}
    std::optional<std::string> read(const std::string& path) override {
        // Noted before the lookup, so paths that are not found are recorded as well.
        asked.push_back(path);
        const auto it = files_.find(path);
        if (it == files_.end()) return std::nullopt;
        return it->second;
    }
    bool exists(const std::string& path) override {
        asked.push_back(path);
        return files_.count(path) != 0;
    }
    // Every path requested through either call, in order and with repeats. The test reads it after
    // the load to see where the loader looked.
    std::vector<std::string> asked;

private:
    quillmere::tools::gltf_files files_;
};

TEST_F(model_gltf_gl, the_showcase_model_loads_through_an_installed_source) {
    auto source = std::make_shared<memory_source>(quillmere::tools::make_showcase_files("pack/show"));
    // A raw pointer is enough, because the local shared pointer keeps the source alive until the
    // test ends, even after it is uninstalled.
    auto* seen = source.get();
    orv::files::set_source(source);
    capture_cout log;
    std::shared_ptr<orv::model_gltf> model;
    // Nothing was written to disk under this path, so the load can only succeed through the
    // source. EXPECT is used rather than ASSERT because a failure must not skip the reset on the
    // next line, or later tests would read through this source.
    EXPECT_NO_THROW(model = std::make_shared<orv::model_gltf>("pack/show.gltf"));
    orv::files::set_source(nullptr);
    ASSERT_TRUE(model);
    // The name differs from the file's stem, which is show.
    EXPECT_EQ("showcase", model->name());
    ASSERT_EQ(4u, model->primitives().size());
    EXPECT_EQ(model->primitives()[0].mesh->texture(), model->primitives()[1].mesh->texture());
    EXPECT_FALSE(model->primitives()[2].mesh->texture());
    EXPECT_EQ(orv::texture::filter_mipmapped, model->primitives()[3].mesh->texture()->filter_mode());
    EXPECT_EQ(1u, log.red_lines());
    const auto& joints = model->skeleton()->joints;
    EXPECT_TRUE(model_test::near(glm::vec4(1, 2, 3, 0), glm::vec4(joints[0].translation, 0)));
    EXPECT_TRUE(model_test::near(glm::vec4(2, 2, 2, 0), glm::vec4(joints[0].scale, 0)));
    // The rotation is a quarter turn about the y axis. Quaternions q and -q describe the same
    // rotation, so a plain comparison of components would be too strict.
    EXPECT_TRUE(model_test::same_rotation(glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 1, 0)), joints[0].rotation));
    EXPECT_TRUE(model_test::near(glm::vec4(0, 5, 0, 0), glm::vec4(joints[1].translation, 0)));
    EXPECT_EQ(glm::vec3(1.0f), joints[1].scale);
    ASSERT_EQ(2u, model->clips().size());
    EXPECT_EQ("sway", model->clips()[0]->name);
    EXPECT_EQ(1u, model->clips()[0]->targets.size());
    // The second clip's expected name carries its index in the list, 1.
    EXPECT_EQ("animation_1", model->clips()[1]->name);
    EXPECT_NE(std::string::npos, log.text().find("model_gltf: unsupported animation path weights"));
    EXPECT_NE(std::string::npos, log.text().find("model_gltf: skipping non-triangle primitive in mesh pictures"));
    // Searching backwards from position 0 can only match at the start, so the result is 0 exactly
    // when the path begins with pack/. The buffer and images must be asked for relative to the
    // model's folder.
    for (const auto& path : seen->asked) EXPECT_EQ(0u, path.rfind("pack/", 0)) << path;
}

}  // namespace
