/*
 * Turns scene nodes into recorded draw commands. A single-mesh node records its state in a fixed
 * order: polygon mode and shader, material values, its own overrides, the draw, then the resets
 * that keep its sheen and blending from reaching later draws. A multi-mesh node owns one such node
 * per part, hands its sheen, fog limit and material down to them and lets each record itself.
 */
#include "engine/render/mesh_instance_3d.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <GL/glew.h>

#include "engine/render/command_list.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/render_context.hpp"
#include "engine/render/uniform_names.hpp"

namespace orv {

// Absolute values, because a mirroring scale enlarges just as much: (-2, 1, 0.5) gives 2. Taking
// the largest axis keeps a scaled sphere big enough in every direction.
float largest_scale(const glm::vec3& scale) {
    return std::max({std::fabs(scale.x), std::fabs(scale.y), std::fabs(scale.z)});
}

mesh_instance_3d::mesh_instance_3d(const std::shared_ptr<mesh_3d>& mesh) : render_object_3d(""), mesh_(mesh) {}

mesh_instance_3d::~mesh_instance_3d() = default;

std::shared_ptr<::orv::material> mesh_instance_3d::effective_material() const {
    if (auto own = material()) {
        return own;
    }
    return mesh_ ? mesh_->material() : nullptr;
}

bool mesh_instance_3d::is_transparent() const {
    const auto mat = effective_material();
    return mat && mat->dissolve() < 1.0f;
}

float mesh_instance_3d::bounding_radius() const {
    if (!mesh_) {
        return 0.0f;
    }
    return mesh_->bounding_radius() * largest_scale(scale());
}

// Empty by default. draw calls it after the material values, so an override can replace them, but
// before the fog limit and sheen, which are pushed later.
void mesh_instance_3d::push_extra_uniforms(command_list&, const render_context&) {}

namespace {

using namespace uniforms;

}  // namespace

void mesh_instance_3d::draw(command_list& list, const render_context& context) {
    if (!mesh_) {
        return;
    }
    const auto mat = effective_material();
    list.push_polygon_mode(GL_FRONT_AND_BACK, static_cast<std::uint32_t>(render_mode()));
    list.push_shader(shader());
    push_material_uniforms(list, context, mesh_->texture(), mat);
    // Uniform values stay in a program between draws, so skinning is switched off explicitly in
    // case the last user of this shader had it on.
    list.push_int(u_skinning_enabled, 0);
    list.push_mat4(u_model, model_matrix());
    const bool blended = mat && mat->dissolve() < 1.0f;
    if (blended) {
        list.push_blend_mode(mat->blend_mode());
        list.push_depth_mask(false);
    }
    push_extra_uniforms(list, context);
    // The stricter limit wins: node 0.4 with material 0.7 gives 0.4. At 1 the minimum would just
    // be the material's own value.
    if (fog_limit() < 1.0f) {
        list.push_float(u_material_fog_limit, std::min(fog_limit(), mat ? mat->fog_limit() : 1.0f));
    }
    const bool sheen = sheen_amount() > 0.0f;
    if (sheen) {
        list.push_vec4(u_sheen, glm::vec4(sheen_colour(), sheen_amount()));
        list.push_float(u_sheen_tint, sheen_tint());
    }
    list.push_draw_elements(static_cast<std::uint32_t>(primitive_mode()), mesh_->vertex_array(),
                            mesh_->element_buffer(), mesh_->index_count());
    // A draw without sheen pushes no sheen values, so they must be zeroed here or the next mesh
    // would inherit them.
    if (sheen) {
        list.push_vec4(u_sheen, glm::vec4(0.0f));
        list.push_float(u_sheen_tint, 0.0f);
    }
    // Opaque draws push neither state and rely on finding depth writes on again.
    if (blended) {
        list.push_depth_mask(true);
        list.push_blend_mode(0);
    }
}

multimesh_instance_3d::multimesh_instance_3d(const std::shared_ptr<multimesh_3d>& multimesh)
    : render_object_3d(""), multimesh_(multimesh) {
    if (multimesh_) {
        // A null part still gets an instance, which draws nothing, so the instances keep the order
        // and numbering of the parts.
        for (const auto& part : multimesh_->parts()) {
            add_child(std::make_shared<mesh_instance_3d>(part));
        }
    }
    update_directions();
}

multimesh_instance_3d::multimesh_instance_3d(const std::shared_ptr<multimesh_3d>& multimesh, without_parts_t)
    : render_object_3d(""), multimesh_(multimesh) {
    update_directions();
}

multimesh_instance_3d::~multimesh_instance_3d() = default;

void multimesh_instance_3d::update_directions() { render_object_3d::update_directions(); }

void multimesh_instance_3d::draw(command_list& list, const render_context& context) {
    for (const auto& child : render_children()) {
        // Overwritten at each draw, so sheen or a fog limit set directly on a child does not last.
        child->set_sheen(sheen_amount(), sheen_colour(), sheen_tint());
        child->set_fog_limit(fog_limit());
        child->draw(list, context);
    }
}

bool multimesh_instance_3d::is_transparent() const {
    const auto mat = material();
    return mat && mat->dissolve() < 1.0f;
}

float multimesh_instance_3d::bounding_radius() const {
    if (!multimesh_) {
        return 0.0f;
    }
    float radius = 0.0f;
    for (const auto& part : multimesh_->parts()) {
        if (part) {
            radius = std::max(radius, part->bounding_radius());
        }
    }
    // Part radii 2 and 3 under scale (1, 2, 1) give 3 * 2 * 1.35 = 8.1. The multimesh is measured,
    // not the children, so this also works without part instances.
    return radius * largest_scale(scale()) * 1.35f;
}

void multimesh_instance_3d::set_material(std::shared_ptr<::orv::material> value) {
    render_object_3d::set_material(value);
    for (const auto& child : render_children()) {
        // Passing null makes the part instances fall back to their meshes' own materials.
        child->set_material(value);
    }
}

}  // namespace orv
