#pragma once
// What the world builder, and the game around it, make of one level at most. A level file costs
// little to read, but some of its values multiply memory and time when built (a water area of 15
// bytes is a mesh of up to 40,401 vertices) or are looked through every frame. Larger values are
// held at these bounds, each with one yellow line, so that no level file under 1 MB makes a build
// take more than 10 s or grow memory by more than 512 MB, nor slows every frame; every value the
// sample and test levels use stays below them. docs/level-bounds.md gives the reasons.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <set>
#include <span>
#include <string>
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
// Each up to 40,401 vertices (a rectangle of 200 x 200 cells; a circle, 38,401) and a million
// containment tests in the map image.
inline constexpr std::size_t max_level_water = 16;
// Lists the game scans again and again: blockers on every push-out and camera ray, each frame;
// monster slots on every creature the server spawns, and as markers of the whole map; music
// regions on every frame.
inline constexpr std::size_t max_level_blockers = 4096;
inline constexpr std::size_t max_level_monster_slots = 1024;
inline constexpr std::size_t max_level_music_regions = 256;
// Painted layers of a terrain that show a texture of their own.
inline constexpr std::uint32_t max_terrain_paint_textures = 8;
// What the models and textures the builder loads for one level make together, in values of four
// bytes: decoded pixels of textures and of the pictures models show, and model values (vertices
// at 19 a vertex, indices, animation keys, bind matrices). Nine terrain textures of 2048 x 2048
// and the stress level's models fit; a second texture at the texture ceiling (8192 x 4096) does
// not. A texture is charged from its header before it is decoded and left out when it does not
// fit; a model is charged once loaded, and further ones are left out once the level is past this.
inline constexpr std::int64_t max_level_asset_values = std::int64_t{3} << 24;

std::int32_t bounded_terrain_resolution(std::int32_t resolution);
// NaN and infinity count as too large.
float bounded_terrain_size(float size);
// Of `count` entries of a kind (named plural in `what`), how many the builder makes: all of them
// up to `most`, else `most`, with one yellow line.
std::size_t built_count(std::size_t count, std::size_t most, const char* what);

// What the models and textures of one level make together, against max_level_asset_values. Keys
// are the builder's cache keys, each counted once a level; the caller tells models from textures.
class level_asset_count {
public:
    void restart();
    std::int64_t values() const { return values_; }
    // Whether one more fits: `known` is what it makes when that is known before it is made (a
    // texture, from its header) and must fit whole; else 0, and it fits while the level is under
    // the bound.
    bool fits(std::int64_t known) const {
        return values_ < max_level_asset_values && known <= max_level_asset_values - values_;
    }
    bool counted(const std::string& key) const { return counted_.count(key) != 0; }
    void count(const std::string& key, std::int64_t made);
    // One yellow line a key and level, naming the path as the level spells it.
    void leave_out(const std::string& key, const std::string& path);

private:
    std::int64_t values_ = 0;
    std::set<std::string> counted_;
    std::set<std::string> left_out_;
};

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
