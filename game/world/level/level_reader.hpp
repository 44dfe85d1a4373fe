#pragma once
// The level file format, read forgivingly: every key optional, values of the wrong type keep the
// record's defaults, ranges clamped, terrain data that does not fit the grid dropped with a
// warning. Only a newer format and a malformed three-number array end reading.
#include <cstdint>
#include <string>

#include <glm/glm.hpp>
#include <nlohmann/json_fwd.hpp>

#include "game/world/level/level.hpp"

namespace quillmere {

// Throws std::runtime_error for a newer format and the library's type error 302 for a vector
// element that is neither a number nor a boolean.
level level_from_json(const nlohmann::json& document);

// The key's value converted by the format's scalar rules, or the fallback (enclosing value not an
// object, key absent, value of the wrong type). Defined for std::string, std::int32_t,
// std::int64_t, bool and float; numbers outside the type's range are held at its ends.
template <typename T>
T json_value_or(const nlohmann::json& object, const char* key, T fallback);
template <>
std::string json_value_or<std::string>(const nlohmann::json& object, const char* key, std::string fallback);
template <>
std::int32_t json_value_or<std::int32_t>(const nlohmann::json& object, const char* key, std::int32_t fallback);
template <>
std::int64_t json_value_or<std::int64_t>(const nlohmann::json& object, const char* key, std::int64_t fallback);
template <>
bool json_value_or<bool>(const nlohmann::json& object, const char* key, bool fallback);
template <>
float json_value_or<float>(const nlohmann::json& object, const char* key, float fallback);

// A three-number array (numbers or booleans); anything but an array of exactly three keeps the
// fallback. A three-element array with another element throws the library's type error 302.
glm::vec3 json_vec3_or(const nlohmann::json& object, const char* key, const glm::vec3& fallback);

// The form every vector is stored in: [x, y, z] as floating-point numbers.
nlohmann::json vec3_to_json(const glm::vec3& value);

}  // namespace quillmere
