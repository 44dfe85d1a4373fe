/*
 * Builds view and projection matrices from the camera's pose and lens, and uses them to go between
 * world points and pixels. `world_to_screen` and `screen_ray` share the same matrix product in
 * opposite directions, so both need the same viewport size to agree. Pixels count from the top
 * left, with y downwards.
 */
#include "engine/scene/camera.hpp"

#include <cmath>

#include <nlohmann/json.hpp>

namespace orv {

namespace {

// Degenerate (0, negative or NaN) sizes count as one pixel.
float viewport_extent(float size) { return size >= 1.0f ? size : 1.0f; }

}  // namespace

camera::camera() : object_3d("") {}

camera::~camera() = default;

glm::mat4 camera::view_matrix() const {
    const glm::vec3 eye = position();
    const glm::vec3 f = glm::normalize(forward());
    const glm::vec3 s = glm::normalize(glm::cross(f, up()));
    const glm::vec3 u = glm::cross(s, f);
    // The rows are side, up and backward, so the camera looks along -z; the last column moves the
    // eye to the origin.
    glm::mat4 m(1.0f);
    m[0][0] = s.x;
    m[1][0] = s.y;
    m[2][0] = s.z;
    m[0][1] = u.x;
    m[1][1] = u.y;
    m[2][1] = u.z;
    m[0][2] = -f.x;
    m[1][2] = -f.y;
    m[2][2] = -f.z;
    m[3][0] = -glm::dot(s, eye);
    m[3][1] = -glm::dot(u, eye);
    m[3][2] = glm::dot(f, eye);
    return m;
}

glm::mat4 camera::projection_matrix(float aspect) const {
    // Written as a negation so that NaN is caught too.
    if (!(aspect > 0.0f)) aspect = 1.0f;
    const float t = std::tan(0.5f * fov_);
    glm::mat4 m(0.0f);
    m[0][0] = 1.0f / (aspect * t);
    m[1][1] = 1.0f / t;
    // Maps the near plane to -1 and the far plane to 1: with 1 and 3, depth 3 gives (6 - 3) / 3 =
    // 1.
    m[2][2] = -(far_ + near_) / (far_ - near_);
    m[2][3] = -1.0f;
    m[3][2] = -(2.0f * far_ * near_) / (far_ - near_);
    return m;
}

bool camera::world_to_screen(const glm::vec3& point, const glm::vec2& viewport_size, glm::vec2& screen) const {
    const float w = viewport_extent(viewport_size.x);
    const float h = viewport_extent(viewport_size.y);
    const glm::vec4 clip = projection_matrix(w / h) * view_matrix() * glm::vec4(point, 1.0f);
    // Here w is the distance ahead of the eye. Points at or behind it leave `screen` untouched;
    // points outside the viewport still return true.
    if (!(clip.w > 0.0f)) return false;
    const glm::vec2 ndc = glm::vec2(clip) / clip.w;
    screen.x = (ndc.x * 0.5f + 0.5f) * w;
    screen.y = (1.0f - (ndc.y * 0.5f + 0.5f)) * h;
    return true;
}

ray camera::screen_ray(const glm::vec2& pixel, const glm::vec2& viewport_size) const {
    const float w = viewport_extent(viewport_size.x);
    const float h = viewport_extent(viewport_size.y);
    const float x = 2.0f * pixel.x / w - 1.0f;
    const float y = 1.0f - 2.0f * pixel.y / h;
    const glm::mat4 inverse = glm::inverse(projection_matrix(w / h) * view_matrix());
    // The ray starts on the near plane, not at the eye.
    glm::vec4 near_point = inverse * glm::vec4(x, y, -1.0f, 1.0f);
    glm::vec4 far_point = inverse * glm::vec4(x, y, 1.0f, 1.0f);
    near_point /= near_point.w;
    far_point /= far_point.w;
    return {glm::vec3(near_point), glm::normalize(glm::vec3(far_point) - glm::vec3(near_point))};
}

nlohmann::json camera::to_json() const {
    nlohmann::json out = object_3d::to_json();
    out["turn_speed"] = turn_speed_;
    out["speed"] = speed_;
    out["free_roam"] = free_roam_;
    return out;
}

void camera::from_json(const nlohmann::json& value) {
    object_3d::from_json(value);
    // `at` throws on a missing key, by which time the base part has already been loaded.
    turn_speed_ = value.at("turn_speed").get<float>();
    speed_ = value.at("speed").get<float>();
    free_roam_ = value.at("free_roam").get<bool>();
}

}  // namespace orv
