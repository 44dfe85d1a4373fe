/*
 * Checks how clips made for one rig are carried to another, first a clip at a time with
 * retarget_clip, then a list at a time with borrow_clip_list. Each test builds rigs with
 * make_humanoid_rig and usually a clip with make_swing_clip. Retargeting also needs a joint map,
 * indexed by target joint and holding the source joint that drives it or -1, which comes from
 * map_joints or, for a rig paired with itself, identity_map. Results are read back through
 * channel_for and key_rotation, or played in two animators set to the same time. The borrowing
 * tests also capture the console, since what is logged is part of the result.
 */
#include "engine/model/retarget.hpp"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

#include "engine/model/animator.hpp"
#include "engine/model/rig_matching.hpp"
#include "tests/engine/model/model_test_util.hpp"
#include "tools/rig_maker.hpp"

using model_test::near;
using quillmere::tools::clip_options;
using quillmere::tools::made_rig;
using quillmere::tools::make_humanoid_rig;
using quillmere::tools::make_swing_clip;
using quillmere::tools::rig_options;

namespace {

// Every joint drives itself, so source and target must be the same rig for this map to mean
// anything.
std::vector<int32_t> identity_map(const orv::skeleton& rig) {
    std::vector<int32_t> map(rig.joints.size());
    for (size_t j = 0; j < map.size(); ++j) map[j] = static_cast<int32_t>(j);
    return map;
}

// A channel does not know its joint: the target does, and points to the channel by index, so the
// search goes through the targets. The first match wins and null means the joint has no such
// channel. The pointer leads into the clip and lasts only as long as its channel list is left
// alone.
const orv::animation_channel* channel_for(const orv::animation_clip& clip, int32_t joint, int32_t path) {
    for (const auto& t : clip.targets) {
        if (t.joint == joint && t.path == path) return &clip.channels[t.channel];
    }
    return nullptr;
}

// Keys store a quaternion as x, y, z, w, while the glm::quat constructor takes w first. The key
// (0, 0, 0, 1) thus becomes the identity, quat(1, 0, 0, 0).
glm::quat key_rotation(const orv::animation_channel& c, size_t k) {
    const glm::vec4& v = c.values[k];
    return {v.w, v.x, v.y, v.z};
}

TEST(retarget_clip, refuses_what_it_cannot_make) {
    const made_rig rig = make_humanoid_rig();
    const auto clip = make_swing_clip(rig, "walk");
    const auto map = identity_map(*rig.skeleton);
    // A map must have one entry for each target joint; this one is a single entry short.
    EXPECT_EQ(orv::retarget_clip(*clip, *rig.skeleton, *rig.skeleton, std::vector<int32_t>(map.size() - 1, 0)), nullptr);
    // The size is right here, but -1 everywhere leaves no joint driven.
    EXPECT_EQ(orv::retarget_clip(*clip, *rig.skeleton, *rig.skeleton, std::vector<int32_t>(map.size(), -1)), nullptr);
    orv::animation_clip empty("empty");
    // Two channels that no target names: the clip has channels, yet moves nothing.
    empty.channels.resize(2);
    EXPECT_EQ(orv::retarget_clip(empty, *rig.skeleton, *rig.skeleton, map), nullptr);
}

TEST(retarget_clip, identical_rigs_reproduce_the_source_rotations) {
    rig_options o;
    o.aligned_bones = true;
    o.armature_root = true;
    o.root_scale = 0.5f;
    o.yaw_degrees = 30;
    o.fingers = 1;
    const made_rig rig = make_humanoid_rig(o);
    clip_options co;
    co.duration = 1.0f;
    co.keys_per_second = 10;
    co.swing_degrees = 60;
    const auto clip = make_swing_clip(rig, "wave", co);
    const auto out = orv::retarget_clip(*clip, *rig.skeleton, *rig.skeleton, identity_map(*rig.skeleton));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->name, "wave");
    EXPECT_FLOAT_EQ(out->duration, 1.0f);

