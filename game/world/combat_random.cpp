/*
 * Keeps one lazily created Mersenne Twister for the process and scales its outputs to fractions.
 */
#include "game/world/combat_random.hpp"

#include <optional>
#include <random>

namespace quillmere {

namespace {

std::optional<std::mt19937>& generator() {
    static std::optional<std::mt19937> instance;
    return instance;
}

}  // namespace

float random_unit_float() {
    std::optional<std::mt19937>& source = generator();
    if (!source) source.emplace(std::random_device{}());
    // Scales the 32-bit output by 2 to the power of -32: 0x80000000 becomes 0.5.
    const float r = static_cast<float>((*source)()) * 0x1p-32f;
    // Large outputs round up to 1 in a float.
    return r < 1.0f ? r : 0.99999994f;
}

void seed_random_unit_float(std::uint32_t seed) { generator().emplace(seed); }

}  // namespace quillmere
