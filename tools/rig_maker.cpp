/*
 * Builds humanoid skeletons from a few proportions and makes a swinging clip for them.
 * make_humanoid_rig lays out a flat list of nodes in the body frame, gives each an orientation,
 * turns them into world matrices and breaks those down into parent-relative transforms. Parents
 * stand before their children in that list, and the frames of leaves and the bind matrices rely on
 * it. make_swing_clip then reads the finished rig's rest transforms and part indices, while rebind
 * brings the skins up to date after joints have changed.
 */
#include "tools/rig_maker.hpp"

#include <algorithm>
#include <cmath>

#include <glm/gtc/constants.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace quillmere::tools {

namespace {

// A joint while it is being planned. Its position is measured from the body's origin and not from
// the parent.
struct node {
    std::string name;
    int32_t parent = -1;
    glm::vec3 position{0.0f};  // body frame, before yaw and scale
    bool skinned = true;
    int32_t aim = -1;  // the next joint along the bone, for aligned frames
};

// Gives the shortest turn from +Y onto `to`, which must have unit length for the dot product to be
// the cosine. The early returns cover directions along the Y axis, where the cross product is
// almost zero and can't be normalised. For (1, 0, 0) the cosine is 0, so the result is 90 degrees
// about (0, 0, -1).
glm::quat arc_from_y(const glm::vec3& to) {
    const glm::vec3 from(0.0f, 1.0f, 0.0f);
    const float c = glm::dot(from, to);
    if (c > 0.99999f) return {1.0f, 0.0f, 0.0f, 0.0f};
    if (c < -0.99999f) return glm::angleAxis(glm::pi<float>(), glm::vec3(0.0f, 0.0f, 1.0f));
    return glm::angleAxis(std::acos(c), glm::normalize(glm::cross(from, to)));
}

}  // namespace

