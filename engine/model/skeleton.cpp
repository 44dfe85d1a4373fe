/*
 * Builds a joint's local matrix, finds joints by name and flattens the joint graph into a visiting
 * order that ends even on malformed input. The walk runs on an explicit stack with a seen flag per
 * joint. A memo of which parent chains reach a root decides which listing parent may place a
 * shared child.
 */
#include "engine/model/skeleton.hpp"

#include <algorithm>

#include "engine/core/log.hpp"

namespace orv {

glm::mat4 joint::local_matrix() const {
    // Scaling each rotation column by its own factor gives R * S without a second matrix product;
    // the translation column stays unscaled.
    const glm::mat3 r = glm::mat3_cast(rotation);
    glm::mat4 m(1.0f);
    m[0] = glm::vec4(r[0] * scale.x, 0.0f);
    m[1] = glm::vec4(r[1] * scale.y, 0.0f);
    m[2] = glm::vec4(r[2] * scale.z, 0.0f);
    m[3] = glm::vec4(translation, 1.0f);
    return m;
}

int skeleton::find_joint(const std::string& name) const {
    for (size_t i = 0; i < joints.size(); ++i) {
        if (joints[i].name == name) return static_cast<int>(i);
    }
    return -1;
}

std::vector<int32_t> walk_joints(const skeleton& rig, std::span<const int32_t> starts,
                                 bool list_order, const char* who, size_t* repeats_out) {
    const size_t n = rig.joints.size();
    std::vector<int32_t> order;
    order.reserve(n);
    std::vector<char> seen(n, 0);
    std::vector<int32_t> stack;
    stack.reserve(n);

    auto push_all = [&](std::span<const int32_t> list) {
        if (list_order) {
            // The stack pops from its back, so a list 3, 7 is pushed as 7, 3 and visited as 3,
            // then 7.
            for (auto it = list.rbegin(); it != list.rend(); ++it) stack.push_back(*it);
        } else {
            stack.insert(stack.end(), list.begin(), list.end());
        }
    };
    // A joint listed by several parents is walked from the one its parent link names, when
    // that link leads up to a root; in a loop of parent links any first visit has to do.
    std::vector<signed char> rooted(n, -1);
    std::vector<int32_t> path;
    auto is_rooted = [&](int32_t j) {
        path.clear();
        signed char result = 0;
        for (int32_t a = j;; a = rig.joints[static_cast<size_t>(a)].parent) {
            if (a < 0 || static_cast<size_t>(a) >= n) {
                result = 1;
                break;
            }
            if (rooted[static_cast<size_t>(a)] != -1) {
                result = rooted[static_cast<size_t>(a)];
                break;
            }
            // More steps than joints means some joint came round again; result is still 0, so the
            // whole path is remembered as not rooted.
            if (path.size() > n) break;  // a loop
            path.push_back(a);
        }
        for (const int32_t a : path) rooted[static_cast<size_t>(a)] = result;
        return result == 1;
    };
    auto push_children = [&](int32_t j) {
        const std::size_t before = stack.size();
        push_all(rig.joints[static_cast<size_t>(j)].children);
        // Filters only the entries just pushed. If joints 1 and 2 both list 4, and 4 names 2 as
        // parent on a chain reaching a root, 1 gives it up without counting a repeat. Out-of-range
        // entries stay for the main loop to skip.
        stack.erase(std::remove_if(stack.begin() + static_cast<std::ptrdiff_t>(before), stack.end(),
                                   [&](int32_t c) {
                                       return c >= 0 && static_cast<size_t>(c) < n &&
                                              rig.joints[static_cast<size_t>(c)].parent != j && is_rooted(c);
                                   }),
                    stack.end());
    };
    size_t repeats = 0;
    int32_t first_repeat = -1;
    push_all(starts);
    while (!stack.empty()) {
        const int32_t j = stack.back();
        stack.pop_back();
        if (j < 0 || static_cast<size_t>(j) >= n) continue;
        if (seen[j]) {
            if (repeats++ == 0) first_repeat = j;
            continue;
        }
        seen[j] = 1;
        order.push_back(j);
        push_children(j);
    }
    if (repeats_out) {
        *repeats_out = repeats;
    } else if (repeats > 0) {
        log_error(who, "joint graph is not a tree:", repeats,
                  "repeated joint links skipped, first at joint", first_repeat);
    }
    return order;
}

}  // namespace orv
