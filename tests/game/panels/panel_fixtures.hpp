#pragma once
// A small skills catalogue and item list for the panel tests, written and loaded by code: a
// warrior with one basic skill, a three-skill school of its own (one id unknown to the
// catalogue would be a fourth) and a school for every calling; a potion and a sword.
#include <string>

#include "game/content/items.hpp"
#include "game/content/skills.hpp"
#include "tests/support/temp_folder.hpp"

namespace panels_test {

inline const char* skills_json() {
    return R"({
  "skills": [
    {"id": "strike", "name": "Strike", "spell": {"power": 5}},
    {"id": "cut", "name": "Cut", "description": "a quick cut", "spell": {"power": 8}},
    {"id": "slash", "name": "Slash", "spell": {"power": 12}},
    {"id": "whirl", "name": "Whirl", "spell": {"power": 20}},
    {"id": "lore", "name": "Lore", "description": "knowing things"}
  ],
  "schools": [
    {"id": "blades", "name": "Blades", "class": "warrior", "ladder": ["cut", "slash", "whirl"]},
    {"id": "wisdom", "name": "Wisdom", "ladder": ["lore", "not_a_skill"]},
    {"id": "flames", "name": "Flames", "class": "magician", "ladder": ["cut"]}
  ],
  "basics": [{"class": "warrior", "skills": ["strike", "unknown_basic"]}]
})";
}

inline const char* items_json() {
    return R"([
  {"id": "potion", "name": "Red Potion", "type": "consumable", "stack_max": 20, "drink": {"health": 40}},
  {"id": "mana_potion", "name": "Blue Potion", "type": "consumable", "drink": {"mana": 30}},
  {"id": "tonic", "name": "Tonic", "type": "consumable", "drink": {"status": "might", "seconds": 30, "magnitude": 1}},
  {"id": "empty_flask", "name": "Empty Flask", "type": "consumable"},
  {"id": "iron_sword", "name": "Iron Sword", "type": "sword"}
])";
}

// Loads both for the life of the object; the catalogues are process-wide.
struct catalogues {
    qm_test::temp_folder folder;
    catalogues() {
        folder.write("skills/skills.json", skills_json());
        quillmere::load_skills(folder.str());
        quillmere::load_items_from_text(items_json());
    }
    ~catalogues() {
        quillmere::load_skills(folder.str() + "/nothing");
        quillmere::item_catalogue().clear();
    }
};

}  // namespace panels_test
