/*
 * Builds one level value in memory by plain assignment, reading no file and sharing no state, so
 * each call returns an equal, independent value. Top-level fields come first, then the terrain,
 * then the surroundings and the lists of placed things. The terrain's resolution, paint layers and
 * two sample lists depend on each other and have to change together.
 */
#pragma once
// Level records for tests and fuzz seeds: one with every field away from its default (and inside
// the reader's ranges, so it reads back unclamped).
#include "game/world/level/level.hpp"

namespace qm_test {

inline quillmere::level full_level() {
    using glm::vec3;
    quillmere::level lv;
    // The two escaped bytes are the UTF-8 form of one letter outside ASCII; the display name below
    // adds quotes and a line end, which quoted text has to escape.
    lv.name = "Kr\xC3\xA4henfels";
    lv.display_name = "Crow \"Rock\"\n";
    lv.pvp = true;
    lv.parties_across_sides = true;
    lv.factions = {"humans", "smorcs"};
    lv.min_level = 7;
    // A reference, so the writes below land in lv; a plain auto would fill a copy.
    auto& t = lv.terrain;
    t.size = 123.456f;
    t.resolution = 4;
    t.generated = false;
    // 10/3 has no finite decimal form, and 1e-7 and 1e7 lost digits would show in a comparison
    // after writing and reading.
    t.noise = {-42, 0.1f, 6, 2.1f, 0.45f, 7.7f, 10.0f / 3.0f, 1e-7f, 1e7f};
    t.bounds_radius = 55.5f;
    t.layers = {{-1.25f, vec3(0.1f, 0.2f, 0.3f)}, {8.0f, vec3(0.9f, 0.8f, 0.7f)}};
    t.cliff = {true, vec3(0.3f), 41.0f, 3.3f};
    t.checker_first = vec3(0.11f, 0.22f, 0.33f);
    t.checker_second = vec3(0.44f, 0.55f, 0.66f);
    t.base_texture = "textures/ground.png";
    t.base_tiling = 12.5f;
    t.paint_layers = {{"grass", vec3(0.2f, 0.6f, 0.1f), "textures/grass.png", 16.0f}, {"mud", vec3(0.3f, 0.2f, 0.1f), "", 24.0f}};
    // Two paint layers over 25 points, the 5 by 5 corners of a 4 by 4 grid. The cast wraps at 256:
    // i = 7 gives 259, stored as 3.
    for (int i = 0; i < 2 * 25; ++i) t.paint_weights.push_back(static_cast<std::uint8_t>(i * 37));
    // One height per grid point, from 0 to 16: the first five are 0, 7, 14, 4, 11.
    for (int i = 0; i < 25; ++i) t.heights.push_back(static_cast<float>((i * 7) % 17));
    lv.lighting = {vec3(45.0f, 10.0f, 0.0f), vec3(0.9f, 0.8f, 0.7f), vec3(0.2f), vec3(0.6f), vec3(0.01f)};
    lv.sky = {vec3(0.1f, 0.2f, 0.5f), vec3(0.7f), vec3(0.2f), 2.5f, vec3(1.0f, 0.9f, 0.6f), 12.0f, 0.8f, 1.5f};
    lv.fog = {true, 15.5f, 420.0f, vec3(0.5f), false};
    lv.fog_bank = {true, vec3(10.0f, 1.0f, -20.0f), 44.0f, 1.5f, 9.25f, 0.07f, vec3(0.6f, 0.6f, 0.65f)};
    lv.horizon_wall = {true, "palisade", 12.0f, false, -3.5f, 30.0f, 150.0f, 0.25f, "east"};
    lv.spawns = {{"gate", vec3(1.0f, 2.0f, 3.0f), 90.0f, "humans"}, {"", vec3(-1.0f), -45.5f, ""}};
    lv.props = {{"tree_1", "models/tree.glb", vec3(4.0f, 0.0f, 5.0f), vec3(0.0f, 33.3f, 0.0f), vec3(1.5f), false, true, true, false}};
    quillmere::level_monster_slot slot;
    slot.id = "bees";
    slot.kind = "wolf";
    slot.count = 3;
    slot.position = vec3(20.0f, 0.0f, 20.0f);
    slot.radius = 9.5f;
    slot.hover_height = 1.25f;
    slot.respawn_seconds = 45.0f;
    slot.spawns_daily_at = "18:30";
    slot.idle_clip = "Idle";
    slot.walk_clip = "Walk";
    slot.attack_clip = "Bite";
    slot.hit_clip = "Hit";
    slot.death_clip = "Die";
    slot.scale = 0.8f;
    slot.name = "Grey wolf";
    slot.max_health = 250.0f;
    slot.level = 12;
    slot.drops = {{"@rare", 0.25f, 1, 2, 1}, {"potion", 0.5f, 2, 5, 0}};
    slot.least_coins = 3;
    // Above 4,294,967,295, so it needs more than 32 bits to survive.
    slot.most_coins = 9'000'000'000;
    slot.attack_damage = 14.5f;
    slot.aggro_range = 12.0f;
    slot.leash_range = 50.0f;
    slot.experience_scale = 1.75f;
    slot.boss = true;
    // Copies the slot, so its fields must be set before this.
    lv.monster_slots = {slot};
    lv.npcs = {{"smith", "characters/Smith.gltf", 0.7f, true, "villager_warrior", "Hilda", vec3(3.0f, 0.0f, -3.0f), 270.0f, "Work",
                "smith", 5.5f, "iron_quest"}};
    lv.water = {{"pond", vec3(0.0f, -0.5f, 8.0f), quillmere::area_shape::circle, 6.5f, glm::vec2(24.0f, 16.0f), 0.0f,
                 quillmere::water_kind_id::swamp},
                {"lava", vec3(30.0f, 0.2f, 0.0f), quillmere::area_shape::rectangle, 12.0f, glm::vec2(10.0f, 4.5f), 30.0f,
                 quillmere::water_kind_id::lava}};
    lv.blockers = {{"wall", vec3(1.0f, 2.0f, 3.0f), vec3(4.0f, 5.0f, 0.5f), 15.0f}};
    lv.lights = {{"torch", vec3(2.0f, 3.0f, 2.0f), vec3(1.0f, 0.5f, 0.2f), 18.0f, 4.5f, false, 0.3f}};
    lv.portals = {{"to_keep", "The Keep", vec3(0.0f, 0.0f, -60.0f), 2.5f, vec3(0.2f, 0.9f, 0.4f), 5.0f, "keep", "gate"}};
    lv.music = {{"town", "music/town.ogg", vec3(0.0f), 80.0f, 4.0f, 0.55f}};
    return lv;
}

}  // namespace qm_test
