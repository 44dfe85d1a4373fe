/*
 * Checks an animator from its clock to the matrices used for skinning. Playing a clip sets a time,
 * the time gives joint rotations and translations, these are chained from parent to child into
 * joint matrices, and a skin multiplies them by its inverse bind matrices. A layer can play a
 * second clip over the sub-tree below a chosen joint, with a clock and speed of its own. Animators
 * that play nothing can share one rest pose, so some tests compare addresses as well as contents.
 * The clips are built by a small helper, often with the same rotation at both keys, so that the
 * expected pose does not depend on the time.
 */
#include "engine/model/animator.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <glm/gtc/constants.hpp>

#include "tests/engine/model/model_test_util.hpp"
#include "tools/rig_maker.hpp"

using model_test::near;
using quillmere::tools::make_humanoid_rig;

namespace {

using clip_ptr = std::shared_ptr<orv::animation_clip>;

// The axis is normalised here, so callers may give one of any length but zero.
glm::quat turn(float degrees, glm::vec3 axis = {0, 0, 1}) {
    return glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
}

// One rotation channel per listed joint, two keys (0 and `duration`) from a to b; and
// optionally a translation channel on every listed joint.
clip_ptr rotation_clip(const std::string& name, const std::vector<int32_t>& joints, glm::quat a, glm::quat b,
                       float duration = 2.0f, bool with_translation = false, glm::vec3 moved = {}) {
    auto clip = std::make_shared<orv::animation_clip>(name);
    orv::animation_channel r;
    r.times = {0.0f, duration};
    // Rotation keys are stored as x, y, z, w, the order the channel reads them in.
    r.values = {{a.x, a.y, a.z, a.w}, {b.x, b.y, b.z, b.w}};
    clip->channels.push_back(r);
    if (with_translation) {
        orv::animation_channel t;
        t.times = {0.0f, duration};
        t.values = {glm::vec4(moved, 0), glm::vec4(moved, 0)};
        clip->channels.push_back(t);
    }
    for (int32_t j : joints) {
        // The last number is the channel's place in the clip: the rotation was pushed first and is
        // 0, the translation is 1. The listed joints share these channels instead of having one
        // each.
        clip->targets.push_back({j, orv::animation_path::rotation, 0});
        if (with_translation) clip->targets.push_back({j, orv::animation_path::translation, 1});
    }
    // The duration is derived from the channels' last keys, so this has to come after they are
    // added.
    clip->update_duration();
    return clip;
}

std::vector<int32_t> all_joints(const orv::skeleton& rig) {
    std::vector<int32_t> all;
    for (size_t j = 0; j < rig.joints.size(); ++j) all.push_back(static_cast<int32_t>(j));
    return all;
}

TEST(clip_clock, rule_table) {
    struct row {
        const char* what;
        float time, step, duration;
        bool loop, playing;
        float expected_time;
        bool expected_playing;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // A looping clock wraps into the range from 0 up to but not including the duration: -4.5 with
    // duration 2 becomes 1.5, and exactly 2 becomes 0. Without looping it is clamped, and reaching
    // the end stops it. A paused clock ignores the step but is still brought into range, so 5
    // becomes 1 when looping and 2 when not. A duration of 0 pins the time at 0 and leaves the
    // playing flag alone.
    const std::vector<row> rows = {
        {"loop wraps forward", 0.0f, 2.5f, 2.0f, true, true, 0.5f, true},
        {"loop wraps backward", 0.5f, -1.0f, 2.0f, true, true, 1.5f, true},
        {"loop at exactly the end", 1.0f, 1.0f, 2.0f, true, true, 0.0f, true},
        {"loop far negative", -4.5f, 0.0f, 2.0f, true, true, 1.5f, true},
        {"loop paused still wraps", 5.0f, 9.0f, 2.0f, true, false, 1.0f, false},
        {"once runs past the end", 0.0f, 3.0f, 2.0f, false, true, 2.0f, false},
        {"once runs back past the start", 1.0f, -2.0f, 2.0f, false, true, 0.0f, false},
        {"once inside", 0.5f, 1.0f, 2.0f, false, true, 1.5f, true},
        {"once landing exactly on the end stops", 1.5f, 0.5f, 2.0f, false, true, 2.0f, false},
        {"once paused, set beyond the end", 5.0f, 0.0f, 2.0f, false, false, 2.0f, false},
        {"once paused keeps its time", 1.0f, 3.0f, 2.0f, false, false, 1.0f, false},
        {"no duration stays at 0 and playing", 0.0f, 5.0f, 0.0f, false, true, 0.0f, true},
        {"no duration, looping", 3.0f, 5.0f, 0.0f, true, true, 0.0f, true},
        {"nan clock restarts", nan, 0.0f, 2.0f, false, true, 0.0f, true},
        {"infinite looping clock restarts", 0.0f, inf, 2.0f, true, true, 0.0f, true},
        {"infinite clock, once, ends", 0.0f, inf, 2.0f, false, true, 2.0f, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        // The time and the flag are changed in place, so the row's values are copied first.
        float t = r.time;
        bool playing = r.playing;
        orv::advance_clip_time(t, r.step, r.duration, r.loop, playing);
        EXPECT_FLOAT_EQ(t, r.expected_time);
        EXPECT_EQ(playing, r.expected_playing);
    }
}

// Gives each test a fresh humanoid rig, so changes made by one cannot reach another. rig has to
// stay declared before skel, because members are initialised in that order and skel shares the
// skeleton held by rig.
class animator_test : public ::testing::Test {
protected:
    quillmere::tools::made_rig rig = make_humanoid_rig();
    std::shared_ptr<orv::skeleton> skel = rig.skeleton;
};

TEST_F(animator_test, starts_in_the_bind_pose_and_update_without_clips_changes_nothing) {
    orv::animator a(skel, {rotation_clip("wave", {rig.chest}, turn(0), turn(90))});
    ASSERT_EQ(a.pose().size(), skel->joints.size());
    ASSERT_EQ(a.skin_matrices(0).size(), skel->skins[0].joints.size());
    // Bind matrices are the inverses of the joint matrices, so every bone starts as identity.
    for (const auto& m : a.skin_matrices(0)) EXPECT_TRUE(near(m, glm::mat4(1.0f)));
    // The matrices are copied, since a reference would follow the animator's own changes and the
    // comparison would prove nothing.
    const auto before = a.joint_matrices();
    a.update(0.5f);
    EXPECT_EQ(a.joint_matrices(), before);
    EXPECT_FALSE(a.playing());
    EXPECT_EQ(a.clip_index(), -1);
}

// Animators of one rig that play nothing share its rest pose (a level's thousands of props of one
// model hold no pose each); one that plays takes its own, and gives it up when stopped.
TEST_F(animator_test, animators_at_rest_share_one_rest_pose) {
    const auto rest = orv::make_rest_pose(skel);
    const std::vector<clip_ptr> clips = {rotation_clip("wave", {rig.chest}, turn(0), turn(90))};
    orv::animator a(skel, clips, rest);
    orv::animator b(skel, clips, rest);
    // Addresses are compared because equal contents would not show that the pose is shared.
    EXPECT_EQ(&a.joint_matrices(), &rest->joint_matrices);
    EXPECT_EQ(&b.skin_matrices(0), &rest->skin_matrices[0]);
    // An animator given no rest pose has to arrive at the same matrices by itself.
    EXPECT_EQ(a.joint_matrices(), orv::animator(skel, clips).joint_matrices());

    ASSERT_TRUE(a.play("wave", true));
    // The clip turns from 0 to 90 degrees in 2 seconds, so at 0.5 it is a quarter of the way, at
    // 22.5 degrees.
    a.set_time(0.5f);
    EXPECT_NE(&a.joint_matrices(), &rest->joint_matrices);
    EXPECT_NE(a.joint_matrices(), rest->joint_matrices);
    EXPECT_TRUE(model_test::same_rotation(a.pose()[rig.chest].rotation, turn(22.5f)));
    EXPECT_EQ(&b.joint_matrices(), &rest->joint_matrices) << "the other instance stays at rest";
    EXPECT_TRUE(near(b.pose()[rig.chest].rotation, skel->joints[rig.chest].rotation));
    a.stop();
    EXPECT_EQ(&a.joint_matrices(), &rest->joint_matrices);

    // A rest pose made for another rig is not taken.
    auto small = std::make_shared<orv::skeleton>();
    // One joint is enough to make the pose the wrong size for the humanoid. Taking it would leave
    // the animator with a single matrix for the whole rig.
    small->joints.resize(1);
    small->roots = {0};
    const auto other = orv::make_rest_pose(small);
    orv::animator c(skel, clips, other);
    EXPECT_EQ(c.joint_matrices().size(), skel->joints.size());
    EXPECT_EQ(c.joint_matrices(), rest->joint_matrices);
}

TEST_F(animator_test, joint_matrices_chain_parent_times_local) {
    // One bend is in the spine and one in an arm, so the arm's matrices must carry both turns.
    orv::animator a(skel, {rotation_clip("bend", {rig.spine[0], rig.arm_plus_x[1]}, turn(30), turn(30))});
    ASSERT_TRUE(a.play("bend", true));
    for (size_t j = 0; j < skel->joints.size(); ++j) {
        const int32_t p = a.pose()[j].parent;
        // A negative parent marks a root, whose joint matrix is its local matrix alone.
        const glm::mat4 parent = p >= 0 ? a.joint_matrix(p) : glm::mat4(1.0f);
        EXPECT_TRUE(near(a.joint_matrix(static_cast<int32_t>(j)), parent * a.pose()[j].local_matrix())) << j;
    }
    const auto& bones = a.skin_matrices(0);
    const auto& s = skel->skins[0];
    // Skin matrices follow the order of the skin's own joint list, so entry p has to be looked up
    // through s.joints and not taken as a joint index.
    for (size_t p = 0; p < s.joints.size(); ++p) {
        EXPECT_TRUE(near(bones[p], a.joint_matrix(s.joints[p]) * s.inverse_bind_matrices[p]));
    }
}

TEST_F(animator_test, play_by_name_and_index) {
    // The null clip keeps its slot: it is counted, shows an empty name and cannot be played, and
    // "walk" stays at index 2.
    orv::animator a(skel, {rotation_clip("idle", {rig.chest}, turn(0), turn(90)), nullptr,
                           rotation_clip("walk", {rig.chest}, turn(10), turn(20))});
    EXPECT_EQ(a.clip_count(), 3u);
    EXPECT_EQ(a.clip_names(), (std::vector<std::string>{"idle", "", "walk"}));
    EXPECT_FALSE(a.play(size_t{1}, true));  // empty entry
    EXPECT_FALSE(a.play(size_t{3}, true));
    EXPECT_EQ(a.current_clip(), nullptr);
    EXPECT_EQ(a.duration(), 0.0f);

    ASSERT_TRUE(a.play("walk", false));
    EXPECT_EQ(a.clip_index(), 2);
    EXPECT_TRUE(a.playing());
    EXPECT_FALSE(a.loop());
    EXPECT_TRUE(model_test::same_rotation(a.pose()[rig.chest].rotation, turn(10)));  // evaluated at once

    // The speed scales the step, so one second at 0.5 moves the clock to 0.5.
    a.set_speed(0.5f);
    a.update(1.0f);
    EXPECT_FLOAT_EQ(a.time(), 0.5f);
    EXPECT_FALSE(a.play("Walk", true));  // case-sensitive; nothing changes
    EXPECT_EQ(a.clip_index(), 2);
    EXPECT_FLOAT_EQ(a.time(), 0.5f);
    EXPECT_FALSE(a.loop());
    EXPECT_TRUE(a.playing());

    ASSERT_TRUE(a.play("walk", true));  // restarts, keeps the speed
    EXPECT_EQ(a.time(), 0.0f);
    EXPECT_FLOAT_EQ(a.speed(), 0.5f);
    EXPECT_EQ(a.current_clip()->name, "walk");
}

TEST_F(animator_test, clocks_through_the_animator) {
    orv::animator a(skel, {rotation_clip("swing", {rig.chest}, turn(0), turn(90), 2.0f),
                           rotation_clip("pose", {rig.chest}, turn(45), turn(45), 0.0f)});
    ASSERT_TRUE(a.play("swing", false));
    // Three seconds overrun the two-second clip, so the clock is held at 2 and playing ends.
    a.update(3.0f);
    EXPECT_FLOAT_EQ(a.time(), 2.0f);
    EXPECT_FALSE(a.playing());
    EXPECT_TRUE(model_test::same_rotation(a.pose()[rig.chest].rotation, turn(90)));  // held last pose
    // Resuming sets the clip playing again without rewinding it. The time is therefore moved to 1
    // before running backwards, where 1 - 2 is clamped to 0 and stops the clip once more.
    a.resume();
    EXPECT_TRUE(a.playing());
    a.set_time(1.0f);
    a.set_speed(-1.0f);
    a.update(2.0f);
    EXPECT_EQ(a.time(), 0.0f);
    EXPECT_FALSE(a.playing());

    a.set_speed(1.0f);
    // The clip is stopped at this point, yet set_time still applies the range rule: 5 wraps to 1
    // when looping and is held at 2 when not.
    a.set_loop(true);
    a.set_time(5.0f);
    EXPECT_FLOAT_EQ(a.time(), 1.0f);
    a.set_loop(false);
    a.set_time(5.0f);
    EXPECT_FLOAT_EQ(a.time(), 2.0f);
    EXPECT_FALSE(a.playing());

    // A clip without length has no end to reach, so even ten seconds leave it at 0 and still
    // playing.
    ASSERT_TRUE(a.play("pose", false));  // one key: duration 0
    a.update(10.0f);
    EXPECT_EQ(a.time(), 0.0f);
    EXPECT_TRUE(a.playing());

    a.stop();
    EXPECT_EQ(a.clip_index(), -1);
    EXPECT_FALSE(a.playing());
    a.resume();  // nothing to resume
    EXPECT_FALSE(a.playing());
    EXPECT_TRUE(near(a.pose()[rig.chest].rotation, skel->joints[rig.chest].rotation));
}

TEST_F(animator_test, layer_mask_takes_the_sub_tree_below_its_root) {
    const auto all = all_joints(*skel);
    const glm::quat base_turn = turn(20, {1, 0, 0});
    const glm::quat layer_turn = turn(70, {0, 1, 0});
    const glm::vec3 base_move(0.1f, 0.2f, 0.3f);
    // The base clip moves and turns the joints while the layer clip only turns them. That lets the
    // test tell a layer that overrides single paths from one that replaces whole joints.
    orv::animator a(skel, {rotation_clip("base", all, base_turn, base_turn, 2.0f, true, base_move),
                           rotation_clip("upper", all, layer_turn, layer_turn, 1.0f)});
    ASSERT_TRUE(a.play("base", true));
    // 3 is a marker: the refused calls below must leave it as it is, while a layer that starts
    // goes back to speed 1. Playing a base clip differs, as it keeps the speed.
    a.set_layer_speed(3.0f);

    // Valid roots run from 0 to one below the joint count, so both values just outside are
    // refused, as is an unknown clip name.
    EXPECT_FALSE(a.play_layer("upper", -1, false));
    EXPECT_FALSE(a.play_layer("upper", static_cast<int>(skel->joints.size()), false));
    EXPECT_FALSE(a.play_layer("nothing", rig.chest, false));
    EXPECT_FALSE(a.has_layer());
    EXPECT_FLOAT_EQ(a.layer_speed(), 3.0f);

    const int32_t root = rig.spine[1];
    ASSERT_TRUE(a.play_layer("upper", root, false));
    EXPECT_TRUE(a.has_layer());
    EXPECT_TRUE(a.layer_playing());
    EXPECT_FLOAT_EQ(a.layer_speed(), 1.0f);
    EXPECT_FLOAT_EQ(a.layer_duration(), 1.0f);

    // Below the mask root: everything above the second spine joint.
    std::vector<char> expected(skel->joints.size(), 0);
    // The mask includes its root as well as the joints below it, so the second spine joint is
    // listed too.
    std::vector<int32_t> below = {root, rig.chest};
    below.insert(below.end(), rig.head.begin(), rig.head.end());
    below.insert(below.end(), rig.arm_plus_x.begin(), rig.arm_plus_x.end());
    below.insert(below.end(), rig.arm_minus_x.begin(), rig.arm_minus_x.end());
    for (int32_t j : below) expected[j] = 1;
    EXPECT_EQ(a.layer_mask(), expected);

    // Both clips hold one rotation throughout, so the size of this step has no effect on the
    // expected pose.
    a.update(0.25f);
    for (size_t j = 0; j < skel->joints.size(); ++j) {
        SCOPED_TRACE(skel->joints[j].name);
        const auto& pj = a.pose()[j];
        EXPECT_TRUE(near(pj.rotation, expected[j] ? layer_turn : base_turn));
        // The layer animates no translations, so the base clip's stay on masked joints too.
        EXPECT_TRUE(near(glm::vec4(pj.translation, 0), glm::vec4(base_move, 0)));
    }

    // A finished layer keeps overriding until it is stopped.
    a.update(5.0f);
    EXPECT_FALSE(a.layer_playing());
    EXPECT_FLOAT_EQ(a.layer_time(), 1.0f);
    EXPECT_TRUE(near(a.pose()[rig.chest].rotation, layer_turn));
    // The base clip is still playing, so the masked joints go back to its rotation and not to the
    // rest pose.
    a.stop_layer();
    EXPECT_FALSE(a.has_layer());
    EXPECT_TRUE(near(a.pose()[rig.chest].rotation, base_turn));
}

TEST_F(animator_test, stopping_a_layer_without_a_base_clip_returns_to_the_rest_pose) {
    orv::animator a(skel, {rotation_clip("upper", all_joints(*skel), turn(70), turn(80), 1.0f)});
    // Taken by value, because the layer is about to change the animator's matrices.
    const auto rest = a.joint_matrices();
    ASSERT_TRUE(a.play_layer("upper", rig.chest, true));
    a.set_layer_time(0.5f);
    EXPECT_FLOAT_EQ(a.layer_time(), 0.5f);
    EXPECT_NE(a.joint_matrices(), rest);
    a.stop_layer();
    EXPECT_TRUE(near(a.pose()[rig.chest].rotation, skel->joints[rig.chest].rotation));
    // With no base clip to sample again, the joints turned by the layer have to be put back, or
    // they would stay bent.
    for (size_t j = 0; j < rest.size(); ++j) EXPECT_TRUE(near(a.joint_matrices()[j], rest[j])) << j;
}

TEST_F(animator_test, bad_indices_answer_safely) {
    // One good target on the chest keeps the clip playable. The others name joints outside the
    // rig, channels outside a list of one and a path with no meaning here, and have to be skipped
    // one by one without failing the clip.
    auto clip = rotation_clip("bad", {rig.chest}, turn(10), turn(10));
    clip->targets.push_back({-1, orv::animation_path::rotation, 0});
    clip->targets.push_back({9999, orv::animation_path::rotation, 0});
    clip->targets.push_back({rig.hips, orv::animation_path::rotation, 5});
    clip->targets.push_back({rig.hips, orv::animation_path::rotation, -1});
    clip->targets.push_back({rig.hips, 3, 0});  // unknown path
    orv::animator a(skel, {clip});
    ASSERT_TRUE(a.play("bad", true));
    // Three bad targets point at the hips, so an unchanged rotation shows that none of them was
    // applied.
    EXPECT_TRUE(near(a.pose()[rig.hips].rotation, skel->joints[rig.hips].rotation));
    // An index outside the skeleton gives the identity, and a skin index outside the list gives an
    // empty set of matrices.
    EXPECT_EQ(a.joint_matrix(-1), glm::mat4(1.0f));
    EXPECT_EQ(a.joint_matrix(static_cast<int32_t>(skel->joints.size())), glm::mat4(1.0f));
    EXPECT_TRUE(a.skin_matrices(1).empty());
}

TEST(animator, skins_with_missing_bind_matrices_or_joints_use_identity) {
    auto rig = std::make_shared<orv::skeleton>();
    // A chain of two joints made by hand: the root sits at height 1 and its child 2 above it, so
    // the child's joint matrix ends at height 3.
    rig->joints.resize(2);
    rig->joints[0].children = {1};
    rig->joints[0].translation = {0, 1, 0};
    rig->joints[1].parent = 0;
    rig->joints[1].translation = {0, 2, 0};
    rig->roots = {0};
    orv::skin s;
    s.joints = {0, 1, 7};
    // Three joints but one bind matrix, and joint 7 does not exist, so the later entries test the
    // fallbacks.
    s.inverse_bind_matrices = {glm::inverse(rig->joints[0].local_matrix())};
    rig->skins.push_back(s);
    orv::animator a(rig, {});
    const auto& bones = a.skin_matrices(0);
    ASSERT_EQ(bones.size(), 3u);
    EXPECT_TRUE(near(bones[0], glm::mat4(1.0f)));
    EXPECT_TRUE(near(bones[1], a.joint_matrix(1)));  // no bind matrix: the joint matrix itself
    EXPECT_TRUE(near(bones[1][3], glm::vec4(0, 3, 0, 1)));
    // The entry is filled and not dropped, so the list stays as long as the skin's joint list and
    // positions in both still match.
    EXPECT_EQ(bones[2], glm::mat4(1.0f));  // joint outside the skeleton
}

TEST(animator, without_a_skeleton_every_query_is_safe) {
    auto clip = rotation_clip("idle", {0}, turn(0), turn(10));
    orv::animator a(nullptr, {clip});
    EXPECT_TRUE(a.pose().empty());
    EXPECT_TRUE(a.joint_matrices().empty());
    EXPECT_TRUE(a.skin_matrices(0).empty());
    EXPECT_EQ(a.skeleton(), nullptr);
    // Playing needs just a clip, so it succeeds with no pose to move. A layer also needs a root
    // joint, and with no skeleton even index 0 is out of range.
    EXPECT_TRUE(a.play("idle", true));
    a.update(0.5f);
    EXPECT_FALSE(a.play_layer("idle", 0, false));
    EXPECT_EQ(a.joint_matrix(0), glm::mat4(1.0f));
    a.stop();
    a.reset_pose();
    EXPECT_TRUE(a.pose().empty());
}

}  // namespace
