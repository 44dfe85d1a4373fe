#pragma once
// The skill catalogue read from skills/skills.json: skills, schools and the skills each
// calling starts with, with the rules that turn school points into the skills a hero knows.
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <nlohmann/json_fwd.hpp>

#include "game/content/game_rules.hpp"

namespace quillmere {

// What casting a skill does, in the words of skills.json.
struct skill_spell {
    bool present = false;
    std::string school = "arcane";
    std::string targeting = "single_target";
    std::string effect = "damage";
    float power = 0.0f;
    bool scales = false;
    float only_below = 0.0f;
    float keeps = 0.0f;
    bool players_only = false;
    bool needs_arrow = false;
    bool two_blades = false;
    std::string weapon;
    std::int32_t strikes = 1;
    float status_chance = 1.0f;
    bool share_of_their_health = false;
    float cast_time = 0.0f;
    float cooldown = 1.5f;
    float mana_cost = 0.0f;
    float range = 28.0f;
    float radius = 0.0f;
    std::string status;
    float status_seconds = 0.0f;
    float status_power = 1.0f;
    std::string animation = "Spell1";
    float animation_speed = 1.0f;
    bool fit_animation = true;
    bool while_moving = true;
    glm::vec3 colour{0.6f, 0.6f, 1.0f};
};

struct skill {
    std::string id;
    std::string name;
    std::string description;
    std::string note;
    skill_spell spell;
    std::string icon;
    std::string replaces;
};

struct school {
    std::string id;
    std::string name;
    std::string class_;  // "class" in the file; empty means every calling
    std::vector<std::string> ladder;
};

using school_points_map = std::map<std::string, std::int32_t>;

// Empties the tables, then reads <data root>/skills/skills.json. A file holding a value of
// the wrong type is reported in one red line and leaves the tables empty.
void load_skills(const std::string& data_root);
const std::vector<skill>& all_skills();
const std::vector<school>& all_schools();
const skill* find_skill(const std::string& id);
const school* find_school(const std::string& id);
const std::vector<std::string>& basics_of_class(const std::string& calling);
std::vector<const school*> schools_of_class(const std::string& calling);
std::string school_of_skill(const skill& which);

// Lenient readers: a missing key or a value of another type gives the default.
std::string json_text_or(const nlohmann::json& value, const char* key, const std::string& fallback);
float json_number_or(const nlohmann::json& value, const char* key, float fallback);

// "school:points" pairs joined by ",".
school_points_map parse_school_points(const std::string& text);
std::string format_school_points(const school_points_map& points);
std::int32_t add_school_points(school_points_map& points, const std::string& school_id, std::int32_t delta);
std::int32_t school_points(const school_points_map& points, const school& which);
std::int64_t total_school_points(const school_points_map& points);
std::int32_t skills_unlocked_by_points(std::int32_t points);
std::int32_t points_for_whole_school(std::int32_t count);
std::int32_t level_for_school_skill(std::int32_t position);

std::vector<std::string> known_skills(const std::string& calling, const school_points_map& points);
std::set<std::string> known_skill_set(const std::string& calling, const school_points_map& points);

}  // namespace quillmere
