/*
 * Keeps the one shared list of creature kinds and settles what a model offers by its names alone.
 * File listing walks four asset folders and keeps paths with a model extension. Clip choice is
 * pure text matching: resolve_creature_clips calls pick_clip once per purpose on the same clip
 * names, so one clip may serve two purposes, and a purpose without a match stays empty.
 */
#include "game/content/model_catalogue.hpp"

#include <algorithm>
#include <filesystem>

#include "engine/core/ascii.hpp"
#include "game/assets/game_data.hpp"

namespace quillmere {

namespace {

namespace fs = std::filesystem;

using orv::ascii_lower;

// Matching is case-sensitive here, so callers lower both sides first. An empty fragment list gives
// false, which is how "nothing excluded" works.
bool contains_any(const std::string& lowered, const std::vector<std::string>& fragments) {
    return std::any_of(fragments.begin(), fragments.end(),
                       [&](const std::string& f) { return lowered.find(f) != std::string::npos; });
}

}  // namespace

std::vector<model_entry>& model_catalogue() {
    static std::vector<model_entry> catalogue;
    return catalogue;
}

const model_entry* find_model(const std::string& name) {
    for (const auto& entry : model_catalogue()) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

bool is_model_path(const std::string& path) {
    const std::string extension = ascii_lower(fs::path(path).extension().string());
    return extension == ".gltf" || extension == ".glb";
}

std::vector<std::string> list_model_files(const std::string& root) {
    std::vector<std::string> out;
    for (const char* folder : {"buildings", "nature", "scenery", "creatures"}) {
        // A listed "data/nature/oak.glb" under root "data" becomes "nature/oak.glb".
        for (const std::string& listed : list_asset_folder((fs::path(root) / folder).generic_string())) {
            if (is_model_path(listed)) out.push_back(fs::path(listed).lexically_relative(root).generic_string());
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string pick_clip(const std::vector<std::string>& clips, std::initializer_list<const char*> candidates,
                      std::initializer_list<const char*> excluded) {
    std::vector<std::string> fragments;
    for (const char* f : excluded) fragments.push_back(ascii_lower(f));
    // The exact pass goes through every candidate before any partial match is tried. Idle
    // candidates on the clips "Rig|Idle" and "Walk" therefore give "Walk", since that name matches
    // exactly.
    for (const char* candidate : candidates) {
        const std::string wanted = candidate;
        if (contains_any(ascii_lower(wanted), fragments)) continue;
        if (std::find(clips.begin(), clips.end(), wanted) != clips.end()) return wanted;
    }
    // Candidate order outranks clip order here; the clip order only decides between clips that
    // contain the same candidate. The clip is returned in its own spelling.
    for (const char* candidate : candidates) {
        const std::string wanted = ascii_lower(candidate);
        for (const std::string& clip : clips) {
            const std::string lowered = ascii_lower(clip);
            if (lowered.find(wanted) != std::string::npos && !contains_any(lowered, fragments)) return clip;
        }
    }
    return {};
}

creature_clips resolve_creature_clips(const std::vector<std::string>& clips) {
    creature_clips out;
    out.idle_clip = pick_clip(clips, {"Flying_Idle", "Idle", "Idle_Attack", "Walk"}, {"restpose", "baselayer"});
    out.hit_clip = pick_clip(clips,
                             {"HitReact", "RecieveHit", "HitRecieve", "Hit_Reaction", "Hit", "GetDamage", "TakeDamage",
                              "Damage", "Flinch", "Reaction"},
                             {});
    out.death_clip = pick_clip(clips, {"Death", "Die", "Dead", "Dying"}, {});
    // The exclusions keep a clip such as "Attack_Reaction" from being taken as an attack because
    // it contains "Attack".
    out.attack_clip = pick_clip(clips,
                                {"Attack", "Attack1", "Attack_01", "Bite", "Punch", "Swing", "Slash", "Headbutt",
                                 "Spell1", "Flying_Attack", "Atack", "Combo", "Strike", "Stab", "Thrust", "Slam"},
                                {"Reaction", "React", "Hit_", "GetDamage", "Damage"});
    out.walk_clip =
        pick_clip(clips, {"Walk", "Flying_Forward", "Fly_Forward", "Fast_Flying", "Run", "Move", "Crawl"}, {});
    return out;
}

}  // namespace quillmere
