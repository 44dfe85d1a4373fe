/*
 * Holds level values at the builder's limits and keeps the count of what one level's assets make.
 * The bounding functions hand back a value within the limit unchanged, and otherwise log a warning
 * and return the limit.
 */
#include "game/world/builder/level_bounds.hpp"

#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"

namespace quillmere {

// Sizes come from the level file: they are bounded where the builder spends memory on them.
std::int32_t bounded_terrain_resolution(std::int32_t resolution) {
    // Only the upper end is held; zero and negative values pass through unchanged.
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

// Forgetting the keys left out lets the next level warn about the same file again.
void level_asset_count::restart() {
    values_ = 0;
    counted_.clear();
    left_out_.clear();
}

void level_asset_count::count(const std::string& key, std::int64_t made) {
    // Only the first insertion of a key adds its values, so a model used by fifty props is charged
    // once.
    if (counted_.insert(key).second) values_ += made;
}

void level_asset_count::leave_out(const std::string& key, const std::string& path) {
    if (!left_out_.insert(key).second) return;
    orv::log_warning("level:", orv::printable(path), "is left out: the level's models and textures would make more than",
                     max_level_asset_values, "values (4 bytes each), which is all this game builds for one level");
}

}  // namespace quillmere
