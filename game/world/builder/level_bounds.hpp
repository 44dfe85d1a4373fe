#pragma once
// What the world builder, and the game around it, make of one level at most. A level file costs
// little to read, but some of its values multiply memory and time when built (a water area of 15
// bytes is a mesh of up to 38,401 vertices) or are looked through every frame. Larger values are
// held at these bounds, each with one yellow line, so that no level file under 1 MB makes a build
// take more than 10 s or grow memory by more than 512 MB, nor slows every frame; every value the
// sample and test levels use stays below them. README.md ("Level bounds") gives the reasons.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "game/world/level/level.hpp"

namespace quillmere {

// (512 + 1)^2 samples: a 40 MB two-colour checker mesh, as much again on the GPU.
inline constexpr std::int32_t max_terrain_resolution = 512;
inline constexpr float max_terrain_size = 100000.0f;
// Half a side of the horizon wall's ring: a palisade of 2,048 a side is about 60 MB with its GPU copy.
inline constexpr float max_wall_half_extent = 1024.0f;
inline constexpr std::size_t max_level_props = 8192;
inline constexpr std::size_t max_level_townsfolk = 256;
inline constexpr std::size_t max_level_lights = 256;
inline constexpr std::size_t max_level_portals = 64;
// Each up to 38,401 vertices and a million containment tests in the map image.
inline constexpr std::size_t max_level_water = 16;
// Lists the game scans again and again: blockers on every push-out and camera ray, each frame;
// monster slots on every creature the server spawns, and as markers of the whole map; music
// regions on every frame.
inline constexpr std::size_t max_level_blockers = 4096;
inline constexpr std::size_t max_level_monster_slots = 1024;
inline constexpr std::size_t max_level_music_regions = 256;

std::int32_t bounded_terrain_resolution(std::int32_t resolution);
// NaN and infinity count as too large.
float bounded_terrain_size(float size);
// Of `count` entries of a kind (named plural in `what`), how many the builder makes: all of them
// up to `most`, else `most`, with one yellow line.
std::size_t built_count(std::size_t count, std::size_t most, const char* what);

// The first `most` entries of a level list, without a word. What the game looks through each
// frame and on entry is what the builder made: one past the bound is neither shown, picked nor
// walked into.
template <typename T>
std::span<const T> built_prefix(const std::vector<T>& list, std::size_t most) {
    return {list.data(), std::min(list.size(), most)};
}
inline std::span<const level_npc> built_townsfolk(const level& lv) { return built_prefix(lv.npcs, max_level_townsfolk); }
inline std::span<const level_portal> built_portals(const level& lv) { return built_prefix(lv.portals, max_level_portals); }
inline std::span<const level_monster_slot> built_monster_slots(const level& lv) {
    return built_prefix(lv.monster_slots, max_level_monster_slots);
}

}  // namespace quillmere