    // One rotation channel per skinned joint in index order, then the hips' translation.
    const size_t skinned = rig.skeleton->skins[0].joints.size();
    ASSERT_EQ(out->channels.size(), skinned + 1);
    // Targets and channels run in step: target i names channel i, so a joint's place in the skin
    // is also its place in the clip.
    for (size_t i = 0; i < skinned; ++i) {
        EXPECT_EQ(out->targets[i].joint, rig.skeleton->skins[0].joints[i]);
        EXPECT_EQ(out->targets[i].path, orv::animation_path::rotation);
        EXPECT_EQ(out->targets[i].channel, static_cast<int32_t>(i));
    }
    EXPECT_EQ(out->targets.back().joint, rig.hips);
    EXPECT_EQ(out->targets.back().path, orv::animation_path::translation);

    // The loop follows the source's targets, since the result also has channels for skinned joints
    // the source may not drive.
    for (const auto& t : clip->targets) {
        SCOPED_TRACE(rig.skeleton->joints[t.joint].name);
        const auto* made = channel_for(*out, t.joint, t.path);
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->interpolation, orv::interpolation::linear);
        ASSERT_EQ(made->times, clip->channels[t.channel].times);
        ASSERT_EQ(made->values.size(), made->times.size());
        for (size_t k = 0; k < made->times.size(); ++k) {
            const float time = made->times[k];
            if (t.path == orv::animation_path::rotation) {
                // The tolerance is on the dot product, which is the cosine of half the angle
                // between the rotations: 2e-6 allows about 0.004 radians, or 0.23 degrees. The
                // sign of the quaternion does not count.
                EXPECT_TRUE(model_test::same_rotation(key_rotation(*made, k), clip->channels[t.channel].sample_rotation(time), 2e-6f)) << time;
            } else {
                EXPECT_TRUE(near(made->values[k], glm::vec4(clip->channels[t.channel].sample_vec3(time), 0), 1e-4f)) << time;
            }
        }
    }
}

// The rigs differ in build and joint frames, so equal rotations would not mean equal poses. What
// must agree is the direction from each limb joint to the next, whatever the bone's length.
TEST(retarget_clip, retargeted_limbs_point_where_the_source_limbs_point) {
    rig_options source_options;
    rig_options target_options;  // another size and build, arms hanging in an A-pose, bone frames
    target_options.height = 1.3f;
    target_options.leg_share = 0.42f;
    target_options.arm_share = 0.47f;
    target_options.shoulder_share = 0.14f;
    target_options.spine_joints = 4;
    target_options.arm_down_degrees = 50;
    target_options.aligned_bones = true;
    target_options.fingers = 3;
    const made_rig source = make_humanoid_rig(source_options);
    const made_rig target = make_humanoid_rig(target_options);
    clip_options co;
    co.swing_degrees = 50;
    const auto clip = make_swing_clip(source, "fight", co);
    const auto map = orv::map_joints(*source.skeleton, *target.skeleton);
    const auto out = orv::retarget_clip(*clip, *source.skeleton, *target.skeleton, map);
    ASSERT_NE(out, nullptr);

    orv::animator from(source.skeleton, {clip});
    orv::animator to(target.skeleton, {out});
    ASSERT_TRUE(from.play(size_t{0}, false));
    ASSERT_TRUE(to.play(size_t{0}, false));
    // Column 3 of a joint's matrix is its position.
    auto position = [](const orv::animator& a, int32_t j) { return glm::vec3(a.joint_matrix(j)[3]); };
    struct bone {
        int32_t from, to;
    };
    std::vector<bone> bones;
    // Arms are corrected from their second joint on (the clavicles pair), legs from the first.
    for (const auto* chain : {&target.arm_plus_x, &target.arm_minus_x, &target.leg_plus_x, &target.leg_minus_x}) {
        const bool arm = chain == &target.arm_plus_x || chain == &target.arm_minus_x;
        // In a chain of four joints a leg gives the bones 0-1, 1-2 and 2-3, an arm only 1-2 and
        // 2-3. Writing k + 1 < size() rather than k < size() - 1 keeps an empty chain from
        // wrapping round to a huge unsigned bound.
        for (size_t k = arm ? 1 : 0; k + 1 < chain->size(); ++k) bones.push_back({(*chain)[k], (*chain)[k + 1]});
    }
    for (float time : {0.0f, 0.37f, 1.1f, 1.9f}) {
        from.set_time(time);
        to.set_time(time);
        for (const bone& b : bones) {
            SCOPED_TRACE(target.skeleton->joints[b.from].name);
            const glm::vec3 dt = glm::normalize(position(to, b.to) - position(to, b.from));
            // Bones hold target joints, and the map turns them into source joints. Each joint
            // listed must therefore be mapped, as -1 is no joint to ask a position of.
            const glm::vec3 ds = glm::normalize(position(from, map[b.to]) - position(from, map[b.from]));
            // A dot product of 0.9999 between unit vectors is an angle of about 0.8 degrees.
            EXPECT_GT(glm::dot(dt, ds), 0.9999f) << time;
        }
    }
}

