/*
 * Builds skeletons with make_humanoid_rig, whose result also carries the joint indices of the body
 * parts, and uses those indices as the known answers. A skeleton goes through bind_pose, which
 * keeps the skinned hierarchy, then find_humanoid, which gives the hips and the joint chains;
 * map_joints pairs the chains of two rigs, and limb_corrections and retarget_rotation turn such a
 * map into rotations. Maps are indexed by target joint and hold source joints, with -1 for no
 * partner. Tests that edit a made rig call rebind before recognising it.
 */
#include "engine/model/rig_matching.hpp"

#include <algorithm>
#include <limits>

#include <gtest/gtest.h>

#include "engine/model/retarget.hpp"
#include "tests/engine/model/model_test_util.hpp"
#include "tools/rig_maker.hpp"

using model_test::near;
using quillmere::tools::made_rig;
using quillmere::tools::make_humanoid_rig;
using quillmere::tools::rig_options;

namespace {

// Cuts an expected chain to at most n joints; std::min keeps the end iterator inside a shorter
// chain. Head checks use n = 2, the most head joints expected however long the neck is.
std::vector<int32_t> first(const std::vector<int32_t>& chain, size_t n) {
    return {chain.begin(), chain.begin() + static_cast<std::ptrdiff_t>(std::min(n, chain.size()))};
}

orv::rig::humanoid recognise(const made_rig& r) {
    return orv::rig::find_humanoid(orv::rig::bind_pose(*r.skeleton));
}

TEST(find_humanoid, recognises_made_rigs_of_many_shapes) {
    struct row {
        const char* what;
        rig_options o;
    };
    std::vector<row> rows;
    rows.push_back({"default", {}});
    rig_options o;
    o.spine_joints = 0;
    rows.push_back({"chest on the hips", o});
    o = {};
    // With the chest this makes nine joints, the longest spine these tests accept:
    // rejects_rigs_without_a_body uses nine plus the chest and expects no body.
    o.spine_joints = 8;
    o.neck_joints = 2;
    o.fingers = 5;
    o.tail_joints = 4;
    o.armature_root = true;
    o.root_scale = 0.01f;
    o.aligned_bones = true;
    o.arm_down_degrees = 45;
    rows.push_back({"long spine, fingers, tail, scaled armature, aligned A-pose", o});
    o = {};
    o.yaw_degrees = 180;
    o.leg_share = 0.35f;
    o.arm_share = 0.5f;
    rows.push_back({"turned round, short legs", o});

    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const made_rig rig = make_humanoid_rig(r.o);
        const auto body = recognise(rig);
        // ASSERT leaves the whole test, so later rows are not tried once a rig goes unrecognised.
        ASSERT_EQ(body.hips, rig.hips);
        EXPECT_EQ(body.spine, rig.spine);
        EXPECT_EQ(body.head, first(rig.head, 2));
        const bool turned = r.o.yaw_degrees == 180;  // sides follow world X, so they swap
        EXPECT_EQ(body.leg_plus_x, turned ? rig.leg_minus_x : rig.leg_plus_x);
        EXPECT_EQ(body.leg_minus_x, turned ? rig.leg_plus_x : rig.leg_minus_x);
        EXPECT_EQ(body.arm_plus_x, turned ? rig.arm_minus_x : rig.arm_plus_x);
        EXPECT_EQ(body.arm_minus_x, turned ? rig.arm_plus_x : rig.arm_minus_x);
    }
}

