/*
 * Keeps a graph of nodes whose transforms are absolute. A setter stores its value, calls the same
 * virtual setter on each child, and so recurses until the whole subtree holds that value. Rotation
 * also feeds the cached forward, right and up vectors, which the move methods use to step the
 * position. These recursions have no depth check of their own: they end because add_child refuses
 * any link that would close a loop, so children_ must not be filled by another route.
 */
#include "engine/scene/object_3d.hpp"

#include <cmath>
#include <random>
#include <unordered_set>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/log.hpp"

namespace orv {

namespace {

// One engine per thread, so drawing an id needs no lock. The seed fills the engine's whole state
// (state_size words) instead of expanding a single number.
std::mt19937& id_generator() {
    thread_local std::mt19937 generator = [] {
        std::random_device device("default");
        std::vector<std::uint32_t> words(std::mt19937::state_size);
        for (auto& w : words) w = device();
        std::seed_seq seq(words.begin(), words.end());
        return std::mt19937(seq);
    }();
    return generator;
}

std::string random_id() {
    static constexpr char alphabet[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    // Both bounds are inclusive: 0 to 61 covers the 62 characters and never reaches the
    // terminating null at index 62.
    std::uniform_int_distribution<int> pick(0, 61);
    auto& generator = id_generator();
    std::string id;
    id.reserve(16);
    for (int i = 0; i < 16; ++i) id.push_back(alphabet[pick(generator)]);
    return id;
}

nlohmann::json vec3_to_json(const glm::vec3& v) { return {{"x", v.x}, {"y", v.y}, {"z", v.z}}; }

// A missing key or a value that is not a number throws, so a partial vector is never returned.
glm::vec3 vec3_from_json(const nlohmann::json& value) {
    return {value.at("x").get<float>(), value.at("y").get<float>(), value.at("z").get<float>()};
}

}  // namespace

object_3d::object_3d(const std::string& id) : id_(id.empty() ? random_id() : id) {}

object_3d::~object_3d() = default;

// Children receive the value itself, not an offset: moving the parent to (5, 0, 0) puts a child
// that stood at (1, 2, 3) at (5, 0, 0) as well. The local shared_ptr keeps the child alive for the
// length of its call.
void object_3d::set_position(const glm::vec3& value) {
    position_ = value;
    for (const auto& child : children_) {
        std::shared_ptr<object_3d> held = child;
        held->set_position(value);
    }
    update_directions();
}

glm::vec3 object_3d::position() const { return position_; }

void object_3d::set_rotation(const glm::vec3& degrees) {
    rotation_ = degrees;
    for (const auto& child : children_) {
        std::shared_ptr<object_3d> held = child;
        held->set_rotation(degrees);
    }
    update_directions();
}

glm::vec3 object_3d::rotation() const { return rotation_; }

void object_3d::set_scale(const glm::vec3& value) {
    scale_ = value;
    for (const auto& child : children_) {
        std::shared_ptr<object_3d> held = child;
        held->set_scale(value);
    }
    update_directions();
}

glm::vec3 object_3d::scale() const { return scale_; }

void object_3d::set_extra(const glm::vec3& value) {
    extra_ = value;
    for (const auto& child : children_) {
        std::shared_ptr<object_3d> held = child;
        held->set_extra(value);
    }
}

glm::vec3 object_3d::extra() const { return extra_; }

object_3d::child_set object_3d::children() const { return children_; }

bool object_3d::has_child(const std::shared_ptr<object_3d>& child) const { return children_.contains(child); }

bool object_3d::is_within(const object_3d& node) const {
    if (this == &node) return true;
    if (node.children_.empty()) return false;  // the common case: adding a leaf
    // Walks the child sets below `node`; a node may sit under several parents, so each is seen once.
    std::vector<const object_3d*> pending{&node};
    // The start node is marked as seen at once, so it is not queued a second time.
    std::unordered_set<const object_3d*> seen{&node};
    while (!pending.empty()) {
        const object_3d* current = pending.back();
        pending.pop_back();
        if (current == this) return true;
        for (const auto& child : current->children_) {
            // insert reports true only on the first meeting. If A holds B and C and both hold D, D
            // is queued once, and its subtree is walked once.
            if (child && seen.insert(child.get()).second) pending.push_back(child.get());
        }
    }
    return false;
}

// Only the child set changes here. The child's parent and root links stay as they were, and it
// keeps its own transform until the next setter call on this node reaches it.
void object_3d::add_child(std::shared_ptr<object_3d> child) {
    if (!child) {
        log_warning("could not add child (empty)");
        return;
    }
    if (children_.contains(child)) {
        log_warning("could not add child (already exists)");
        return;
    }
    // A node under itself would hand every value down forever.
    if (is_within(*child)) {
        log_warning("could not add child (it would contain itself)");
        return;
    }
    // The move comes last because the checks above still read the pointer.
    children_.insert(std::move(child));
}

// Erasing a node that is not in the set, or an empty pointer, does nothing.
void object_3d::remove_child(std::shared_ptr<object_3d> child) { children_.erase(child); }

void object_3d::set_id(const std::string& value) { id_ = value; }

const std::string& object_3d::id() const { return id_; }

void object_3d::set_move_speed(float value) { move_speed_ = value; }

float object_3d::move_speed() const { return move_speed_; }

// Records the link on this side only; the parent's child set is not touched, so add_child is a
// separate call. The root is copied from the parent as it is now, and a later set_root on the
// parent reaches this node only if it is among the parent's children.
void object_3d::set_parent(const std::shared_ptr<object_3d>& value) {
    parent_ = value;
    // An empty parent detaches the node and its subtree from any root.
    set_root(value ? value->root() : nullptr);
}

std::shared_ptr<object_3d> object_3d::parent() const { return parent_; }

void object_3d::set_root(const std::shared_ptr<object_3d>& value) {
    root_ = value;
    for (const auto& child : children_) {
        std::shared_ptr<object_3d> held = child;
        held->set_root(value);
    }
}

std::shared_ptr<object_3d> object_3d::root() const { return root_; }

// Each child writes itself through the virtual to_json, so derived nodes add their own fields. The
// "children" key is left out when there are none, so a reader must not expect it.
nlohmann::json object_3d::to_json() const {
    nlohmann::json out;
    out["type"] = type_;
    out["id"] = id();
    out["position"] = vec3_to_json(position());
    out["rotation"] = vec3_to_json(rotation());
    out["scale"] = vec3_to_json(scale());
    if (!children_.empty()) {
        nlohmann::json list = nlohmann::json::array();
        for (const auto& child : children_) list.push_back(child->to_json());
        out["children"] = std::move(list);
    }
    return out;
}

// Values go through the setters, so children already attached take the same transform and the
// directions are refreshed. A missing key throws midway, and the fields read before it keep their
// new values.
void object_3d::from_json(const nlohmann::json& value) {
    type_ = value.at("type").get<std::int32_t>();
    set_id(value.at("id").get<std::string>());
    set_position(vec3_from_json(value.at("position")));
    set_rotation(vec3_from_json(value.at("rotation")));
    set_scale(vec3_from_json(value.at("scale")));
}

// An override replaces the whole result. Otherwise the product is T * Rx * Ry * Rz * S, so a
// vertex is scaled first, then turned about z, y and x, and moved last; swapping these calls
// changes the placement of any node turned about more than one axis.
glm::mat4 object_3d::model_matrix() const {
    if (matrix_override_enabled_) return override_matrix_;
    const glm::vec3 r = rotation() * degrees_to_radians;
    glm::mat4 m = glm::translate(glm::mat4(1.0f), position());
    m = glm::rotate(m, r.x, glm::vec3(1.0f, 0.0f, 0.0f));
    m = glm::rotate(m, r.y, glm::vec3(0.0f, 1.0f, 0.0f));
    m = glm::rotate(m, r.z, glm::vec3(0.0f, 0.0f, 1.0f));
    return glm::scale(m, scale());
}

// Position, rotation and scale are kept beneath the override, so model_matrix returns to them once
// it is cleared. The directions still come from the rotation, not from this matrix.
void object_3d::set_matrix_override(const glm::mat4& matrix) {
    override_matrix_ = matrix;
    matrix_override_enabled_ = true;
    for (const auto& child : children_) {
        std::shared_ptr<object_3d> held = child;
        held->set_matrix_override(matrix);
    }
    update_directions();
}

void object_3d::clear_matrix_override() {
    matrix_override_enabled_ = false;
    for (const auto& child : children_) {
        std::shared_ptr<object_3d> held = child;
        held->clear_matrix_override();
    }
    update_directions();
}

bool object_3d::has_matrix_override() const { return matrix_override_enabled_; }

glm::vec3 object_3d::forward() const { return forward_; }

glm::vec3 object_3d::right() const { return right_; }

glm::vec3 object_3d::up() const { return up_; }

// Each call is one step of move_speed_ units with no time factor. It goes through set_position, so
// the children land on the same point.
void object_3d::move_forward() { set_position(position() + move_speed_ * forward()); }

void object_3d::move_backward() { set_position(position() - move_speed_ * forward()); }

void object_3d::move_right() { set_position(position() + move_speed_ * right()); }

void object_3d::move_left() { set_position(position() - move_speed_ * right()); }

void object_3d::move_up() { set_position(position() + move_speed_ * up()); }

void object_3d::move_down() { set_position(position() - move_speed_ * up()); }

void object_3d::update_directions() {
    // The roll does not turn the directions.
    const glm::vec3 r = rotation();
    const float pitch = r.x * degrees_to_radians;
    const float yaw = r.y * degrees_to_radians;
    // With no rotation this is (0, 0, -1). A yaw of 90 gives (-1, 0, 0), a turn to the left, and a
    // pitch of 30 alone lifts y to sin(30) = 0.5.
    forward_ = glm::normalize(
        glm::vec3(-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)));
    // Built from the horizontal part of forward, so it stays level at any pitch: forward (-1, 0,
    // 0) gives right (0, 0, -1). It must follow forward_, and up_ needs both.
    right_ = glm::normalize(glm::vec3(-forward_.z, 0.0f, forward_.x));
    up_ = glm::normalize(glm::cross(right_, forward_));
}

}  // namespace orv
