/*
 * Answers questions about a loaded level: which spawn to use, whether a faction may enter and
 * whether a point lies under water. The spawn lookups return pointers into the level's own spawns
 * list, so they hold only while that list is unchanged.
 */
#include <algorithm>
#include <cmath>

#include "engine/core/log.hpp"
#include "game/world/level/level.hpp"
#include "game/world/level/level_paths.hpp"

namespace quillmere {

const level_spawn* level::find_spawn(const std::string& id) const {
    for (const auto& spawn : spawns) {
        if (spawn.id == id) return &spawn;
    }
    return nullptr;
}

// Tries the faction's own spawn, then the first spawn without a faction, then the first of all
// with an error logged. Null comes back only when the level has no spawns.
const level_spawn* level::spawn_for_faction(const std::string& faction) const {
    if (spawns.empty()) return nullptr;
    if (!faction.empty()) {
        for (const auto& spawn : spawns) {
            if (spawn.faction == faction) return &spawn;
        }
    }
    for (const auto& spawn : spawns) {
        if (spawn.faction.empty()) return &spawn;
    }
    orv::log_error("level:", printable(name), "has no spawn for", faction.empty() ? std::string("nobody") : printable(faction),
                   "-- falling back to", printable(spawns.front().id));
    return &spawns.front();
}

bool level::admits_faction(const std::string& faction) const { return name_list_admits(factions, faction); }

bool name_list_admits(const std::vector<std::string>& names, const std::string& name) {
    return names.empty() || std::find(names.begin(), names.end(), name) != names.end();
}

bool level_water::contains(float x, float z, float y, float* depth) const {
    const float d = position.y - y;
    // Written as a negation so that a NaN depth is refused as well; a point exactly on the surface
    // is outside.
    if (!(d > 0.0f)) return false;
    const float dx = x - position.x;
    const float dz = z - position.z;
    bool inside = false;
    if (shape == area_shape::rectangle) {
        const float radians = facing * 0.017453292f;
        const float c = std::cos(radians);
        const float s = std::sin(radians);
        // Turns the offset into the rectangle's own axes. With facing 90 and size 10 by 2, the
        // offset (0, 4) becomes about (-4, 0) and is inside, while (4, 0) becomes (0, 4) and is
        // outside.
        inside = std::fabs(dx * c - dz * s) <= 0.5f * size.x && std::fabs(dx * s + dz * c) <= 0.5f * size.y;
    } else {
        inside = dx * dx + dz * dz <= radius * radius;
    }
    if (inside && depth) *depth = d;
    return inside;
}

}  // namespace quillmere
