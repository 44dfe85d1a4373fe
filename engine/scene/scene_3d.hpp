#pragma once
// Root of a drawable world: the nodes to draw plus what a frame needs besides them (camera,
// sun, point lights, sky, fog and the size of the target it is drawn into).
#include <memory>
#include <vector>

#include <glm/glm.hpp>

#include "engine/render/render_context.hpp"
#include "engine/scene/render_object_3d.hpp"

namespace orv {

class camera;
class light;
class point_light;
class sky;

class scene_3d : public render_object_3d, public std::enable_shared_from_this<scene_3d> {
public:
    // Must be owned by a shared pointer (make_shared): adding drawables hands them a reference.
    scene_3d();
    ~scene_3d() override;

    std::shared_ptr<::orv::camera> camera() const { return camera_override_ ? camera_override_ : default_camera_; }
    std::shared_ptr<::orv::camera> default_camera() const { return default_camera_; }
    // An empty pointer brings the default camera back.
    void set_camera(std::shared_ptr<::orv::camera> value) { camera_override_ = std::move(value); }
    std::shared_ptr<::orv::light> light() const { return light_override_ ? light_override_ : default_light_; }
    // An empty pointer brings the default light back.
    void set_light(std::shared_ptr<::orv::light> value) { light_override_ = std::move(value); }

    const std::vector<std::shared_ptr<point_light>>& point_lights() const { return point_lights_; }
    // Empty pointers and lights already in the list are ignored.
    void add_point_light(const std::shared_ptr<point_light>& value);
    void remove_point_light(const std::shared_ptr<point_light>& value);
    // At most eight enabled lights whose range reaches into the frustum, nearest first.
    std::vector<point_light_data> nearest_point_lights(const glm::vec3& eye, const ::orv::frustum& view) const;
    // The same into a caller's vector, reusing its storage (the renderer's per-frame call).
    void nearest_point_lights(const glm::vec3& eye, const ::orv::frustum& view, std::vector<point_light_data>& out) const;

    std::shared_ptr<::orv::sky> sky() const { return sky_; }
    // The sky is not a child: the renderer draws it first, placed at the eye. It receives the
    // scene link and the scene's shader. An empty pointer clears the sky.
    void set_sky(const std::shared_ptr<::orv::sky>& value);
    // The sky as a drawable node, which is all the renderer needs of it.
    const std::shared_ptr<render_object_3d>& sky_node() const { return sky_node_; }

    const scene_fog& fog() const { return fog_; }
    void set_fog(const scene_fog& value) { fog_ = value; }
    glm::vec2 viewport_size() const { return viewport_size_; }
    void set_viewport_size(const glm::vec2& value) { viewport_size_ = value; }

    // The drawable children in set order, without copying (the renderer copies them into its
    // own reused storage once per pass).
    const std::vector<std::shared_ptr<render_object_3d>>& drawables() const { return drawables_; }

    // Draws every drawable child, untested; the renderer's passes do not come through here.
    void draw(command_list& list, const render_context& context) override;
    void add_child(std::shared_ptr<object_3d> child) override;
    void remove_child(std::shared_ptr<object_3d> child) override;
    // A scene cannot be written or read as JSON yet: both throw std::runtime_error.
    nlohmann::json to_json() const override;
    void from_json(const nlohmann::json& value) override;

private:
    void attach_sky(std::shared_ptr<render_object_3d> node);

    std::shared_ptr<::orv::camera> default_camera_;
    std::shared_ptr<::orv::camera> camera_override_;
    std::shared_ptr<::orv::light> default_light_;
    std::shared_ptr<::orv::light> light_override_;
    std::vector<std::shared_ptr<point_light>> point_lights_;
    std::shared_ptr<::orv::sky> sky_;
    std::shared_ptr<render_object_3d> sky_node_;
    scene_fog fog_{};
    glm::vec2 viewport_size_{1.0f, 1.0f};
    // Mirror of the drawable-children set, in the same (ownership) order.
    std::vector<std::shared_ptr<render_object_3d>> drawables_;
    // Scratch for nearest_point_lights.
    mutable std::vector<std::pair<float, point_light_data>> light_candidates_;
};

}  // namespace orv
