#pragma once
// The model catalogue: every kind of creature that can be spawned (one per model file below the
// "monsters" asset folder, plus a mage tower per side), and how a creature's clips are picked
// from the clip names of its model.
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace quillmere {

struct model_entry {
    std::string name;          // the kind, key of lookups
    std::string display_name;
    std::string model;         // relative to the data root, '/'-separated; empty for towers
    std::string category;      // folder below "monsters" ("" directly inside it); "towers"
    float max_health = 120.0f;
    float scale = 0.5f;
    std::int32_t level = 1;
    bool flying = true;
    float aggro_range = 11.0f;
    float leash_range = 45.0f;
    float attack_range = 2.6f;
    float attack_damage = 9.0f;
    float attack_interval = 1.8f;
    float move_speed = 3.2f;
    std::string side;          // towers only: "humans" or "smorcs"
    bool mark_1 = false;       // towers set the first two marks and clear the third
    bool mark_2 = false;
    bool mark_3 = true;
};

struct creature_clips {
    std::string idle_clip;
    std::string hit_clip;
    std::string death_clip;
    std::string attack_clip;
    std::string walk_clip;
};

// Created empty on first use; filled by load_game_content, sorted by category, then display name.
std::vector<model_entry>& model_catalogue();
// The first entry with exactly this name, or null. Valid until the catalogue is rebuilt.
const model_entry* find_model(const std::string& name);

// ".gltf" or ".glb" in any case.
bool is_model_path(const std::string& path);
// The model files below root/buildings, nature, scenery and creatures, relative to the root,
// '/'-separated, sorted.
std::vector<std::string> list_model_files(const std::string& root);

// The clip for one purpose: an exact candidate first (earlier candidates first), else the first
// clip containing a candidate, ignoring ASCII case; clips containing an excluded fragment are
// never chosen. Empty when nothing fits.
std::string pick_clip(const std::vector<std::string>& clips, std::initializer_list<const char*> candidates,
                      std::initializer_list<const char*> excluded);
// The five clips a creature needs, from its model's clip names in the model's order (the caller
// loads the model and passes its clip names).
creature_clips resolve_creature_clips(const std::vector<std::string>& clips);

}  // namespace quillmere
