// Props sprinkled over the terrain: seeded candidates filtered by slope, height and keep-out
// rules, one instance each, kept in the terrain's list and in its scene.
#include <algorithm>
#include <cmath>
#include <random>

#include "engine/core/numbers.hpp"
#include "engine/model/model.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"

namespace orv {

namespace {

// Uniform float in [a, b) from one 32-bit draw.
class uniform_source {
public:
    explicit uniform_source(std::uint32_t seed) : engine_(seed) {}

    // The sequence for a seed is the same on every standard library, as std::mt19937 is fully
    // specified and no standard distribution is involved. The largest draw, 4294967295, scales to
    // just under 1 as a double but rounds to 1.0f, so it is pulled back to the float below 1.
    float next(float a, float b) {
        float u = static_cast<float>(static_cast<double>(engine_()) * (1.0 / 4294967296.0));
        if (u >= 1.0f) {
            u = std::nextafter(1.0f, 0.0f);
        }
        return u * (b - a) + a;
    }

private:
    std::mt19937 engine_;
};

}  // namespace

std::vector<std::shared_ptr<object_3d>> terrain_3d::scatter(const std::shared_ptr<model>& prop_model,
                                                            const terrain_scatter& settings) {
    if (!prop_model) {
        return {};
    }
    return scatter_with([&prop_model](std::int32_t) { return prop_model->make_instance(); }, settings);
}

// Prop i gets up to `attempts` candidates and is dropped when they all fail, so the result can be
// shorter than `count`. Draws run in a fixed order: x, z, then scale and yaw for an accepted spot.
// An extra draw, or random_yaw switched off, therefore moves later props of the same seed.
std::vector<std::shared_ptr<object_3d>> terrain_3d::scatter_with(const prop_factory& factory,
                                                                 const terrain_scatter& settings) {
    std::vector<std::shared_ptr<object_3d>> placed;
    if (!factory || settings.count <= 0) {
        return placed;
    }
    uniform_source random(settings.seed);
    float reach = half();
    if (settings.edge_margin >= 0.0f) {
        reach -= settings.edge_margin;
    }
    // Catches NaN too. A margin of 60 on a square of 100 gives 50 - 60 = -10, which becomes 0 and
    // puts every candidate at the centre.
    if (!(reach >= 0.0f)) {
        reach = 0.0f;
    }
    const std::int32_t attempts = std::max(1, settings.attempts);
    placed.reserve(static_cast<std::size_t>(settings.count));
    const glm::vec3 origin = position();

    for (std::int32_t i = 0; i < settings.count; ++i) {
        for (std::int32_t attempt = 0; attempt < attempts; ++attempt) {
            const float x = random.next(-reach, reach);
            const float z = random.next(-reach, reach);
            if (settings.clear_radius > 0.0f && std::sqrt(x * x + z * z) < settings.clear_radius) {
                continue;
            }
            const glm::vec3 n = local_normal(x, z);
            // Rounding can leave n.y just above 1, where acos gives NaN, and a NaN slope would
            // pass this test; hence the clamp.
            if (std::acos(std::clamp(n.y, -1.0f, 1.0f)) * radians_to_degrees > settings.max_slope) {
                continue;
            }
            // The height limits apply to the world height: with the node at y = 10, local height 1
            // is tested as 11.
            const float h = origin.y + local_height(x, z);
            if (h < settings.min_height || h > settings.max_height) {
                continue;
            }
            auto prop = factory(i);
            if (!prop) {
                break;  // this prop index is given up
            }
            prop->set_position(glm::vec3(x + origin.x, h, z + origin.z));
            const float s = random.next(settings.min_scale, settings.max_scale);
            // Multiplies the scale the factory gave: 2 with s = 0.8 becomes 1.6.
            prop->set_scale(prop->scale() * s);
            glm::vec3 rotation(0.0f);
            if (settings.random_yaw) {
                rotation.y = random.next(0.0f, 360.0f);
            }
            if (settings.align_to_ground) {
                rotation.x = std::atan2(n.z, n.y) * radians_to_degrees;
                rotation.z = -std::atan2(n.x, n.y) * radians_to_degrees;
            }
            // Replaces the factory's rotation, with zeros when both options are off.
            prop->set_rotation(rotation);
            add_scattered(prop);
            placed.push_back(std::move(prop));
            break;
        }
    }
    return placed;
}

void terrain_3d::place_on_ground(const std::shared_ptr<object_3d>& prop, const glm::vec3& where) {
    if (!prop) {
        return;
    }
    prop->set_position(glm::vec3(where.x, height_at(where.x, where.z), where.z));
    add_scattered(prop);
}

void terrain_3d::add_scattered(const std::shared_ptr<object_3d>& prop) {
    if (!prop) {
        return;
    }
    // Listed even without a scene; set_scene adds the listed props once there is one.
    scattered_.push_back(prop);
    if (auto owner = scene()) {
        owner->add_child(prop);
    }
}

void terrain_3d::clear_scatter() {
    if (auto owner = scene()) {
        for (const auto& prop : scattered_) {
            owner->remove_child(prop);
        }
    }
    // Emptied last, since the loop above needs the list to find the props in the scene.
    scattered_.clear();
}

void terrain_3d::set_scene(std::shared_ptr<scene_3d> value) {
    mesh_instance_3d::set_scene(value);
    if (!value) {
        return;
    }
    for (const auto& prop : scattered_) {
        // Already there when the terrain is handed the same scene again.
        if (!value->has_child(prop)) {
            value->add_child(prop);
        }
    }
}

}  // namespace orv
