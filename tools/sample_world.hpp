#pragma once
// What the demo world and the sample content share: the levels' names, where heroes start and
// arrive, the creatures that live there and the portals between them, so the server's world and
// the level files agree.
#include <array>
#include <string_view>

#include <glm/vec3.hpp>

namespace quillmere::tools {

inline constexpr const char* sample_level_name = "meadow";
inline constexpr const char* second_level_name = "riverbank";
inline constexpr glm::vec3 sample_start{0.0f, 0.0f, 4.0f};

struct sample_creature {
    const char* kind;   // a creature kind of the built-in table
    const char* model;  // below monsters/
    float damage;       // per strike
    glm::vec3 home;
    const char* level = sample_level_name;
    bool hunts = false;  // comes for a hero in reach unprovoked; the others only fight back
};

inline constexpr std::array<sample_creature, 5> sample_creatures{{
    // Close enough to the start to come for a new hero at once.
    {"plagueratling", "PlagueRatling", 4.0f, {3.0f, 0.0f, -4.0f}},
    {"goblinscavenger", "GoblinScavenger", 6.0f, {-9.0f, 0.0f, -8.0f}},
    {"highwaybrigand", "HighwayBrigand", 8.0f, {0.0f, 0.0f, -16.0f}},
    {"plagueratling", "PlagueRatling", 4.0f, {7.0f, 0.0f, -10.0f}, second_level_name},
    // Off every path a new hero takes, beyond its reach from them: a hero who walks up to it dies.
    {"gnollpoacher", "GnollPoacher", 40.0f, {-20.0f, 0.0f, 10.0f}, sample_level_name, true},
}};

// A townsperson with a service: the level file places it; the demo world trades at a shop's counter.
struct sample_keeper {
    const char* id;
    const char* name;  // also who answers at the counter
    const char* kind;  // a villager kind of the built-in table
    const char* shop;  // its role: a shop's id, or another service ("upgrade")
    glm::vec3 position;
    float facing;  // degrees
    float reach;   // how near the hero stands to trade
    const char* level = sample_level_name;
};

inline constexpr sample_keeper sample_merchant{"merchant", "Merchant", "villager_rogue", "merchant",
                                               {4.0f, 0.0f, 6.0f}, 200.0f, 4.0f};
// The upgrade altar's keeper, in reach of a hero who has just arrived (the merchant is a step
// further), so a new hero finds both.
inline constexpr sample_keeper sample_altar{"altar", "Altar (Upgrades)", "villager_cleric", "upgrade",
                                            {-3.0f, 0.0f, 3.0f}, 160.0f, 3.5f};

struct sample_spawn {
    const char* id;
    glm::vec3 position;
    float facing;  // degrees
};

// A portal leads to another level's named spawn; its arrival spawn lies outside the portal there,
// so a hero arrives standing in no portal.
struct sample_portal {
    const char* id;
    const char* label;
    glm::vec3 position;
    float radius;
    const char* target_level;
    const char* target_spawn;
};

struct sample_level_plan {
    const char* name;
    const char* display_name;
    std::array<sample_spawn, 2> spawns;  // the first is where heroes enter the world
    sample_portal portal;
};

inline constexpr std::array<sample_level_plan, 2> sample_levels{{
    {sample_level_name,
     "Meadow",
     {{{"start", sample_start, 180.0f}, {"from_riverbank", {0.0f, 0.0f, 10.0f}, 180.0f}}},
     {"to_riverbank", "To the Riverbank", {0.0f, 0.0f, 16.0f}, 2.5f, second_level_name, "from_meadow"}},
    {second_level_name,
     "Riverbank",
     {{{"start", {0.0f, 0.0f, 2.0f}, 180.0f}, {"from_meadow", {0.0f, 0.0f, 7.0f}, 180.0f}}},
     {"to_meadow", "Back to the Meadow", {0.0f, 0.0f, 14.0f}, 2.5f, sample_level_name, "from_riverbank"}},
}};

// The plan of a sample level by name; null for any other name.
inline const sample_level_plan* find_sample_level(std::string_view name) {
    for (const sample_level_plan& plan : sample_levels)
        if (name == plan.name)
            return &plan;
    return nullptr;
}

// The named spawn of a plan, else its first.
inline const sample_spawn& sample_arrival(const sample_level_plan& plan, std::string_view spawn) {
    for (const sample_spawn& s : plan.spawns)
        if (spawn == s.id)
            return s;
    return plan.spawns.front();
}

}  // namespace quillmere::tools
