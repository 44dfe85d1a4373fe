/*
 * Makes a small set of demo content in memory, as a map from file path to text or bytes.
 * make_sample_content gathers it: item and skill catalogues read from the game's own tables, fixed
 * quest, release note and skin entries, drawn icons, box-figure bodies and levels. Most helpers
 * return JSON values, which become text as they enter the map. Paths inside the catalogues leave
 * out the "assets/" that their files' keys begin with, so a name changed on one side must be
 * changed on the other.
 */
#include "tools/sample_content.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cctype>
#include <filesystem>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/common.hpp>
#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include "game/content/character_class.hpp"
#include "game/content/creatures.hpp"
#include "game/content/looks.hpp"
#include "game/content/shops.hpp"
#include "game/world/loot_drops.hpp"
#include "game/world/status_kind.hpp"
#include "tools/sample_skins.hpp"
#include "tools/sample_stage.hpp"
#include "tools/sample_world.hpp"
#include "tools/unit_fixtures.hpp"

namespace quillmere::tools {

namespace {

using json = nlohmann::json;

// name_of picks from these three lists by an enum's numeric value, so their order has to follow
// the enums; a name put in the middle would relabel those after it. school_names also sets the
// order of school_colours and names the icon files.
constexpr std::array<const char*, 7> school_names{"arcane", "fire", "frost", "shadow", "holy", "nature", "physical"};
constexpr std::array<const char*, 3> targeting_names{"self", "single_target", "ground_area"};
constexpr std::array<const char*, 10> effect_names{"damage", "healing", "status", "dispel", "leap",
                                                   "fetch",  "close",   "drain",  "exchange", "revive"};

// Returns the first name for a value past the end of the list: with seven schools, value 9 gives
// "arcane". The unsigned cast turns a negative value into a huge one, which ends the same way.
template <std::size_t n, typename E>
const char* name_of(const std::array<const char*, n>& names, E value) {
    const auto i = static_cast<std::size_t>(value);
    return i < n ? names[i] : names[0];
}

// One colour per school, in the order of school_names.
constexpr std::array<std::array<std::uint8_t, 3>, 7> school_colours{{
    {150, 110, 230}, {235, 110, 40}, {110, 190, 240}, {120, 70, 150}, {245, 220, 120}, {90, 190, 90}, {190, 170, 150},
}};

// A 48 x 48 icon (a school's or a kind of item's): a glowing disc in its colour on a dark frame, as PNG bytes.
std::string disc_icon(const std::array<std::uint8_t, 3>& c) {
    constexpr int size = 48;
    std::vector<std::uint8_t> rgba(size * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Samples at the pixel's centre, which keeps the disc symmetric: x = 0 gives -0.979
            // and x = 47 gives 0.979. The distance is then about 1 at the middle of an edge and
            // 1.4 in a corner.
            const float dx = (static_cast<float>(x) + 0.5f - size / 2.0f) / (size / 2.0f);
            const float dy = (static_cast<float>(y) + 0.5f - size / 2.0f) / (size / 2.0f);
            const float d = std::sqrt(dx * dx + dy * dy);
            const bool frame = x < 2 || y < 2 || x >= size - 2 || y >= size - 2;
            const float glow = std::clamp(1.1f - d, 0.0f, 1.0f);
            std::uint8_t* px = &rgba[static_cast<std::size_t>(y * size + x) * 4];
            for (int i = 0; i < 3; ++i) {
                // Adds up a dark base of 24, the glowing colour and a white highlight that fades
                // out at d = 0.25. For fire at pixel (24, 24), d is about 0.029 and the highlight
                // about 53, so the sums are near 312, 187 and 117, and red is cut to 255.
                const float lit = 24.0f + glow * c[static_cast<std::size_t>(i)] + (d < 0.25f ? 60.0f * (0.25f - d) * 4.0f : 0.0f);
                // The clamp has to come before the cast, because converting a float that does not
                // fit a byte is undefined.
                px[i] = frame ? 30 : static_cast<std::uint8_t>(std::clamp(lit, 0.0f, 255.0f));
            }
            px[3] = 255;
        }
    }
    std::string png;
    // The encoder hands its output to this callback, which appends so that the PNG may arrive in
    // pieces. It captures nothing because the library takes a plain function pointer; the string
    // comes in through the first argument.
    stbi_write_png_to_func(
        [](void* out, void* data, int bytes) {
            static_cast<std::string*>(out)->append(static_cast<const char*>(data), static_cast<std::size_t>(bytes));
        },
        &png, size, size, 4, rgba.data(), size * 4);
    return png;
}

// What kind of item an id names, by the prefix the built-in tables use.
struct item_shape {
    std::string_view prefix;
    const char* type;
    int stack_max;
};
// No prefix here is the beginning of another, so at most one row fits an id and the order of the
// rows does not matter. Keep that true for new rows, because item_entry does not stop at the first
// match. "arrow" has no underscore because the id is the bare word.
constexpr std::array<item_shape, 16> item_shapes{{
    {"staff_", "staff", 1},       {"tome_", "book", 1},         {"dagger_", "dagger", 1},
    {"sword_", "sword", 1},       {"bow_", "bow", 1},           {"shield_", "shield", 1},
    {"ring_", "ring", 1},         {"pendant_", "necklace", 1},  {"cord_", "necklace", 1},
    {"chain_", "necklace", 1},    {"silks_", "armor", 1},       {"vestments_", "armor", 1},
    {"leather_", "armor", 1},     {"plate_", "armor", 1},       {"potion_", "consumable", 20},
    {"arrow", "material", 1000},
}};

// "fire" -> "Fire", "potion_health" -> "Potion Health".
std::string title_of(const std::string& id) {
    std::string out;
    bool start = true;
    for (const char c : id) {
        if (c == '_') {
            out += ' ';
            start = true;
            continue;
        }
        // toupper is defined for the values of an unsigned char, so a negative char has to be
        // converted first.
        out += start ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
        start = false;
    }
    return out;
}

// What a player calls the sample items. An id missing here reads its words the other way round
// ("potion_health_small" -> "Small Health Potion").
constexpr std::array<std::pair<std::string_view, const char*>, 22> item_names{{
    {"potion_health_small", "Small Health Potion"},
    {"potion_health", "Health Potion"},
    {"potion_mana_small", "Small Mana Potion"},
    {"potion_mana", "Mana Potion"},
    {"potion_swiftness", "Potion of Swiftness"},
    {"arrow", "Arrow"},
    {"staff_oak", "Oak Staff"},
    {"tome_novice", "Novice's Tome"},
    {"dagger_iron", "Iron Dagger"},
    {"bow_wooden", "Wooden Bow"},
    {"sword_iron", "Iron Sword"},
    {"shield_round", "Round Shield"},
    {"ring_silver", "Silver Ring"},
    {"ring_braided", "Braided Ring"},
    {"ring_iron", "Iron Ring"},
    {"pendant_scholar", "Scholar's Pendant"},
    {"cord_hunter", "Hunter's Cord"},
    {"chain_iron", "Iron Chain"},
    {"silks_1", "Apprentice's Silks"},
    {"vestments_1", "Novice's Vestments"},
    {"leather_1", "Leather Jerkin"},
    {"plate_1", "Iron Plate"},
}};

// Tries the exact id first, then builds a name from the id's words, last word first. For
// "tome_old_red" the cuts fall at 8 and 4, which gives "red_old_tome" and then "Red Old Tome".
std::string item_name(const std::string& id) {
    for (const auto& [known, name] : item_names)
        if (id == known)
            return name;
    std::string reversed;
    // end is the position just after the next word to copy, and the search starts one before it to
    // pass the underscore already used. The test for end > 0 keeps end - 1 from wrapping round for
    // an empty id or one that starts with an underscore.
    for (std::size_t end = id.size(); end != std::string::npos && end > 0;) {
        const std::size_t cut = id.rfind('_', end - 1);
        const std::size_t from = cut == std::string::npos ? 0 : cut + 1;
        if (!reversed.empty())
            reversed += '_';
        reversed += id.substr(from, end - from);
        end = cut;
    }
    return title_of(reversed);
}

// One icon colour per kind of item (and a blue one for mana draughts); anything else shows the
// placeholder.
constexpr const char* mana_icon = "consumable_mana";
// The keys become file names, and item_entry writes the same names into the items. A type in
// item_shapes without a row here would leave its items pointing at an icon that this table does
// not produce.
constexpr std::array<std::pair<const char*, std::array<std::uint8_t, 3>>, 12> item_icon_colours{{
    {"staff", {170, 120, 70}},   {"book", {120, 90, 170}},    {"dagger", {190, 195, 205}}, {"sword", {200, 205, 215}},
    {"bow", {150, 110, 60}},     {"shield", {110, 130, 170}}, {"ring", {235, 200, 90}},    {"necklace", {220, 170, 110}},
    {"armor", {120, 150, 110}},  {"consumable", {200, 60, 70}}, {"material", {160, 150, 130}},
    {mana_icon, {60, 110, 235}},
}};
constexpr std::array<std::uint8_t, 3> placeholder_icon_colour{110, 110, 110};

// Starts from a "misc" entry worth 10 and adds to it. An id that fits no prefix keeps that type
// and gets neither a stack_max nor an icon.
json item_entry(const std::string& id, const std::set<std::string>& kit_items) {
    json item{{"id", id}, {"name", item_name(id)}, {"type", "misc"}, {"value", 10}};
    for (const item_shape& shape : item_shapes) {
        if (id.rfind(shape.prefix, 0) == 0) {
            item["type"] = shape.type;
            item["stack_max"] = shape.stack_max;
            item["icon"] = std::string("items/icons/") + shape.type + ".png";
        }
    }
    // Reads the type set by the loop above, so it must come after it. An id with "mana" in it
    // gives 40 mana and replaces the icon the loop chose; other consumables give 40 health.
    if (item["type"] == "consumable") {
        const bool mana = id.find("mana") != std::string::npos;
        item["drink"] = mana ? json{{"mana", 40}} : json{{"health", 40}};
        if (mana)
            item["icon"] = std::string("items/icons/") + mana_icon + ".png";
    }
    if (item["type"] == "armor")
        item["defence"] = 4;
    if (kit_items.count(id) != 0)
        item["rarity"] = "common";
    return item;
}

// Every item the starting kits and the merchant name, so no id of theirs is missing.
json item_catalogue() {
    // Sets, so an item found in two kits, or in a kit and the shop, is listed once, and the ids
    // come out sorted whatever order the tables have. kit_items is a part of ids and decides the
    // rarity; an item that only the merchant stocks gets none.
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
        // Spell ids by school, in the order of the calling's slots. The map sorts the schools by
        // name, so their order in the file does not depend on which spell comes first.
        std::map<std::string, std::vector<std::string>> ladders;
        std::vector<std::string> basic;
        for (const auto& slot : calling.spells) {
            if (!slot)
                continue;
            const spell& s = *slot;
            const char* school = name_of(school_names, s.school);
            // The calling's own spell, field for field: its reach above all, which a skill
            // without one gives as 28 (a sword's swing from 28 units away).
            json cast{{"school", school},
                      {"targeting", name_of(targeting_names, s.targeting)},
                      {"effect", name_of(effect_names, s.effect)},
                      {"power", s.power},
                      {"cooldown", s.cooldown},
                      {"cast_time", s.cast_time},
                      {"range", s.range},
                      {"radius", s.radius},
                      {"animation", s.animation},
                      {"colour", {s.colour.r, s.colour.g, s.colour.b}}};
            // The two status fields are written only for a spell whose effect is a status.
            if (s.effect == spell_effect::status) {
                cast["status"] = status_kind_name(s.status);
                cast["status_seconds"] = s.status_seconds;
            }
            skills.push_back({{"id", s.id},
                              {"name", s.name},
                              {"description", std::string(school) + " spell of the " + calling.name},
                              {"icon", std::string("skills/icons/") + school + ".png"},
                              {"spell", std::move(cast)}});
            ladders[school].push_back(s.id);
            // The first filled slot becomes the calling's one basic skill. A calling without
            // spells still gets an entry in basics, with an empty list.
            if (basic.empty())
                basic.push_back(s.id);
        }
        // The id joins calling and school, so two callings that share a school get separate
        // ladders.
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

// What's new in the demo, newest first.
json release_notes() {
    return json{{"notes",
                 json::array({{{"id", "demo-2"},
                               {"title", "Skills on the bar"},
                               {"lines",
                                {"Open skills and stats to see what your calling knows.",
                                 "Drag a skill onto a slot of the bar to cast it; unlock the bar to rearrange it.",
                                 "Rebind the bar keys in Options, under Keys."}}},
                              {{"id", "demo-1"},
                               {"title", "The meadow"},
                               {"lines", {"Three creatures graze the meadow. They fight back and drop coins."}}}})}};
}

json skin_catalogue() {
    json skins = json{{"skins",
                 json::array({{{"id", "ember_robes"},
                               {"name", "Ember Robes"},
                               {"description", "A magician's robes that smoulder without burning."},
                               {"class", "magician"},
                               {"ambience", {{"sheen", {{"amount", 0.4}, {"colour", {1.0, 0.5, 0.2}}}}}}}})}};
    for (const json& skin : sample_body_skins()) skins["skins"].push_back(skin);
    return skins;
}

// A figure of boxes, its joints named as the game's own bodies name theirs; idle clips barely
// move, the rest swing.
std::string body_model(const std::vector<std::string>& clip_names, const glm::vec4& colour, float height = 1.8f) {
    // Bodies differ only in clips, colour and height; the arms hang 60 degrees down in all of
    // them. The joints are renamed before the figure is built from the rig, so that it is made
    // with the names the game's bodies use.
    rig_options options;
    options.height = height;
    options.arm_down_degrees = 60.0f;
    made_rig rig = make_unit_rig({}, options);
    use_mixamo_joint_names(rig);
    std::vector<unit_clip> clips;
    for (const std::string& name : clip_names) {
        // The name alone decides: "Sword_Idle" or "idle_2" gets the calm values, while "IDLE"
        // would get the swinging ones.
        const bool idle = name.find("Idle") != std::string::npos || name.find("idle") != std::string::npos;
        clips.push_back({name, idle ? 2.0f : 1.0f, {}, idle ? 4.0f : 20.0f});
    }
    return make_unit_figure(rig, clips, colour).gltf();
}

json vec(const glm::vec3& v) { return json::array({v.x, v.y, v.z}); }

// Daylight from a sun turned `yaw` degrees. The sun shines along its forward vector, which a
// positive pitch turns upwards: a negative pitch puts it above the ground. Bodies reflect a
// fifth of the ambient term, so most of their light is the sun's.
json daylight(double yaw) {
    return {{"sun_rotation", {-50.0, yaw, 0.0}},
            {"sun_color", {1.0, 0.96, 0.88}},
            {"ambient", {1.6, 1.6, 1.7}},
            {"diffuse", {0.9, 0.88, 0.8}},
            {"specular", {0.2, 0.2, 0.2}}};
}

json spawn_json(const sample_spawn& s) {
    return {{"id", s.id}, {"position", vec(s.position)}, {"facing", s.facing}};
}

// Small on purpose: generated ground, the plan's spawns, its creatures and its portal; the meadow
// has a merchant and a camp fire, the riverbank a river.
json sample_level(const sample_level_plan& plan) {
    // Seed, ground and horizon colours, sun direction and the choice between camp fire and river
    // all follow this one flag. A plan with any name other than the meadow's gets the riverbank's
    // choices.
    const bool meadow = std::string_view(plan.name) == sample_level_name;
    json slots = json::array();
    // Makes one slot for each creature placed in this level. The id is the kind with "_camp"
    // added, so two entries of one kind in the same level would share an id. The creature's level
    // comes from the game's table, its damage from the sample entry.
    for (const sample_creature& c : sample_creatures) {
        if (std::string_view(c.level) != plan.name)
            continue;
        slots.push_back({{"id", std::string(c.kind) + "_camp"},
                         {"kind", c.kind},
                         {"count", 1},
                         {"position", vec(c.home)},
                         {"radius", 3.0},
                         {"respawn_seconds", 10.0},
                         {"level", sample_creature_level(c)},
                         {"attack_damage", c.damage},
                         {"aggro_range", 10.0},
                         {"least_coins", 2},
                         {"most_coins", 12}});
    }
    json spawns = json::array();
    for (const sample_spawn& s : plan.spawns)
        spawns.push_back(spawn_json(s));
    // The portal names its target level and spawn, so renaming either means changing the plan of
    // the portal that leads there.
    const sample_portal& p = plan.portal;
    json level{{"format", 1},
               {"name", plan.name},
               {"display_name", plan.display_name},
               {"terrain",
                {{"size", 96.0},
                 {"resolution", 32},
                 {"generated", true},
                 {"noise", {{"seed", meadow ? 7 : 19}, {"amplitude", 2.0}, {"flat_radius", 20.0}}},
                 {"layers", meadow ? json::array({{{"height", 0.0}, {"color", {0.35, 0.55, 0.25}}},
                                                  {{"height", 1.5}, {"color", {0.45, 0.5, 0.3}}}})
                                   : json::array({{{"height", 0.0}, {"color", {0.4, 0.5, 0.3}}},
                                                  {{"height", 1.5}, {"color", {0.55, 0.5, 0.4}}}})}}},
               {"lighting", daylight(meadow ? 30.0 : 120.0)},
               // A level without a sky gets the dark background of old files.
               {"sky", {{"zenith", {0.2, 0.38, 0.68}}, {"horizon", meadow ? json{0.7, 0.78, 0.86} : json{0.66, 0.76, 0.8}}}},
               {"spawns", spawns},
               {"monster_slots", slots},
               {"portals", json::array({{{"id", p.id},
                                         {"position", vec(p.position)},
                                         {"label", p.label},
                                         {"radius", p.radius},
                                         {"target_level", p.target_level},
                                         {"target_spawn", p.target_spawn}}})}};
    json npcs = json::array();
    for (const sample_keeper* keeper : {&sample_merchant, &sample_altar}) {
        const sample_keeper& m = *keeper;
        if (std::string_view(m.level) != plan.name) continue;
        npcs.push_back({{"id", m.id},
                        {"kind", m.kind},
                        {"name", m.name},
                        {"role", m.shop},
                        {"position", vec(m.position)},
                        {"facing", m.facing},
                        {"reach", m.reach}});
    }
    // The key is left out when no keeper belongs to this level, whereas spawns and monster_slots
    // are written even when empty.
    if (!npcs.empty()) level["npcs"] = npcs;
    if (meadow) {
        level["lights"] = json::array({{{"id", "camp_fire"},
                                        {"position", {-3.0, 0.5, 6.0}},
                                        {"color", {1.0, 0.6, 0.3}},
                                        {"range", 8.0},
                                        {"flicker", true}}});
    } else {
        level["water"] = json::array({{{"id", "river"},
                                       {"kind", "lake"},
                                       {"shape", "rectangle"},
                                       {"position", {-18.0, 0.2, 0.0}},
                                       {"size", {8.0, 80.0}}}});
    }
    return level;
}

// The ground behind the hero screen: a small meadow with a sky of the side's own colour and
// nobody else in it.
json stage_level(const char* name, const glm::vec3& horizon) {
    // Half the size and half the resolution of sample_level's ground, so the ratio stays at 3 (96
    // / 32 and 48 / 16). The sky sets a horizon but no zenith, and the one spawn stands at the
    // origin.
    return json{{"format", 1},
                {"name", name},
                {"terrain",
                 {{"size", 48.0},
                  {"resolution", 16},
                  {"generated", true},
                  {"noise", {{"seed", 11}, {"amplitude", 1.0}, {"flat_radius", 10.0}}},
                  {"layers", json::array({{{"height", 0.0}, {"color", {0.35, 0.55, 0.25}}}})}}},
                {"sky", {{"horizon", vec(horizon)}}},
                // Shining the way the hero screen's camera looks (as the meadow's sun does for the
                // world's camera), so the side of the hero it sees is in the sun: at 210 it stood in
                // its own shade.
                {"lighting", daylight(30.0)},
                {"spawns", json::array({{{"id", "start"}, {"position", {0.0, 0.0, 0.0}}, {"facing", 180.0}}})}};
}

}  // namespace

// Looks the kind up in the game's creature table and falls back to 1 when it is not there. The
// clamp makes the 16-bit cast lossless: 0 becomes 1, and 70000 becomes 65535 instead of wrapping
// to 4464.
std::uint16_t sample_creature_level(const sample_creature& c) {
    const auto known = creature_kinds().find(c.kind);
    return static_cast<std::uint16_t>(known != creature_kinds().end() ? std::clamp(known->second.level, 1, 65535) : 1);
}

std::string sample_item_catalogue() { return item_catalogue().dump(2); }

// Fills the map step by step. Plain assignment replaces what a path already holds and merge does
// not, so the order of the steps matters wherever two of them name the same path.
content_files make_sample_content() {
    content_files files;
    files["assets/items/items.json"] = sample_item_catalogue();
    files["assets/skills/skills.json"] = skill_catalogue().dump(2);
    files["assets/quests/quests.json"] = quest_list().dump(2);
    files["assets/skins/catalog.json"] = skin_catalogue().dump(2);
    // Name and colour are paired by index. The path is the one skill_catalogue gives as a skill's
    // icon, with "assets/" in front.
    for (std::size_t k = 0; k < school_names.size(); ++k)
        files[std::string("assets/skills/icons/") + school_names[k] + ".png"] = disc_icon(school_colours[k]);
    for (const auto& [type, colour] : item_icon_colours)
        files[std::string("assets/items/icons/") + type + ".png"] = disc_icon(colour);
    files["assets/items/icons/_placeholder.png"] = disc_icon(placeholder_icon_colour);
    // Body colours in the order of all_character_class_ids. The modulo below starts again at the
    // first when there are more than four callings.
    const std::array<glm::vec4, 4> calling_colours{{{0.25f, 0.35f, 0.75f, 1.0f},
                                                    {0.7f, 0.25f, 0.2f, 1.0f},
                                                    {0.85f, 0.8f, 0.55f, 1.0f},
                                                    {0.3f, 0.55f, 0.3f, 1.0f}}};
    std::size_t calling_index = 0;
    files["assets/release_notes.json"] = release_notes().dump(2);
    std::vector<class_look> looks;
    for (const character_class_id id : all_character_class_ids()) {
        const character_class& calling = character_class_of(id);
        const animation_set& a = calling.clips;
        // The bodies get clips under the names in the calling's own animation set, so look.clips
        // below can be that set unchanged for all three.
        const std::vector<std::string> clips{a.idle, a.walk, a.run, a.death, a.hit, a.casting, a.stunned};
        const glm::vec4 colour = calling_colours[calling_index++ % calling_colours.size()];
        // Three bodies per calling: a human's, a smorc's (greener and taller) and a human's in
        // rare armour (its colour towards gold); the other tiers fall back to these.
        const std::string smorc = "characters/smorcs/" + std::filesystem::path(calling.model).filename().string();
        // Only the file name of the calling's model is kept, so callings whose models share a file
        // name would overwrite each other's variants.
        const std::string armoured = "characters/rare/" + std::filesystem::path(calling.model).filename().string();
        files["assets/" + calling.model] = body_model(clips, colour);
        // Half way to green: the first calling's (0.25, 0.35, 0.75) becomes (0.275, 0.45, 0.5).
        files["assets/" + smorc] = body_model(clips, glm::mix(colour, glm::vec4(0.3f, 0.55f, 0.25f, 1.0f), 0.5f), 1.95f);
        files["assets/" + armoured] = body_model(clips, glm::mix(colour, glm::vec4(0.85f, 0.7f, 0.3f, 1.0f), 0.45f));
        class_look look;
        look.name = character_class_id_name(id);
        look.animations = {calling.model};
        // The first index is the people, 0 for human and 1 for smorc; the second is the armour
        // tier, 0 for plain and 1 for rare.
        look.models[0][0] = calling.model;
        look.models[0][1] = armoured;
        look.models[1][0] = smorc;
        look.scale = calling.scale;
        look.clips = calling.clips;
        // weapon_bone and offhand_bone keep their defaults: the sample bodies name their joints
        // as the game's own models do.
        looks.push_back(std::move(look));
    }
    files["assets/characters/looks.json"] = looks_text(looks);
    // Colour and height of the creatures' bodies, handed out by an entry's place in
    // sample_creatures; a fourth entry starts again with the first pair.
    const std::array<std::pair<glm::vec4, float>, 3> creature_looks{{{{0.45f, 0.4f, 0.3f, 1.0f}, 0.9f},
                                                                     {{0.35f, 0.6f, 0.25f, 1.0f}, 1.3f},
                                                                     {{0.5f, 0.3f, 0.35f, 1.0f}, 1.85f}}};
    for (std::size_t k = 0; k < sample_creatures.size(); ++k) {
        // A kind met in two levels keeps the look of its first entry.
        const auto& look = creature_looks[k % creature_looks.size()];
        const std::string path = std::string("assets/monsters/") + sample_creatures[k].model + ".gltf";
        // The first entry to name a model makes its file. A skipped entry still uses up its turn
        // among the looks: if entries 0 and 1 share a model, entry 2 takes the third look.
        if (!files.count(path))
            files[path] = body_model({"Idle", "Walk", "Run", "Attack", "RecieveHit", "Death"}, look.first, look.second);
    }
    // The chest that loot lies in, its lid opening.
    files[std::string("assets/") + loot_drops::chest_model_file] =
        make_chest_model(true, true, loot_drop::open_seconds / 2.0f, glm::vec4(0.55f, 0.36f, 0.18f, 1.0f)).glb();
    for (const sample_level_plan& plan : sample_levels)
        files[std::string("levels/") + plan.name + ".json"] = sample_level(plan).dump(2);
    // merge moves over only the paths the map does not hold yet, so a file made above wins over
    // one of the same name from these two calls.
    files.merge(sample_stage_files());
    files.merge(sample_skin_files());
    // The two hero screen grounds differ in name and horizon colour alone. The name is the path
    // below levels/ without ".json", as it is for the sample levels.
    files["levels/stages/humans.json"] = stage_level("stages/humans", glm::vec3(0.62f, 0.72f, 0.82f)).dump(2);
    files["levels/stages/smorcs.json"] = stage_level("stages/smorcs", glm::vec3(0.78f, 0.55f, 0.4f)).dump(2);
    return files;
}

}  // namespace quillmere::tools
