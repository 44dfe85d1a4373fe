#pragma once
// Base of everything in a 3D scene. Children do not have relative transforms: every transform
// value set on a node is set on each child too, so a group is placed by placing its parent.
#include <cstdint>
#include <memory>
#include <set>
#include <string>

#include <glm/glm.hpp>
#include <nlohmann/json_fwd.hpp>

#include "engine/core/numbers.hpp"

namespace orv {

class object_3d {
public:
    // Ordered by ownership identity, not by insertion.
    using child_set = std::set<std::shared_ptr<object_3d>, std::owner_less<std::shared_ptr<object_3d>>>;

    // An empty id is replaced by 16 random characters from [0-9A-Za-z].
    explicit object_3d(const std::string& id);
    virtual ~object_3d();

    object_3d(const object_3d&) = delete;
    object_3d& operator=(const object_3d&) = delete;

    virtual void set_position(const glm::vec3& value);
    virtual glm::vec3 position() const;
    virtual void set_rotation(const glm::vec3& degrees);
    virtual glm::vec3 rotation() const;
    virtual void set_scale(const glm::vec3& value);
    virtual glm::vec3 scale() const;
    virtual void set_extra(const glm::vec3& value);
    virtual glm::vec3 extra() const;
    virtual child_set children() const;
    // Refuses (with a yellow line) an empty child, a child already present, the node itself
    // and any node that has this one below it.
    virtual void add_child(std::shared_ptr<object_3d> child);
    virtual void remove_child(std::shared_ptr<object_3d> child);
    virtual void set_id(const std::string& value);
    virtual const std::string& id() const;
    virtual void set_move_speed(float value);
    virtual float move_speed() const;
    virtual void set_parent(const std::shared_ptr<object_3d>& value);
    virtual std::shared_ptr<object_3d> parent() const;
    virtual void set_root(const std::shared_ptr<object_3d>& value);
    virtual std::shared_ptr<object_3d> root() const;
    virtual nlohmann::json to_json() const;
    virtual void from_json(const nlohmann::json& value);
    virtual glm::mat4 model_matrix() const;
    virtual void set_matrix_override(const glm::mat4& matrix);
    virtual void clear_matrix_override();
    virtual bool has_matrix_override() const;
    virtual glm::vec3 forward() const;
    virtual glm::vec3 right() const;
    virtual glm::vec3 up() const;
    virtual void move_forward();
    virtual void move_backward();
    virtual void move_right();
    virtual void move_left();
    virtual void move_up();
    virtual void move_down();
    virtual void update_directions();

    // The type tag; written and read as "type" in JSON, read by nothing else.
    std::int32_t type() const { return type_; }
    void set_type(std::int32_t value) { type_ = value; }

    // Whether `child` (same ownership) is in the child set.
    bool has_child(const std::shared_ptr<object_3d>& child) const;

protected:
    // True when this node appears somewhere below `node` (or is `node`).
    bool is_within(const object_3d& node) const;

private:
    std::string id_;
    std::int32_t type_ = 0;
    bool matrix_override_enabled_ = false;
    glm::mat4 override_matrix_{1.0f};
    glm::vec3 position_{0.0f};
    glm::vec3 rotation_{0.0f};
    glm::vec3 scale_{1.0f};
    glm::vec3 extra_{0.0f};
    glm::vec3 forward_{0.0f, 0.0f, -1.0f};
    glm::vec3 up_{0.0f, 1.0f, 0.0f};
    glm::vec3 right_{1.0f, 0.0f, 0.0f};
    float move_speed_ = 1.0f;
    std::shared_ptr<object_3d> parent_;
    std::shared_ptr<object_3d> root_;
    child_set children_;
};

}  // namespace orv
