#pragma once
// The world's music from the level's music regions: circles on the ground, each with a track, a
// fade time and a volume. Each frame the region the hero stands in is asked of the player, the
// music fades near a region's rim where no other region takes over, and it is turned down while
// enemies are close.
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "game/world/level/level.hpp"

namespace quillmere {

class music_player;

class music_zones {
public:
    // A copy of the level's regions (the first max_level_music_regions, with one yellow line for
    // the rest); the track now asked for and the calm are kept, so a region of the new level with
    // the same track plays on.
    void set_regions(const level& lv, const std::string& folder);
    // Threat distance: to the nearest living enemy, 1e9 when none; music volume: the setting.
    void update(music_player& player, const glm::vec3& hero, float threat_distance, float music_volume, float dt);
    // The next update inside a region asks the player again.
    void forget_track() { current_.clear(); }
    void reset();

    // The smallest region containing the point (earlier on a tie); a region of radius 0 or less
    // covers everything as if its radius were 1e9. Null when none.
    const level_music_region* region_at(const glm::vec3& position) const;
    // 0..1: fades over the outer quarter of the radius where no other region covers the point.
    float edge_factor(const level_music_region& region, const glm::vec3& position) const;

    const std::string& current_track() const { return current_; }
    float volume_factor() const { return calm_; }

private:
    std::vector<level_music_region> regions_;
    std::string folder_;
    std::string current_;
    float calm_ = 1.0f;
};

}  // namespace quillmere
