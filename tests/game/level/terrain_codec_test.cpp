/*
 * Pins down how terrain heights become text: encode_heightmap finds the lowest and highest height,
 * places each height on a 16-bit step between them and packs the steps as base64, and
 * decode_heightmap reverses this. The bounds are not in the text, so they must be kept beside it
 * and passed back in. The tests fix exact bytes for small inputs, then cover flat and empty lists,
 * untidy text, precision and bounds at the limits of float.
 */
#include "game/world/level/terrain_codec.hpp"

#include <cmath>
#include <random>

#include <gtest/gtest.h>

namespace {

using quillmere::decode_base64;
using quillmere::decode_heightmap;
using quillmere::encode_base64;
using quillmere::encode_heightmap;

std::vector<std::uint8_t> bytes(std::initializer_list<int> values) {
    std::vector<std::uint8_t> out;
    for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(terrain_codec, heights_zero_one_two_quantise_with_halves_away_from_zero) {
    float low = -1.0f;
    float high = -1.0f;
    // 1.0 lies halfway between 0 and 2: 0.5 * 65535 = 32767.5 rounds to 32768, or 0x8000, stored
    // low byte first as 00 80.
    const std::string text = encode_heightmap({0.0f, 1.0f, 2.0f}, low, high);
    EXPECT_EQ(text, "AAAAgP//");
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 2.0f);
    EXPECT_EQ(decode_base64(text), bytes({0x00, 0x00, 0x00, 0x80, 0xFF, 0xFF}));
    const auto heights = decode_heightmap(text, 0.0f, 2.0f);
    ASSERT_EQ(heights.size(), 3u);
    EXPECT_EQ(heights[0], 0.0f);
    EXPECT_EQ(heights[1], 32768.0f / 65535.0f * 2.0f);
    EXPECT_NEAR(heights[1], 1.0000153f, 1e-7f);
    EXPECT_EQ(heights[2], 2.0f);
}

TEST(terrain_codec, flat_ground_and_empty_lists) {
    float low = 0.0f;
    float high = 0.0f;
    // With low equal to high there is no span to divide by; the steps are all 0 and decoding
    // returns low.
    const std::vector<float> flat(10, 3.5f);
    const std::string text = encode_heightmap(flat, low, high);
    EXPECT_EQ(low, 3.5f);
    EXPECT_EQ(high, 3.5f);
    for (std::uint8_t b : decode_base64(text)) EXPECT_EQ(b, 0);
    EXPECT_EQ(decode_heightmap(text, low, high), flat);

    // Starting from 9 shows that an empty list resets both bounds to 0.
    low = high = 9.0f;
    EXPECT_EQ(encode_heightmap({}, low, high), "");
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 0.0f);
    EXPECT_TRUE(decode_heightmap("", 0.0f, 1.0f).empty());
}

TEST(terrain_codec, decoding_tolerates_noise_and_missing_padding) {
    const auto clean = decode_base64("AAAAgP//");
    // Line ends, spaces, surplus padding, a padding sign in the middle and non-ASCII bytes are
    // skipped without ending the text.
    const char* variants[] = {"AAAA\ngP//", " A A A A g P / / ", "AAAA\r\ngP//\n", "AAAAgP//====", "AA=AAgP\xC3\xA9//"};
    for (const char* v : variants) EXPECT_EQ(decode_base64(v), clean) << v;

    // One, two and three byte tails with and without their padding.
    const std::vector<std::uint8_t> tail = bytes({0xDE, 0xAD, 0xBE});
    for (std::size_t n = 1; n <= 3; ++n) {
        const std::vector<std::uint8_t> part(tail.begin(), tail.begin() + static_cast<std::ptrdiff_t>(n));
        std::string text = encode_base64(part);
        EXPECT_EQ(text.size(), 4u);
        EXPECT_EQ(decode_base64(text), part);
        while (!text.empty() && text.back() == '=') text.pop_back();
        EXPECT_EQ(decode_base64(text), part);
    }
    // An odd byte count leaves its last byte out of the heights.
    EXPECT_EQ(decode_heightmap(encode_base64(bytes({1, 0, 2, 0, 7})), 0.0f, 65535.0f).size(), 2u);
    // These bytes give the digits 62, 63 and 60, which brings out the + and / of the standard
    // alphabet.
    EXPECT_EQ(encode_base64(bytes({0xFB, 0xFF})), "+/8=");
}

TEST(terrain_codec, round_trip_stays_within_one_step) {
    std::mt19937 rng(27);
    std::uniform_real_distribution<float> dist(-40.0f, 85.0f);
    std::vector<float> heights(97 * 97);
    for (auto& h : heights) h = dist(rng);
    float low = 0.0f;
    float high = 0.0f;
    const std::string text = encode_heightmap(heights, low, high);
    const auto decoded = decode_heightmap(text, low, high);
    ASSERT_EQ(decoded.size(), heights.size());
    // Rounding to the nearest step is off by half a step at most; the other half leaves room for
    // float arithmetic.
    const float step = (high - low) / 65535.0f;
    for (std::size_t i = 0; i < heights.size(); ++i) ASSERT_NEAR(decoded[i], heights[i], step) << i;
    // Bounds survive a second pass.
    float low2 = 0.0f;
    float high2 = 0.0f;
    encode_heightmap(decoded, low2, high2);
    // The extremes sit exactly on steps 0 and 65535, so encoding decoded heights again does not
    // shift the bounds.
    EXPECT_EQ(low2, low);
    EXPECT_EQ(high2, high);
}

TEST(terrain_codec, extreme_bounds_give_finite_heights) {
    const float top = std::numeric_limits<float>::max();
    // The text holds steps 0, 65535 and 32768. Here high - low is twice the float maximum, which
    // would be infinite in float.
    for (float h : decode_heightmap("AAD//wCA", -top, top)) EXPECT_TRUE(std::isfinite(h)) << h;

    // Heights spanning more than a float can hold are placed in double on the way in too: the
    // highest comes back highest, not at the low end with every other.
    const std::vector<float> wide = {-top, top, 0.0f, 1.0e38f};
    float low = 0.0f;
    float high = 0.0f;
    const std::string text = encode_heightmap(wide, low, high);
    const auto back = decode_heightmap(text, low, high);
    ASSERT_EQ(back.size(), wide.size());
    EXPECT_EQ(back[0], -top);
    EXPECT_EQ(back[1], top);
    const double step = 2.0 * static_cast<double>(top) / 65535.0;
    for (std::size_t i = 2; i < wide.size(); ++i) EXPECT_NEAR(back[i], wide[i], step) << i;
}

}  // namespace
