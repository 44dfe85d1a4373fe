/*
 * Pushes circles out of yawed boxes and finds where a ray first enters one. Both queries turn
 * world offsets into the box's own axes, where its sides are straight, and work there. Prop boxes
 * and blocker boxes are separate lists; add_blockers fills the second, and the two member queries
 * go through both. Only rays care about height: pushing works in x and z.
 */
#include <cmath>

#include "engine/core/numbers.hpp"
#include "engine/scene/camera.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/builder/blocker_box.hpp"
#include "game/world/builder/level_scene.hpp"

namespace quillmere {

namespace {

constexpr int push_iterations = 8;

// Turns between world x/z and a box's own axes u/w. back undoes into: at yaw 90, into(1, 0) gives
// (0, 1) and back(0, 1) gives (1, 0).
struct box_turn {
    float s;
    float c;
    explicit box_turn(float yaw_degrees)
        : s(std::sin(yaw_degrees * orv::degrees_to_radians)), c(std::cos(yaw_degrees * orv::degrees_to_radians)) {}
    glm::vec2 into(float dx, float dz) const { return {dx * c - dz * s, dx * s + dz * c}; }
    glm::vec2 back(float u, float w) const { return {u * c + w * s, -u * s + w * c}; }
};

// One slab of the ray test; false when the ray misses.
bool clip_slab(float start, float rate, float half, float& entry, float& exit) {
    // A ray parallel to the slab would divide by almost zero. It lies within the slab or outside
    // it all along, so the interval stays as it was.
    if (std::fabs(rate) < 0.000001f) return std::fabs(start) <= half;
    const float t1 = (-half - start) / rate;
    const float t2 = (half - start) / rate;
    entry = std::max(entry, std::min(t1, t2));
    exit = std::min(exit, std::max(t1, t2));
    return exit >= entry;
}

}  // namespace

// Each pass takes the box the circle is deepest in and moves it out, then looks again, since that
// may enter another box. The passes are bounded, so a circle wedged between boxes can come back
// still overlapping.
glm::vec3 push_out_of_boxes(const std::vector<blocker_box>& boxes, glm::vec3 position, float radius) {
    glm::vec2 p(position.x, position.z);
    for (int iteration = 0; iteration < push_iterations; ++iteration) {
        const blocker_box* picked = nullptr;
        float picked_depth = 0.0f;
        glm::vec2 picked_uw(0.0f);
        for (const auto& box : boxes) {
            if (!(box.push_half_x > 0.0f) || !(box.push_half_z > 0.0f)) continue;
            const glm::vec2 uw = box_turn(box.yaw).into(p.x - box.centre_x, p.y - box.centre_z);
            const float gap_u = box.push_half_x + radius - std::fabs(uw.x);
            const float gap_w = box.push_half_z + radius - std::fabs(uw.y);
            if (!(gap_u > 0.0f) || !(gap_w > 0.0f)) continue;
            const float depth = std::min(gap_u, gap_w);
            if (!picked || depth > picked_depth) {
                picked = &box;
                picked_depth = depth;
                picked_uw = uw;
            }
        }
        if (!picked) break;
        const float gap_u = picked->push_half_x + radius - std::fabs(picked_uw.x);
        const float gap_w = picked->push_half_z + radius - std::fabs(picked_uw.y);
        // Leaves by the nearer face: with half sizes 1 and radius 0.5, a circle at (1.2, 0.3) has
        // gaps 0.3 and 1.2, so u becomes 1.5 and w stays.
        if (gap_w > gap_u) {
            picked_uw.x = picked_uw.x < 0.0f ? -(picked->push_half_x + radius) : picked->push_half_x + radius;
        } else {
            picked_uw.y = picked_uw.y < 0.0f ? -(picked->push_half_z + radius) : picked->push_half_z + radius;
        }
        const glm::vec2 d = box_turn(picked->yaw).back(picked_uw.x, picked_uw.y);
        p = glm::vec2(picked->centre_x + d.x, picked->centre_z + d.y);
    }
    return {p.x, position.y, p.y};
}

// best comes in as the farthest distance wanted and drops only on a hit, so calls over many boxes
// leave the nearest. It counts in lengths of ray.direction.
bool ray_box_entry(const blocker_box& box, const orv::ray& ray, float& best) {
    if (!(box.ray_half_x > 0.0f) || !(box.ray_half_z > 0.0f) || !(box.height > 0.0f)) return false;
    const glm::vec3 centre(box.centre_x + box.ray_offset_x, box.base_y + box.height / 2.0f,
                           box.centre_z + box.ray_offset_z);
    const glm::vec3 r = ray.origin - centre;
    const box_turn turn(box.yaw);
    const glm::vec2 start = turn.into(r.x, r.z);
    const glm::vec2 rate = turn.into(ray.direction.x, ray.direction.z);
    float entry = 0.0f;
    float exit = best;
    if (!clip_slab(start.x, rate.x, box.ray_half_x, entry, exit)) return false;
    if (!clip_slab(r.y, ray.direction.y, box.height / 2.0f, entry, exit)) return false;
    if (!clip_slab(start.y, rate.y, box.ray_half_z, entry, exit)) return false;
    // An entry still at 0 means the ray starts in the box, which is no hit.
    if (!(entry > 0.0f) || !(entry < best)) return false;
    best = entry;
    return true;
}

// Replaces the earlier list. Ground heights are read now, so the boxes do not follow a terrain set
// or changed later.
void level_scene::add_blockers(const std::vector<level_blocker>& blockers) {
    const std::size_t n = built_count(blockers.size(), max_level_blockers, "blockers");
    blocker_boxes_.clear();
    blocker_boxes_.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        const level_blocker& blocker = blockers[i];
        const glm::vec3 g = terrain_ ? terrain_->on_ground(blocker.position) : blocker.position;
        blocker_box box;
        box.centre_x = g.x;
        box.centre_y = g.y;
        box.centre_z = g.z;
        box.yaw = blocker.yaw;
        box.push_half_x = box.ray_half_x = blocker.size.x / 2.0f;
        box.push_half_z = box.ray_half_z = blocker.size.z / 2.0f;
        box.base_y = g.y;
        box.height = blocker.size.y;
        blocker_boxes_.push_back(box);
    }
}

glm::vec3 level_scene::push_out_of_blockers(const glm::vec3& position, float radius) const {
    glm::vec3 p = push_out_of_boxes(prop_boxes_, position, radius);
    if (!blocker_boxes_.empty()) {
        p = push_out_of_boxes(blocker_boxes_, p, radius);
        // The blockers may have pushed the circle back into a prop, so the props get the last
        // word.
        p = push_out_of_boxes(prop_boxes_, p, radius);
    }
    return p;
}

bool level_scene::ray_hits_blocker(const orv::ray& ray, float max_distance, float& distance) const {
    float best = max_distance;
    bool hit = false;
    // The call stands left of || so that it still runs after a hit; otherwise a nearer box later
    // in the list would be skipped.
    for (const auto& box : prop_boxes_) hit = ray_box_entry(box, ray, best) || hit;
    for (const auto& box : blocker_boxes_) hit = ray_box_entry(box, ray, best) || hit;
    distance = best;
    return hit;
}

}  // namespace quillmere