// The target is half the source's height, so its hips should travel half as far from their own
// bind position: where the source hips move 0.2, the target's move 0.1.
TEST(retarget_clip, hips_path_follows_the_hip_height_ratio) {
    rig_options tall;
    tall.height = 2.0f;
    rig_options small = tall;
    small.height = 1.0f;
    const made_rig source = make_humanoid_rig(tall);
    const made_rig target = make_humanoid_rig(small);
    clip_options co;
    co.duration = 1.0f;
    const auto clip = make_swing_clip(source, "walk", co);
    const auto map = orv::map_joints(*source.skeleton, *target.skeleton);
    const auto out = orv::retarget_clip(*clip, *source.skeleton, *target.skeleton, map);
    ASSERT_NE(out, nullptr);
    const auto* path = channel_for(*out, target.hips, orv::animation_path::translation);
    const auto* given = channel_for(*clip, source.hips, orv::animation_path::translation);
    ASSERT_NE(path, nullptr);
    const glm::vec3 source_bind = source.skeleton->joints[source.hips].translation;
    const glm::vec3 target_bind = target.skeleton->joints[target.hips].translation;
    for (size_t k = 0; k < path->times.size(); ++k) {
        const glm::vec3 moved = given->sample_vec3(path->times[k]) - source_bind;
        // Only the movement away from bind is scaled. Scaling the whole source position would also
        // carry over the source's bind offset.
        EXPECT_TRUE(near(path->values[k], glm::vec4(target_bind + 0.5f * moved, 0), 1e-5f)) << k;
    }

    // Hips found but not driven: rotations only.
    auto unmapped = map;
    unmapped[target.hips] = -1;
    const auto rotations_only = orv::retarget_clip(*clip, *source.skeleton, *target.skeleton, unmapped);
    ASSERT_NE(rotations_only, nullptr);
    for (const auto& t : rotations_only->targets) EXPECT_EQ(t.path, orv::animation_path::rotation);

    // A source hips at height 0 keeps the path's size (ratio 1).
    rig_options grounded = tall;
    grounded.armature_root = true;
    made_rig low = make_humanoid_rig(grounded);
    low.skeleton->joints[low.root].translation = {0, -1.0f, 0};  // hips now at y = 0
    // The rig is changed and rebound before its clip is made and its joints are mapped, so both
    // start from the lowered pose.
    quillmere::tools::rebind(*low.skeleton);
    const auto low_clip = make_swing_clip(low, "walk", co);
    const auto low_out = orv::retarget_clip(*low_clip, *low.skeleton, *target.skeleton, orv::map_joints(*low.skeleton, *target.skeleton));
    ASSERT_NE(low_out, nullptr);
    const auto* low_path = channel_for(*low_out, target.hips, orv::animation_path::translation);
    const auto* low_given = channel_for(*low_clip, low.hips, orv::animation_path::translation);
    ASSERT_NE(low_path, nullptr);
    for (size_t k = 0; k < low_path->times.size(); ++k) {
        // The hips' translation is relative to their parent, so the lowered root does not show in
        // it and the bind still has to be subtracted. No factor follows: a height of 0 gives no
        // ratio to scale by.
        const glm::vec3 moved = low_given->sample_vec3(low_path->times[k]) - low.skeleton->joints[low.hips].translation;
        EXPECT_TRUE(near(low_path->values[k], glm::vec4(target_bind + moved, 0), 1e-5f)) << k;
    }
}

