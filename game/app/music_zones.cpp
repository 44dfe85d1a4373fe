/*
 * Turns the hero's place in the level into play, stop and volume calls on the music player.
 * set_regions copies the regions in; update then lets region_at choose one, asks for its track
 * only when the path differs from current_, and sets a volume built from the region, its rim and
 * the calm. Emptying current_ is what makes the same track be asked for again.
 */
#include "game/app/music_zones.hpp"

#include <algorithm>
#include <cmath>

#include "engine/core/log.hpp"
#include "game/app/music_player.hpp"
#include "game/world/builder/level_bounds.hpp"
#include "game/world/level/level_paths.hpp"

namespace quillmere {

namespace {

constexpr float whole_level_radius = 1e9f;
constexpr float leave_fade_seconds = 3.0f;

bool same_region(const level_music_region& a, const level_music_region& b) {
    // Compared by value because regions_ holds copies. A twin in id, track, place and size counts
    // as the same region, so it cannot hold the volume up at the rim.
    return &a == &b || (a.id == b.id && a.track == b.track && a.position == b.position && a.radius == b.radius);
}

bool contains(const level_music_region& r, const glm::vec3& p) {
    if (r.radius <= 0.0f) return true;
    const float dx = p.x - r.position.x;
    const float dz = p.z - r.position.z;
    // Height plays no part, and a point exactly on the rim is inside.
    return dx * dx + dz * dz <= r.radius * r.radius;
}

// Enemies within 12 units quiet the music to 0.15; from 30 on it is whole again.
float calm_goal(float threat_distance) {
    if (threat_distance <= 12.0f) return 0.15f;
    if (threat_distance >= 30.0f) return 1.0f;
    // At 21 units: 0.15 + 9 / 18 * 0.85 = 0.575.
    return 0.15f + (threat_distance - 12.0f) / 18.0f * 0.85f;
}

}  // namespace

void music_zones::set_regions(const level& lv, const std::string& folder) {
    // Every frame looks through the regions: the level may name no more than the game keeps.
    const std::size_t n = built_count(lv.music.size(), max_level_music_regions, "music regions");
    regions_.assign(lv.music.begin(), lv.music.begin() + static_cast<std::ptrdiff_t>(n));
    folder_ = folder;
    for (auto& r : regions_) {
        // A level file names a track below the asset root; one that climbs out plays nothing.
        if (r.track.empty() || stays_under_asset_root(r.track)) continue;
        orv::log_warning("music: region", printable(r.id), "wants a track outside the assets:", printable(r.track));
        // Blanked, not erased: region_at and edge_factor skip a region without a track, so it
        // neither plays nor covers another's rim.
        r.track.clear();
    }
}

void music_zones::reset() {
    regions_.clear();
    current_.clear();
    calm_ = 1.0f;
}

const level_music_region* music_zones::region_at(const glm::vec3& position) const {
    const level_music_region* best = nullptr;
    float best_radius = 0.0f;
    for (const auto& r : regions_) {
        if (r.track.empty() || !contains(r, position)) continue;
        const float radius = r.radius > 0.0f ? r.radius : whole_level_radius;
        if (!best || radius < best_radius) {
            best = &r;
            best_radius = radius;
        }
    }
    return best;
}

float music_zones::edge_factor(const level_music_region& region, const glm::vec3& position) const {
    if (region.radius <= 0.0f) return 1.0f;
    for (const auto& other : regions_) {
        if (same_region(other, region) || other.track.empty()) continue;
        if (other.radius <= 0.0f || contains(other, position)) return 1.0f;
    }
    const float d = std::hypot(position.x - region.position.x, position.z - region.position.z);
    // With radius 40 the factor is 1 up to 30 units from the centre, 0.5 at 35 and 0 at 40.
    return std::clamp((region.radius - d) / (0.25f * region.radius), 0.0f, 1.0f);
}

void music_zones::update(music_player& player, const glm::vec3& hero, float threat_distance, float music_volume,
                         float dt) {
    const level_music_region* region = region_at(hero);
    // The full way between 1 and 0.15 takes about 0.53 s down and 2.4 s up; max and min stop the
    // step at the goal.
    const float goal = calm_goal(threat_distance);
    // Down quickly when enemies come near, back up slowly.
    calm_ = calm_ > goal ? std::max(calm_ - 1.6f * dt, goal) : std::min(calm_ + 0.35f * dt, goal);
    if (!region) {
        if (!current_.empty()) {
            // Emptied so that the stop is asked for once, and coming back asks for the track anew.
            current_.clear();
            player.stop(leave_fade_seconds);
        }
        return;
    }
    const std::string path = folder_.empty() ? region->track : folder_ + "/" + region->track;
    if (path != current_) {
        current_ = path;
        player.play(path, region->fade_seconds);
    }
    const float v = region->volume * edge_factor(*region, hero) * calm_ * music_volume * 0.3f;
    player.set_volume(std::clamp(v, 0.0f, 1.0f));
}

}  // namespace quillmere
