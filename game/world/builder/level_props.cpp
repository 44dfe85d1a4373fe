/*
 * Makes a level's props, sets them on the ground and derives the box that blocks movement and rays
 * for each. props_ and prop_boxes_ run in step with the level's records, so one index serves all
 * three. add_prop makes the object, place_prop positions it and then calls update_prop_box, which
 * reads the final position back from the object.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "engine/model/model.hpp"
#include "engine/scene/render_object_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/world/builder/level_scene.hpp"

namespace quillmere {

namespace {

constexpr std::int32_t prop_layer = 1;
constexpr std::int32_t landmark_layer = 0;
constexpr float landmark_fog_limit = 0.55f;
// A prop whose scaled footprint is thinner than this never blocks.
constexpr float thinnest_blocking_footprint = 0.15f;

}  // namespace

void level_scene::add_scenery(const std::vector<level_prop>& records, const progress_callback& progress) {
    const std::size_t n = built_count(records.size(), max_level_props, "props");
    // Both lists grow together: emptying only the boxes would part box i from prop i.
    props_.reserve(props_.size() + n);
    prop_boxes_.reserve(prop_boxes_.size() + n);
    for (std::size_t i = 0; i < n; ++i) {
        if (progress) {
            // Scenery fills the progress from 0.2 up to 0.7: with four props the steps are 0.2,
            // 0.325, 0.45 and 0.575.
            progress(0.2f + 0.5f * static_cast<float>(i) / static_cast<float>(n),
                     "Loading scenery  " + std::to_string(i + 1) + " / " + std::to_string(n));
        }
        add_prop(records[i]);
    }
}

void level_scene::add_prop(const level_prop& prop) {
    const auto model = load_model(prop.model);
    // Both entries are added before anything can fail, so a prop without a model leaves a null
    // object and a default box, and later props keep their index.
    props_.emplace_back();
    prop_boxes_.emplace_back();
    if (!model) return;
    auto instance = model->make_instance();
    if (!instance) return;
    scene_->add_child(instance);
    if (const auto drawable = std::dynamic_pointer_cast<orv::render_object_3d>(instance)) {
        drawable->set_render_layer(prop_layer);
    }
    props_.back() = std::move(instance);
    place_prop(props_.size() - 1, prop);
}

void level_scene::place_prop(std::size_t i, const level_prop& prop) {
    if (i >= props_.size() || !props_[i]) return;
    const auto& object = props_[i];
    object->set_rotation(prop.rotation);
    object->set_scale(prop.scale);
    if (const auto drawable = std::dynamic_pointer_cast<orv::render_object_3d>(object)) {
        // Both values are written either way, so that clearing the landmark flag on a placed prop
        // undoes them.
        drawable->set_render_layer(prop.landmark ? landmark_layer : prop_layer);
        drawable->set_fog_limit(prop.landmark ? landmark_fog_limit : 1.0f);
    }
    glm::vec3 p = prop.position;
    if (prop.on_ground) {
        if (terrain_) p = terrain_->on_ground(prop.position);
        if (prop.bottom_on_ground) {
            // Only rotation and scale in the matrix: the lowest turned corner touches the ground.
            object->set_position(glm::vec3(0.0f));
            const glm::mat4 matrix = object->model_matrix();
            const model_box b = model_bounds(prop.model);
            float lowest = std::numeric_limits<float>::max();
            for (int corner = 0; corner < 8; ++corner) {
                // The bits of corner choose max or min on x, y and z: corner 5 is max x, min y,
                // max z.
                const glm::vec3 c((corner & 1) ? b.max.x : b.min.x, (corner & 2) ? b.max.y : b.min.y,
                                  (corner & 4) ? b.max.z : b.min.z);
                lowest = std::min(lowest, (matrix * glm::vec4(c, 1.0f)).y);
            }
            // Lifts or lowers the prop by its lowest point: with ground at 5 and a lowest corner
            // at -2, the origin goes to 7.
            p.y -= lowest;
        }
    }
    object->set_position(p);
    update_prop_box(i, prop);
}

// Pushing uses the footprint near the ground, while rays use the full bounds, so one can walk
// under a tree's crown that still stops a ray. The box is reset first, so a prop that no longer
// blocks loses its old one.
void level_scene::update_prop_box(std::size_t i, const level_prop& prop) {
    if (i >= prop_boxes_.size()) return;
    blocker_box& box = prop_boxes_[i];
    box = blocker_box{};
    if (!prop.blocks || i >= props_.size() || !props_[i]) return;
    const glm::vec3 s = glm::abs(prop.scale);
    const auto f = model_footprint(prop.model);
    const float push_x = s.x * f[0];
    const float push_z = s.z * f[1];
    // Written as negated comparisons so that a NaN size is turned away too.
    if (!(push_x >= thinnest_blocking_footprint) || !(push_z >= thinnest_blocking_footprint)) return;
    const model_box b = model_bounds(prop.model);
    // Taken from the object, not the record, because grounding may have changed the height.
    const glm::vec3 p = props_[i]->position();
    const float yaw = prop.rotation.y;
    box.centre_x = p.x;
    box.centre_y = p.y;
    box.centre_z = p.z;
    box.yaw = yaw;
    box.push_half_x = push_x;
    box.push_half_z = push_z;
    box.ray_half_x = s.x * (b.max.x - b.min.x) / 2.0f;
    box.ray_half_z = s.z * (b.max.z - b.min.z) / 2.0f;
    box.base_y = b.min.y * s.y + p.y;
    box.height = (b.max.y - b.min.y) * s.y;
    const float cx = s.x * (b.min.x + b.max.x) / 2.0f;
    const float cz = s.z * (b.min.z + b.max.z) / 2.0f;
    // Degrees to radians. The middle of the bounds may lie off the prop's origin, so its offset is
    // turned by the yaw: (1, 0) at 90 degrees becomes (0, -1).
    const float a = yaw * 0.017453292f;
    box.ray_offset_x = cx * std::cos(a) + cz * std::sin(a);
    box.ray_offset_z = cz * std::cos(a) - cx * std::sin(a);
}

// Places existing props again, grounded ones at the present terrain's height. Records past the
// number of props made are ignored.
void level_scene::place_props(const std::vector<level_prop>& records) {
    for (std::size_t i = 0; i < props_.size() && i < records.size(); ++i) place_prop(i, records[i]);
}

}  // namespace quillmere
