#pragma once
// What the demo world and the sample content share: the level's name, where heroes start and the
// creatures that live there, so the server's world and the level file agree.
#include <array>

#include <glm/vec3.hpp>

namespace quillmere::tools {

inline constexpr const char* sample_level_name = "meadow";
inline constexpr glm::vec3 sample_start{0.0f, 0.0f, 4.0f};

struct sample_creature {
    const char* kind;   // a creature kind of the built-in table
    const char* model;  // below monsters/
    float damage;       // per strike
    glm::vec3 home;
};

inline constexpr std::array<sample_creature, 3> sample_creatures{{
    {"plagueratling", "PlagueRatling", 4.0f, {8.0f, 0.0f, -6.0f}},
    {"goblinscavenger", "GoblinScavenger", 6.0f, {-9.0f, 0.0f, -8.0f}},
    {"highwaybrigand", "HighwayBrigand", 8.0f, {0.0f, 0.0f, -16.0f}},
}};

}  // namespace quillmere::tools
