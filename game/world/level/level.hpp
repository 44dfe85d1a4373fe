#pragma once
// One level file in memory: plain value records, copied member-wise. The defaults here are also
// the file format's defaults: the reader starts from them and overwrites what the file gives.
#include <cstdint>
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "engine/terrain/terrain_3d.hpp"
#include "game/world/level_drop.hpp"

namespace quillmere {

enum class area_shape : std::uint8_t { circle = 0, rectangle = 1 };
enum class water_kind_id : std::uint8_t { ice = 0, lake = 1, swamp = 2, lava = 3 };

struct level_cliff {
    bool enabled = false;  // set whenever the file has a "cliff" block
    glm::vec3 color{0.38f, 0.36f, 0.34f};
    float angle = 32.0f;   // slope in degrees
    float blend = 10.0f;
};

struct level_terrain {
    float size = 180.0f;
    std::int32_t resolution = 96;  // cells per side; samples per side = resolution + 1
    bool generated = true;
    orv::terrain_noise noise{};
    float bounds_radius = 0.0f;  // 0 = no bound
    std::vector<orv::terrain_layer> layers;
    level_cliff cliff{};
    glm::vec3 checker_first{0.4f, 0.42f, 0.37f};
    glm::vec3 checker_second{0.31f, 0.33f, 0.29f};
    std::string base_texture;
    float base_tiling = 24.0f;
    std::vector<orv::terrain_paint_layer> paint_layers;
    // Empty, or paint layers x samples² bytes, layer innermost, samples row by row.
    std::vector<std::uint8_t> paint_weights;
    // Empty, or samples² heights, rows of increasing z, each of increasing x.
    std::vector<float> heights;
};

struct level_lighting {
    glm::vec3 sun_rotation{50.0f, -30.0f, 0.0f};
    glm::vec3 sun_color{0.55f, 0.6f, 0.8f};
    glm::vec3 ambient{1.0f, 1.0f, 1.0f};
    glm::vec3 diffuse{0.35f, 0.38f, 0.5f};
    glm::vec3 specular{0.05f, 0.05f, 0.05f};
};

struct level_sky {
    glm::vec3 zenith{0.16f, 0.32f, 0.62f};
    glm::vec3 horizon{0.62f, 0.72f, 0.82f};
    glm::vec3 ground{0.3f, 0.3f, 0.32f};
    float horizon_falloff = 0.45f;  // 0.01..10
    glm::vec3 sun_color{1.0f, 0.93f, 0.78f};
    float sun_size = 1.6f;   // 0..30
    float sun_glow = 0.35f;  // 0..1
    float stars = 0.0f;      // 0..2
};

struct level_fog {
    bool enabled = false;
    float near = 60.0f;
    float far = 260.0f;
    glm::vec3 color{0.8f, 0.85f, 0.9f};
    bool match_background = true;
};

struct level_fog_bank {
    bool enabled = false;  // set whenever the file has a "fog_bank" object
    glm::vec3 position{0.0f};
    float radius = 100.0f;  // at least 1
    float bottom = 0.0f;    // at least 0
    float top = 10.0f;      // at least bottom + 0.1
    float density = 0.02f;  // at least 0
    glm::vec3 color{0.8f, 0.82f, 0.85f};
};

struct level_horizon_wall {
    bool enabled = false;  // set whenever the file has a "horizon_wall" object
    std::string style = "stone";
    float inset = 18.0f;       // at least 0
    bool auto_ground = true;   // false when the file gives a "ground"
    float ground = 0.0f;
    float height = 24.0f;      // 4..200
    float tower_every = 110.0f;  // 20..1000
    float haze = 0.7f;         // 0..1
    std::string gate = "north";
};

struct level_spawn {
    std::string id = "start";
    glm::vec3 position{0.0f};
    float facing = 180.0f;
    std::string faction;  // empty: any side
};

struct level_prop {
    std::string id;
    std::string model;
    glm::vec3 position{0.0f};
    glm::vec3 rotation{0.0f};
    glm::vec3 scale{1.0f};
    bool on_ground = true;
    bool bottom_on_ground = false;
    bool landmark = false;
    bool blocks = true;
};

struct level_monster_slot {
    std::string id;
    std::string kind = "armabee";
    std::int32_t count = 5;
    glm::vec3 position{0.0f};
    float radius = 8.0f;
    float hover_height = 0.0f;
    float respawn_seconds = 30.0f;
    std::string spawns_daily_at;
    std::string idle_clip;
    std::string walk_clip;
    std::string attack_clip;
    std::string hit_clip;
    std::string death_clip;
    float scale = 0.0f;
    std::string name;
    float max_health = 0.0f;
    std::int32_t level = 0;  // 0..40
    std::vector<level_drop> drops;  // at most max_level_drops in a read level
    std::int64_t least_coins = 0;   // at least 0
    std::int64_t most_coins = 0;    // at least least_coins
    float attack_damage = 0.0f;
    float aggro_range = 0.0f;
    float leash_range = 0.0f;
    float experience_scale = 1.0f;  // 0..100
    bool boss = false;
};

struct level_npc {
    std::string id;
    std::string model;
    float scale = 0.0f;
    bool on_ground = false;
    std::string kind = "villager_wizard";
    std::string name;
    glm::vec3 position{0.0f};
    float facing = 0.0f;
    std::string idle_clip;
    std::string role;
    float reach = 4.0f;
    std::string quest;
};

struct level_water {
    std::string id = "water";
    glm::vec3 position{0.0f};  // y is the surface
    area_shape shape = area_shape::circle;
    float radius = 12.0f;          // circles
    glm::vec2 size{24.0f, 16.0f};  // rectangles
    float facing = 0.0f;
    water_kind_id kind = water_kind_id::lake;

