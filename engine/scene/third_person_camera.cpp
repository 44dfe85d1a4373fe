/*
 * Keeps the eye on a line running out from a focus point and turns it to look back at that point.
 * The angle and distance setters and orbit only store values; the eye moves when update or snap
 * runs. Both take the same path: work out focus and direction, ask limited_distance how far out
 * the eye may go, then let place set position and rotation. They differ only in how the current
 * distance gets to that limit.
 */
#include "engine/scene/third_person_camera.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/numbers.hpp"
#include "engine/terrain/terrain_3d.hpp"

namespace orv {

namespace {

constexpr float camera_march_step = 0.25f;
constexpr int refine_steps = 12;

// fmod keeps the sign, so one pass is not enough: -30 plus 360 gives 330, while 30 becomes 390 and
// the outer fmod brings it back to 30.
float wrap_degrees(float value) { return std::fmod(std::fmod(value, 360.0f) + 360.0f, 360.0f); }

}  // namespace

third_person_camera::third_person_camera() { snap(); }

third_person_camera::~third_person_camera() = default;

void third_person_camera::set_yaw(float degrees) { yaw_ = wrap_degrees(degrees); }

void third_person_camera::set_pitch(float degrees) { pitch_ = std::min(pitch_max_, std::max(pitch_min_, degrees)); }

void third_person_camera::set_pitch_limits(float a, float b) {
    if (a > b) {
        std::swap(a, b);
    }
    pitch_min_ = a;
    pitch_max_ = b;
    set_pitch(pitch_);
}

void third_person_camera::orbit(float dx, float dy) {
    yaw_ = wrap_degrees(yaw_ - dx * sensitivity_);
    set_pitch(pitch_ + (invert_y_ ? -dy : dy) * sensitivity_);
}

void third_person_camera::set_distance(float value) { distance_ = std::max(min_distance_, value); }

// Raising the minimum drags the wanted distance along: with a distance of 2, a minimum of 3 makes
// both 3.
void third_person_camera::set_min_distance(float value) {
    min_distance_ = std::max(0.0f, value);
    distance_ = std::max(distance_, min_distance_);
}

void third_person_camera::set_return_speed(float value) { return_speed_ = std::max(0.0f, value); }

void third_person_camera::set_ground_clearance(float value) { ground_clearance_ = std::max(0.0f, value); }

glm::vec3 third_person_camera::orbit_direction() const {
    const float y = yaw_ * degrees_to_radians;
    const float p = pitch_ * degrees_to_radians;
    return glm::vec3(std::sin(y) * std::cos(p), std::sin(p), std::cos(y) * std::cos(p));
}

float third_person_camera::limited_distance(const glm::vec3& focus, const glm::vec3& direction) const {
    float limit = distance_;
    if (terrain_) {
        const auto blocked = [&](float t) {
            const glm::vec3 p = focus + direction * t;
            return p.y < terrain_->height_at(p.x, p.z) + ground_clearance_;
        };
        if (blocked(0.0f)) {
            limit = min_distance_;
        } else {
            float free = 0.0f;
            // Counted steps, so that a long distance does not gather rounding in t.
            for (int step = 1;; ++step) {
                float t = camera_march_step * static_cast<float>(step);
                if (!(t <= distance_)) {
                    break;
                }
                if (blocked(t)) {
                    // Twelve halvings narrow the 0.25 step to about 0.00006. free stays at a clear
                    // distance throughout, so the result errs towards the focus.
                    for (int i = 0; i < refine_steps; ++i) {
                        const float mid = (free + t) * 0.5f;
                        if (blocked(mid)) {
                            t = mid;
                        } else {
                            free = mid;
                        }
                    }
                    limit = free;
                    break;
                }
                free = t;
            }
        }
    }
    if (obstacle_test_) {
        float hit = limit;
        // hit starts at the limit, so a test that answers true without setting it changes nothing.
        if (obstacle_test_(ray{focus, direction}, limit, hit)) {
            limit = std::min(limit, hit);
        }
    }
    // The minimum beats obstacles: a hit at 0.8 with a minimum of 1.5 still gives 1.5.
    return std::min(distance_, std::max(min_distance_, limit));
}

void third_person_camera::place(const glm::vec3& focus, const glm::vec3& direction) {
    glm::vec3 eye = focus + direction * current_distance_;
    if (terrain_) {
        // The minimum distance can hold the eye below the clearance, so it is lifted here, before
        // the look direction is taken from it.
        eye.y = std::max(eye.y, terrain_->height_at(eye.x, eye.z) + ground_clearance_);
    }
    set_position(eye);
    glm::vec3 v = focus - eye;
    const float length = glm::length(v);
    // With the eye on the focus there is no direction to look in, so the rotation stays as it was.
    if (!(length >= 0.00001f)) {
        return;
    }
    v /= length;
    set_rotation(glm::vec3(std::asin(std::clamp(v.y, -1.0f, 1.0f)) * radians_to_degrees,
                           std::atan2(-v.x, -v.z) * radians_to_degrees, 0.0f));
}

void third_person_camera::update(float dt) {
    const glm::vec3 focus = focus_point();
    const glm::vec3 direction = orbit_direction();
    const float limit = limited_distance(focus, direction);
    if (current_distance_ > limit) {
        current_distance_ = limit;
    } else {
        // At a return speed of 12, a dt of 0.05 lets the eye out by at most 0.6.
        current_distance_ = std::min(current_distance_ + dt * return_speed_, limit);
    }
    place(focus, direction);
}

void third_person_camera::snap() {
    const glm::vec3 focus = focus_point();
    const glm::vec3 direction = orbit_direction();
    current_distance_ = limited_distance(focus, direction);
    place(focus, direction);
}

}  // namespace orv
