#pragma once
// Small drawing pieces the trading windows share.
#include <algorithm>
#include <cstdint>
#include <limits>

#include <glm/vec3.hpp>
#include <glm/vec4.hpp>
#include <imgui.h>

namespace quillmere {

// An RGB colour of 0..1 floats with an 8-bit alpha, packed for ImGui's draw lists.
inline ImU32 packed_colour(glm::vec3 c, int alpha) {
    const auto byte = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return IM_COL32(byte(c.r), byte(c.g), byte(c.b), std::clamp(alpha, 0, 255));
}

inline ImVec4 imgui_colour(glm::vec4 c) { return ImVec4(c.r, c.g, c.b, c.a); }

// a x b of two amounts held at the 64-bit limit (prices times counts the server may make huge);
// 0 when either is not positive.
inline std::int64_t saturating_product(std::int64_t a, std::int64_t b) {
    if (a <= 0 || b <= 0) return 0;
    if (a > std::numeric_limits<std::int64_t>::max() / b) return std::numeric_limits<std::int64_t>::max();
    return a * b;
}

inline std::int64_t saturating_sum(std::int64_t a, std::int64_t b) {
    if (b > 0 && a > std::numeric_limits<std::int64_t>::max() - b) return std::numeric_limits<std::int64_t>::max();
    return a + b;
}

}  // namespace quillmere