made_rig make_humanoid_rig(const rig_options& o) {
    std::vector<node> nodes;
    // Appends a node and returns its index. The parent must have been added already, and its first
    // child becomes its aim, so the order of the calls decides where aligned bones point: the hips
    // aim up the body because the legs are added later.
    auto add = [&](const std::string& name, int32_t parent, glm::vec3 position, bool skinned = true) {
        nodes.push_back({o.prefix + name, parent, position, skinned, -1});
        const auto index = static_cast<int32_t>(nodes.size() - 1);
        if (parent >= 0 && nodes[parent].aim < 0) nodes[parent].aim = index;
        return index;
    };

    const float h = o.height;
    made_rig r;
    if (o.armature_root) r.root = add("armature", -1, glm::vec3(0.0f), false);
    const float hips_y = o.leg_share * h;
    r.hips = add("hips", r.root, {0.0f, hips_y, 0.0f});

    // Spine up to the chest.
    const float chest_y = std::max(hips_y + 0.05f * h, 0.72f * h);
    int32_t prev = r.hips;
    for (int i = 1; i <= o.spine_joints; ++i) {
        // Dividing by one more than the count leaves the last step for the chest. With the default
        // options the hips are at 0.9 and the chest at 1.296, so the two joints land at 1.032 and
        // 1.164.
        const float y = hips_y + (chest_y - hips_y) * static_cast<float>(i) / static_cast<float>(o.spine_joints + 1);
        prev = add("spine_" + std::to_string(i), prev, {0.0f, y, 0.0f});
        r.spine.push_back(prev);
    }
    r.chest = add("chest", prev, {0.0f, chest_y, 0.0f});
    r.spine.push_back(r.chest);

    // Neck and head over the chest's middle.
    const float neck_y = std::max(chest_y + 0.02f * h, 0.82f * h);
    const float head_y = std::max(neck_y + 0.02f * h, 0.88f * h);
    prev = r.chest;
    for (int i = 0; i < o.neck_joints; ++i) {
        const float y = neck_y + (head_y - neck_y) * static_cast<float>(i) / static_cast<float>(o.neck_joints);
        prev = add("neck_" + std::to_string(i + 1), prev, {0.0f, y, 0.0f});
        r.head.push_back(prev);
    }
    if (o.head) {
        prev = add("head", prev, {0.0f, head_y, 0.0f});
        r.head.push_back(prev);
        if (o.head_top) r.head.push_back(add("head_top", prev, {0.0f, h, 0.0f}));
    }

    // Arms, left (+X) first.
    const float down = glm::radians(o.arm_down_degrees);
    const float arm = o.arm_share * h;
    const float shoulder_y = std::max(chest_y + 0.01f * h, 0.80f * h);
    for (int side : {1, -1}) {
        const std::string s = side > 0 ? "left_" : "right_";
        const float sx = static_cast<float>(side);
        auto& chain = side > 0 ? r.arm_plus_x : r.arm_minus_x;
        int32_t parent = r.chest;
        if (o.clavicles) {
            parent = add(s + "clavicle", parent, {sx * 0.02f * h, shoulder_y - 0.01f * h, 0.0f});
            chain.push_back(parent);
        }
        const glm::vec3 d(sx * std::cos(down), -std::sin(down), 0.0f);
        const glm::vec3 shoulder(sx * o.shoulder_share * h, shoulder_y, 0.0f);
        const int32_t upper = add(s + "upper_arm", parent, shoulder);
        const int32_t fore = add(s + "forearm", upper, shoulder + d * (0.45f * arm));
        const glm::vec3 wrist = shoulder + d * (0.85f * arm);
        const int32_t hand = add(s + "hand", fore, wrist);
        chain.insert(chain.end(), {upper, fore, hand});
        // The wrist is at 0.85 of the arm and the fingers start 0.05 past it. The remaining 0.1 is
        // shared out among the segments, so the last one ends at the arm's full length. The max
        // avoids a division by zero when there are no segments.
        const float segment = 0.1f * arm / static_cast<float>(std::max(1, o.finger_segments));
        for (int f = 0; f < o.fingers; ++f) {
            // Centres the fingers on the hand: four of them get the factors -1.5, -0.5, 0.5 and
            // 1.5.
            const float z = (static_cast<float>(f) - 0.5f * static_cast<float>(o.fingers - 1)) * 0.015f * h;
            int32_t fp = hand;
            for (int k = 0; k < o.finger_segments; ++k) {
                const glm::vec3 p = wrist + d * (0.05f * arm + segment * static_cast<float>(k)) + glm::vec3(0, 0, z);
                fp = add(s + "finger_" + std::to_string(f + 1) + "_" + std::to_string(k + 1), fp, p);
                r.fingers.push_back(fp);
            }
        }
    }

    // Legs.
    for (int side : {1, -1}) {
        const std::string s = side > 0 ? "left_" : "right_";
        const float x = static_cast<float>(side) * o.hip_share * h;
        auto& chain = side > 0 ? r.leg_plus_x : r.leg_minus_x;
        const float top = hips_y - 0.03f * h;
        const int32_t thigh = add(s + "thigh", r.hips, {x, top, 0.0f});
        const int32_t shin = add(s + "shin", thigh, {x, 0.5f * (top + 0.05f * h), 0.01f * h});
        const int32_t foot = add(s + "foot", shin, {x, 0.05f * h, 0.0f});
        chain.insert(chain.end(), {thigh, shin, foot});
        if (o.toes) chain.push_back(add(s + "toe", foot, {x, 0.01f * h, 0.08f * h}));
    }

    prev = r.hips;
    for (int i = 0; i < o.tail_joints; ++i) {
        const float k = static_cast<float>(i + 1);
        prev = add("tail_" + std::to_string(i + 1), prev, {0.0f, hips_y - 0.02f * h * k, -0.06f * h * k});
        r.tail.push_back(prev);
    }

    // Body-frame orientation of every node, then world matrices with yaw and scale.
    const size_t n = nodes.size();
    std::vector<glm::quat> frame(n, glm::quat(1.0f, 0.0f, 0.0f, 0.0f));
    for (size_t j = 0; j < n; ++j) {
        if (!o.aligned_bones || !nodes[j].skinned) continue;
        if (nodes[j].aim >= 0) {
            frame[j] = arc_from_y(glm::normalize(nodes[nodes[j].aim].position - nodes[j].position));
        } else if (nodes[j].parent >= 0) {
            // A leaf has nothing to aim at and takes its parent's frame, which is already final
            // because the parent's index is lower.
            frame[j] = frame[nodes[j].parent];
        }
    }
    // With an armature, scale and yaw end up in its local transform and cancel out of the joints
    // below it; without one the hips carry them.
    const glm::mat4 place = glm::rotate(glm::mat4(1.0f), glm::radians(o.yaw_degrees), glm::vec3(0, 1, 0)) *
                            glm::scale(glm::mat4(1.0f), glm::vec3(o.root_scale));
    std::vector<glm::mat4> world(n);
    for (size_t j = 0; j < n; ++j) {
        const bool is_root = static_cast<int32_t>(j) == r.root;
        world[j] = is_root ? place
                           : place * glm::translate(glm::mat4(1.0f), nodes[j].position) * glm::mat4_cast(frame[j]);
    }

    auto rig = std::make_shared<orv::skeleton>();
    rig->joints.resize(n);
    for (size_t j = 0; j < n; ++j) {
        orv::joint& jt = rig->joints[j];
        jt.name = nodes[j].name;
        jt.parent = nodes[j].parent;
        if (jt.parent >= 0) {
            rig->joints[jt.parent].children.push_back(static_cast<int32_t>(j));
        } else {
            rig->roots.push_back(static_cast<int32_t>(j));
        }
        // The parent's inverse leaves only the joint's own step. root_scale must not be zero, or
        // there is no inverse to take.
        const glm::mat4 local = jt.parent >= 0 ? glm::inverse(world[jt.parent]) * world[j] : world[j];
        glm::mat3 m(local);
        for (int c = 0; c < 3; ++c) {
            // A column's length is the scale along that axis. Dividing it out leaves the pure
            // rotation that the quaternion conversion needs.
            jt.scale[c] = glm::length(m[c]);
            m[c] /= jt.scale[c];
        }
        jt.rotation = glm::normalize(glm::quat_cast(m));
        jt.translation = glm::vec3(local[3]);
    }

    if (o.skinned) {
        // Bind matrices from the stored transforms, so the rest pose deforms nothing.
        std::vector<glm::mat4> rebuilt(n);
        for (size_t j = 0; j < n; ++j) {
            const int32_t p = rig->joints[j].parent;
            // Rounding can make this product differ slightly from world[j], so the inverse is
            // taken of the rebuilt matrix.
            rebuilt[j] = (p >= 0 ? rebuilt[p] : glm::mat4(1.0f)) * rig->joints[j].local_matrix();
        }
        orv::skin skin;
        skin.name = o.prefix + "body";
        for (size_t j = 0; j < n; ++j) {
            if (!nodes[j].skinned) continue;
            skin.joints.push_back(static_cast<int32_t>(j));
            skin.inverse_bind_matrices.push_back(glm::inverse(rebuilt[j]));
        }
        rig->skins.push_back(std::move(skin));
    }
    r.skeleton = std::move(rig);
    return r;
}

