/*
 * Loads the item, skill and quest catalogues and builds the model catalogue from the files found
 * on disk. Each catalogue is one step with its own error handling, so a failure is logged and the
 * next step still runs. The model step lists the monsters folder, turns each model path into an
 * entry using the built-in creature tables, adds the two mage towers, sorts the lot and swaps it
 * in at the end.
 */
#include "game/content/game_content.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <utility>
#include <vector>

#include "engine/core/ascii.hpp"
#include "engine/core/log.hpp"
#include "game/assets/game_data.hpp"
#include "game/content/creatures.hpp"
#include "game/content/items.hpp"
#include "game/content/model_catalogue.hpp"
#include "game/content/quests.hpp"
#include "game/content/skills.hpp"

namespace quillmere {

namespace {

namespace fs = std::filesystem;

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

using orv::ascii_lower;

// The side is part of the name ("mage_tower_humans"), which keeps the two entries apart although
// they share a display name and category.
model_entry tower(const std::string& side) {
    model_entry e;
    e.name = "mage_tower_" + side;
    e.display_name = "Mage Tower";
    e.category = "towers";
    e.max_health = 1.0f;
    e.level = 40;
    e.flying = false;
    e.aggro_range = e.leash_range = e.attack_range = 26.0f;
    e.attack_damage = 260.0f;
    e.attack_interval = 1.0f;
    e.move_speed = 0.0f;
    e.side = side;
    e.mark_1 = true;
    e.mark_2 = true;
    e.mark_3 = false;
    return e;
}

// Builds an entry from the path alone. The lower-cased stem is the key into the creature tables,
// so renaming a model file also changes which stats it gets.
model_entry creature(const fs::path& listed, const fs::path& root, const fs::path& monsters) {
    model_entry e;
    const std::string stem = listed.stem().string();
    e.name = ascii_lower(stem);
    e.display_name = creature_display_name(stem);
    e.model = listed.lexically_relative(root).generic_string();
    // The category is the folder path below monsters. A file lying directly in monsters gives ".",
    // which becomes an empty category.
    const std::string category = listed.parent_path().lexically_relative(monsters).generic_string();
    e.category = category == "." ? std::string() : category;

    // Size is kept as a local because it drives both the fallback scale and the reach below.
    // Creatures missing from the table get stats by folder instead.
    float size = 2.0f;
    const auto& kinds = creature_kinds();
    if (const auto kind = kinds.find(e.name); kind != kinds.end()) {
        e.max_health = kind->second.max_health;
        size = kind->second.size;
        e.level = kind->second.level;
    } else if (e.category == "flying") {
        e.max_health = 120.0f;
        size = 1.5f;
        e.level = 6;
    } else if (e.category == "zombies") {
        e.max_health = 150.0f;
        size = 2.0f;
        e.level = 9;
    } else {
        e.max_health = 120.0f;
        size = 2.0f;
        e.level = 6;
    }
    const auto& scales = creature_scales();
    const auto scale = scales.find(e.name);
    e.scale = scale != scales.end() ? scale->second : size;

    e.flying = e.category == "flying";
    // Flyers skip this block and keep the attack and movement defaults of model_entry, but the
    // reach factor below applies to them too.
    if (!e.flying) {
        e.attack_range = 2.2f;
        e.attack_damage = 14.0f;
        e.attack_interval = 2.2f;
        e.move_speed = 2.4f;
    }
    // Half the size, held between 0.75 and 3. A skeleton of size 2.0 keeps range 2.2 and damage
    // 14; a treant of size 7.0 would reach 3.5, is held at 3, and gets range 6.6 and damage 42.
    const float reach = std::clamp(size * 0.5f, 0.75f, 3.0f);
    e.attack_range *= reach;
    e.attack_damage *= reach;
    return e;
}

}  // namespace

std::string creature_display_name(const std::string& stem) {
    std::string text = stem;
    std::replace(text.begin(), text.end(), '_', ' ');
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (i > 0 && is_upper(c) && (out.empty() || out.back() != ' ')) {
            const char before = text[i - 1];
            const bool next_lower = i + 1 < text.size() && is_lower(text[i + 1]);
            // A capital starts a new word after a lower-case letter or digit, or when it ends a
            // run of capitals and a lower-case letter follows. In "ORCBoss" the B is split off
            // because of the "o" after it, while R and C stay joined.
            if (is_lower(before) || is_digit(before) || (is_upper(before) && next_lower)) out += ' ';
        }
        out += c;
    }
    return out;
}

void rebuild_model_catalogue(const std::string& root) {
    std::vector<model_entry> built;
    built.push_back(tower("humans"));
    built.push_back(tower("smorcs"));

    const fs::path monsters = fs::path(root) / "monsters";
    for (const std::string& listed : list_asset_folder(monsters.generic_string())) {
        if (!is_model_path(listed)) continue;
        built.push_back(creature(fs::path(listed), fs::path(root), fs::path(monsters.generic_string())));
    }
    std::sort(built.begin(), built.end(), [](const model_entry& a, const model_entry& b) {
        if (a.category != b.category) return a.category < b.category;
        return a.display_name < b.display_name;
    });
    // The finished list goes in only here, so an exception earlier on leaves the old catalogue
    // whole. The swap replaces the contents, so pointers to the former entries must not be used
    // afterwards.
    model_catalogue().swap(built);
}

void run_content_steps(const std::vector<content_step>& steps) {
    for (const auto& step : steps) {
        try {
            // An empty function object throws as well, and is then reported like any other failed
            // load.
            step.load();
        } catch (const std::exception& e) {
            orv::log_error("quillmere-online: could not load the", step.what, "from", step.file, "-", e.what());
        } catch (...) {
            orv::log_error("quillmere-online: could not load the", step.what, "from", step.file, "- unknown error");
        }
    }
}

void load_game_content(const std::string& root) noexcept {
    try {
        const fs::path base(root);
        // The lambdas hold root by reference, which is sound because all steps have run before
        // this call returns.
        run_content_steps({
            {"item catalogue", (base / "items/items.json").generic_string(), [&] { load_items(root); }},
            {"skill catalogue", (base / "skills/skills.json").generic_string(), [&] { load_skills(root); }},
            {"quest list", (base / "quests/quests.json").generic_string(), [&] { load_quests(root); }},
            {"model catalogue", (base / "monsters").generic_string(), [&] { rebuild_model_catalogue(root); }},
        });
    } catch (...) {
        // Only building the step list can get here (out of memory); the game goes on without.
        orv::log_error("quillmere-online: could not load the game content");
    }
}

}  // namespace quillmere
