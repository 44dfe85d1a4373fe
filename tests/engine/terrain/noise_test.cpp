/*
 * Checks fractal simplex noise and the terrain height function built on it. The noise is first
 * compared with a table of expected values, and then serves as the yardstick for the heights. The
 * height tests build one unshaped function and one with a flat centre, a sinking border or a
 * changed octave count, then compare the two point by point. The last test covers the conversion
 * from float coordinates to lattice cells, including values no 32-bit integer can hold.
 */
#include "engine/terrain/noise.hpp"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/terrain/terrain_3d.hpp"
#include "tests/support/capture_cout.hpp"

namespace {

// Values of the same noise computed in double by an independent implementation
// (tools/noise_reference.mjs writes the table).
TEST(simplex_fbm, matches_the_reference_table) {
    std::ifstream file(std::string(QM_SOURCE_DIR) + "/tests/engine/terrain/noise_reference.txt");
    ASSERT_TRUE(file.good());
    std::string line;
    int rows = 0;
    while (std::getline(file, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream in(line);
        // Fields are read in wide types and narrowed at the setters, so the noise gets float
        // inputs while the expected value keeps its double precision.
        long long seed = 0;
        int octaves = 0;
        double frequency = 0, lacunarity = 0, gain = 0, x = 0, y = 0, expected = 0;
        in >> seed >> frequency >> octaves >> lacunarity >> gain >> x >> y >> expected;
        ASSERT_FALSE(in.fail()) << line;
        orv::simplex_fbm noise;
        noise.set_seed(static_cast<std::int32_t>(seed));
        noise.set_frequency(static_cast<float>(frequency));
        noise.set_octaves(octaves);
        noise.set_lacunarity(static_cast<float>(lacunarity));
        noise.set_gain(static_cast<float>(gain));
        EXPECT_NEAR(expected, noise.get(static_cast<float>(x), static_cast<float>(y)), 1e-4) << line;
        ++rows;
    }
    // Without a minimum row count, an empty or truncated table would pass with nothing compared.
    EXPECT_GE(rows, 80);
}

TEST(simplex_fbm, wraps_the_seed_of_the_last_octaves) {
    orv::simplex_fbm noise;
    // This is the largest 32-bit seed, so adding anything to it for a later octave would overflow
    // a signed integer.
    noise.set_seed(2147483647);
    noise.set_octaves(3);
    const float value = noise.get(13.7f, -4.2f);
    EXPECT_TRUE(std::isfinite(value));
    EXPECT_LE(std::fabs(value), 1.0f);
}

orv::terrain_noise hilly() {
    orv::terrain_noise settings;
    settings.seed = 7;
    settings.frequency = 0.05f;
    settings.amplitude = 10.0f;
    return settings;
}

TEST(noise_height, is_amplitude_times_the_fractal_noise) {
    const orv::terrain_noise settings = hilly();
    // Lacunarity and gain keep their defaults here, so the comparison holds only while
    // make_noise_height works with the same values.
    orv::simplex_fbm noise;
    noise.set_seed(settings.seed);
    noise.set_frequency(settings.frequency);
    noise.set_octaves(settings.octaves);
    // The second argument is half the side of the square: the border test passes 50 and expects
    // zeros at x = 50 and z = -50.
    const auto height = orv::make_noise_height(settings, 100.0f);
    for (float x : {-40.0f, -3.5f, 0.0f, 12.25f, 77.0f}) {
        EXPECT_FLOAT_EQ(10.0f * noise.get(x, 0.5f * x), height(x, 0.5f * x)) << x;
    }
}

TEST(noise_height, flat_disc_then_a_smooth_ramp) {
    orv::terrain_noise settings = hilly();
    // This function must keep the settings as they are at this call, because the same object is
    // changed below for the shaped one.
    const auto raw = orv::make_noise_height(settings, 100.0f);
    settings.flat_radius = 30.0f;
    settings.flat_falloff = 10.0f;
    const auto shaped = orv::make_noise_height(settings, 100.0f);
    // Inside the disc: 0 everywhere, for all directions.
    for (float angle = 0.0f; angle < 6.28f; angle += 0.37f) {
        for (float r : {0.0f, 5.0f, 18.0f, 29.9f}) {
            EXPECT_EQ(0.0f, shaped(r * std::cos(angle), r * std::sin(angle))) << r << " " << angle;
        }
    }
    struct row {
        float distance;
        float factor;
    };
    // t = (d - 30) / 10; s = t^2 (3 - 2t).
    for (const row& r : {row{35.0f, 0.5f}, row{32.0f, 0.104f}, row{38.0f, 0.896f}, row{40.5f, 1.0f}, row{60.0f, 1.0f}}) {
        // Since 0.6 and 0.8 are the legs of a right triangle with hypotenuse 1, the point lies at
        // the row's distance from the centre. Distance 32 gives (19.2, 25.6), t = 0.2 and s = 0.04
        // * 2.6 = 0.104.
        const float x = r.distance * 0.6f;
        const float z = r.distance * 0.8f;
        // Where the raw height is near zero, a wrong factor would still fall within the tolerance
        // below.
        ASSERT_GT(std::fabs(raw(x, z)), 0.01f) << "pick another seed";
        EXPECT_NEAR(r.factor * raw(x, z), shaped(x, z), 1e-4f) << r.distance;
    }
}

TEST(noise_height, sinks_to_zero_at_the_border) {
    orv::terrain_noise settings = hilly();
    const auto raw = orv::make_noise_height(settings, 50.0f);
    settings.edge_falloff = 8.0f;
    const auto shaped = orv::make_noise_height(settings, 50.0f);
    for (float along : {-50.0f, -20.0f, 0.0f, 33.3f, 50.0f}) {
        EXPECT_EQ(0.0f, shaped(50.0f, along));
        EXPECT_EQ(0.0f, shaped(along, -50.0f));
        EXPECT_EQ(0.0f, shaped(-70.0f, along));  // beyond the square too
    }
    // Half-way up the ramp (4 in from the border) the noise is halved; further in it is whole.
    EXPECT_NEAR(0.5f * raw(46.0f, 10.0f), shaped(46.0f, 10.0f), 1e-5f);
    EXPECT_FLOAT_EQ(raw(30.0f, 10.0f), shaped(30.0f, 10.0f));
}

TEST(noise_height, octaves_are_held_from_one_to_the_most_that_change_a_height) {
    // Counts below one are raised to one silently; only counts above the limit print a notice, and
    // the limit itself does not.
    struct row {
        std::int32_t octaves;
        std::int32_t same_as;
        std::size_t notices;
    };
    const std::int32_t most = orv::simplex_fbm::max_octaves;
    // 100,000,000 octaves once cost most of a second per height sample.
    const std::vector<row> rows = {{0, 1, 0}, {-5, 1, 0}, {1, 1, 0}, {most, most, 0}, {most + 1, most, 1},
                                   {100000000, most, 1}, {std::numeric_limits<std::int32_t>::max(), most, 1}};
    for (const row& r : rows) {
        orv::terrain_noise asked = hilly();
        asked.octaves = r.octaves;
        orv::terrain_noise held = hilly();
        held.octaves = r.same_as;
        // The capture must exist before the first build, which prints the notice. The second
        // function is built after the count is checked, so it cannot add to it.
        qm_test::capture_cout log;
        const auto a = orv::make_noise_height(asked, 100.0f);
        ASSERT_EQ(r.notices, log.yellow_lines()) << r.octaves;
        if (r.notices) {
            EXPECT_NE(log.text().find("terrain: " + std::to_string(r.octaves) + " noise octaves are more than " +
                                      std::to_string(most) + " - the noise uses " + std::to_string(most)),
                      std::string::npos)
                << log.text();
        }
        const auto b = orv::make_noise_height(held, 100.0f);
        for (float x : {-9.0f, 1.5f, 44.0f}) EXPECT_EQ(b(x, 3.0f), a(x, 3.0f)) << r.octaves;
    }
}

TEST(lattice_floor, truncates_down_and_holds_past_the_32_bit_range) {
    // Negative input is truncated toward zero and then lowered by one, so -0.5 gives -1 and the
    // whole number -2.0 gives -3, where std::floor would give -2. NaN gives cell 0.
    struct row {
        float f;
        std::int32_t cell;
    };
    const float inf = std::numeric_limits<float>::infinity();
    const std::int32_t top = std::numeric_limits<std::int32_t>::max();
    const std::int32_t bottom = std::numeric_limits<std::int32_t>::min();
    // Floats just below 2^31 are 128 apart, which makes 2147483520 the largest that fits. From
    // 2^31 outward the result is held at the integer limits, because converting such a float
    // directly is undefined in C++.
    const std::vector<row> rows = {
        {0.0f, 0}, {0.5f, 0}, {-0.5f, -1}, {-2.0f, -3}, {7.0f, 7},
        {2147483520.0f, 2147483520}, {-2147483520.0f, -2147483521},  // the last floats inside
        {2147483648.0f, top}, {3.0e9f, top}, {1.0e30f, top}, {inf, top},
        {-2147483648.0f, bottom}, {-3.0e9f, bottom}, {-inf, bottom},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const row& r : rows) EXPECT_EQ(r.cell, orv::lattice_floor(r.f)) << r.f;

    // A frequency or a lacunarity that carries the coordinates past that range, or to infinity,
    // gives defined heights: such octaves add nothing.
    struct settings_row {
        float frequency;
        float lacunarity;
    };
    // The first two rows leave the range through the frequency. The others start small and leave
    // it through the lacunarity: at x = -40 the first octave samples at -0.8, and a factor of 1e10
    // takes the second to -8e9.
    for (const settings_row& r : {settings_row{1.0e30f, 2.0f}, settings_row{3.0e9f, 2.0f}, settings_row{0.02f, 1.0e10f},
                                  settings_row{0.02f, -1.0e20f}}) {
        orv::simplex_fbm noise;
        noise.set_frequency(r.frequency);
        noise.set_lacunarity(r.lacunarity);
        noise.set_octaves(orv::simplex_fbm::max_octaves);
        for (float x : {-40.0f, -3.5f, 0.0f, 12.25f}) {
            // The -1 keeps the second coordinate away from zero when x is 0, so that sample also
            // reaches huge coordinates.
            const float value = noise.get(x, 0.5f * x - 1.0f);
            EXPECT_TRUE(std::isfinite(value)) << r.frequency << " " << r.lacunarity << " " << x;
            EXPECT_LE(std::fabs(value), 1.0f);
        }
    }
}

}  // namespace
