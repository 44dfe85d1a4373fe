/*
 * Holds the built-in creature stats, villager figures, NPC roles and starting gear as fixed data
 * compiled into the program. One array of creature rows feeds two lookup tables, one for fighting
 * stats and one for drawing scale, so both share the same lower-case names. Each table or list is
 * built on the first call of its accessor and handed out by const reference from then on. Starting
 * gear is instead put together anew on each call, from the class name.
 */
#include "game/content/creatures.hpp"

namespace quillmere {

namespace {

struct creature_row {
    const char* name;
    float max_health;
    float size;
    std::int32_t level;
    float scale;  // 0: drawn at its size
};

// Names are compared exactly with the lower-cased stem of a model file, so they must stay lower
// case and without an extension. The tables are filled with emplace, which keeps the first of two
// rows with the same name.
constexpr creature_row creature_rows[] = {
    {"plagueratling", 70, 0.9f, 1, 1.8f},
    {"goblinscavenger", 75, 1.0f, 2, 1.75f},
    {"snapperbloom", 95, 1.5f, 4, 3.2f},
    {"highwaybrigand", 100, 2.0f, 5, 2.2f},
    {"carrionfly", 110, 1.0f, 6, 2.4f},
    {"wasp", 120, 1.0f, 7, 2.2f},
    {"stinger", 130, 1.4f, 8, 3.0f},
    {"spikes", 135, 1.0f, 9, 2.6f},
    {"gnollpoacher", 145, 2.3f, 10, 3.2f},
    {"bellwretch", 160, 2.2f, 12, 3.2f},
    {"skeleton", 170, 2.0f, 13, 2.3f},
    {"treant", 170, 7.0f, 13, 0},
    {"scarecrow", 180, 2.2f, 14, 3.0f},
    {"embercultist", 190, 2.0f, 15, 2.3f},
    {"zombie", 195, 2.0f, 16, 2.4f},
    {"mossbacktroll", 215, 3.6f, 18, 5.2f},
    {"vael", 220, 2.6f, 19, 3.6f},
    {"vaelkor", 220, 3.6f, 19, 4.8f},
    {"lakeshellcrawler", 245, 1.3f, 22, 2.8f},
    {"scalefangspearman", 255, 2.3f, 23, 3.0f},
    {"bogcrone", 300, 2.0f, 28, 2.8f},
    {"cinderhornfiend", 325, 2.8f, 31, 4.0f},
    {"magmasalamander", 330, 1.2f, 32, 3.0f},
    {"dreadrevenant", 350, 2.4f, 34, 3.2f},
    {"frostbornreaver", 360, 2.4f, 35, 3.2f},
    {"rimehideyeti", 360, 3.2f, 35, 4.8f},
    {"abyssalwarlord", 400, 3.8f, 40, 5.0f},
    {"arizegos", 400, 4.0f, 40, 0},
    {"kamuryen", 300, 4.0f, 38, 0},
    {"anzuvar", 300, 4.0f, 38, 0},
    {"kezarun", 200, 4.0f, 20, 0},
    {"briarhornsatyr", 155, 1.8f, 11, 3.0f},
    {"hobgoblinmarauder", 205, 2.3f, 17, 3.2f},
    {"drownedcorsair", 265, 2.0f, 24, 2.6f},
    {"minotaurgladiator", 270, 3.2f, 25, 4.4f},
    {"moonfangwerewolf", 270, 2.6f, 25, 3.8f},
    {"duneraider", 280, 2.0f, 26, 2.5f},
    {"myconidshambler", 300, 2.2f, 28, 3.4f},
    {"ashforgedwarf", 315, 1.2f, 30, 1.0f},
    {"hollowwendigo", 340, 2.9f, 33, 4.2f},
    {"thecinderpontiff", 360, 3.6f, 35, 4.6f},
    {"glacierbornjotun", 390, 4.0f, 39, 6.0f},
};

}  // namespace

const creature_kind_table& creature_kinds() {
    static const creature_kind_table table = [] {
        creature_kind_table built;
        // The scale is left out here on purpose: it goes into its own table, where a missing entry
        // carries a meaning.
        for (const auto& row : creature_rows) built.emplace(row.name, creature_kind{row.max_health, row.size, row.level});
        return built;
    }();
    return table;
}

const creature_scale_table& creature_scales() {
    static const creature_scale_table table = [] {
        creature_scale_table built;
        for (const auto& row : creature_rows) {
            // A row with scale 0 gets no entry, and the catalogue builder then falls back to the
            // size: the treant is drawn at 7.0, while the wasp, size 1.0, is drawn at 2.2.
            if (row.scale > 0.0f) built.emplace(row.name, row.scale);
        }
        return built;
    }();
    return table;
}

const std::vector<villager_kind>& villager_kinds() {
    static const std::vector<villager_kind> kinds = {
        {"villager_wizard", "Wizard", "characters/Wizard.gltf", 0.62f, "Idle"},
        {"villager_cleric", "Cleric", "characters/Cleric.gltf", 0.62f, "Idle"},
        {"villager_rogue", "Rogue", "characters/Rogue.gltf", 0.62f, "Idle"},
        {"villager_warrior", "Warrior", "characters/Warrior.gltf", 0.62f, "Idle"},
    };
    return kinds;
}

// A linear search over the short list. The pointer stays valid until the program ends, because the
// list is static and const; an unknown id gives null.
const villager_kind* find_villager_kind(const std::string& id) {
    for (const auto& kind : villager_kinds()) {
        if (kind.id == id) return &kind;
    }
    return nullptr;
}

const std::vector<npc_role>& npc_roles() {
    static const std::vector<npc_role> roles = {
        {"", "none -- just stands there"},
        {"market", "market trader"},
        {"merchant", "merchant -- sells supplies, buys anything"},
        {"outfitter", "outfitter -- sells common and rare gear for every class, dear"},
        {"upgrade", "altar -- three of a kind made one better"},
        {"respec", "mentor -- resets skills and stats"},
        {"guild", "guild master -- founds and keeps guilds"},
        {"bulletin", "bulletin board -- who and which guilds are most honoured"},
        {"quest", "quest giver -- gives the quest they are given, from quests.json"},
        {"appearance", "appearance -- puts on the skins the account owns"},
    };
    return roles;
}

// An unknown class name gives an empty string, which starting_kit takes as its sign to hand out
// nothing.
std::string starting_weapon(const std::string& class_name) {
    if (class_name == "magician") return "staff_oak";
    if (class_name == "priest") return "tome_novice";
    if (class_name == "rogue") return "dagger_iron";
    if (class_name == "warrior") return "sword_iron";
    return {};
}

std::vector<kit_item> starting_kit(const std::string& class_name) {
    const std::string weapon = starting_weapon(class_name);
    // Past this check the class is one of the four known names, which is what lets the last branch
    // below stand for the warrior without testing for it.
    if (weapon.empty()) return {};
    std::vector<kit_item> kit;
    kit.push_back({weapon, 1, true});
    std::string ring, necklace, armour;
    if (class_name == "magician" || class_name == "priest") {
        ring = "ring_silver";
        necklace = "pendant_scholar";
        armour = class_name == "magician" ? "silks_1" : "vestments_1";
    } else if (class_name == "rogue") {
        ring = "ring_braided";
        necklace = "cord_hunter";
        armour = "leather_1";
        // The rogue gets a second dagger as an entry of its own, not as a count of 2, so that each
        // one carries its own flag.
        kit.push_back({weapon, 1, true});
        kit.push_back({"bow_wooden", 1, false});
        kit.push_back({"arrow", 500, false});
    } else {
        ring = "ring_iron";
        necklace = "chain_iron";
        armour = "plate_1";
        kit.push_back({"shield_round", 1, true});
    }
    // Two separate entries again, one for each ring. The weapons in hand, shield, rings and
    // necklace have the flag set; the bow, the arrows and the armour do not.
    kit.push_back({ring, 1, true});
    kit.push_back({ring, 1, true});
    kit.push_back({necklace, 1, true});
    kit.push_back({armour, 1, false});
    return kit;
}

}  // namespace quillmere
