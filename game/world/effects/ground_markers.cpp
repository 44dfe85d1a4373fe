/*
 * Drives two ground markers as mesh instances in a scene: one shaped to the ground under the aimed
 * point, one made of unit meshes scaled around a target. Both create their instances on the first
 * show that finds a scene and reuse them afterwards; hiding only makes them invisible. Callers
 * repeat show to move a marker, and for the target ring each such call also advances its animation
 * by dt.
 */
#include "game/world/effects/ground_markers.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/geometric.hpp>

#include "engine/render/draw_state.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/world/effects/effect_materials.hpp"

namespace quillmere {

namespace {

constexpr float slide_limit = 0.25f;
constexpr std::int32_t aim_band_style = 1;  // dim centre, bright band near the rim

}  // namespace

aim_circle::aim_circle(std::shared_ptr<orv::scene_3d> scene) : scene_(std::move(scene)) {}

void aim_circle::set_ground_height(ground_height_fn ground) {
    ground_height_ = std::move(ground);
    // No real aim point lies within slide_limit of this, so the next show rebuilds with the new
    // heights even if the aim has not moved.
    cached_centre_ = glm::vec3(1e9f);
}

void aim_circle::show(const glm::vec3& centre, float radius, const glm::vec3& colour, bool in_range) {
    visible_ = true;
    if (!scene_) return;
    const glm::vec3 used = in_range ? colour : out_of_range_red;
    const float moved = std::hypot(centre.x - cached_centre_.x, centre.z - cached_centre_.z);
    const bool rebuild = !circle_ || moved > slide_limit || std::fabs(radius - cached_radius_) > 0.01f ||
                         glm::distance(used, cached_colour_) > 0.001f;
    if (rebuild) {
        auto mesh = make_ground_disc_mesh(centre, radius, used, aim_band_style,
                                          ground_height_);
        if (circle_) {
            circle_->set_mesh(std::move(mesh));
        } else {
            circle_ = std::make_shared<orv::mesh_instance_3d>(mesh);
            scene_->add_child(circle_);
        }
        cached_centre_ = centre;
        cached_radius_ = radius;
        cached_colour_ = used;
        circle_->set_material(make_additive_material(in_range ? 0.9f : 0.75f));
    }
    // Vertex heights are relative to the centre the disc was built around, so y stays there while
    // x and z follow the aim. Taking the new y would lift or sink the whole disc off the ground it
    // was shaped to.
    circle_->set_position(glm::vec3(centre.x, cached_centre_.y, centre.z));
    circle_->set_visible(true);
}

void aim_circle::hide() {
    visible_ = false;
    if (circle_) circle_->set_visible(false);
}

target_ring::target_ring(std::shared_ptr<orv::scene_3d> scene) : scene_(std::move(scene)) {}

void target_ring::show(const glm::vec3& position, float radius, bool friendly, float dt) {
    if (!scene_) return;
    if (!built_) {
        green_ring_ = make_thin_ring_mesh(0.14f, 64, friendly_green);
        red_ring_ = make_thin_ring_mesh(0.14f, 64, hostile_red);
        green_fill_ = make_disc_mesh(64, friendly_green);
        red_fill_ = make_disc_mesh(64, hostile_red);
        ring_ = std::make_shared<orv::mesh_instance_3d>(red_ring_);
        fill_ = std::make_shared<orv::mesh_instance_3d>(red_fill_);
        scene_->add_child(ring_);
        scene_->add_child(fill_);
        built_ = true;
    }
    ring_->set_mesh(friendly ? green_ring_ : red_ring_);
    fill_->set_mesh(friendly ? green_fill_ : red_fill_);

    clock_ += dt;
    // One breath takes about 2.1 seconds (2 pi / 3) and swings the size by 6 percent. The meshes
    // have radius 1, so width is the world radius: a radius of 0.5 is raised to 0.7 and moves
    // between about 0.66 and 0.74.
    const float breath = 1.0f + 0.06f * std::sin(3.0f * clock_);
    const float width = std::max(radius, 0.7f) * breath;
    const glm::vec3 colour = friendly ? friendly_green : hostile_red;
    const auto dress = [&](orv::mesh_instance_3d& instance, float dissolve) {
        instance.set_position(glm::vec3(position.x, position.y + 0.16f, position.z));
        instance.set_scale(glm::vec3(width, 1.0f, width));
        instance.set_visible(true);
        auto own = make_unlit_material(dissolve);
        own->set_ambient(colour);
        own->set_diffuse(colour);
        own->set_blend_mode(orv::blend_modes::additive);
        instance.set_material(std::move(own));
    };
    dress(*ring_, 0.9f);
    dress(*fill_, 0.12f);
}

void target_ring::hide() {
    // Until a show has found a scene there are no instances to hide.
    if (!built_) return;
    ring_->set_visible(false);
    fill_->set_visible(false);
}

}  // namespace quillmere
