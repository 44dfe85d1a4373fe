/*
 * Records the draw commands for one animated glTF model. The constructor builds an animator from
 * the model's skeleton, clips and rest pose, and the pose it holds then feeds both drawing and the
 * bounding radius. A draw first advances that pose if the frame clock has moved, then walks the
 * model's primitives, skipping hidden ones and sending the rest with bone matrices or a joint's
 * placement. Blending and sheen are set around each primitive's draw and put back after it, so
 * they do not leak into the next.
 */
#include "engine/render/gltf_instance_3d.hpp"

#include <algorithm>
#include <cmath>

#include <GL/glew.h>

#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/command_list.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/render_context.hpp"
#include "engine/render/uniform_names.hpp"

namespace orv {

namespace {

using namespace uniforms;

const uniform_name u_joint_matrices("u_joint_matrices");

std::shared_ptr<multimesh_3d> multimesh_of(const std::shared_ptr<model_gltf>& model) {
    if (model) return model->multimesh();
    // The base class is built before the null check on the model, so it gets an empty multimesh
    // instead of a null pointer.
    return std::make_shared<multimesh_3d>();
}

}  // namespace

// The model's primitives are drawn here, each on its joint: part instances would never be drawn,
// and a level's thousands of props of a model of hundreds of parts would each hold one per part.
gltf_instance_3d::gltf_instance_3d(const std::shared_ptr<model_gltf>& model)
    : multimesh_instance_3d(multimesh_of(model), without_parts_t{}), model_(model) {
    // Without a model the animator stays null, which is why drawing and the radius test both
    // pointers first.
    if (model_) animator_ = std::make_shared<::orv::animator>(model_->skeleton(), model_->clips(), model_->rest_pose());
}

gltf_instance_3d::~gltf_instance_3d() = default;

bool gltf_instance_3d::is_transparent() const {
    const auto mat = material();
    return mat && mat->dissolve() < 1.0f;
}

// Follows the animator's current pose, so the result can change from frame to frame. Hidden
// primitives still count.
float gltf_instance_3d::bounding_radius() const {
    if (!model_ || !animator_) return 0.0f;
    float radius = 0.0f;
    for (const auto& part : model_->primitives()) {
        if (!part.mesh) continue;
        float r = part.mesh->bounding_radius();
        if (part.skin < 0) {
            const glm::mat4& j = animator_->joint_matrix(part.node);
            const float stretch = std::max({glm::length(glm::vec3(j[0])), glm::length(glm::vec3(j[1])),
                                            glm::length(glm::vec3(j[2]))});
            // A rigid mesh of radius 2 on a joint that stretches up to 3 and sits 4 from the
            // origin reaches 2 * 3 + 4 = 10, which gives 13.5 at scale 1.
            r = r * stretch + glm::length(glm::vec3(j[3]));
        }
        radius = std::max(radius, r);
    }
    return radius * largest_scale(scale()) * 1.35f;
}

int32_t gltf_instance_3d::joint_index(const std::string& name) const {
    if (!model_) return -1;
    const auto rig = model_->skeleton();
    if (!rig) return -1;
    return rig->find_joint(name);
}

// Hides only primitives attached to exactly this joint; those on its child joints stay visible.
void gltf_instance_3d::set_joint_visible(const std::string& name, bool visible) {
    const int32_t joint = joint_index(name);
    if (joint < 0) return;
    if (visible) {
        hidden_joints_.erase(joint);
    } else {
        hidden_joints_.insert(joint);
    }
}

void gltf_instance_3d::draw(command_list& list, const render_context& context) {
    if (!model_ || !animator_) return;
    // The shadow, main and outline passes of one frame share its time: one advance. Told apart
    // by the double clock: after some 72 hours a float one stays the same across two frames.
    if (auto_update_ && context.clock != last_update_time_) {
        // Only the current frame's delta is applied: time that passed while the instance was not
        // drawn is not caught up.
        animator_->update(context.delta_time);
        last_update_time_ = context.clock;
    }
    list.push_polygon_mode(GL_FRONT_AND_BACK, static_cast<std::uint32_t>(render_mode()));
    list.push_shader(shader());
    const glm::mat4 model_matrix_now = model_matrix();
    const auto own = material();

    // Bones are sent again only when the skin changes between primitives; -1 matches no skin, so
    // the first skinned one sends its own.
    int32_t last_skin = -1;
    for (const auto& part : model_->primitives()) {
        if (!part.mesh || hidden_joints_.count(part.node) != 0) continue;
        // The node's own material, when set, replaces that of every primitive.
        const auto mat = own ? own : part.mesh->material();
        push_material_uniforms(list, context, part.mesh->texture(), mat);
        if (part.skin >= 0) {
            const auto& bones = animator_->skin_matrices(static_cast<size_t>(part.skin));
            if (!bones.empty()) {
                list.push_int(u_skinning_enabled, 1);
                if (part.skin != last_skin) {
                    list.push_mat4_array(u_joint_matrices, bones);
                    last_skin = part.skin;
                }
            } else {
                list.push_int(u_skinning_enabled, 0);
            }
            // A skinned primitive takes the model matrix alone; its node's joint matrix is not
            // applied.
            list.push_mat4(u_model, model_matrix_now);
        } else {
            list.push_int(u_skinning_enabled, 0);
            list.push_mat4(u_model, model_matrix_now * animator_->joint_matrix(part.node));
        }
        // The same test as in is_transparent: a primitive's own dissolve does not turn blending on
        // here.
        const bool blended = own && own->dissolve() < 1.0f;
        if (blended) {
            list.push_blend_mode(own->blend_mode());
            list.push_depth_mask(false);
        }
        if (fog_limit() < 1.0f) {
            // The stricter limit wins: 0.4 on the instance and 0.7 on the material give 0.4.
            list.push_float(u_material_fog_limit, std::min(fog_limit(), mat ? mat->fog_limit() : 1.0f));
        }
        const bool sheen = sheen_amount() > 0.0f;
        if (sheen) {
            list.push_vec4(u_sheen, glm::vec4(sheen_colour(), sheen_amount()));
            list.push_float(u_sheen_tint, sheen_tint());
        }
        list.push_draw_elements(static_cast<std::uint32_t>(primitive_mode()), part.mesh->vertex_array(),
                                part.mesh->element_buffer(), part.mesh->index_count());
        if (sheen) {
            list.push_vec4(u_sheen, glm::vec4(0.0f));
            list.push_float(u_sheen_tint, 0.0f);
        }
        if (blended) {
            list.push_depth_mask(true);
            list.push_blend_mode(0);
        }
    }
}

}  // namespace orv
