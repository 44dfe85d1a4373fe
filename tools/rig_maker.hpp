#pragma once
// Synthetic humanoid rigs and clips made by code, for tests and benchmarks of skeletal
// animation and retargeting. The body faces +Z with its left side at +X, feet on y = 0.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/animation_clip.hpp"
#include "engine/model/skeleton.hpp"

namespace quillmere::tools {

struct rig_options {
    float height = 1.8f;          // top of the head above the feet
    float leg_share = 0.5f;       // hip height / height
    float arm_share = 0.4f;       // shoulder to hand end / height
    float shoulder_share = 0.1f;  // half the shoulder width / height
    float hip_share = 0.05f;      // half the hip width / height
    int spine_joints = 2;         // joints between hips and chest; 0 puts the chest on the hips
    int neck_joints = 1;
    bool head = true;
    bool head_top = true;  // a leaf above the head
    bool clavicles = true;
    int fingers = 0;  // per hand
    int finger_segments = 3;
    bool toes = true;
    int tail_joints = 0;
    float arm_down_degrees = 0.0f;  // 0 is a T-pose, about 45 an A-pose
    // Joint frames turn their Y axis along their bone (as many exporters do) instead of
    // staying aligned with the body.
    bool aligned_bones = false;
    bool armature_root = false;  // an unskinned node above the hips
    float root_scale = 1.0f;     // uniform scale of everything (on the armature root when there is one)
    float yaw_degrees = 0.0f;    // turns the whole rig about Y
    bool skinned = true;         // one skin over every joint but the armature root
    std::string prefix;          // put before every joint name
};

// The made skeleton and where its parts are. The chains are as a humanoid matcher should
// find them: spine from above the hips to the chest; head from the first neck joint; each
// leg and arm from its first joint, up to 4 joints (clavicle or upper arm first).
struct made_rig {
    std::shared_ptr<orv::skeleton> skeleton;
    int32_t root = -1;  // the armature node, -1 without
    int32_t hips = -1;
    int32_t chest = -1;
    std::vector<int32_t> spine;
    std::vector<int32_t> head;  // neck joints, head, head top
    std::vector<int32_t> leg_plus_x, leg_minus_x;
    std::vector<int32_t> arm_plus_x, arm_minus_x;  // clavicle (if any), upper arm, forearm, hand
    std::vector<int32_t> fingers;                  // every finger joint of both hands
    std::vector<int32_t> tail;
};

made_rig make_humanoid_rig(const rig_options& options = {});

// Recomputes every skin's inverse bind matrices from the joints' current transforms, after
// a test has moved or re-parented joints; joints on a parent loop are left as they were.
void rebind(orv::skeleton& rig);

struct clip_options {
    float duration = 2.0f;
    float keys_per_second = 30.0f;
    float swing_degrees = 30.0f;  // largest turn of a joint away from its bind rotation
    bool hips_path = true;        // a translation channel on the hips (bob and forward walk)
    bool fingers = true;          // animate finger joints too
    int32_t interpolation = orv::interpolation::linear;
};

// A clip that swings every joint of the body about its own axis with its own phase, keyed
// on a regular grid from 0 to the duration; one rotation channel per animated joint.
std::shared_ptr<orv::animation_clip> make_swing_clip(const made_rig& rig, const std::string& name,
                                                     const clip_options& options = {});

}  // namespace quillmere::tools