// Composes world matrices along the walk from the roots, then inverts them into the skins. A joint
// whose parent is absent, out of range or not yet done is treated as a root. Skin entries for a
// joint the walk did not return, or for an index outside the rig, keep the matrix they had.
void rebind(orv::skeleton& rig) {
    const size_t n = rig.joints.size();
    std::vector<glm::mat4> world(n, glm::mat4(1.0f));
    std::vector<char> done(n, 0);
    for (int32_t j : orv::walk_joints(rig, rig.roots, true, "rebind:")) {
        const int32_t p = rig.joints[j].parent;
        const bool parent_ok = p >= 0 && static_cast<size_t>(p) < n && done[p];
        world[j] = (parent_ok ? world[p] : glm::mat4(1.0f)) * rig.joints[j].local_matrix();
        done[j] = 1;
    }
    for (orv::skin& s : rig.skins) {
        s.inverse_bind_matrices.resize(s.joints.size(), glm::mat4(1.0f));
        for (size_t i = 0; i < s.joints.size(); ++i) {
            const int32_t j = s.joints[i];
            if (j >= 0 && static_cast<size_t>(j) < n && done[j]) s.inverse_bind_matrices[i] = glm::inverse(world[j]);
        }
    }
}

// The rig must hold a skeleton that its part indices still fit, and the duration must not be zero,
// since key times are divided by it.
std::shared_ptr<orv::animation_clip> make_swing_clip(const made_rig& rig, const std::string& name,
                                                     const clip_options& o) {
    auto clip = std::make_shared<orv::animation_clip>(name);
    const auto& joints = rig.skeleton->joints;
    // At least one interval, so a very short clip still has a start and an end key. Two seconds at
    // 30 keys per second give 61 keys.
    const int keys = std::max(1, static_cast<int>(std::lround(o.duration * o.keys_per_second)));
    std::vector<float> times(keys + 1);
    for (int k = 0; k <= keys; ++k) times[k] = o.duration * static_cast<float>(k) / static_cast<float>(keys);
    const float two_pi = glm::two_pi<float>();
    const bool cubic = o.interpolation == orv::interpolation::cubic_spline;

    auto push_value = [&](orv::animation_channel& c, const glm::vec4& v) {
        // A cubic spline key takes three entries, in-tangent, value and out-tangent, as in glTF.
        // Zero tangents make the curve level at each key.
        if (cubic) c.values.emplace_back(0.0f);
        c.values.push_back(v);
        if (cubic) c.values.emplace_back(0.0f);
    };

    for (size_t j = 0; j < joints.size(); ++j) {
        const auto ji = static_cast<int32_t>(j);
        if (ji == rig.root) continue;
        if (!o.fingers && std::find(rig.fingers.begin(), rig.fingers.end(), ji) != rig.fingers.end()) continue;
        const float fj = static_cast<float>(j);
        const glm::vec3 axis = glm::normalize(glm::vec3(std::sin(fj * 1.3f), std::cos(fj * 0.7f), std::sin(fj * 2.1f) + 0.5f));
        const float phase = fj * 0.9f;
        orv::animation_channel c;
        c.times = times;
        c.interpolation = o.interpolation;
        for (float t : times) {
            // One full sine over the duration, so the last key repeats the first and the rotations
            // loop. The joint index shifts the phase, which keeps the joints from moving in step.
            const float angle = glm::radians(o.swing_degrees) * std::sin(two_pi * t / o.duration + phase);
            const glm::quat q = joints[j].rotation * glm::angleAxis(angle, axis);
            push_value(c, {q.x, q.y, q.z, q.w});
        }
        clip->channels.push_back(std::move(c));
        // The target finds its channel by index, so the channel has to be pushed first.
        clip->targets.push_back({ji, orv::animation_path::rotation, static_cast<int32_t>(clip->channels.size() - 1)});
    }

    if (o.hips_path && rig.hips >= 0) {
        orv::animation_channel c;
        c.times = times;
        c.interpolation = o.interpolation;
        const glm::vec3 base = joints[rig.hips].translation;
        // The movement scales with the hips' distance from their parent's origin. At 0.9 the step
        // is 0.018, which gives two bobs of that height and 0.18 of forward travel by the end, so
        // unlike the rotations this path does not return to its start.
        const float step = 0.02f * glm::length(base);
        for (float t : times) {
            const glm::vec3 p = base + glm::vec3(0.0f, step * std::sin(2.0f * two_pi * t / o.duration), 10.0f * step * t / o.duration);
            push_value(c, glm::vec4(p, 0.0f));
        }
        clip->channels.push_back(std::move(c));
        clip->targets.push_back({rig.hips, orv::animation_path::translation, static_cast<int32_t>(clip->channels.size() - 1)});
    }
    clip->update_duration();
    return clip;
}

}  // namespace quillmere::tools