TEST(retarget_clip, merges_key_times_and_keeps_undriven_joints_in_their_bind_rotation) {
    const made_rig rig = make_humanoid_rig();
    auto clip = std::make_shared<orv::animation_clip>("nod");
    // Every key holds the same rotation, so sampling the channel at any merged time must give that
    // rotation again.
    auto key_channel = [](std::vector<float> times, glm::quat q) {
        orv::animation_channel c;
        c.times = times;
        for (size_t i = 0; i < times.size(); ++i) c.values.emplace_back(q.x, q.y, q.z, q.w);
        return c;
    };
    const glm::quat bend = glm::angleAxis(0.8f, glm::vec3(1, 0, 0));
    clip->channels.push_back(key_channel({0.0f, 0.5f, 1.0f}, bend));
    clip->channels.push_back(key_channel({0.50005f, 1.00002f, 0.25f}, bend));  // unordered on purpose
    // No target names this channel, and its NaN time must not turn up among the merged times.
    clip->channels.push_back(key_channel({std::numeric_limits<float>::quiet_NaN()}, bend));
    clip->targets.push_back({rig.chest, orv::animation_path::rotation, 0});
    clip->targets.push_back({rig.spine[0], orv::animation_path::rotation, 1});
    clip->update_duration();

    auto map = identity_map(*rig.skeleton);
    const int32_t neck = rig.head[0];
    map[neck] = -1;
    const auto out = orv::retarget_clip(*clip, *rig.skeleton, *rig.skeleton, map);
    ASSERT_NE(out, nullptr);
    // The targeted channels give 0, 0.5, 1 and 0.50005, 1.00002, 0.25. Sorted, 0.50005 lies only
    // 0.00005 after 0.5 and 1.00002 only 0.00002 after 1, so each falls together with the earlier
    // time and four keys remain.
    EXPECT_EQ(out->channels[0].times, (std::vector<float>{0.0f, 0.25f, 0.5f, 1.0f}));
    const auto* neck_channel = channel_for(*out, neck, orv::animation_path::rotation);
    ASSERT_NE(neck_channel, nullptr);
    for (size_t k = 0; k < neck_channel->values.size(); ++k) {
        // An undriven joint still gets a channel, and each of its keys holds the joint's own bind
        // rotation, although the chest and spine are bent.
        EXPECT_TRUE(model_test::same_rotation(key_rotation(*neck_channel, k), rig.skeleton->joints[neck].rotation));
    }
    const auto* chest_channel = channel_for(*out, rig.chest, orv::animation_path::rotation);
    // Key 3 is the one at time 1. The chest's own rotation must come back as given even though the
    // spine is bent as well.
    EXPECT_TRUE(model_test::same_rotation(key_rotation(*chest_channel, 3), bend));
}

TEST(retarget_clip, consecutive_keys_stay_in_one_hemisphere) {
    rig_options source_options;
    source_options.aligned_bones = true;
    rig_options target_options;
    target_options.arm_down_degrees = 60;
    target_options.height = 1.1f;
    target_options.clavicles = false;
    target_options.yaw_degrees = 15;
    target_options.armature_root = true;
    const made_rig source = make_humanoid_rig(source_options);
    const made_rig target = make_humanoid_rig(target_options);
    clip_options co;
    co.swing_degrees = 175;  // large turns: recorded quaternions cross hemispheres
    co.keys_per_second = 12;
    auto clip = make_swing_clip(source, "spin", co);
    // Flip every other source key as files sometimes do.
    for (auto& c : clip->channels) {
        for (size_t k = 1; k < c.values.size(); k += 2) {
            // Negating a quaternion leaves its rotation the same, but negating a position moves it
            // elsewhere, so the last channel is left out of the flipping.
            if (&c != &clip->channels.back()) c.values[k] = -c.values[k];
        }
    }
    const auto out = orv::retarget_clip(*clip, *source.skeleton, *target.skeleton,
                                        orv::map_joints(*source.skeleton, *target.skeleton));
    ASSERT_NE(out, nullptr);
    size_t checked = 0;
    for (const auto& t : out->targets) {
        if (t.path != orv::animation_path::rotation) continue;
        const auto& c = out->channels[t.channel];
        for (size_t k = 1; k < c.values.size(); ++k) {
            // A negative dot product would mean neighbouring keys on opposite sides, and blending
            // their components directly would take the long way round.
            EXPECT_GE(glm::dot(c.values[k - 1], c.values[k]), 0.0f) << t.joint << " key " << k;
            ++checked;
        }
    }
    // Without a count, a result with no rotation channels, or with one key in each, would pass the
    // loop unchecked.
    EXPECT_GT(checked, 100u);
}

