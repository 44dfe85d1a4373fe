#include "tools/sample_content.hpp"

#include <array>
#include <cctype>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/content/character_class.hpp"
#include "game/content/creatures.hpp"
#include "game/content/shops.hpp"
#include "tools/sample_world.hpp"
#include "tools/unit_fixtures.hpp"

namespace quillmere::tools {

namespace {

using json = nlohmann::json;

constexpr std::array<const char*, 7> school_names{"arcane", "fire", "frost", "shadow", "holy", "nature", "physical"};
constexpr std::array<const char*, 3> targeting_names{"self", "single_target", "ground_area"};
constexpr std::array<const char*, 10> effect_names{"damage", "healing", "status", "dispel", "leap",
                                                   "fetch",  "close",   "drain",  "exchange", "revive"};

template <std::size_t n, typename E>
const char* name_of(const std::array<const char*, n>& names, E value) {
    const auto i = static_cast<std::size_t>(value);
    return i < n ? names[i] : names[0];
}

// What kind of item an id names, by the prefix the built-in tables use.
struct item_shape {
    std::string_view prefix;
    const char* type;
    int stack_max;
};
constexpr std::array<item_shape, 16> item_shapes{{
    {"staff_", "staff", 1},       {"tome_", "book", 1},         {"dagger_", "dagger", 1},
    {"sword_", "sword", 1},       {"bow_", "bow", 1},           {"shield_", "shield", 1},
    {"ring_", "ring", 1},         {"pendant_", "necklace", 1},  {"cord_", "necklace", 1},
    {"chain_", "necklace", 1},    {"silks_", "armor", 1},       {"vestments_", "armor", 1},
    {"leather_", "armor", 1},     {"plate_", "armor", 1},       {"potion_", "consumable", 20},
    {"arrow", "material", 1000},
}};

// "potion_health_small" -> "Potion Health Small".
std::string title_of(const std::string& id) {
    std::string out;
    bool start = true;
    for (const char c : id) {
        if (c == '_') {
            out += ' ';
            start = true;
            continue;
        }
        out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        start = false;
    }
    return out;
}

json item_entry(const std::string& id, const std::set<std::string>& kit_items) {
    json item{{"id", id}, {"name", title_of(id)}, {"type", "misc"}, {"value", 10}};
    for (const item_shape& shape : item_shapes) {
        if (id.rfind(shape.prefix, 0) == 0) {
            item["type"] = shape.type;
            item["stack_max"] = shape.stack_max;
        }
    }
    if (item["type"] == "consumable")
        item["drink"] = id.find("mana") != std::string::npos ? json{{"mana", 40}} : json{{"health", 40}};
    if (item["type"] == "armor")
        item["defence"] = 4;
    if (kit_items.count(id) != 0)
        item["rarity"] = "common";
    return item;
}

// Every item the starting kits and the merchant name, so no id of theirs is missing.
json item_catalogue() {
    std::set<std::string> ids;
    std::set<std::string> kit_items;
    for (const character_class_id calling : all_character_class_ids()) {
        for (const kit_item& k : starting_kit(character_class_id_name(calling))) {
            ids.insert(k.item);
            kit_items.insert(k.item);
        }
    }
    if (const shop* merchant = find_shop("merchant"))
        ids.insert(merchant->stock.begin(), merchant->stock.end());
    json items = json::array();
    for (const std::string& id : ids)
        items.push_back(item_entry(id, kit_items));
    return json{{"items", items}};
}

// One skill per built-in spell, gathered into a school per calling and school.
json skill_catalogue() {
    json skills = json::array();
    json schools = json::array();
    json basics = json::array();
    for (const character_class_id id : all_character_class_ids()) {
        const character_class& calling = character_class_of(id);
        const std::string calling_name = character_class_id_name(id);
        std::map<std::string, std::vector<std::string>> ladders;
        std::vector<std::string> basic;
        for (const auto& slot : calling.spells) {
            if (!slot)
                continue;
            const spell& s = *slot;
            const char* school = name_of(school_names, s.school);
            skills.push_back({{"id", s.id},
                              {"name", s.name},
                              {"description", std::string(school) + " spell of the " + calling.name},
                              {"spell",
                               {{"school", school},
                                {"targeting", name_of(targeting_names, s.targeting)},
                                {"effect", name_of(effect_names, s.effect)},
                                {"power", s.power},
                                {"cooldown", s.cooldown},
                                {"cast_time", s.cast_time},
                                {"radius", s.radius}}}});
            ladders[school].push_back(s.id);
            if (basic.empty())
                basic.push_back(s.id);
        }
        for (const auto& [school, ladder] : ladders)
            schools.push_back({{"id", calling_name + "_" + school},
                               {"name", title_of(school)},
                               {"class", calling_name},
                               {"ladder", ladder}});
        basics.push_back({{"class", calling_name}, {"skills", basic}});
    }
    return json{{"skills", skills}, {"schools", schools}, {"basics", basics}};
}

json quest_list() {
    return json{{"quests",
                 json::array({{{"id", "meadow_pests"},
                               {"title", "Pests in the Meadow"},
                               {"text", "Something is eating the seed stores. Clear the meadow of the vermin."},
                               {"finished_text", "The stores are safe. Take this for your trouble."}}})}};
}

json skin_catalogue() {
    return json{{"skins",
                 json::array({{{"id", "ember_robes"},
                               {"name", "Ember Robes"},
                               {"description", "A magician's robes that smoulder without burning."},
                               {"class", "magician"},
                               {"ambience", {{"sheen", {{"amount", 0.4}, {"colour", {1.0, 0.5, 0.2}}}}}}}})}};
}

std::string body_model(const std::vector<std::string>& clip_names) {
    const made_rig rig = make_unit_rig("Spine");
    std::vector<unit_clip> clips;
    for (const std::string& name : clip_names)
        clips.push_back({name, 1.0f, {}});
    return make_unit_model(rig, clips, true).gltf();
}

json vec(const glm::vec3& v) { return json::array({v.x, v.y, v.z}); }

// Small on purpose: generated ground, a start, the demo's creatures, a merchant, a light and a
// portal back to the same place.
json sample_level() {
    json slots = json::array();
    for (const sample_creature& c : sample_creatures) {
        const auto known = creature_kinds().find(c.kind);
        slots.push_back({{"id", std::string(c.kind) + "_camp"},
                         {"kind", c.kind},
                         {"count", 1},
                         {"position", vec(c.home)},
                         {"radius", 3.0},
                         {"respawn_seconds", 10.0},
                         {"level", known != creature_kinds().end() ? known->second.level : 1},
                         {"attack_damage", c.damage},
                         {"aggro_range", 10.0},
                         {"least_coins", 2},
                         {"most_coins", 12}});
    }
    return json{{"format", 1},
                {"name", sample_level_name},
                {"display_name", "Meadow"},
                {"terrain",
                 {{"size", 96.0},
                  {"resolution", 32},
                  {"generated", true},
                  {"noise", {{"seed", 7}, {"amplitude", 2.0}, {"flat_radius", 20.0}}},
                  {"layers", json::array({{{"height", 0.0}, {"color", {0.35, 0.55, 0.25}}},
                                          {{"height", 1.5}, {"color", {0.45, 0.5, 0.3}}}})}}},
                {"lighting", {{"sun_rotation", {50.0, 30.0, 0.0}}, {"ambient", {0.35, 0.35, 0.4}}}},
                {"spawns", json::array({{{"id", "start"}, {"position", vec(sample_start)}, {"facing", 180.0}}})},
                {"monster_slots", slots},
                {"npcs", json::array({{{"id", "merchant"},
                                       {"kind", "villager"},
                                       {"name", "Merchant"},
                                       {"role", "merchant"},
                                       {"position", {4.0, 0.0, 6.0}},
                                       {"facing", 200.0}}})},
                {"lights", json::array({{{"id", "camp_fire"},
                                         {"position", {-3.0, 0.5, 6.0}},
                                         {"color", {1.0, 0.6, 0.3}},
                                         {"range", 8.0},
                                         {"flicker", true}}})},
                {"portals", json::array({{{"id", "back_to_start"},
                                          {"position", {0.0, 0.0, 14.0}},
                                          {"label", "Back to the camp"},
                                          {"radius", 1.5},
                                          {"target_level", sample_level_name},
                                          {"target_spawn", "start"}}})}};
}

// The ground behind the hero screen: a small meadow with a sky of the side's own colour and
// nobody else in it.
json stage_level(const char* name, const glm::vec3& horizon) {
    return json{{"format", 1},
                {"name", name},
                {"terrain",
                 {{"size", 48.0},
                  {"resolution", 16},
                  {"generated", true},
                  {"noise", {{"seed", 11}, {"amplitude", 1.0}, {"flat_radius", 10.0}}},
                  {"layers", json::array({{{"height", 0.0}, {"color", {0.35, 0.55, 0.25}}}})}}},
                {"sky", {{"horizon", vec(horizon)}}},
                {"spawns", json::array({{{"id", "start"}, {"position", {0.0, 0.0, 0.0}}, {"facing", 180.0}}})}};
}

}  // namespace

content_files make_sample_content() {
    content_files files;
    files["assets/items/items.json"] = item_catalogue().dump(2);
    files["assets/skills/skills.json"] = skill_catalogue().dump(2);
    files["assets/quests/quests.json"] = quest_list().dump(2);
    files["assets/skins/catalog.json"] = skin_catalogue().dump(2);
    for (const character_class_id id : all_character_class_ids()) {
        const character_class& calling = character_class_of(id);
        const animation_set& a = calling.clips;
        files["assets/" + calling.model] = body_model({a.idle, a.walk, a.run, a.death, a.hit, a.casting, a.stunned});
    }
    for (const sample_creature& c : sample_creatures)
        files[std::string("assets/monsters/") + c.model + ".gltf"] =
            body_model({"Idle", "Walk", "Run", "Attack", "RecieveHit", "Death"});
    files[std::string("levels/") + sample_level_name + ".json"] = sample_level().dump(2);
    files["levels/stages/humans.json"] = stage_level("stages/humans", glm::vec3(0.62f, 0.72f, 0.82f)).dump(2);
    files["levels/stages/smorcs.json"] = stage_level("stages/smorcs", glm::vec3(0.78f, 0.55f, 0.4f)).dump(2);
    return files;
}

}  // namespace quillmere::tools
