/*
 * Checks how an animation channel turns a time into a pair of keys and a fraction, and how it
 * samples vectors and rotations by step, linear and cubic rules. Tables drive these tests: a row
 * builds a channel, asks it for one time and compares the answer with a value worked out by hand.
 * Many rows are deliberately odd, with missing values, repeated times or an unknown interpolation
 * code, and so fix what a damaged clip must give. The last tests cover what rests on channels and
 * joints: clip duration, a joint's local matrix and joint lookup by name.
 */
#include "engine/model/animation_clip.hpp"

#include <cfloat>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <glm/gtc/constants.hpp>

#include "engine/model/skeleton.hpp"
#include "tests/engine/model/model_test_util.hpp"

using model_test::near;

namespace {

constexpr int32_t linear = orv::interpolation::linear;
constexpr int32_t step = orv::interpolation::step;
constexpr int32_t cubic = orv::interpolation::cubic_spline;

// The lengths of times and values are not compared, so rows can build channels whose lists do not
// match.
orv::animation_channel channel(std::vector<float> times, std::vector<glm::vec4> values, int32_t interp) {
    orv::animation_channel c;
    c.times = std::move(times);
    c.values = std::move(values);
    c.interpolation = interp;
    return c;
}

glm::vec4 x(float v) { return {v, 0.0f, 0.0f, 0.0f}; }

TEST(channel_key_search, finds_the_pair_around_a_time) {
    struct row {
        std::vector<float> times;
        float t;
        size_t index;
        float fraction;
    };
    // The index names the first key of a pair, so the last key is reported as the pair before it
    // with fraction 1. With keys 0, 1, 2, 4, time 3 gives index 2 and (3 - 2) / (4 - 2) = 0.5,
    // while time 9 is held at index 2, fraction 1. Lists with fewer than two keys have no pair and
    // give 0 and 0.
    const std::vector<row> rows = {
        {{}, 1.0f, 0, 0.0f},
        {{1.0f}, 5.0f, 0, 0.0f},
        {{0, 1, 2, 4}, -1.0f, 0, 0.0f},
        {{0, 1, 2, 4}, 0.0f, 0, 0.0f},
        {{0, 1, 2, 4}, 1.0f, 1, 0.0f},  // exactly on an inner key
        {{0, 1, 2, 4}, 3.0f, 2, 0.5f},
        {{0, 1, 2, 4}, 4.0f, 2, 1.0f},
        {{0, 1, 2, 4}, 9.0f, 2, 1.0f},
        {{0, 1, 1, 2}, 1.0f, 2, 0.0f},  // equal times: from that time on, the second key
        {{0, 1, 1, 2}, 0.5f, 0, 0.5f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(::testing::Message() << "t=" << r.t << " keys=" << r.times.size());
        const auto c = channel(r.times, {}, linear);
        const auto k = c.find_key(r.t);
        EXPECT_EQ(k.index, r.index);
        EXPECT_FLOAT_EQ(k.fraction, r.fraction);
    }
}

TEST(channel_key_search, stays_inside_the_list_for_nan_and_unordered_times) {
    const auto ordered = channel({0, 1, 2}, {x(0), x(1), x(2)}, linear);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Which pair a NaN picks is left open. With three keys the last pair starts at index 1, so a
    // larger index would lead past the end.
    EXPECT_LE(ordered.find_key(nan).index, 1u);
    const auto descending = channel({3, 2, 1, 0}, {x(3), x(2), x(1), x(0)}, linear);
    for (float t : {-1.0f, 0.5f, 1.5f, 2.5f, 4.0f, nan}) {
        // Unordered times have no right answer to compare with; the call just has to return.
        EXPECT_LE(descending.find_key(t).index, 2u) << t;
        (void)descending.sample_vec4(t);
    }
}

TEST(channel_sampling, vector_rule_table) {
    struct row {
        const char* what;
        orv::animation_channel c;
        float t;
        glm::vec4 expected;
    };
    const glm::vec4 a(1, 2, 3, 4), b(5, 6, 7, 8), c3(9, 10, 11, 12);
    // Cubic keys: (in, value, out) per key; 0 -> 1 with out-tangent 2, 2 -> 3 with in-tangent -1.
    const std::vector<glm::vec4> hermite = {x(9), x(1), x(2), x(-1), x(3), x(7)};
    // Tangents are scaled by the two seconds between the cubic keys, giving 4 and -2. At time 0.5
    // the fraction is 0.25 and the Hermite weights give 0.84375 * 1 + 0.140625 * 4 + 0.15625 * 3 +
    // 0.046875 * 2 = 1.96875. The outer tangents 9 and 7 must not enter. Three cubic keys need
    // nine values, so with six the sample stays on the last complete key, 3.
    const std::vector<row> rows = {
        {"no values", channel({0, 1}, {}, linear), 0.5f, glm::vec4(0)},
        {"one key, before", channel({1}, {a}, linear), -5.0f, a},
        {"one key, after", channel({1}, {a}, linear), 7.0f, a},
        {"one cubic key gives its middle value", channel({1}, {b, a, c3}, cubic), 3.0f, a},
        {"one cubic key with a single value", channel({1}, {a}, cubic), 3.0f, a},
        {"linear blend", channel({0, 2}, {glm::vec4(0), glm::vec4(2, 4, 6, 8)}, linear), 0.5f, glm::vec4(0.5f, 1, 1.5f, 2)},
        {"linear before first key", channel({1, 2}, {a, b}, linear), 0.0f, a},
        {"linear after last key", channel({1, 2}, {a, b}, linear), 3.0f, b},
        {"linear on last key", channel({1, 2}, {a, b}, linear), 2.0f, b},
        {"step inside", channel({0, 1, 2}, {a, b, c3}, step), 0.5f, a},
        {"step on inner key", channel({0, 1, 2}, {a, b, c3}, step), 1.0f, b},
        {"step just before last", channel({0, 1, 2}, {a, b, c3}, step), 1.99f, b},
        {"step on last key", channel({0, 1, 2}, {a, b, c3}, step), 2.0f, c3},
        {"step after last", channel({0, 1, 2}, {a, b, c3}, step), 5.0f, c3},
        {"step before first", channel({0, 1, 2}, {a, b, c3}, step), -1.0f, a},
        {"jump: just before", channel({0, 1, 1, 2}, {x(0), x(10), x(20), x(30)}, linear), 0.999f, x(9.99f)},
        {"jump: at the time", channel({0, 1, 1, 2}, {x(0), x(10), x(20), x(30)}, linear), 1.0f, x(20)},
        {"jump: after", channel({0, 1, 1, 2}, {x(0), x(10), x(20), x(30)}, linear), 1.5f, x(25)},
        {"more times than values, inside", channel({0, 1, 2, 3}, {x(0), x(4)}, linear), 0.5f, x(2)},
        {"more times than values, past the last value", channel({0, 1, 2, 3}, {x(0), x(4)}, linear), 1.5f, x(4)},
        {"cubic at a quarter", channel({0, 2}, hermite, cubic), 0.5f, x(1.96875f)},
        {"cubic at the middle", channel({0, 2}, hermite, cubic), 1.0f, x(2.75f)},
        {"cubic before first", channel({0, 2}, hermite, cubic), -1.0f, x(1)},
        {"cubic on last key", channel({0, 2}, hermite, cubic), 2.0f, x(3)},
        {"cubic after last", channel({0, 2}, hermite, cubic), 9.0f, x(3)},
        {"cubic with too few values", channel({0, 1, 2}, hermite, cubic), 1.5f, x(3)},
        {"unknown code blends linearly", channel({0, 2}, {x(0), x(2)}, 7), 1.0f, x(1)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_TRUE(near(r.c.sample_vec4(r.t), r.expected, 1e-5f));
        // The three-component sample must follow the same rules, so it is held against the same
        // row with w set to zero on both sides.
        const glm::vec3 v = r.c.sample_vec3(r.t);
        EXPECT_TRUE(near(glm::vec4(v, 0.0f), glm::vec4(glm::vec3(r.expected), 0.0f), 1e-5f));
    }
}

TEST(channel_sampling, rotation_rule_table) {
    // Keys store a quaternion as x, y, z, w, whereas glm's quaternion constructor takes w first,
    // so the parts are copied by name.
    auto q = [](float degrees, glm::vec3 axis) {
        const glm::quat r = glm::angleAxis(glm::radians(degrees), glm::normalize(axis));
        return glm::vec4(r.x, r.y, r.z, r.w);
    };
    const glm::vec4 id(0, 0, 0, 1);
    const glm::vec4 q90 = q(90, {0, 1, 0});
    const glm::vec4 q40 = q(40, {1, 2, 3});
    // Half of this angle is about 4.4e-5 radians, and a float rounds its cosine to 1. A slerp that
    // divides by the sine of an angle taken from that cosine would divide by zero.
    const glm::vec4 tiny = q(0.005f, {0, 0, 1});  // cosine of the half angle above 1 - FLT_EPSILON
    struct row {
        const char* what;
        orv::animation_channel c;
        float t;
        glm::vec4 expected;
    };
    // q and -q are the same rotation, so linear sampling must flip one of them before it blends.
    // The unknown code does not: halfway between q40 and -q40 it reaches zero, which becomes the
    // identity. In the cubic row, w runs from 2 to 4 with flat tangents, is 3 in the middle and is
    // scaled back to 1.
    const std::vector<row> rows = {
        {"no values", channel({0, 1}, {}, linear), 0.5f, id},
        {"slerp halfway", channel({0, 1}, {id, q90}, linear), 0.5f, q(45, {0, 1, 0})},
        {"slerp a quarter", channel({0, 1}, {id, q90}, linear), 0.25f, q(22.5f, {0, 1, 0})},
        {"q then -q stays q", channel({0, 1}, {q40, -q40}, linear), 0.5f, q40},
        {"q then -q at a quarter", channel({0, 1}, {q40, -q40}, linear), 0.25f, q40},
        {"second key on the far hemisphere takes the short arc", channel({0, 1}, {id, -q90}, linear), 0.5f, q(45, {0, 1, 0})},
        {"nearly equal keys blend and renormalise", channel({0, 1}, {id, tiny}, linear), 0.5f, q(0.0025f, {0, 0, 1})},
        {"zero-length key is the identity", channel({0}, {glm::vec4(0)}, linear), 3.0f, id},
        {"keys are normalised", channel({0}, {glm::vec4(0, 0, 0, 2)}, linear), 0.0f, id},
        {"step holds the earlier key", channel({0, 1}, {id, q90}, step), 0.5f, id},
        {"cubic result is normalised", channel({0, 1}, {glm::vec4(0), glm::vec4(0, 0, 0, 2), glm::vec4(0), glm::vec4(0), glm::vec4(0, 0, 0, 4), glm::vec4(0)}, cubic), 0.5f, id},
        {"unknown code blends without the sign flip", channel({0, 1}, {q40, -q40}, 7), 0.5f, id},
        {"after the last key", channel({0, 1}, {id, q90}, linear), 2.0f, q90},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        const glm::quat got = r.c.sample_rotation(r.t);
        EXPECT_TRUE(near(model_test::as_vec4(got), r.expected, 2e-6f));
        EXPECT_NEAR(glm::length(got), 1.0f, 1e-6f);
    }
}

TEST(animation_clip, duration_is_the_latest_last_key) {
    orv::animation_clip clip("walk");
    EXPECT_EQ(clip.name, "walk");
    clip.update_duration();
    EXPECT_EQ(clip.duration, 0.0f);
    clip.channels.push_back(channel({0, 1, 3}, {}, linear));
    // A channel without keys has no last key to read and must not disturb the maximum of 3 and
    // 1.5.
    clip.channels.push_back(channel({}, {}, linear));
    clip.channels.push_back(channel({0.5f, 1.5f}, {}, linear));
    clip.update_duration();
    EXPECT_FLOAT_EQ(clip.duration, 3.0f);

    orv::animation_clip negative("back");
    negative.channels.push_back(channel({-3, -1}, {}, linear));
    // The stale 7 shows that the duration is worked out afresh, and the last key at -1 shows that
    // it does not fall below 0.
    negative.duration = 7.0f;
    negative.update_duration();
    EXPECT_EQ(negative.duration, 0.0f);
}

TEST(joint, local_matrix_is_translate_rotate_scale) {
    orv::joint j;
    j.translation = {1, 2, 3};
    j.rotation = glm::angleAxis(glm::half_pi<float>(), glm::vec3(0, 0, 1));
    j.scale = {2, 1, 1};
    const glm::mat4 m = j.local_matrix();
    // The point (1, 0, 0) is scaled to (2, 0, 0), turned to (0, 2, 0) and moved to (1, 4, 3).
    // Turning before scaling would end at (1, 3, 3).
    EXPECT_TRUE(near(m * glm::vec4(1, 0, 0, 1), glm::vec4(1, 4, 3, 1)));
    EXPECT_TRUE(near(m[3], glm::vec4(1, 2, 3, 1)));
    EXPECT_TRUE(near(glm::vec4(m[0][3], m[1][3], m[2][3], m[3][3]), glm::vec4(0, 0, 0, 1)));
    EXPECT_TRUE(near(orv::joint{}.local_matrix(), glm::mat4(1.0f)));
}

TEST(skeleton, find_joint_takes_the_first_exact_name) {
    orv::skeleton rig;
    for (const char* name : {"Hips", "", "hand", "Hips"}) {
        orv::joint j;
        j.name = name;
        rig.joints.push_back(j);
    }
    EXPECT_EQ(rig.find_joint("Hips"), 0);
    EXPECT_EQ(rig.find_joint(""), 1);
    EXPECT_EQ(rig.find_joint("hips"), -1);
    EXPECT_EQ(rig.find_joint("han"), -1);
    // The lookup has to see a joint renamed in place, so names cached from an earlier search would
    // break this.
    rig.joints[1].name = "named";
    EXPECT_EQ(rig.find_joint(""), -1);
    EXPECT_EQ(orv::skeleton{}.find_joint("Hips"), -1);
}

}  // namespace