TEST(find_humanoid, chest_children_give_arms_and_head) {
    rig_options o;
    o.head = false;
    o.neck_joints = 0;
    const made_rig headless = make_humanoid_rig(o);
    auto body = recognise(headless);
    ASSERT_EQ(body.hips, headless.hips);
    EXPECT_TRUE(body.head.empty());
    EXPECT_EQ(body.arm_plus_x, headless.arm_plus_x);

    // Five chest children: the head starts at the inner one nearest the chest in X, and
    // the outermost two start the arms.
    made_rig five = make_humanoid_rig();
    auto& rig = *five.skeleton;
    for (float x : {0.03f, 0.01f}) {
        orv::joint extra;
        extra.name = "strap";
        extra.parent = five.chest;
        extra.translation = {x, 0.05f, 0.0f};
        // push_back can move the joint array, so the new joint is reached by index afterwards and
        // no reference to a joint is held across it.
        rig.joints.push_back(extra);
        const auto index = static_cast<int32_t>(rig.joints.size() - 1);
        rig.joints[five.chest].children.push_back(index);
        // A joint counts only once the skin lists it, since bind_pose skips unskinned joints;
        // without this line the chest would still seem to have its usual children.
        rig.skins[0].joints.push_back(index);
    }
    quillmere::tools::rebind(rig);
    body = recognise(five);
    EXPECT_EQ(body.head, first(five.head, 2));
    EXPECT_EQ(body.arm_plus_x, five.arm_plus_x);
    EXPECT_EQ(body.arm_minus_x, five.arm_minus_x);
}

TEST(find_humanoid, rejects_rigs_without_a_body) {
    rig_options unskinned;
    unskinned.skinned = false;
    EXPECT_EQ(recognise(make_humanoid_rig(unskinned)).hips, -1);

    rig_options long_spine;
    long_spine.spine_joints = 9;  // ten joints up to the chest
    EXPECT_EQ(recognise(make_humanoid_rig(long_spine)).hips, -1);

    // Hips with two children: take the spine out of the skin.
    made_rig no_spine = make_humanoid_rig();
    auto& skin = no_spine.skeleton->skins[0].joints;
    // Keeps the hips and both legs in the skin and drops all else. The joints themselves stay in
    // the skeleton, but the skinned hierarchy then shows hips with two legs and no spine to
    // follow.
    std::erase_if(skin, [&](int32_t j) { return j != no_spine.hips && std::find(no_spine.leg_plus_x.begin(), no_spine.leg_plus_x.end(), j) == no_spine.leg_plus_x.end() && std::find(no_spine.leg_minus_x.begin(), no_spine.leg_minus_x.end(), j) == no_spine.leg_minus_x.end(); });
    quillmere::tools::rebind(*no_spine.skeleton);
    EXPECT_EQ(recognise(no_spine).hips, -1);

    // A spine that ends before any chest.
    rig_options stub;
    stub.spine_joints = 3;
    made_rig dead_end = make_humanoid_rig(stub);
    auto& joints = dead_end.skeleton->joints;
    // Only the downward link is cut. The joints above keep their parent indices, which the loop
    // below needs to find them.
    joints[dead_end.spine[1]].children.clear();
    std::erase_if(dead_end.skeleton->skins[0].joints, [&](int32_t j) {
        // Climbs from j itself to the root, whose parent is -1, so spine[2] and everything under
        // it leaves the skin. What remains is a spine of two joints with nothing after them.
        for (int32_t a = j; a >= 0; a = joints[a].parent) {
            if (a == dead_end.spine[2]) return true;
        }
        return false;
    });
    quillmere::tools::rebind(*dead_end.skeleton);
    EXPECT_EQ(recognise(dead_end).hips, -1);
}

TEST(bind_pose, skinned_hierarchy_skips_unskinned_joints) {
    rig_options o;
    o.armature_root = true;
    const made_rig rig = make_humanoid_rig(o);
    const orv::rig::bind_pose pose(*rig.skeleton);
    EXPECT_FALSE(pose.skinned[rig.root]);
    // The armature root above the hips is unskinned, so the hips become a root of the skinned
    // hierarchy and are not listed as its child.
    EXPECT_EQ(pose.parent[rig.hips], -1);
    EXPECT_TRUE(pose.children[rig.root].empty());
    EXPECT_EQ(pose.parent[rig.spine[0]], rig.hips);
    EXPECT_TRUE(near(pose.world[rig.chest], pose.rest[rig.chest]));
    const auto body = orv::rig::find_humanoid(pose);
    EXPECT_NEAR(pose.body_scale(body), 1.8f * (0.88f - 0.5f), 1e-4f);
    EXPECT_EQ(pose.body_scale(orv::rig::humanoid{}), 1.0f);
}

