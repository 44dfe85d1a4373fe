#pragma once
// A model's node hierarchy: one joint per glTF node, the root list and the skins.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

namespace orv {

struct joint {
    std::string name;
    int32_t parent = -1;
    std::vector<int32_t> children;
    glm::vec3 translation{0.0f};
    glm::quat rotation{1.0f, 0.0f, 0.0f, 0.0f};  // glm stores x, y, z, w
    glm::vec3 scale{1.0f};

    // T * R * S, rebuilt from the three fields every time.
    glm::mat4 local_matrix() const;
};

struct skin {
    std::string name;
    std::vector<int32_t> joints;
    std::vector<glm::mat4> inverse_bind_matrices;
};

struct skeleton {
    std::vector<joint> joints;
    std::vector<int32_t> roots;  // joints without a parent, ascending
    std::vector<skin> skins;

    // First joint whose name equals `name` byte for byte; -1 when none.
    int find_joint(const std::string& name) const;
};

// Depth-first order over the joint graph from `starts`, following `children`.
// Every joint appears at most once and out-of-range indices are skipped, so a file
// whose nodes form a cycle or list a node under two parents cannot make a walk loop.
// Each repeated visit is dropped; `who` names the caller in the one red line that
// reports them, unless `repeats` is given, which then receives their number instead.
// With `list_order` the starts and every child list are taken in list order
// (pre-order); without it, in stack order (last start and last child first).
std::vector<int32_t> walk_joints(const skeleton& rig, std::span<const int32_t> starts,
                                 bool list_order, const char* who, size_t* repeats = nullptr);

}  // namespace orv
