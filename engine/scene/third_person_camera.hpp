#pragma once
// A camera that orbits a followed point: yaw, pitch and a wanted distance place the eye on a
// sphere around the point. The ground and an optional obstacle test pull the eye in at once;
// it eases back out at a fixed speed.
#include <functional>
#include <memory>

#include "engine/scene/camera.hpp"

namespace orv {

class terrain_3d;

class third_person_camera : public camera {
public:
    // Reports a hit closer than max_distance along the ray by setting hit_distance.
    using obstacle_function = std::function<bool(const ray&, float max_distance, float& hit_distance)>;

    // Already placed: ends with snap().
    third_person_camera();
    ~third_person_camera() override;

    void set_target(const glm::vec3& value) { target_ = value; }
    glm::vec3 target() const { return target_; }
    void set_target_height(float value) { target_height_ = value; }
    float target_height() const { return target_height_; }
    // Wrapped into [0, 360).
    void set_yaw(float degrees);
    float yaw() const { return yaw_; }
    // Clamped into the pitch limits.
    void set_pitch(float degrees);
    float pitch() const { return pitch_; }
    void set_pitch_limits(float a, float b);
    float pitch_min() const { return pitch_min_; }
    float pitch_max() const { return pitch_max_; }
    void set_sensitivity(float value) { sensitivity_ = value; }
    float sensitivity() const { return sensitivity_; }
    void set_invert_y(bool value) { invert_y_ = value; }
    bool invert_y() const { return invert_y_; }
    // Mouse delta since the last frame; the eye moves at the next update.
    void orbit(float dx, float dy);

    void set_distance(float value);
    float distance() const { return distance_; }
    float current_distance() const { return current_distance_; }
    void set_min_distance(float value);
    float min_distance() const { return min_distance_; }
    void set_return_speed(float value);
    float return_speed() const { return return_speed_; }
    void set_ground_clearance(float value);
    float ground_clearance() const { return ground_clearance_; }
    void set_terrain(std::shared_ptr<terrain_3d> value) { terrain_ = std::move(value); }
    std::shared_ptr<terrain_3d> terrain() const { return terrain_; }
    void set_obstacle_test(obstacle_function test) { obstacle_test_ = std::move(test); }

    glm::vec3 focus_point() const { return target_ + glm::vec3(0.0f, target_height_, 0.0f); }
    // Unit vector from the focus point towards the eye.
    glm::vec3 orbit_direction() const;

    // Per frame: an obstacle pulls the eye in at once, free space lets it out at return_speed.
    void update(float dt);
    // Placement without easing.
    void snap();

private:
    float limited_distance(const glm::vec3& focus, const glm::vec3& direction) const;
    void place(const glm::vec3& focus, const glm::vec3& direction);

    glm::vec3 target_{0.0f};
    float target_height_ = 1.0f;
    float yaw_ = 0.0f;
    float pitch_ = 35.0f;
    float pitch_min_ = -80.0f;
    float pitch_max_ = 80.0f;
    float sensitivity_ = 0.25f;
    bool invert_y_ = false;
    float distance_ = 16.0f;
    float min_distance_ = 1.5f;
    float current_distance_ = 16.0f;
    float return_speed_ = 12.0f;
    std::shared_ptr<terrain_3d> terrain_;
    float ground_clearance_ = 0.6f;
    obstacle_function obstacle_test_;
};

}  // namespace orv