TEST(chain_spans, measure_along_the_chain) {
    orv::skeleton line;
    line.joints.resize(3);
    line.roots = {0};
    for (int j = 0; j < 3; ++j) {
        line.joints[j].parent = j - 1;
        if (j < 2) line.joints[j].children = {j + 1};
        line.joints[j].translation = {0, j == 0 ? 0.0f : (j == 1 ? 2.0f : 1.0f), 0};
    }
    const orv::rig::bind_pose pose(line);
    // The joints sit at heights 0, 2 and 3, and lengths are divided by the scale 2: bones of 2 and
    // 1 become spans 0 to 1 and 1 to 1.5. The last joint has no bone after it and gets half the
    // previous span, 0.25, so it ends at 1.75.
    const auto spans = orv::rig::chain_spans(pose, {0, 1, 2}, 2.0f);
    ASSERT_EQ(spans.size(), 3u);
    EXPECT_FLOAT_EQ(spans[0].start, 0.0f);
    EXPECT_FLOAT_EQ(spans[0].end, 1.0f);
    EXPECT_FLOAT_EQ(spans[1].end, 1.5f);
    EXPECT_FLOAT_EQ(spans[2].start, 1.5f);
    EXPECT_FLOAT_EQ(spans[2].end, 1.75f);
    const auto one = orv::rig::chain_spans(pose, {1}, 2.0f);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_FLOAT_EQ(one[0].end, 0.1f);
    EXPECT_TRUE(orv::rig::chain_spans(pose, {}, 1.0f).empty());
}

TEST(map_joints, a_rig_onto_itself) {
    rig_options o;
    o.fingers = 3;
    o.tail_joints = 2;
    o.armature_root = true;
    const made_rig rig = make_humanoid_rig(o);
    const auto map = orv::map_joints(*rig.skeleton, *rig.skeleton);
    ASSERT_EQ(map.size(), rig.skeleton->joints.size());
    const auto body = recognise(rig);
    // Starts with no partner anywhere and then fills in the recognised body, so comparing whole
    // maps also proves that fingers, tail and armature stay unmapped.
    std::vector<int32_t> expected(map.size(), -1);
    expected[body.hips] = body.hips;
    for (const auto* chain : {&body.spine, &body.head, &body.leg_plus_x, &body.leg_minus_x, &body.arm_plus_x, &body.arm_minus_x}) {
        for (int32_t j : *chain) expected[j] = j;
    }
    EXPECT_EQ(map, expected);
    for (int32_t j : rig.tail) EXPECT_EQ(map[j], -1);
    EXPECT_EQ(map[rig.root], -1);
}

TEST(map_joints, spines_of_different_lengths) {
    rig_options three, five;
    three.spine_joints = 2;  // two spine joints and the chest
    five.spine_joints = 4;
    five.height = 2.4f;
    five.leg_share = 0.4f;
    const made_rig a = make_humanoid_rig(three);
    const made_rig b = make_humanoid_rig(five);

    auto map = orv::map_joints(*b.skeleton, *a.skeleton);  // target spine 3, source spine 5
    EXPECT_EQ(map[a.spine[0]], b.spine[0]);
    EXPECT_EQ(map[a.spine[1]], b.spine[1]);
    // spine[2] is the chest of the short rig. It must take the other chest, not b.spine[2], so
    // b.spine[2] and b.spine[3] go unused.
    EXPECT_EQ(map[a.spine[2]], b.chest);
    EXPECT_EQ(map[a.hips], b.hips);

    map = orv::map_joints(*a.skeleton, *b.skeleton);  // target spine 5, source spine 3
    EXPECT_EQ(map[b.spine[0]], a.spine[0]);
    EXPECT_EQ(map[b.spine[1]], a.spine[1]);
    // The source has only two joints below its chest, so two target joints go without; the chests
    // are still paired although they come later in the chain.
    EXPECT_EQ(map[b.spine[2]], -1);
    EXPECT_EQ(map[b.spine[3]], -1);
    EXPECT_EQ(map[b.chest], a.chest);
}

