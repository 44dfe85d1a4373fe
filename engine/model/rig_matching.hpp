#pragma once
// Humanoid rig matching: recognises the body of a rig from its bind pose alone (names are
// never read), pairs the joints of two rigs and corrects limb directions between them.
// Runs when a character is dressed, never per frame; nothing is cached between calls.
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/model/skeleton.hpp"

namespace orv {

// One entry per target joint: the source joint that drives it, or -1. All -1 when either
// rig is not recognised as humanoid.
std::vector<int32_t> map_joints(const skeleton& source, const skeleton& target);

// Rotation from the bind orientation of the source joint that `target_joint` follows to
// the target joint's own (with its limb correction); identity when unmapped or out of range.
glm::quat retarget_rotation(const skeleton& source, const skeleton& target,
                            const std::vector<int32_t>& map, int32_t target_joint);

// Pieces shared by matching and clip retargeting.
namespace rig {

struct humanoid {
    int32_t hips = -1;  // -1: not humanoid, every list empty
    std::vector<int32_t> spine;  // above the hips up to and including the chest
    std::vector<int32_t> head;   // at most 2
    std::vector<int32_t> leg_plus_x;
    std::vector<int32_t> leg_minus_x;
    std::vector<int32_t> arm_plus_x;
    std::vector<int32_t> arm_minus_x;
};

// Bind-pose matrices of a rig and its skinned hierarchy (the skeleton with every joint
// that no skin uses taken out).
struct bind_pose {
    explicit bind_pose(const skeleton& rig);

    std::vector<glm::mat4> world;  // from the nodes; inverse bind matrix for skinned joints
    std::vector<glm::mat4> rest;   // from the nodes alone
    std::vector<bool> skinned;
    std::vector<int32_t> parent;  // nearest skinned ancestor of a skinned joint, else -1
    std::vector<std::vector<int32_t>> children;  // skinned children, ascending

    // Hips to the top of the head (or chest); 1 when that is degenerate.
    float body_scale(const humanoid& body) const;
    glm::vec3 position(int32_t j) const { return glm::vec3(world[j][3]); }
};

humanoid find_humanoid(const bind_pose& pose);

struct span {
    float start = 0.0f;
    float end = 0.0f;
};
// Where each joint of a chain lies along it, in body-scale units.
std::vector<span> chain_spans(const bind_pose& pose, const std::vector<int32_t>& chain,
                              float scale);

// Per target joint, the turn that lays each target limb bone along the source bone it
// follows; identity elsewhere.
std::vector<glm::quat> limb_corrections(const bind_pose& source, const bind_pose& target,
                                        const humanoid& target_body,
                                        const std::vector<int32_t>& map);

// Rotation part of a matrix with its scale taken out; identity when degenerate.
glm::quat rotation_of(const glm::mat4& m);

// Shortest-arc rotation between two unit directions (a half-turn for opposite ones).
glm::quat shortest_arc(const glm::vec3& from, const glm::vec3& to);

}  // namespace rig

}  // namespace orv
