/*
 * Defines the four playable classes with their looks, base values and eight built-in spells each,
 * and provides lookup by class id and by spell id. Each make function starts from a common base
 * record and fills the spell slots by index. The results are gathered once, on first use, in a
 * registry that lives until the program ends. The spell index built from it holds pointers into
 * those records, so the registry must not be copied or rebuilt behind it.
 */
#include "game/content/character_class.hpp"

#include <initializer_list>
#include <utility>

namespace quillmere {

namespace {

using effect = spell_effect;
using targeting = spell_targeting;

// Single-target spells take the short constructor, the rest the full one.
spell single(const char* id, const char* name, spell_school s, effect e, float power, float cooldown, float cast_time,
             float range, float radius, const char* clip, glm::vec3 colour) {
    // Passes no targeting, which leaves that choice to the spell constructor.
    return spell(id, name, s, e, power, cooldown, cast_time, range, radius, clip, colour);
}

// Takes the same arguments as single, with the targeting put before the effect. The five numbers
// are power, cooldown, cast time, range and radius; as all are floats, two in the wrong order
// still compile.
spell reaching(const char* id, const char* name, spell_school s, targeting t, effect e, float power, float cooldown,
               float cast_time, float range, float radius, const char* clip, glm::vec3 colour) {
    return spell(id, name, s, t, e, power, cooldown, cast_time, range, radius, clip, colour);
}

// Works on its own copy and returns it, so it can wrap either helper. It sets only the kind and
// the duration; the strength of the status remains the spell's power.
spell with_status(spell made, status_kind kind, float seconds) {
    made.status = kind;
    made.status_seconds = seconds;
    return made;
}

// Fills what every class needs, including the shared model scale. Only the casting clip is set
// here: the other clips keep the defaults of the record, and the spell slots are left to the
// caller.
character_class base(character_class_id id, const char* name, const char* model, const char* weapon_node,
                     float max_health, float run_speed, glm::vec3 colour, const char* casting) {
    character_class record;
    record.id = id;
    record.name = name;
    record.model = model;
    record.weapon_node = weapon_node;
    record.scale = 0.62f;
    record.max_health = max_health;
    record.run_speed = run_speed;
    record.colour = colour;
    record.clips.casting = casting;
    return record;
}

}  // namespace

const char* character_class_id_name(character_class_id id) {
    switch (id) {
        case character_class_id::magician: return "magician";
        case character_class_id::rogue: return "rogue";
        case character_class_id::warrior: return "warrior";
        case character_class_id::priest: return "priest";
    }
    // Reached only by a value outside the enumerators. Since the switch has no default, compilers
    // can warn when a new class is not handled.
    return "unknown";
}

// Built on the first call and shared afterwards. parse_character_class_id tries just these ids, so
// a class absent from the list cannot be parsed even if it has a name.
const std::vector<character_class_id>& all_character_class_ids() {
    static const std::vector<character_class_id> ids = {character_class_id::magician, character_class_id::rogue,
                                                        character_class_id::warrior, character_class_id::priest};
    return ids;
}

// Compares with the lower-case id names, exactly: "rogue" matches, but the display name "Rogue"
// does not. On failure id is left unchanged.
bool parse_character_class_id(const std::string& text, character_class_id& id) {
    for (character_class_id candidate : all_character_class_ids()) {
        if (text == character_class_id_name(candidate)) {
            id = candidate;
            return true;
        }
    }
    return false;
}

// Slots are optional, so this counts the filled ones, not the size of the bar.
int character_class::spell_count() const {
    int count = 0;
    for (const auto& slot : spells) count += slot.has_value() ? 1 : 0;
    return count;
}

// The class with the least health, 90, whose spells mostly work from a distance of 22 or more. A
// spell's index here is its slot, so reordering the lines' indexes moves spells between slots.
character_class make_magician() {
    using school = spell_school;
    const glm::vec3 arcane{0.65f, 0.45f, 1.0f};
    const glm::vec3 fire{1.0f, 0.45f, 0.15f};
    const glm::vec3 frost{0.45f, 0.8f, 1.0f};
    character_class c = base(character_class_id::magician, "Magician", "characters/Wizard.gltf", "Wizard_Staff",
                             90.0f, 4.2f, {0.45f, 0.55f, 1.0f}, "Spell1");
    c.spells[0] = single("arcane_bolt", "Arcane Bolt", school::arcane, effect::damage, 18, 1.2f, 0, 28, 0, "Spell1",
                         arcane);
    c.spells[1] = single("fireball", "Fireball", school::fire, effect::damage, 34, 4, 1.2f, 30, 0, "Spell2", fire);
    // Read in order: power 55, cooldown 8, cast time 1.8, range 32 and radius 6.5.
    c.spells[2] = reaching("meteor_storm", "Meteor Storm", school::fire, targeting::ground_area, effect::damage, 55, 8,
                           1.8f, 32, 6.5f, "Spell2", fire);
    c.spells[3] = reaching("frost_nova", "Frost Nova", school::frost, targeting::ground_area, effect::damage, 26, 6, 0,
                           22, 5, "Staff_Attack", frost);
    c.spells[4] = reaching("arcane_surge", "Arcane Surge", school::arcane, targeting::ground_area, effect::damage, 40,
                           12, 2.4f, 28, 8, "Spell2", arcane);
    c.spells[5] = single("ice_lance", "Ice Lance", school::frost, effect::damage, 24, 3, 0.6f, 30, 0, "Spell1", frost);
    // The ward's strength is the spell's power of 60, and it lasts 15 seconds. Range and radius
    // are 0 because the caster is the target.
    c.spells[6] = with_status(reaching("mana_shield", "Mana Shield", school::arcane, targeting::self, effect::status,
                                       60, 20, 0, 0, 0, "Spell1", arcane),
                              status_kind::ward, 15);
    c.spells[7] = reaching("cinder_burst", "Cinder Burst", school::fire, targeting::ground_area, effect::damage, 30, 10,
                           1.0f, 26, 4, "Staff_Attack", fire);
    return c;
}

// The fastest class at 5.4, mixing long shots with a range of 30 or more and close attacks such as
// Backstab with a range of 3.
character_class make_rogue() {
    using school = spell_school;
    const glm::vec3 steel{0.75f, 0.8f, 0.85f};
    const glm::vec3 venom{0.5f, 0.9f, 0.35f};
    character_class c = base(character_class_id::rogue, "Rogue", "characters/Rogue.gltf", "Rogue_Dagger", 110.0f,
                             5.4f, {0.55f, 0.85f, 0.45f}, "Dagger_Attack");
    c.spells[0] = single("quick_shot", "Quick Shot", school::physical, effect::damage, 15, 0.9f, 0, 32, 0,
                         "Dagger_Attack", steel);
    c.spells[1] = single("aimed_shot", "Aimed Shot", school::physical, effect::damage, 38, 5, 1.5f, 36, 0,
                         "Dagger_Attack2", steel);
    c.spells[2] = reaching("arrow_volley", "Arrow Volley", school::physical, targeting::ground_area, effect::damage, 28,
                           9, 1.4f, 30, 5.5f, "Dagger_Attack2", steel);
    c.spells[3] = single("backstab", "Backstab", school::physical, effect::damage, 45, 6, 0, 3, 0, "Dagger_Attack",
                         steel);
    c.spells[4] = reaching("poison_cloud", "Poison Cloud", school::nature, targeting::ground_area, effect::damage, 22,
                           11, 0.8f, 24, 6, "Dagger_Attack2", venom);
    // Range is 0 here, so the radius of 5 alone gives the spell its extent.
    c.spells[5] = reaching("fan_of_knives", "Fan of Knives", school::physical, targeting::ground_area, effect::damage,
                           20, 7, 0, 0, 5, "Dagger_Attack", steel);
    c.spells[6] = reaching("evasion", "Evasion", school::physical, targeting::self, effect::healing, 20, 25, 0, 0, 0,
                           "Roll", venom);
    c.spells[7] = single("shadowstrike", "Shadowstrike", school::shadow, effect::damage, 52, 14, 0.5f, 6, 0,
                         "Dagger_Attack2", venom);
    return c;
}

// The toughest class with 180 health and also the slowest at 4.0. Its single-target attacks reach
// 4, apart from Charge with 24.
character_class make_warrior() {
    using school = spell_school;
    const glm::vec3 iron{0.85f, 0.75f, 0.55f};
    const glm::vec3 gold{1.0f, 0.85f, 0.4f};
    character_class c = base(character_class_id::warrior, "Warrior", "characters/Warrior.gltf", "Warrior_Sword",
                             180.0f, 4.0f, {0.9f, 0.55f, 0.3f}, "Sword_Attack");
    c.spells[0] = single("cleave", "Cleave", school::physical, effect::damage, 20, 1.5f, 0, 4, 0, "Sword_Attack", iron);
    c.spells[1] = reaching("whirlwind", "Whirlwind", school::physical, targeting::ground_area, effect::damage, 26, 8, 0,
                           0, 4.5f, "Sword_Attack2", iron);
    c.spells[2] = single("shield_slam", "Shield Slam", school::physical, effect::damage, 30, 6, 0, 4, 0, "Punch", iron);
    c.spells[3] = reaching("thunder_clap", "Thunder Clap", school::nature, targeting::ground_area, effect::damage, 24,
                           10, 0.7f, 8, 6, "Sword_Attack2", iron);
    c.spells[4] = reaching("second_wind", "Second Wind", school::holy, targeting::self, effect::healing, 55, 30, 0, 0,
                           0, "PickUp", gold);
    c.spells[5] = single("charge", "Charge", school::physical, effect::damage, 18, 12, 0, 24, 0, "Run", iron);
    c.spells[6] = single("execute", "Execute", school::physical, effect::damage, 70, 16, 1.0f, 4, 0, "Sword_Attack",
                         iron);
    // Unlike the damage spells, power is a fraction here: the skill wording for might would show
    // 0.25 as "+25% attack".
    c.spells[7] = with_status(reaching("rallying_cry", "Rallying Cry", school::physical, targeting::ground_area,
                                       effect::status, 0.25f, 45, 0, 0, 10, "Sword_Attack2", gold),
                              status_kind::might, 15);
    return c;
}

// Combines healing, damage and lasting effects. For the lasting ones the effect is status, and the
// status kind decides whether the power helps or harms.
character_class make_priest() {
    using school = spell_school;
    const glm::vec3 light{1.0f, 0.92f, 0.65f};
    const glm::vec3 dusk{0.55f, 0.35f, 0.75f};
    character_class c = base(character_class_id::priest, "Priest", "characters/Cleric.gltf", "Cleric_Staff", 100.0f,
                             4.2f, {1.0f, 0.9f, 0.6f}, "Spell1");
    c.spells[0] = single("smite", "Smite", school::holy, effect::damage, 16, 1.2f, 0, 28, 0, "Spell1", light);
    c.spells[1] = single("heal", "Heal", school::holy, effect::healing, 45, 2, 1.6f, 28, 0, "Spell1", light);
    // Renewal with power 6 for 12 seconds; the number is the strength of the status, not a single
    // heal as in the slot before.
    c.spells[2] = with_status(
        single("renew", "Renew", school::holy, effect::status, 6, 8, 0, 28, 0, "Spell1", light), status_kind::renewal,
        12);
    c.spells[3] = reaching("circle_of_healing", "Circle of Healing", school::holy, targeting::ground_area,
                           effect::healing, 35, 10, 0, 24, 7, "Spell1", light);
    c.spells[4] = reaching("holy_nova", "Holy Nova", school::holy, targeting::ground_area, effect::damage, 22, 9, 0, 0,
                           6, "Staff_Attack", light);
    c.spells[5] = with_status(single("shadow_word_pain", "Shadow Word: Pain", school::shadow, effect::status, 7, 5, 0,
                                     28, 0, "Staff_Attack", dusk),
                              status_kind::affliction, 12);
    c.spells[6] = single("mind_blast", "Mind Blast", school::shadow, effect::damage, 42, 7, 1.4f, 26, 0, "Spell1",
                         dusk);
    // Power 2 is a number of effects, in line with the skill wording "removes up to 2 harmful
    // effects".
    c.spells[7] = single("dispel_magic", "Dispel Magic", school::holy, effect::dispel, 2, 8, 0, 28, 0, "Spell1", light);
    return c;
}

// The static is initialised by a lambda on the first call, which C++ guarantees to happen once
// even with several threads. A new class needs an entry here as well as in the name switch and the
// id list.
const character_class_registry& character_classes() {
    static const character_class_registry registry = [] {
        std::initializer_list<std::pair<const character_class_id, character_class>> built = {
            {character_class_id::magician, make_magician()},
            {character_class_id::rogue, make_rogue()},
            {character_class_id::warrior, make_warrior()},
            {character_class_id::priest, make_priest()},
        };
        character_class_registry map;
        // Elements of an initializer_list are const, so each record is copied into the map. This
        // happens before anything points into the records.
        for (const auto& entry : built) map.insert(entry);
        return map;
    }();
    return registry;
}

// An id without a record yields the magician, so callers get a valid reference in every case. The
// call to at cannot throw, because that entry is put in when the registry is built.
const character_class& character_class_of(character_class_id id) {
    const auto& registry = character_classes();
    const auto found = registry.find(id);
    if (found != registry.end()) return found->second;
    return registry.at(character_class_id::magician);
}

// Builds its index from all classes on the first call, so later lookups need no search through the
// slots. Returns null for an unknown id; a found pointer stays valid because the registry is
// static.
const spell* find_builtin_spell(const std::string& id) {
    static const std::unordered_map<std::string, const spell*> by_id = [] {
        std::unordered_map<std::string, const spell*> map;
        // The loop must bind by reference: pointers taken from a copied record would dangle after
        // each pass.
        for (const auto& [class_id, record] : character_classes()) {
            for (const auto& slot : record.spells) {
                // Empty slots are skipped. emplace keeps the first entry for an id, so spell ids
                // need to be unique across classes to be found reliably.
                if (slot) map.emplace(slot->id, &*slot);
            }
        }
        return map;
    }();
    const auto found = by_id.find(id);
    return found == by_id.end() ? nullptr : found->second;
}

}  // namespace quillmere
