#pragma once

#include <cmath>

#include <glm/vec3.hpp>

// Small numeric helpers the engine and the game share.
namespace orv {

inline constexpr float pi = 3.14159265359f;
inline constexpr float radians_to_degrees = 57.29578f;
// Degrees to radians, as every node operation converts.
inline constexpr float degrees_to_radians = 0.017453292f;

// Hermite ease of t in [0, 1]: flat at both ends.
inline float smoothstep_unit(float t) { return t * t * (3.0f - 2.0f * t); }

inline bool finite(const glm::vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

}  // namespace orv
