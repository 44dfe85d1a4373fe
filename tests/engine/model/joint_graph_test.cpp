// Files may describe node graphs that are not trees. Every walk over the joints must end,
// skip the bad link and say so once.
#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/model/animator.hpp"
#include "engine/model/retarget.hpp"
#include "engine/model/rig_matching.hpp"
#include "tests/engine/model/model_test_util.hpp"
#include "tools/rig_maker.hpp"

using quillmere::tools::made_rig;
using quillmere::tools::make_humanoid_rig;

namespace {

// The chest's subtree loops back to the chest through the left hand (in children and in
// parents), and the right hand is also listed under the left forearm.
made_rig tangled_rig() {
    made_rig r = make_humanoid_rig();
    auto& joints = r.skeleton->joints;
    const int32_t left_hand = r.arm_plus_x.back();
    joints[left_hand].children.push_back(r.chest);
    joints[r.arm_plus_x[2]].children.push_back(r.arm_minus_x.back());
    joints[r.chest].parent = left_hand;
    return r;
}

TEST(joint_graph, walk_visits_each_joint_once_and_reports_repeats_once) {
    const made_rig r = tangled_rig();
    model_test::capture_cout out;
    const auto order = orv::walk_joints(*r.skeleton, r.skeleton->roots, true, "test:");
    EXPECT_EQ(out.red_lines(), 1u);
    EXPECT_NE(out.text().find("test: joint graph is not a tree: 2 repeated joint links skipped"), std::string::npos);
    std::vector<int32_t> sorted = order;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    EXPECT_EQ(order.size(), r.skeleton->joints.size());

    // List order is pre-order: every joint comes after the joint that listed it first.
    const made_rig clean = make_humanoid_rig();
    const auto pre = orv::walk_joints(*clean.skeleton, clean.skeleton->roots, true, "test:");
    ASSERT_EQ(pre.front(), clean.hips);
    std::vector<size_t> at(pre.size());
    for (size_t i = 0; i < pre.size(); ++i) at[pre[i]] = i;
    for (size_t j = 0; j < pre.size(); ++j) {
        const int32_t parent = clean.skeleton->joints[j].parent;
        if (parent >= 0) {
            EXPECT_LT(at[parent], at[j]);
        }
    }
    const int32_t bad_start[] = {-3, 9999};
    EXPECT_TRUE(orv::walk_joints(*clean.skeleton, bad_start, false, "test:").empty());
}

TEST(joint_graph, animator_survives_a_tangled_rig) {
    const made_rig r = tangled_rig();
    auto clip = quillmere::tools::make_swing_clip(r, "swing");
    model_test::capture_cout out;
    orv::animator a(r.skeleton, {clip});
    EXPECT_EQ(out.red_lines(), 1u);
    ASSERT_TRUE(a.play("swing", true));
    a.update(0.3f);
    ASSERT_TRUE(a.play_layer("swing", r.chest, true));  // the mask walk meets the loop too
    a.update(0.3f);
    EXPECT_EQ(out.red_lines(), 2u);  // once for the rig, once for the mask; not per frame
    EXPECT_EQ(a.layer_mask()[r.chest], 1);
    EXPECT_EQ(a.layer_mask()[r.leg_plus_x[0]], 0);
    for (const auto& m : a.joint_matrices()) EXPECT_TRUE(std::isfinite(m[3][0]));
}

TEST(joint_graph, matching_and_retargeting_survive_parent_loops) {
    const made_rig r = tangled_rig();
    const made_rig clean = make_humanoid_rig();
    auto clip = quillmere::tools::make_swing_clip(clean, "swing");
    model_test::capture_cout out;
    const orv::rig::bind_pose pose(*r.skeleton);
    EXPECT_EQ(out.red_lines(), 1u);
    EXPECT_NE(out.text().find("a parent loop at joint"), std::string::npos);
    // The loop is cut, so the skinned hierarchy is a forest again.
    for (size_t j = 0; j < pose.parent.size(); ++j) {
        int steps = 0;
        for (int32_t a = pose.parent[j]; a >= 0 && steps <= 1000; a = pose.parent[a]) ++steps;
        EXPECT_LE(steps, 1000) << j;
    }
    (void)orv::rig::find_humanoid(pose);
    const auto map = orv::map_joints(*clean.skeleton, *r.skeleton);
    EXPECT_EQ(map.size(), r.skeleton->joints.size());
    (void)orv::retarget_clip(*clip, *clean.skeleton, *r.skeleton, std::vector<int32_t>(r.skeleton->joints.size(), clean.hips));
    (void)orv::retarget_clip(*clip, *r.skeleton, *clean.skeleton, std::vector<int32_t>(clean.skeleton->joints.size(), r.hips));
}

TEST(joint_graph, broken_bind_matrices_do_not_break_recognition) {
    // Enough hip and chest children for the sorts to take their long road.
    quillmere::tools::rig_options o;
    o.tail_joints = 1;
    made_rig r = make_humanoid_rig(o);
    auto& rig = *r.skeleton;
    for (int k = 0; k < 40; ++k) {
        for (int32_t parent : {r.hips, r.chest}) {
            orv::joint extra;
            extra.parent = parent;
            extra.translation = {0.01f * static_cast<float>(k), 0.0f, 0.0f};
            rig.joints.push_back(extra);
            const auto index = static_cast<int32_t>(rig.joints.size() - 1);
            rig.joints[parent].children.push_back(index);
            rig.skins[0].joints.push_back(index);
        }
    }
    quillmere::tools::rebind(rig);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (size_t i = 0; i < rig.skins[0].inverse_bind_matrices.size(); i += 3) {
        rig.skins[0].inverse_bind_matrices[i] = glm::mat4(nan);
    }
    const orv::rig::bind_pose pose(rig);
    const auto body = orv::rig::find_humanoid(pose);
    (void)body;
    const auto map = orv::map_joints(rig, *make_humanoid_rig().skeleton);
    EXPECT_EQ(map.size(), make_humanoid_rig().skeleton->joints.size());
}

}  // namespace