TEST(borrow_clip_list, keeps_or_replaces_same_named_clips) {
    const made_rig donor = make_humanoid_rig();
    rig_options o;
    o.height = 1.4f;
    const made_rig body = make_humanoid_rig(o);
    // The null entry must be passed over: it is neither borrowed nor counted.
    const orv::clip_list donor_clips = {make_swing_clip(donor, "idle"), nullptr, make_swing_clip(donor, "walk")};
    // This clip has no channels, which later tells it apart from the borrowed one of the same
    // name.
    const auto own_idle = std::make_shared<orv::animation_clip>("idle");
    orv::clip_list clips = {std::make_shared<orv::animation_clip>("jump"), own_idle};

    model_test::capture_cout out;
    // Without replacing, the list's own idle stays and only walk is added, hence 1.
    EXPECT_EQ(orv::borrow_clip_list(*donor.skeleton, donor_clips, "donor.glb", *body.skeleton, clips, "body.glb", false), 1);
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[1], own_idle);
    EXPECT_EQ(clips[2]->name, "walk");
    // The borrowed clip is a new one made for this body, not the donor's clip shared.
    EXPECT_NE(clips[2], donor_clips[2]);

    // This call starts from the list the first one left, so idle and walk are both present and
    // both replaced in place: 2 counted, still three clips, and jump untouched.
    EXPECT_EQ(orv::borrow_clip_list(*donor.skeleton, donor_clips, "donor.glb", *body.skeleton, clips, "body.glb", true), 2);
    ASSERT_EQ(clips.size(), 3u);
    EXPECT_EQ(clips[0]->name, "jump");
    EXPECT_EQ(clips[1]->name, "idle");
    EXPECT_NE(clips[1], own_idle);
    EXPECT_FALSE(clips[1]->channels.empty());
    EXPECT_EQ(clips[2]->name, "walk");

    // Here donor and taker are the same skeleton and the same list. Nothing is borrowed, even with
    // replacing on.
    EXPECT_EQ(orv::borrow_clip_list(*body.skeleton, clips, "body.glb", *body.skeleton, clips, "body.glb", true), 0);
    // The capture has run since before the first call, so this covers all three: neither borrowing
    // nor the refusal to borrow from itself logs anything.
    EXPECT_EQ(out.text(), "");
}

TEST(borrow_clip_list, unmatched_rigs_log_one_line_and_borrow_nothing) {
    const made_rig donor = make_humanoid_rig();
    rig_options o;
    // Without a skin the rig cannot be matched, though it is made by the same humanoid maker.
    o.skinned = false;
    const made_rig prop = make_humanoid_rig(o);
    orv::clip_list clips;
    model_test::capture_cout out;
    EXPECT_EQ(orv::borrow_clip_list(*donor.skeleton, {make_swing_clip(donor, "idle")}, "donor.glb", *prop.skeleton, clips, "chest.glb", false), 0);
    EXPECT_TRUE(clips.empty());
    // The taker is named before the donor, the reverse of the argument order. Comparing the whole
    // capture also proves that nothing else was logged.
    EXPECT_EQ(out.text(), "\033[31mmodel_gltf: chest.glb and donor.glb are not rigs this can match; no clips borrowed\033[0m\n");
}

}  // namespace
