#include "game/world/builder/level_bounds.hpp"

#include "engine/core/log.hpp"

namespace quillmere {

// Sizes come from the level file: they are bounded where the builder spends memory on them.
std::int32_t bounded_terrain_resolution(std::int32_t resolution) {
    if (resolution <= max_terrain_resolution) return resolution;
    orv::log_warning("level: a terrain resolution of", resolution, "is more than this game builds; held at",
                     max_terrain_resolution);
    return max_terrain_resolution;
}

float bounded_terrain_size(float size) {
    if (size <= max_terrain_size) return size;  // NaN falls through to the limit too
    orv::log_warning("level: a terrain size of", size, "is more than this game builds; held at", max_terrain_size);
    return max_terrain_size;
}

std::size_t built_count(std::size_t count, std::size_t most, const char* what) {
    if (count <= most) return count;
    orv::log_warning("level:", count, what, "are more than this game builds; held at", most);
    return most;
}

}  // namespace quillmere
