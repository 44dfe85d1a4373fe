#pragma once
// A camera node: view and projection of a frame, world-to-pixel projection and picking rays.
#include "engine/scene/object_3d.hpp"

namespace orv {

struct ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f};  // unit length
};

class camera : public object_3d {
public:
    camera();
    ~camera() override;

    // The field of view goes to the projection as radians: the 45 every caller sets gives
    // tan(22.5), a vertical opening of about 58.3 degrees.
    void set_fov(float value) { fov_ = value; }
    float fov() const { return fov_; }
    void set_near(float value) { near_ = value; }
    float near() const { return near_; }
    void set_far(float value) { far_ = value; }
    float far() const { return far_; }
    void set_speed(float value) { speed_ = value; }
    float speed() const { return speed_; }
    void set_turn_speed(float value) { turn_speed_ = value; }
    float turn_speed() const { return turn_speed_; }
    void set_free_roam(bool value) { free_roam_ = value; }
    bool free_roam() const { return free_roam_; }

    glm::mat4 view_matrix() const;
    // An aspect of 0 or below counts as 1.
    glm::mat4 projection_matrix(float aspect) const;

    // Window pixels, origin top left, y down. False (screen untouched) for a point on or
    // behind the eye's plane; points outside the viewport still give true.
    bool world_to_screen(const glm::vec3& point, const glm::vec2& viewport_size, glm::vec2& screen) const;
    // Ray from the near plane through the pixel.
    ray screen_ray(const glm::vec2& pixel, const glm::vec2& viewport_size) const;

    nlohmann::json to_json() const override;
    void from_json(const nlohmann::json& value) override;

private:
    float speed_ = 0.0f;
    float turn_speed_ = 1.0f;
    float fov_ = 45.0f;
    float near_ = 0.1f;
    float far_ = 1000.0f;
    bool free_roam_ = false;
};

}  // namespace orv