TEST(map_joints, limbs_of_different_lengths_pair_in_order) {
    rig_options source_options;  // short arms without clavicles, legs without toes
    source_options.clavicles = false;
    source_options.toes = false;
    source_options.arm_share = 0.35f;
    rig_options target_options;  // long legs, clavicles, fingers, A-pose, different size
    target_options.height = 1.2f;
    target_options.leg_share = 0.6f;
    target_options.fingers = 2;
    target_options.arm_down_degrees = 40;
    target_options.aligned_bones = true;
    const made_rig source = make_humanoid_rig(source_options);
    const made_rig target = make_humanoid_rig(target_options);
    const auto map = orv::map_joints(*source.skeleton, *target.skeleton);
    ASSERT_EQ(map.size(), target.skeleton->joints.size());

    struct pair {
        const std::vector<int32_t>* target_chain;
        const std::vector<int32_t>* source_chain;
    };
    for (const pair& p : {pair{&target.arm_plus_x, &source.arm_plus_x}, pair{&target.arm_minus_x, &source.arm_minus_x},
                          pair{&target.leg_plus_x, &source.leg_plus_x}, pair{&target.leg_minus_x, &source.leg_minus_x}}) {
        ASSERT_EQ(p.target_chain->size(), 4u);
        ASSERT_EQ(p.source_chain->size(), 3u);
        int32_t last_position = -1;
        int unmapped = 0;
        for (int32_t t : *p.target_chain) {
            if (map[t] < 0) {
                ++unmapped;
                continue;
            }
            const auto at = std::find(p.source_chain->begin(), p.source_chain->end(), map[t]);
            ASSERT_NE(at, p.source_chain->end()) << "mapped across limbs";
            const auto position = static_cast<int32_t>(at - p.source_chain->begin());
            // Strictly rising positions rule out both a source joint used twice and a pair that
            // crosses another; unmapped joints are left out of the order.
            EXPECT_GT(position, last_position) << "used twice or out of order";
            last_position = position;
        }
        // Three source joints used at most once each cannot serve four targets.
        EXPECT_GE(unmapped, 1);
        EXPECT_EQ(map[p.target_chain->front()], p.source_chain->front());
    }
    // Legs: thigh, shin and foot find their partners; the toe has none left.
    EXPECT_EQ(map[target.leg_plus_x[1]], source.leg_plus_x[1]);
    EXPECT_EQ(map[target.leg_plus_x[2]], source.leg_plus_x[2]);
    EXPECT_EQ(map[target.leg_plus_x[3]], -1);
    for (int32_t f : target.fingers) EXPECT_EQ(map[f], -1);
    EXPECT_EQ(map[target.head[0]], source.head[0]);
    EXPECT_EQ(map[target.head[1]], source.head[1]);
}

TEST(map_joints, unrecognised_rigs_map_nothing) {
    rig_options unskinned;
    unskinned.skinned = false;
    const made_rig flat = make_humanoid_rig(unskinned);
    const made_rig body = make_humanoid_rig();
    // The map is sized by the target even when nothing is paired, so it can be indexed with any
    // target joint. One unrecognised side, source or target, is enough to leave it at -1
    // throughout.
    EXPECT_EQ(orv::map_joints(*flat.skeleton, *body.skeleton), std::vector<int32_t>(body.skeleton->joints.size(), -1));
    EXPECT_EQ(orv::map_joints(*body.skeleton, *flat.skeleton), std::vector<int32_t>(flat.skeleton->joints.size(), -1));
    EXPECT_TRUE(orv::map_joints(*body.skeleton, orv::skeleton{}).empty());
}

