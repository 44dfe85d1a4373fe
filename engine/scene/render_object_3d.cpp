/*
 * Holds the drawing state of a node and passes it down a second child set, render_children_, which
 * contains just those children that can draw. add_child and remove_child keep that set in step
 * with the base class's set, so walks over drawables need no casts. The state setters recurse
 * through it and overwrite whatever a child had chosen for itself, while material, sheen, fog
 * limit and outlines stay on the node they are set on.
 */
#include "engine/scene/render_object_3d.hpp"

#include <algorithm>

#include <nlohmann/json.hpp>

namespace orv {

namespace {

// Widths and amounts: negative and NaN become 0.
float non_negative(float value) { return value > 0.0f ? value : 0.0f; }

// NaN goes to the lower bound.
float unit_range(float value) { return value >= 0.0f ? std::min(value, 1.0f) : 0.0f; }

}  // namespace

render_object_3d::render_object_3d(const std::string& id) : object_3d(id) {}

render_object_3d::~render_object_3d() = default;

bool render_object_3d::is_transparent() const { return false; }

bool render_object_3d::casts_shadow() const { return true; }

float render_object_3d::bounding_radius() const { return 0.0f; }

// A child's own mode is lost here; to give it a different one, set it on the child after the
// parent.
void render_object_3d::set_render_mode(std::int32_t mode) {
    render_mode_ = mode;
    for (const auto& child : render_children_) {
        std::shared_ptr<render_object_3d> held = child;
        held->set_render_mode(mode);
    }
}

std::int32_t render_object_3d::render_mode() const { return render_mode_; }

void render_object_3d::set_render_layer(std::int32_t layer) {
    render_layer_ = layer;
    for (const auto& child : render_children_) {
        std::shared_ptr<render_object_3d> held = child;
        held->set_render_layer(layer);
    }
}

std::int32_t render_object_3d::render_layer() const { return render_layer_; }

void render_object_3d::set_primitive_mode(std::int32_t mode) {
    primitive_mode_ = mode;
    for (const auto& child : render_children_) {
        std::shared_ptr<render_object_3d> held = child;
        held->set_primitive_mode(mode);
    }
}

std::int32_t render_object_3d::primitive_mode() const { return primitive_mode_; }

void render_object_3d::set_visible(bool value) {
    visible_ = value;
    for (const auto& child : render_children_) {
        std::shared_ptr<render_object_3d> held = child;
        held->set_visible(value);
    }
}

bool render_object_3d::visible() const { return visible_; }

// The whole subtree shares ownership of one program; an empty pointer clears it throughout.
void render_object_3d::set_shader(std::shared_ptr<::orv::shader> program) {
    shader_ = program;
    for (const auto& child : render_children_) {
        std::shared_ptr<render_object_3d> held = child;
        held->set_shader(program);
    }
}

std::shared_ptr<::orv::shader> render_object_3d::shader() const { return shader_; }

void render_object_3d::set_material(std::shared_ptr<::orv::material> value) { material_ = std::move(value); }

std::shared_ptr<::orv::material> render_object_3d::material() const { return material_; }

void render_object_3d::set_scene(std::shared_ptr<scene_3d> value) {
    scene_ = value;
    for (const auto& child : render_children_) {
        std::shared_ptr<render_object_3d> held = child;
        held->set_scene(value);
    }
}

// The caller gets an owning pointer, so the scene cannot vanish while that pointer is held.
std::shared_ptr<scene_3d> render_object_3d::scene() const { return scene_.lock(); }

// There is nothing to make for the node itself at this level. An override that wants its drawable
// children prepared must call this or walk them itself.
void render_object_3d::prepare(render_resources& resources) {
    for (const auto& child : render_children_) {
        child->prepare(resources);
    }
}

void render_object_3d::add_child(std::shared_ptr<object_3d> child) {
    // The base logs a refusal but returns nothing, so the outcome has to be read back with
    // has_child.
    object_3d::add_child(child);
    // A refused child (empty, or one that would contain this node) is in neither set.
    if (!child || !has_child(child)) return;
    auto drawable = std::dynamic_pointer_cast<render_object_3d>(child);
    // A child that cannot draw, such as a light, stays in the base set alone.
    if (!drawable) return;
    // A repeated add passes has_child, since the node is already there, and stops here, so state
    // the child has changed since its first add is not overwritten.
    if (!render_children_.insert(drawable).second) return;
    // The newcomer gives up its own values for these: added to a hidden parent, a visible child
    // becomes hidden, and its drawable subtree with it.
    drawable->set_scene(scene());
    drawable->set_shader(shader());
    drawable->set_visible(visible());
    drawable->set_render_layer(render_layer());
    drawable->set_primitive_mode(primitive_mode());
}

void render_object_3d::remove_child(std::shared_ptr<object_3d> child) {
    // The cast has to come before the move below, which empties the pointer.
    if (auto drawable = std::dynamic_pointer_cast<render_object_3d>(child)) render_children_.erase(drawable);
    object_3d::remove_child(std::move(child));
}

nlohmann::json render_object_3d::to_json() const {
    nlohmann::json out = object_3d::to_json();
    out["render_layer"] = render_layer();
    out["render_mode"] = render_mode();
    return out;
}

// The layer and mode are written straight to the fields, so unlike the setters this leaves the
// children's values alone. Both keys are required; a missing one throws after the base has already
// applied the transform.
void render_object_3d::from_json(const nlohmann::json& value) {
    object_3d::from_json(value);
    render_layer_ = value.at("render_layer").get<std::int32_t>();
    render_mode_ = value.at("render_mode").get<std::int32_t>();
}

// The amount has a floor but no ceiling, while the tint is held to 0 to 1: an amount of -2 with a
// tint of 1.5 is stored as 0 and 1. The colour is taken as given.
void render_object_3d::set_sheen(float amount, const glm::vec3& colour, float tint) {
    sheen_amount_ = non_negative(amount);
    sheen_colour_ = colour;
    sheen_tint_ = unit_range(tint);
}

// Held to 0 to 1, so 1.7 becomes 1 and NaN becomes 0.
void render_object_3d::set_fog_limit(float value) { fog_limit_ = unit_range(value); }

void render_object_3d::set_glow_outline(float width, const glm::vec3& colour) {
    glow_outline_width_ = non_negative(width);
    glow_outline_colour_ = colour;
}

void render_object_3d::set_outline(float width, const glm::vec3& colour) {
    outline_width_ = non_negative(width);
    outline_colour_ = colour;
}

}  // namespace orv
