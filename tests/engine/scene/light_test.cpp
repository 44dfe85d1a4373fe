/*
 * Checks how lights derive their falloff and what they hand over as plain records. A point light's
 * range sets its linear and quadratic terms, attenuation() turns those into a brightness factor
 * for a distance, and point_data() carries them on with the position and colour. The directional
 * record takes its direction from the light's rotation instead.
 */
#include "engine/scene/light.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(light, set_range_derives_attenuation) {
    struct row {
        float range, stored_range, linear, quadratic;
    };
    // The linear term is 4.5 / range and the quadratic 75 / range squared, so a range of 10 gives
    // 0.45 and 0.75. Zero, negative and NaN ranges are stored as 0.0001, which keeps both
    // divisions finite.
    const std::vector<row> rows = {
        {50, 50, 0.09f, 0.03f},
        {10, 10, 0.45f, 0.75f},
        {0, 0.0001f, 45000, 7.5e9f},
        {-5, 0.0001f, 45000, 7.5e9f},
        {std::numeric_limits<float>::quiet_NaN(), 0.0001f, 45000, 7.5e9f},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.range);
        orv::point_light p;
        // Changed first to show that set_range() puts the constant term back to 1.
        p.set_constant(9);
        p.set_range(r.range);
        EXPECT_FLOAT_EQ(r.stored_range, p.range());
        EXPECT_FLOAT_EQ(1.0f, p.constant());
        // The tolerance scales with the value, because the quadratic term runs from 0.03 to 7.5e9.
        EXPECT_NEAR(r.linear, p.linear(), r.linear * 1e-5f);
        EXPECT_NEAR(r.quadratic, p.quadratic(), r.quadratic * 1e-5f);
    }
}

TEST(light, attenuation_table) {
    struct row {
        float constant, linear, quadratic, distance, expected;
    };
    // The factor is 1 / (constant + linear * d + quadratic * d * d); at half the range of 50 that
    // is 1 / (1 + 2.25 + 18.75) = 1 / 22. When the sum is zero or negative the result is 0, not
    // infinity or a negative brightness.
    const std::vector<row> rows = {
        {1, 0.09f, 0.03f, 0, 1},
        {2, 0.09f, 0.03f, 0, 0.5f},
        {1, 0.09f, 0.03f, 50, 1 / 80.5f},  // at the range: 1 / (1 + 4.5 + 75)
        {1, 0.09f, 0.03f, 25, 1 / 22.0f},  // at half the range
        {1, 0.45f, 0.75f, 10, 1 / 80.5f},
        {0, 0, 0, 0, 0},
        {0, 0, 0, 5, 0},
        {-1, 0, 0, 0, 0},
    };
    for (const auto& r : rows) {
        orv::point_light p;
        p.set_constant(r.constant);
        p.set_linear(r.linear);
        p.set_quadratic(r.quadratic);
        EXPECT_NEAR(r.expected, p.attenuation(r.distance), 1e-6f)
            << r.constant << " " << r.linear << " " << r.quadratic << " at " << r.distance;
    }
}

TEST(light, defaults_of_both_kinds) {
    orv::light sun;
    EXPECT_EQ(glm::vec3(1), sun.color());
    EXPECT_EQ(glm::vec3(1), sun.ambient());
    EXPECT_TRUE(sun.enabled());
    EXPECT_FLOAT_EQ(1, sun.intensity());
    EXPECT_FALSE(sun.is_point_light());
    EXPECT_EQ(16u, sun.id().size());

    orv::point_light plain;
    // The two kinds differ here: a plain light starts with an ambient of 1, a point light with 0.
    EXPECT_EQ(glm::vec3(0), plain.ambient());
    EXPECT_EQ(glm::vec3(1), plain.diffuse());
    EXPECT_EQ(glm::vec3(1), plain.specular());
    EXPECT_FLOAT_EQ(50, plain.range());
    EXPECT_NEAR(0.09f, plain.linear(), 1e-7f);
    EXPECT_NEAR(0.03f, plain.quadratic(), 1e-7f);
    EXPECT_TRUE(plain.is_point_light());

    orv::point_light coloured({1, 0, 0}, 10);
    EXPECT_EQ(glm::vec3(1, 0, 0), coloured.color());
    EXPECT_FLOAT_EQ(0.45f, coloured.linear());

    // Asked through the base type, the light must still know its kind, as code holding only
    // orv::light references would need.
    const orv::light& as_light = coloured;
    EXPECT_TRUE(as_light.is_point_light());
}

TEST(light, records_carry_colour_times_intensity) {
    orv::light sun({0.1f, 0.2f, 0.3f}, {0.4f, 0.5f, 0.6f}, {0.7f, 0.8f, 0.9f});
    sun.set_color({1, 0.5f, 0});
    sun.set_intensity(2);
    sun.set_rotation({0, 90, 0});
    sun.set_enabled(false);
    const auto d = sun.directional_data();
    // Intensity scales the colour alone, (1, 0.5, 0) * 2 = (2, 1, 0); ambient, diffuse and
    // specular pass through unchanged.
    EXPECT_EQ(glm::vec3(2, 1, 0), d.color);
    EXPECT_EQ(glm::vec3(0.1f, 0.2f, 0.3f), d.ambient);
    EXPECT_EQ(glm::vec3(0.4f, 0.5f, 0.6f), d.diffuse);
    EXPECT_EQ(glm::vec3(0.7f, 0.8f, 0.9f), d.specular);
    // A light that is off still yields a full record, with the flag telling its reader to skip it.
    EXPECT_FALSE(d.enabled);
    // A turn of 90 degrees about y points the light along -x.
    EXPECT_NEAR(-1.0f, d.direction.x, 1e-6f);
    EXPECT_NEAR(0.0f, d.direction.z, 1e-6f);

    EXPECT_EQ(glm::vec3(1), orv::light().directional_data().ambient);

    orv::point_light lamp({1, 0.5f, 0}, 20);
    lamp.set_intensity(2);
    lamp.set_position({3, 4, 5});
    const auto p = lamp.point_data();
    EXPECT_EQ(glm::vec3(3, 4, 5), p.position);
    EXPECT_EQ(glm::vec3(2, 1, 0), p.color);
    EXPECT_EQ(glm::vec3(0), p.ambient);
    EXPECT_FLOAT_EQ(20, p.range);
    EXPECT_FLOAT_EQ(1, p.constant);
    EXPECT_FLOAT_EQ(4.5f / 20, p.linear);
    EXPECT_FLOAT_EQ(75.0f / 400, p.quadratic);
}

}  // namespace