TEST(limb_corrections, turn_target_bones_onto_source_bones) {
    rig_options t_pose;
    rig_options a_pose;
    a_pose.arm_down_degrees = 45;
    a_pose.height = 1.5f;
    const made_rig source = make_humanoid_rig(t_pose);
    const made_rig target = make_humanoid_rig(a_pose);
    const auto map = orv::map_joints(*source.skeleton, *target.skeleton);
    const orv::rig::bind_pose sp(*source.skeleton), tp(*target.skeleton);
    const auto c = orv::rig::limb_corrections(sp, tp, orv::rig::find_humanoid(tp), map);
    ASSERT_EQ(c.size(), target.skeleton->joints.size());
    // The clavicle maps to the clavicle, so arms start at their first segment.
    for (const auto* arm : {&target.arm_plus_x, &target.arm_minus_x}) {
        const int32_t upper = (*arm)[1], fore = (*arm)[2], hand = (*arm)[3];
        // Directions come from joint positions and are normalised, so the different heights of the
        // two rigs do not matter.
        const glm::vec3 dt = glm::normalize(tp.position(fore) - tp.position(upper));
        const glm::vec3 ds = glm::normalize(sp.position(map[fore]) - sp.position(map[upper]));
        EXPECT_TRUE(near(glm::vec4(c[upper] * dt, 0), glm::vec4(ds, 0), 1e-5f));
        EXPECT_TRUE(near(c[hand], c[fore]));  // the last joint copies the one before
        // 45 degrees is about 0.785 radians, so 0.5 leaves room while still failing if the
        // correction were the identity.
        EXPECT_GT(std::abs(glm::angle(c[upper])), 0.5f);
    }
    EXPECT_TRUE(near(c[target.chest], glm::quat(1, 0, 0, 0)));
    EXPECT_TRUE(near(c[target.hips], glm::quat(1, 0, 0, 0)));
    // Opposite directions take a half-turn.
    const glm::quat flip = orv::rig::shortest_arc({0, 0, 1}, {0, 0, -1});
    EXPECT_TRUE(near(glm::vec4(flip * glm::vec3(0, 0, 1), 0), glm::vec4(0, 0, -1, 0)));
}

TEST(rotation_of, ignores_scale_and_degenerate_matrices) {
    const glm::quat q = glm::angleAxis(0.7f, glm::normalize(glm::vec3(1, 2, 3)));
    orv::joint j;
    j.rotation = q;
    // Uneven scale stretches each axis of the matrix by its own factor, so the rotation comes back
    // only if the axes are normalised one by one.
    j.scale = {3, 0.5f, 2};
    j.translation = {4, 5, 6};
    EXPECT_TRUE(model_test::same_rotation(orv::rig::rotation_of(j.local_matrix()), q));
    // All axes have zero length here; normalising them would give NaN, so the identity is expected
    // instead.
    EXPECT_TRUE(near(orv::rig::rotation_of(glm::mat4(0.0f)), glm::quat(1, 0, 0, 0)));
}

TEST(retarget_rotation, identity_where_nothing_maps) {
    rig_options o;
    o.fingers = 2;
    const made_rig a = make_humanoid_rig(o);
    rig_options aligned = o;
    aligned.aligned_bones = true;
    const made_rig b = make_humanoid_rig(aligned);
    const auto map = orv::map_joints(*a.skeleton, *b.skeleton);
    const glm::quat id(1, 0, 0, 0);
    // Indices just outside the map at either end, and a finger with no partner, must all give the
    // identity.
    EXPECT_TRUE(near(orv::retarget_rotation(*a.skeleton, *b.skeleton, map, -1), id));
    EXPECT_TRUE(near(orv::retarget_rotation(*a.skeleton, *b.skeleton, map, static_cast<int32_t>(map.size())), id));
    EXPECT_TRUE(near(orv::retarget_rotation(*a.skeleton, *b.skeleton, map, b.fingers[0]), id));
    // Same body, frames turned along the bones: the answer is the target frame itself.
    const int32_t hand = b.arm_plus_x[3];
    const orv::rig::bind_pose bp(*b.skeleton);
    // Rig a keeps its joint frames unturned while b turns them along the bones, so the whole
    // difference is the world rotation of b's hand.
    EXPECT_TRUE(model_test::same_rotation(orv::retarget_rotation(*a.skeleton, *b.skeleton, map, hand),
                                          orv::rig::rotation_of(bp.world[hand])));
    // The rigs differ only in aligned_bones, so an index taken from b fits a as well. With equal
    // source and target frames nothing is left to correct.
    EXPECT_TRUE(near(orv::retarget_rotation(*a.skeleton, *a.skeleton, orv::map_joints(*a.skeleton, *a.skeleton), hand), id, 1e-5f));
}

}  // namespace
