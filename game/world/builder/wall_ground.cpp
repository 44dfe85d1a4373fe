/*
 * Ties the horizon wall to the terrain: gives the position, axes and ground height at a point
 * along a side, chooses one base height for the whole ring, and flattens the terrain to it. Frames
 * read the terrain as it is at the time of the call, so levelling has to come before the wall is
 * built for the wall to stand on the levelled ground.
 */
#include <algorithm>
#include <cmath>

#include "engine/terrain/terrain_3d.hpp"
#include "game/world/builder/horizon_wall.hpp"
#include "game/world/builder/level_scene.hpp"

namespace quillmere {

wall_frame wall_frame_at(const wall_side& side, const orv::terrain_3d& terrain, float s) {
    const auto at = point_along(side.points, s);
    return {at.point, at.direction, inward_normal(at.point, at.direction), terrain.height_at(at.point.x, at.point.z)};
}

float horizon_wall_base_height(const level_horizon_wall& settings, orv::terrain_3d& terrain) {
    if (!settings.auto_ground) return settings.ground;
    // Along the ring the wall stands on, held as the wall is.
    const float half = horizon_wall_half_extent(settings, terrain.size());
    std::vector<float> samples;
    for (const auto& side : horizon_wall_ring(half)) {
        const float length = side.length();
        for (float s = 0.0f; s <= length; s += 4.0f) {
            const auto at = point_along(side.points, s);
            samples.push_back(terrain.height_at(at.point.x, at.point.z));
        }
    }
    if (samples.empty()) return 0.0f;
    std::sort(samples.begin(), samples.end());
    // Takes the height at seven tenths of the sorted samples, so a few peaks or pits don't decide
    // it: 204 samples give index 142.
    return samples[samples.size() * 7 / 10];
}

void level_ground_under_wall(const level_horizon_wall& settings, orv::terrain_3d& terrain) {
    if (!settings.enabled) return;
    // The height grid is relative to the terrain's own position, the base height is not.
    const float target = horizon_wall_base_height(settings, terrain) - terrain.position().y;
    if (!terrain.has_heights()) terrain.bake_heights();
    std::vector<float> grid = terrain.heights();
    const auto n = static_cast<std::size_t>(terrain.samples());
    if (n <= 1 || grid.size() != n * n) return;
    const float size = terrain.size();
    const float step = size / static_cast<float>(n - 1);
    const float half = 0.5f * size;
    const float line = horizon_wall_half_extent(settings, size);
    for (std::size_t i = 0; i < n; ++i) {
        const float a = std::fabs(static_cast<float>(i) * step - half);
        for (std::size_t j = 0; j < n; ++j) {
            const float b = std::fabs(static_cast<float>(j) * step - half);
            // Distance inward from the wall's line, negative outside it. Taking the larger of the
            // two axes fits the square ring.
            const float d = line - std::max(a, b);
            float& h = grid[i * n + j];
            if (d <= 30.0f) {
                h = target;
            } else if (d < 100.0f) {
                const float t = (d - 30.0f) / 70.0f;
                // Smooth fall from full levelling at 30 units to none at 100: d = 47.5 gives t =
                // 0.25 and w = 0.84, d = 65 gives 0.5.
                const float w = 1.0f - (3.0f - 2.0f * t) * t * t;
                if (w > 0.0f) h = h + (target - h) * w;
            }
        }
    }
    terrain.set_heights(std::move(grid));
}

}  // namespace quillmere