    // Whether (x, y, z) is under this area's surface; the depth below it goes to `depth` if given.
    bool contains(float x, float z, float y, float* depth) const;
};

struct level_blocker {
    std::string id = "blocker";
    glm::vec3 position{0.0f};
    glm::vec3 size{2.0f, 4.0f, 2.0f};  // each at least 0.05
    float yaw = 0.0f;
};

struct level_light {
    std::string id;
    glm::vec3 position{0.0f};
    glm::vec3 color{1.0f, 0.62f, 0.28f};
    float range = 26.0f;
    float intensity = 7.0f;
    bool flicker = true;
    float flame = 0.0f;  // at least 0
};

struct level_portal {
    std::string id;
    std::string label;
    glm::vec3 position{0.0f};
    float radius = 3.0f;
    glm::vec3 color{0.62f, 0.42f, 1.0f};
    float height = 4.0f;
    std::string target_level;
    std::string target_spawn;
};

struct level_music_region {
    std::string id;
    std::string track;
    glm::vec3 position{0.0f};
    float radius = 60.0f;
    float fade_seconds = 3.0f;
    float volume = 0.7f;
};

struct level {
    std::string name = "untitled";
    std::string display_name;
    bool pvp = false;
    bool parties_across_sides = false;
    std::vector<std::string> factions;  // empty admits every side
    std::int32_t min_level = 1;
    level_terrain terrain{};
    level_lighting lighting{};
    level_sky sky{};
    level_fog fog{};
    level_fog_bank fog_bank{};
    level_horizon_wall horizon_wall{};
    std::vector<level_spawn> spawns{level_spawn{}};
    std::vector<level_prop> props;
    std::vector<level_monster_slot> monster_slots;
    std::vector<level_npc> npcs;
    std::vector<level_water> water;
    std::vector<level_blocker> blockers;
    std::vector<level_light> lights;
    std::vector<level_portal> portals;
    std::vector<level_music_region> music;
    // Terrain data the reader discarded; the validator lists these first.
    std::vector<std::string> warnings;

    // First spawn point with exactly this id, or null.
    const level_spawn* find_spawn(const std::string& id) const;
    // The side's own spawn, else an open one, else (with a red line) the first; null only
    // without spawn points.
    const level_spawn* spawn_for_faction(const std::string& faction) const;
    bool admits_faction(const std::string& faction) const;
};

// True when `names` is empty or holds `name` exactly.
bool name_list_admits(const std::vector<std::string>& names, const std::string& name);

}  // namespace quillmere
