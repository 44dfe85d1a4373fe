// The numbers behind every effect's look: ring brightness profiles, flash curves, colour keys,
// the perpendicular basis and baked shading.
#include <cmath>
#include <limits>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "game/world/effects/effect_manager.hpp"
#include "game/world/effects/effect_meshes.hpp"
#include "game/world/effects/ground_meshes.hpp"

namespace {

using quillmere::colour_key;
using quillmere::flash_curve;
using quillmere::ring_profile;

// Here t runs from 0 at the centre to 1 at the rim, and the rows go past both ends to pin the
// clamping. For style 0 at t = 0.7, 0.902 is 1 - 0.2 x 0.49, and the soft edge halves it. Style 2
// at 0.5 gives (1 - 0.5) squared, 0.25.
TEST(ring_profile, each_style_has_its_shape) {
    struct row {
        int style;
        float t;
        float expected;
    };
    const row rows[] = {
        // even glow with a soft edge
        {0, 0.0f, 1.0f}, {0, 0.4f, 0.968f}, {0, 0.7f, 0.902f * 0.5f}, {0, 1.0f, 0.0f}, {0, 1.2f, 0.0f},
        // dim centre, bright band near the rim
        {1, -0.1f, 0.25f}, {1, 0.0f, 0.25f}, {1, 0.85f, 0.865f}, {1, 1.0f, 0.0f}, {1, 1.5f, 0.0f},
        // bright centre fading out; every other style number too
        {2, 0.0f, 1.0f}, {2, 0.5f, 0.25f}, {2, 1.0f, 0.0f}, {7, 0.5f, 0.25f}, {-3, -1.0f, 1.0f},
    };
    for (const row& r : rows) {
        EXPECT_NEAR(r.expected, ring_profile(r.style, r.t), 2e-3f) << "style " << r.style << " t " << r.t;
    }
    // The band peaks near the rim, above the dim centre.
    EXPECT_GT(ring_profile(1, 0.85f), 3.0f * ring_profile(1, 0.3f));
}

// Here u is the elapsed share of the effect's life. The plain curve is halfway up at 0.05, full at
// 0.3 and half again at 0.8. The flickering one drops to 0.08 between two full bursts. Both are 0
// from u = 1 on.
TEST(flash_curve, rises_holds_and_falls_or_flickers) {
    struct row {
        float u;
        bool flicker;
        float expected;
    };
    const row rows[] = {
        {0.0f, false, 0.0f},  {0.05f, false, 0.5f},  {0.3f, false, 1.0f},   {0.8f, false, 0.5f},
        {1.0f, false, 0.0f},  {1.5f, false, 0.0f},   {0.1f, true, 1.0f},    {0.2f, true, 0.08f},
        {0.3f, true, 1.0f},   {0.73f, true, 0.25f},  {1.0f, true, 0.0f},    {1.2f, true, 0.0f},
    };
    for (const row& r : rows) {
        EXPECT_NEAR(r.expected, flash_curve(r.u, r.flicker), 1e-4f) << r.u << " " << r.flicker;
    }
}

// Each channel is clamped to 0..1, multiplied by 31 and cut to a whole number, then packed with
// red highest. For (0.55, 0.85, 1) that is 17, 26 and 31: 17 x 1024 + 26 x 32 + 31 = 18271. Green
// 0.86 gives 26.66, still 26, so near colours share a key. A NaN channel counts as 0.
TEST(colour_key, quantises_five_bits_per_channel) {
    struct row {
        glm::vec3 colour;
        int expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const row rows[] = {
        {{0.55f, 0.85f, 1.0f}, 18271},
        {{0.56f, 0.86f, 1.0f}, 18271},
        {{0.0f, 0.0f, 0.0f}, 0},
        {{1.0f, 1.0f, 1.0f}, 32767},
        {{3.0f, -2.0f, 0.5f}, 31 * 1024 + 0 + 15},
        {{nan, 1.0f, 0.0f}, 31 * 32},
    };
    for (const row& r : rows) {
        EXPECT_EQ(r.expected, colour_key(r.colour)) << r.colour.r << " " << r.colour.g << " " << r.colour.b;
    }
}

TEST(perpendicular_basis, is_orthonormal_with_the_direction) {
    glm::vec3 u, v;
    quillmere::perpendicular_basis({1, 0, 0}, u, v);
    EXPECT_EQ(glm::vec3(0, 0, 1), u);
    EXPECT_EQ(glm::vec3(0, -1, 0), v);
    // Straight up needs a different helper axis, because a cross product with the up vector would
    // be zero here. The loop below adds straight down and a nearly vertical direction for the same
    // reason.
    quillmere::perpendicular_basis({0, 1, 0}, u, v);
    EXPECT_EQ(glm::vec3(0, 0, -1), u);
    EXPECT_EQ(glm::vec3(-1, 0, 0), v);
    for (const glm::vec3 d : {glm::vec3(0, -1, 0), glm::normalize(glm::vec3(1, 2, 3)), glm::normalize(glm::vec3(0.1f, 0.95f, 0))}) {
        quillmere::perpendicular_basis(d, u, v);
        EXPECT_NEAR(1.0f, glm::length(u), 1e-5f);
        EXPECT_NEAR(1.0f, glm::length(v), 1e-5f);
        EXPECT_NEAR(0.0f, glm::dot(u, d), 1e-5f);
        EXPECT_NEAR(0.0f, glm::dot(v, d), 1e-5f);
        EXPECT_NEAR(0.0f, glm::dot(u, v), 1e-5f);
    }
}

TEST(shade_colour, bakes_a_light_from_above_and_whitens) {
    const glm::vec3 colour(0.5f, 0.2f, 2.0f);
    EXPECT_EQ(glm::vec3(1.0f), quillmere::shade_colour(colour, {0, -1, 0}, 1.0f));
    EXPECT_EQ(glm::vec3(1.0f), quillmere::shade_colour(colour, {0, 1, 0}, 3.0f));
    const glm::vec3 below = quillmere::shade_colour(colour, {0, -1, 0}, 0.0f);
    // Facing away from the light leaves 0.6 of the colour: 0.6 x 0.5 = 0.3 and 0.6 x 0.2 = 0.12,
    // while blue, 0.6 x 2 = 1.2, is cut to 1.
    EXPECT_NEAR(0.3f, below.r, 1e-6f);
    EXPECT_NEAR(0.12f, below.g, 1e-6f);
    EXPECT_NEAR(1.0f, below.b, 1e-6f);  // clamped
    // Facing the light gives the full colour; half whitened goes halfway to white.
    const glm::vec3 light = glm::normalize(glm::vec3(0.35f, 0.85f, 0.4f));
    EXPECT_NEAR(0.5f, quillmere::shade_colour(colour, light, 0.0f).r, 1e-5f);
    EXPECT_NEAR(0.75f, quillmere::shade_colour(colour, light, 0.5f).r, 1e-5f);
}

}  // namespace
