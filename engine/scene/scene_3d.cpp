/*
 * Acts as the top node of a drawable graph and sorts what is added to it: drawables go into
 * drawables_, kept ordered by ownership, and point lights into a list from which the nearest
 * visible ones are picked for a frame. The sky hangs beside the child set, so draw does not record
 * it. Adding a drawable or attaching a sky calls shared_from_this, so the scene must already be
 * owned by a shared_ptr; neither can be done from its constructor.
 */
#include "engine/scene/scene_3d.hpp"

#include <algorithm>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/render/sky.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/light.hpp"

namespace orv {

namespace {

// Upper limit on the records nearest_point_lights returns.
constexpr std::size_t max_point_lights = 8;

}  // namespace

scene_3d::scene_3d()
    : render_object_3d(""), default_camera_(std::make_shared<::orv::camera>()),
      default_light_(std::make_shared<::orv::light>()) {}

scene_3d::~scene_3d() {
    // The drawables' links are weak, but they are emptied here all the same so a drawable that
    // outlives its scene never finds a stale one. A copy: removing changes the set.
    const render_child_set children = render_children();
    // During destruction this call resolves to scene_3d's own remove_child, which does not use
    // shared_from_this; that would throw by now.
    for (const auto& child : children) {
        remove_child(child);
    }
}

void scene_3d::add_point_light(const std::shared_ptr<point_light>& value) {
    if (!value) {
        return;
    }
    // Compared by pointer, so one light cannot take two of the limited places in a frame.
    for (const auto& existing : point_lights_) {
        if (existing == value) {
            return;
        }
    }
    point_lights_.push_back(value);
}

void scene_3d::remove_point_light(const std::shared_ptr<point_light>& value) {
    std::erase_if(point_lights_, [&](const std::shared_ptr<point_light>& p) { return p == value; });
}

std::vector<point_light_data> scene_3d::nearest_point_lights(const glm::vec3& eye, const ::orv::frustum& view) const {
    std::vector<point_light_data> out;
    nearest_point_lights(eye, view, out);
    return out;
}

// Both out and light_candidates_ are cleared and refilled, which keeps their storage from frame to
// frame. The candidate list is a member changed by a const method, so two calls on one scene must
// not overlap.
void scene_3d::nearest_point_lights(const glm::vec3& eye, const ::orv::frustum& view,
                                    std::vector<point_light_data>& out) const {
    out.clear();
    light_candidates_.clear();
    for (const auto& p : point_lights_) {
        if (!p || !p->enabled()) {
            continue;
        }
        const glm::vec3 position = p->position();
        // The test uses the sphere the light reaches, not just its position, so a lamp beside the
        // view that still shines into it is kept.
        if (!view.sphere_visible(position, p->range())) {
            continue;
        }
        light_candidates_.emplace_back(glm::length(eye - position), p->point_data());
    }
    // Sorted by distance from the eye to the light's centre, whatever its range or intensity. With
    // 12 candidates the 8 closest are copied and the other 4 dropped; lights at equal distance
    // have no fixed order.
    std::sort(light_candidates_.begin(), light_candidates_.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    const std::size_t count = std::min(light_candidates_.size(), max_point_lights);
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(light_candidates_[i].second);
    }
}

void scene_3d::set_sky(const std::shared_ptr<::orv::sky>& value) {
    sky_ = value;
    attach_sky(value);
}

void scene_3d::attach_sky(std::shared_ptr<render_object_3d> node) {
    sky_node_ = std::move(node);
    // An empty node simply removes the sky. Otherwise it takes the scene's shader as it is at this
    // moment.
    if (sky_node_) {
        sky_node_->set_scene(shared_from_this());
        sky_node_->set_shader(shader());
    }
}

void scene_3d::draw(command_list& list, const render_context& context) {
    for (const auto& child : render_children()) {
        child->draw(list, context);
    }
}

void scene_3d::add_child(std::shared_ptr<object_3d> child) {
    render_object_3d::add_child(child);
    if (!child || !has_child(child)) {
        return;  // refused by the node
    }
    if (auto drawable = std::dynamic_pointer_cast<render_object_3d>(child)) {
        const std::owner_less<std::shared_ptr<render_object_3d>> before;
        // lower_bound finds the first entry not ordered before the drawable. If the drawable is
        // not ordered before that entry either, the two are the same node and a repeated add
        // inserts nothing.
        const auto at = std::lower_bound(drawables_.begin(), drawables_.end(), drawable, before);
        if (at == drawables_.end() || before(drawable, *at)) {
            drawables_.insert(at, drawable);
        }
        // The base class handed down scene(), which is this node's own link and not the scene
        // itself, so the right link has to be set after it.
        drawable->set_scene(shared_from_this());
    }
    if (auto p = std::dynamic_pointer_cast<point_light>(child)) {
        add_point_light(p);
    }
}

void scene_3d::remove_child(std::shared_ptr<object_3d> child) {
    if (auto drawable = std::dynamic_pointer_cast<render_object_3d>(child)) {
        drawable->scene_.reset();
        const std::owner_less<std::shared_ptr<render_object_3d>> before;
        const auto at = std::lower_bound(drawables_.begin(), drawables_.end(), drawable, before);
        // lower_bound may stop at a different drawable when this one is absent, so the entry is
        // erased only if it matches.
        if (at != drawables_.end() && !before(drawable, *at)) {
            drawables_.erase(at);
        }
    }
    if (auto p = std::dynamic_pointer_cast<point_light>(child)) {
        remove_point_light(p);
    }
    // Last, because the casts above still need the pointer that is moved away here.
    render_object_3d::remove_child(std::move(child));
}

nlohmann::json scene_3d::to_json() const {
    [[maybe_unused]] const nlohmann::json node = object_3d::to_json();
    throw std::runtime_error("nlohmann::json scene_3d::to_json() not fully implemented");
}

void scene_3d::from_json(const nlohmann::json& value) {
    object_3d::from_json(value);
    throw std::runtime_error("nlohmann::json scene_3d::from_json() not fully implemented");
}

}  // namespace orv
