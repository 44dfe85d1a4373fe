#pragma once
// The item catalogue: item records, the reading of items.json, the model-folder scan,
// the display sort, the lookup by id and the choice of an item's icon file.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "game/content/attributes.hpp"
#include "game/world/status_kind.hpp"

namespace quillmere {

enum class item_kind : std::uint8_t {
    misc = 0,
    sword = 1,
    axe = 2,
    hammer = 3,
    dagger = 4,
    bow = 5,
    staff = 6,
    book = 7,
    shield = 8,
    armor = 9,
    ring = 10,
    necklace = 11,
    consumable = 12,
    material = 13,
};

enum class rarity : std::uint8_t {
    common = 0,
    rare = 1,
    epic = 2,
    legendary = 3,
};

enum class element : std::uint8_t {
    none = 0,
    ice = 1,
    fire = 2,
    lightning = 3,
    holy = 4,
    shadow = 5,
};

enum class equipment_slot : std::uint8_t {
    none = 0,
    weapon = 1,
    offhand = 2,
    armor = 3,
    ring_left = 4,
    ring_right = 5,
    necklace = 6,
};

// What drinking the item restores and applies.
struct item_drink {
    float health = 0.0f;
    float mana = 0.0f;
    bool has_status = false;
    status_kind status = status_kind::might;
    float magnitude = 0.0f;
    float seconds = 0.0f;
};

// How the item's model sits in the hand: a grip plus the distance to the weapon's tip.
struct item_hold {
    std::array<float, 3> offset{0.0f, 0.0f, 0.0f};
    std::array<float, 3> rotation{0.0f, 0.0f, 0.0f};
    float scale = 1.0f;
    float tip = 0.0f;
};

struct item_definition {
    std::string id;
    std::string name;
    std::string model;
    std::string icon;
    item_kind kind = item_kind::misc;
    quillmere::rarity rarity = quillmere::rarity::common;
    std::string look;
    quillmere::element element = quillmere::element::none;
    bool two_handed = false;
    std::int64_t value = 10;
    std::int32_t stack_max = 1;
    attributes requires_;  // "requires" is a keyword in C++20
    attributes grants;
    std::int32_t defence = 0;
    bool upgradeable = false;
    bool bound = false;
    bool junk = false;
    bool retired = false;
    std::vector<std::string> classes;
    item_drink drink;
    item_hold hold;
};

// Created empty on first use. Handing it out for writing makes the next lookup index it anew.
std::vector<item_definition>& item_catalogue();
// The same catalogue, for reading.
const std::vector<item_definition>& all_items();
// The first definition in catalogue order with exactly this id, or null; through an index of the
// ids, so a lookup costs the same however large the catalogue. Main thread, as the catalogue.
const item_definition* find_item(const std::string& id);

// Clears and reloads the catalogue from <data root>/items/items.json, falling back to a scan
// of the item models when the file yields no item.
void load_items(const std::string& data_root);
// Appends one definition per usable element. Throws the JSON library's error on a value of
// the wrong type.
void read_item_list(const nlohmann::json& list, std::vector<item_definition>& out);
attributes attributes_from_json(const nlohmann::json& value);
// A catalogue number: true and false count as 1 and 0, a double saturates into a float. Throws the
// JSON library's error on any other type.
float number_of(const nlohmann::json& value);
void scan_item_models(const std::string& data_root);
void sort_items();
bool item_sort_before(const item_definition& a, const item_definition& b);
// Replaces the catalogue with the items of the text; false leaves it as it was.
bool load_items_from_text(const std::string& text);
std::string item_icon_path(const std::string& root, const item_definition& item);

}  // namespace quillmere
