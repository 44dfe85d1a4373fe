/*
 * Builds a two-sided shield card and keeps three instances of it circling a centre. show stores
 * the centre and height and rebuilds the instances only when kind or colour changes or none are
 * shown; update then places them, so a moved centre takes effect at the next update. The instances
 * share one mesh and are children of the scene, from which clear must take them before they are
 * dropped.
 */
#include "game/world/effects/aura_visual.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "engine/core/numbers.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/world/effects/effect_materials.hpp"

namespace quillmere {

namespace {

constexpr std::uint32_t outline_points = 48;
constexpr int shield_count = 3;

// The scale works about the card's centre and the brightness multiplies the colour; 0 on the last
// ring lets the edge fade out.
struct outline_ring {
    float scale;
    float brightness;
};
// Dark core, bright band just inside the edge, soft fringe outside it.
constexpr std::array<outline_ring, 5> outline_rings{{{0.8f, 0.1f}, {0.92f, 0.35f}, {0.985f, 1.0f}, {1.03f, 0.55f},
                                                      {1.12f, 0.0f}}};
constexpr float card_centre_y = 0.05f;

// A slightly arched top edge from (-0.4, 0.5) to (0.4, 0.5), then down the right side to a
// narrow point and back up the left.
glm::vec2 outline_point(std::uint32_t i) {
    // Points 0 to 7 fall on the top edge and the other 40 on the two sides.
    const float u = static_cast<float>(i) / static_cast<float>(outline_points);
    if (u < 0.15f) {
        return {0.8f * u / 0.15f - 0.4f, 0.5f + 0.04f * std::sin(orv::pi * u / 0.15f)};
    }
    const float s = (u - 0.15f) / 0.85f;
    // Rises from 0 at the top right corner to 1 at the tip and falls again, so s = 0.25 and s =
    // 0.75 share a height with mirrored x.
    const float t = s < 0.5f ? 2.0f * s : 2.0f * (1.0f - s);
    const float side = s < 0.5f ? 0.4f : -0.4f;
    // The 0.92 stops the cosine short of zero: at the tip x is about 0.05 and y is -0.6.
    return {side * std::cos(t * (orv::pi / 2.0f) * 0.92f), 0.5f - 1.1f * std::pow(t, 1.15f)};
}

}  // namespace

std::shared_ptr<orv::mesh_3d> make_shield_mesh(const glm::vec3& colour) {
    // One centre and five rings of 48 points: 241 vertices per side.
    constexpr std::uint32_t per_side = 1 + outline_points * outline_rings.size();
    std::vector<orv::vertex> vertices;
    vertices.reserve(2 * per_side);
    std::vector<std::uint32_t> indices;
    // Per side, one fan around the centre and two triangles per point in each of the four gaps
    // between rings.
    indices.reserve(2 * 3 * outline_points * (1 + 2 * (outline_rings.size() - 1)));

    const auto add = [&](const glm::vec3& position, const glm::vec3& normal, const glm::vec3& shade,
                         const glm::vec2& uv) {
        orv::vertex v;
        v.position = position;
        v.normal = normal;
        v.colour = shade;
        v.uv = uv;
        vertices.push_back(v);
    };
    // Each side has its own vertices because the normals differ.
    for (const float facing : {1.0f, -1.0f}) {
        const bool front = facing > 0.0f;
        const glm::vec3 normal(0.0f, 0.0f, facing);
        // Index of this side's centre, 0 and then 241; the ring points follow it directly.
        const std::uint32_t c = static_cast<std::uint32_t>(vertices.size());
        add(glm::vec3(0.0f, card_centre_y, 0.0f), normal, colour * 0.06f, glm::vec2(0.5f));
        for (const outline_ring& ring : outline_rings) {
            for (std::uint32_t i = 0; i < outline_points; ++i) {
                const glm::vec2 o = outline_point(i);
                // Scaled about the card's centre, not the origin: the top at 0.5 comes to 0.41 on
                // the 0.8 ring.
                add(glm::vec3(ring.scale * o.x, ring.scale * (o.y - card_centre_y) + card_centre_y, 0.0f), normal,
                    colour * ring.brightness, glm::vec2(0.0f));
            }
        }
        // The back swaps two corners so that its winding is counter-clockwise when seen from
        // behind.
        const auto triangle = [&](std::uint32_t a, std::uint32_t b, std::uint32_t d) {
            if (front) {
                indices.insert(indices.end(), {a, b, d});
            } else {
                indices.insert(indices.end(), {a, d, b});
            }
        };
        for (std::uint32_t i = 0; i < outline_points; ++i) {
            const std::uint32_t next = (i + 1) % outline_points;
            // The outline runs clockwise seen from the front, so the next point comes before the
            // current one. The modulo joins point 47 to point 0.
            triangle(c, c + 1 + next, c + 1 + i);
        }
        for (std::uint32_t r = 0; r + 1 < outline_rings.size(); ++r) {
            const std::uint32_t ring = c + 1 + r * outline_points;
            const std::uint32_t outer = ring + outline_points;
            for (std::uint32_t i = 0; i < outline_points; ++i) {
                const std::uint32_t next = (i + 1) % outline_points;
                triangle(ring + i, outer + next, outer + i);
                triangle(ring + i, ring + next, outer + next);
            }
        }
    }
    return make_effect_mesh(vertices, indices, make_additive_material(0.95f));
}

aura_visual::aura_visual(std::shared_ptr<orv::scene_3d> scene) : scene_(std::move(scene)) {}

aura_visual::~aura_visual() {
    clear();
    shields_.clear();
    scene_.reset();
}

void aura_visual::show(const glm::vec3& centre, float height, const glm::vec3& colour, std::int32_t kind) {
    centre_ = centre;
    // Stored before the early return, so a call with the same look still moves the shields without
    // a rebuild.
    height_ = std::max(0.5f, height);
    if (kind == kind_ && colour == colour_ && shown_) return;
    kind_ = kind;
    colour_ = colour;
    clear();
    const auto mesh = make_shield_mesh(glm::clamp(colour, glm::vec3(0.0f), glm::vec3(1.0f)));
    for (int i = 0; i < shield_count; ++i) {
        auto shield = std::make_shared<orv::mesh_instance_3d>(mesh);
        if (scene_) scene_->add_child(shield);
        shields_.push_back(std::move(shield));
    }
    shown_ = true;
}

void aura_visual::update(float dt) {
    if (!shown_) return;
    // Radians: a full turn takes about 5.7 seconds. The clock survives clear, so rebuilt shields
    // continue from the same angle.
    clock_ += 1.1f * dt;
    const float n = static_cast<float>(shields_.size());
    for (std::size_t i = 0; i < shields_.size(); ++i) {
        const float a = 2.0f * orv::pi * static_cast<float>(i) / n;
        const float theta = a + clock_;
        orv::mesh_instance_3d& shield = *shields_[i];
        shield.set_position(glm::vec3(centre_.x + 0.6f * std::cos(theta),
                                      centre_.y + 0.55f * height_ + 0.07f * std::sin(1.6f * clock_ + a),
                                      centre_.z + 0.6f * std::sin(theta)));
        // Turns the card to face along the radius, away from the centre; theta 0 gives 90 degrees.
        shield.set_rotation(glm::vec3(0.0f, std::atan2(std::cos(theta), std::sin(theta)) * 57.29578f, 0.0f));
        shield.set_scale(glm::vec3(0.26f));
    }
}

// Dropping shown_ makes the next show rebuild even for the same kind and colour.
void aura_visual::clear() {
    for (const auto& shield : shields_) {
        if (scene_) scene_->remove_child(shield);
    }
    shields_.clear();
    shown_ = false;
}

void aura_visual::reset() {
    clear();
    colour_ = glm::vec3(-1.0f);
}

}  // namespace quillmere
