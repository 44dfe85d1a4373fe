/*
 * Draws mesh_instance_3d and multimesh_instance_3d into a command_list and inspects the recording
 * instead of pixels. The helpers locate commands by kind, uniform name and position, since much
 * depends on the order around the indexed draw. Blending, depth writes and sheen that a draw sets
 * for itself must be undone by commands after it, because the next object drawn would inherit
 * them. A GL fixture is still used, as the meshes own real vertex arrays and buffers.
 */
#include "engine/render/mesh_instance_3d.hpp"

#include <cmath>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/render/command_list.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/render_context.hpp"
#include "tests/support/gl_context.hpp"
#include "tools/render_fixtures.hpp"

namespace {

using orv::command_kind::blend_mode;
using orv::command_kind::depth_mask;
using orv::command_kind::draw_elements;

using mesh_instance_gl = qm_test::gl_test;

// Index of the first command of `kind` (optionally with uniform `name`) from `from` on; -1 if none.
int find(const orv::command_list& list, std::int32_t kind, const std::string& name = "", std::size_t from = 0) {
    const auto& all = list.commands();
    for (std::size_t i = from; i < all.size(); ++i) {
        if (all[i].kind != kind) {
            continue;
        }
        if (!name.empty()) {
            // With a name given, a command of the right kind but without a uniform payload is
            // skipped, since get_if returns null for it.
            const auto* u = std::get_if<orv::uniform_command>(&all[i].payload);
            if (!u || u->name.text() != name) {
                continue;
            }
        }
        return static_cast<int>(i);
    }
    return -1;
}

int count(const orv::command_list& list, std::int32_t kind) {
    int n = 0;
    for (const auto& c : list.commands()) {
        n += c.kind == kind ? 1 : 0;
    }
    return n;
}

// The index must be a hit from find and not -1, which the cast would turn into a huge position, so
// callers check it first. std::get throws when the payload or the value has another type, so a
// mismatch fails the test.
template <typename T>
T uniform_at(const orv::command_list& list, int index) {
    return std::get<T>(std::get<orv::uniform_command>(list.commands()[static_cast<std::size_t>(index)].payload).value);
}

// Every float uniform with this name, in order.
std::vector<float> floats_named(const orv::command_list& list, const std::string& name) {
    std::vector<float> out;
    // The next search starts one past the last hit; starting at the hit itself would find it again
    // for ever.
    for (int i = find(list, orv::command_kind::uniform_float, name); i >= 0;
         i = find(list, orv::command_kind::uniform_float, name, static_cast<std::size_t>(i) + 1)) {
        out.push_back(uniform_at<float>(list, i));
    }
    return out;
}

TEST_F(mesh_instance_gl, without_a_mesh_nothing_is_recorded) {
    orv::mesh_instance_3d instance(nullptr);
    orv::command_list list;
    instance.draw(list, orv::render_context{});
    EXPECT_TRUE(list.commands().empty());
    EXPECT_FLOAT_EQ(0.0f, instance.bounding_radius());
    EXPECT_FALSE(instance.is_transparent());
}

TEST_F(mesh_instance_gl, a_draw_records_state_material_model_and_one_indexed_draw) {
    auto mesh = qm_tools::make_cube_mesh();
    auto instance = std::make_shared<orv::mesh_instance_3d>(mesh);
    instance->set_position(glm::vec3(1.0f, 2.0f, 3.0f));
    orv::command_list list;
    instance->draw(list, orv::render_context{});
    const auto& all = list.commands();
    ASSERT_GE(all.size(), 4u);
    EXPECT_EQ(orv::command_kind::polygon_mode, all[0].kind);
    EXPECT_EQ(GLuint(GL_FILL), std::get<orv::polygon_mode_command>(all[0].payload).mode);
    EXPECT_EQ(orv::command_kind::shader, all[1].kind);
    // Skinning flag and model matrix are uniforms, so they have to be recorded before the draw
    // that reads them. The shader command precedes them because uniforms apply to the program in
    // use.
    const int skinning = find(list, orv::command_kind::uniform_int, "u_skinning_enabled");
    const int model = find(list, orv::command_kind::uniform_mat4, "u_model");
    const int draw = find(list, draw_elements);
    ASSERT_GE(skinning, 0);
    ASSERT_GT(model, skinning);
    ASSERT_GT(draw, model);
    EXPECT_EQ(0, uniform_at<std::int32_t>(list, skinning));
    EXPECT_EQ(instance->model_matrix(), uniform_at<glm::mat4>(list, model));
    const auto& d = std::get<orv::draw_command>(all[static_cast<std::size_t>(draw)].payload);
    EXPECT_EQ(mesh->vertex_array(), d.vertex_array);
    EXPECT_EQ(mesh->element_buffer(), d.element_buffer);
    EXPECT_EQ(36u, d.count);
    EXPECT_EQ(GLuint(GL_TRIANGLES), d.mode);
    EXPECT_EQ(-1, find(list, blend_mode));
    EXPECT_EQ(-1, find(list, depth_mask));
    EXPECT_EQ(1, count(list, draw_elements));
}

TEST_F(mesh_instance_gl, see_through_material_switches_blending_around_the_draw_only) {
    auto mesh = qm_tools::make_cube_mesh();
    orv::mesh_instance_3d instance(mesh);
    auto glass = std::make_shared<orv::material>();
    glass->set_dissolve(0.5f);
    glass->set_blend_mode(1);
    instance.set_material(glass);
    EXPECT_TRUE(instance.is_transparent());

    orv::command_list list;
    instance.draw(list, orv::render_context{});
    // Order for a see-through draw: blend mode 1, depth writes off, draw, depth writes on, blend
    // mode 0. With depth writes off the surface does not hide things drawn later behind it.
    const int draw = find(list, draw_elements);
    const int blend_before = find(list, blend_mode);
    const int mask_before = find(list, depth_mask);
    ASSERT_GE(blend_before, 0);
    EXPECT_EQ(blend_before + 1, mask_before);
    EXPECT_LT(mask_before, draw);
    const auto& all = list.commands();
    EXPECT_EQ(1, std::get<std::int32_t>(all[static_cast<std::size_t>(blend_before)].payload));
    EXPECT_FALSE(std::get<bool>(all[static_cast<std::size_t>(mask_before)].payload));
    // After the draw: writes on, then ordinary blending.
    ASSERT_EQ(all.size(), static_cast<std::size_t>(draw) + 3);
    EXPECT_TRUE(std::get<bool>(all[static_cast<std::size_t>(draw) + 1].payload));
    EXPECT_EQ(0, std::get<std::int32_t>(all[static_cast<std::size_t>(draw) + 2].payload));

    // The mesh's own material counts when the node has none.
    orv::mesh_instance_3d plain(mesh);
    EXPECT_FALSE(plain.is_transparent());
    mesh->material()->set_dissolve(0.9f);
    EXPECT_TRUE(plain.is_transparent());
}

TEST_F(mesh_instance_gl, node_fog_limit_is_combined_with_the_material_limit) {
    auto mesh = qm_tools::make_cube_mesh();
    struct row {
        float node;
        float material;  // negative: no material at all
        std::vector<float> recorded;  // every "u_material.fog_limit" of the draw
    };
    // A node limit of 1 adds nothing, so one value is recorded. Below 1 a second value follows,
    // the smaller of the two limits, and being later it is the one in force at the draw: 0.4 with
    // 0.7 gives 0.4, 0.9 with 0.5 gives 0.5 again. Without a material the first value is the
    // fallback 1.
    for (const row& r : {row{1.0f, 0.7f, {0.7f}}, row{0.4f, 0.7f, {0.7f, 0.4f}}, row{0.9f, 0.5f, {0.5f, 0.5f}},
                         row{0.6f, -1.0f, {1.0f, 0.6f}}}) {
        orv::mesh_instance_3d instance(mesh);
        if (r.material < 0.0f) {
            // The instance has no material of its own in this row, and the mesh's would be used in
            // its place, so that has to go as well.
            mesh->set_material(nullptr);
        } else {
            auto mat = std::make_shared<orv::material>();
            mat->set_fog_limit(r.material);
            instance.set_material(mat);
        }
        instance.set_fog_limit(r.node);
        orv::command_list list;
        instance.draw(list, orv::render_context{});
        EXPECT_EQ(r.recorded, floats_named(list, "u_material.fog_limit")) << r.node << " " << r.material;
    }
}

TEST_F(mesh_instance_gl, sheen_is_sent_before_the_draw_and_cleared_after_it) {
    auto mesh = qm_tools::make_cube_mesh();
    orv::mesh_instance_3d instance(mesh);
    orv::command_list list;
    instance.draw(list, orv::render_context{});
    EXPECT_EQ(-1, find(list, orv::command_kind::uniform_vec4, "u_sheen"));

    instance.set_sheen(0.5f, glm::vec3(1.0f, 0.8f, 0.2f), 0.3f);
    list.clear();
    instance.draw(list, orv::render_context{});
    const int draw = find(list, draw_elements);
    const int on = find(list, orv::command_kind::uniform_vec4, "u_sheen");
    // Searching from the draw onwards skips the first u_sheen and finds the one that resets it.
    const int off = find(list, orv::command_kind::uniform_vec4, "u_sheen", static_cast<std::size_t>(draw));
    ASSERT_GE(on, 0);
    ASSERT_GT(off, draw);
    EXPECT_LT(on, draw);
    // Colour goes in xyz and the amount in w. Both uniforms return to zero after the draw, or the
    // next object drawn with the same program would shine too.
    EXPECT_EQ(glm::vec4(1.0f, 0.8f, 0.2f, 0.5f), uniform_at<glm::vec4>(list, on));
    EXPECT_EQ(glm::vec4(0.0f), uniform_at<glm::vec4>(list, off));
    EXPECT_EQ((std::vector<float>{0.3f, 0.0f}), floats_named(list, "u_sheen_tint"));
}

TEST_F(mesh_instance_gl, radius_follows_the_largest_scale) {
    auto cube = qm_tools::make_cube_mesh();
    orv::mesh_instance_3d instance(cube);
    EXPECT_NEAR(std::sqrt(0.75f), instance.bounding_radius(), 1e-5f);
    // The sign of a scale does not matter: 3, the size of -3, is the largest factor, so the radius
    // is 3 * 0.866, about 2.598.
    instance.set_scale(glm::vec3(1.0f, -3.0f, 2.0f));
    EXPECT_NEAR(3.0f * std::sqrt(0.75f), instance.bounding_radius(), 1e-5f);
}

TEST_F(mesh_instance_gl, a_multimesh_instance_draws_one_part_instance_per_mesh) {
    auto model = std::make_shared<orv::multimesh_3d>();
    model->parts().push_back(qm_tools::make_cube_mesh());
    model->parts().push_back(qm_tools::make_sphere_mesh(2.0f, 8, 4));
    model->parts().push_back(qm_tools::make_quad_mesh());
    auto instance = std::make_shared<orv::multimesh_instance_3d>(model);
    ASSERT_EQ(3u, instance->render_children().size());

    instance->set_sheen(0.25f, glm::vec3(0.0f, 1.0f, 0.0f), 0.5f);
    instance->set_fog_limit(0.3f);
    orv::command_list list;
    instance->draw(list, orv::render_context{});
    EXPECT_EQ(3, count(list, draw_elements));
    for (const auto& part : instance->render_children()) {
        EXPECT_FLOAT_EQ(0.25f, part->sheen_amount());
        EXPECT_FLOAT_EQ(0.3f, part->fog_limit());
    }

    // The parts follow the parent and take its material; only its own material counts.
    instance->set_position(glm::vec3(4.0f, 0.0f, 0.0f));
    // No draw happens in between, so the parts must already report the parent's position at this
    // point.
    for (const auto& part : instance->render_children()) {
        EXPECT_EQ(glm::vec3(4.0f, 0.0f, 0.0f), part->position());
    }
    model->parts()[0]->material()->set_dissolve(0.2f);
    EXPECT_FALSE(instance->is_transparent());
    auto glass = std::make_shared<orv::material>();
    glass->set_dissolve(0.5f);
    instance->set_material(glass);
    EXPECT_TRUE(instance->is_transparent());
    // Pointer equality: the parts share the parent's material and hold no copy, so a later change
    // to glass reaches them too.
    for (const auto& part : instance->render_children()) {
        EXPECT_EQ(glass, part->material());
    }
    instance->set_scale(glm::vec3(2.0f));
    // The 2.0 given to make_sphere_mesh, the scale of 2 and a factor of 1.35 multiply to 5.4. The
    // single-mesh radius test has no such factor.
    EXPECT_NEAR(2.0f * 2.0f * 1.35f, instance->bounding_radius(), 1e-4f);

    // A null model is allowed: the radius is 0 and nothing is recorded.
    orv::multimesh_instance_3d empty(nullptr);
    EXPECT_FLOAT_EQ(0.0f, empty.bounding_radius());
    list.clear();
    empty.draw(list, orv::render_context{});
    EXPECT_TRUE(list.commands().empty());
}

}  // namespace
