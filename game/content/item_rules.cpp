/*
 * Answers what an item is, where it fits, who may use it and what an upgrade does to it. Names and
 * enums are converted through arrays indexed by the enum value, and a second array maps each
 * wearable kind to its slot. The checks build on one another: fitting a slot and class use both
 * start from the slot of the kind. Upgrades scale numbers with integer arithmetic that saturates
 * instead of overflowing.
 */
#include "game/content/item_rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quillmere {

namespace {

// The position is the numeric value of the kind, used in both directions, so the order must match
// the enum.
constexpr std::array<const char*, 14> kind_names = {
    "misc",   "sword", "axe",    "hammer", "dagger",   "bow",        "staff",
    "book",   "shield", "armor", "ring",   "necklace", "consumable", "material",
};

constexpr std::array<const char*, 6> element_names = {"none", "ice", "fire", "lightning", "holy", "shadow"};

constexpr std::array<const char*, 7> slot_names = {"none",      "weapon",     "offhand", "armor",
                                                   "ring_left", "ring_right", "necklace"};

// Slot of the kinds 1..11.
constexpr std::array<std::uint8_t, 11> kind_slots = {1, 1, 1, 1, 1, 1, 2, 2, 3, 4, 6};

int kind_index(item_kind kind) { return static_cast<int>(kind); }

bool has_slot(item_kind kind) { return kind_index(kind) >= 1 && kind_index(kind) <= 11; }

bool is_melee_kind(item_kind kind) {
    return kind == item_kind::sword || kind == item_kind::axe || kind == item_kind::hammer ||
           kind == item_kind::dagger;
}

// Upgrade effects stop growing at level 3, though the byte can hold more.
int effective_level(std::uint8_t level) { return std::min<int>(level, 3); }

}  // namespace

const char* item_kind_name(item_kind kind) {
    const int index = kind_index(kind);
    return index >= 1 && index <= 13 ? kind_names[static_cast<std::size_t>(index)] : kind_names[0];
}

item_kind parse_item_kind(const std::string& text) {
    for (std::size_t i = 0; i < kind_names.size(); ++i) {
        if (text == kind_names[i]) return static_cast<item_kind>(i);
    }
    return item_kind::misc;
}

const char* rarity_name(rarity value) {
    switch (value) {
        case rarity::rare: return "rare";
        case rarity::epic: return "epic";
        case rarity::legendary: return "legendary";
        default: return "common";
    }
}

// Reports unknown text and leaves out untouched, where parse_item_rarity quietly gives common.
bool parse_rarity(const std::string& text, rarity& out) {
    if (text == "common") {
        out = rarity::common;
    } else if (text == "rare") {
        out = rarity::rare;
    } else if (text == "epic") {
        out = rarity::epic;
    } else if (text == "legendary") {
        out = rarity::legendary;
    } else {
        return false;
    }
    return true;
}

rarity parse_item_rarity(const std::string& text) {
    if (text == "rare") return rarity::rare;
    if (text == "epic") return rarity::epic;
    if (text == "legendary") return rarity::legendary;
    return rarity::common;
}

const char* element_name(element value) {
    const auto index = static_cast<std::size_t>(value);
    return index < element_names.size() ? element_names[index] : element_names[0];
}

element parse_element(const std::string& text) {
    // Starts at 1 because "none" gives the same result as unknown text.
    for (std::size_t i = 1; i < element_names.size(); ++i) {
        if (text == element_names[i]) return static_cast<element>(i);
    }
    return element::none;
}

const char* equipment_slot_name(equipment_slot slot) {
    const auto index = static_cast<std::size_t>(slot);
    return index < slot_names.size() ? slot_names[index] : slot_names[0];
}

equipment_slot parse_equipment_slot(const std::string& text) {
    for (equipment_slot slot : equipment_slot_order()) {
        if (text == equipment_slot_name(slot)) return slot;
    }
    return equipment_slot::none;
}

equipment_slot equipment_slot_of_kind(item_kind kind) {
    if (!has_slot(kind)) return equipment_slot::none;
    return static_cast<equipment_slot>(kind_slots[static_cast<std::size_t>(kind_index(kind) - 1)]);
}

const std::array<equipment_slot, 6>& equipment_slot_order() {
    static constexpr std::array<equipment_slot, 6> order = {
        equipment_slot::weapon,   equipment_slot::offhand,   equipment_slot::armor,
        equipment_slot::necklace, equipment_slot::ring_left, equipment_slot::ring_right,
    };
    return order;
}

bool is_held_kind(item_kind kind) { return kind_index(kind) >= 1 && kind_index(kind) <= 8; }

// A bow takes both hands whatever its flag says.
bool is_two_handed(const item_definition& item) { return item.two_handed || item.kind == item_kind::bow; }

bool is_one_handed_melee(const item_definition& item) { return is_melee_kind(item.kind) && !item.two_handed; }

// Checks the item and slot alone, not the class; whether a class may hold a second weapon is for
// class_may_dual_wield.
bool item_fits_slot(const item_definition& item, equipment_slot slot) {
    // Items without a slot, such as consumables and materials, match only the slot none.
    if (!has_slot(item.kind)) return slot == equipment_slot::none;
    const equipment_slot own = equipment_slot_of_kind(item.kind);
    if (slot == own) return true;
    // Rings are listed under the left slot but fit either side.
    if (own == equipment_slot::ring_left && slot == equipment_slot::ring_right) return true;
    // A one-handed melee weapon belongs to the weapon slot and may also go in the off hand.
    return slot == equipment_slot::offhand && is_one_handed_melee(item);
}

bool class_may_dual_wield(const std::string& class_name, const item_definition& item) {
    if (item.two_handed) return false;
    if (class_name == "rogue") return item.kind == item_kind::dagger;
    if (class_name == "warrior") {
        return item.kind == item_kind::sword || item.kind == item_kind::axe || item.kind == item_kind::hammer;
    }
    return false;
}

std::vector<item_kind> class_weapon_kinds(const std::string& class_name) {
    if (class_name == "magician") return {item_kind::staff};
    if (class_name == "priest") return {item_kind::book};
    if (class_name == "rogue") return {item_kind::dagger, item_kind::bow};
    if (class_name == "warrior") return {item_kind::sword, item_kind::hammer, item_kind::axe, item_kind::shield};
    return {};
}

bool class_may_use_kind(const std::string& class_name, item_kind kind) {
    if (!has_slot(kind)) return true;
    const equipment_slot slot = equipment_slot_of_kind(kind);
    // Armour, rings and necklaces are open to every class by kind; only the two hand slots are
    // restricted. An unknown class has no weapon kinds, so it can hold nothing but can still wear
    // these.
    if (slot != equipment_slot::weapon && slot != equipment_slot::offhand) return true;
    const auto kinds = class_weapon_kinds(class_name);
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

bool class_may_use_item(const std::string& class_name, const item_definition& item) {
    if (!class_may_use_kind(class_name, item.kind)) return false;
    // An empty class list means no further restriction; otherwise the class must be named in it as
    // well as being allowed the kind.
    return item.classes.empty() || std::find(item.classes.begin(), item.classes.end(), class_name) != item.classes.end();
}

std::int64_t item_value_at_level(const item_definition& item, std::uint8_t level) {
    constexpr std::int64_t top = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t bottom = std::numeric_limits<std::int64_t>::min();
    std::int64_t value = item.value;
    // The value triples with each level, so 10 becomes 270 at level 3. Levels above 3 keep
    // counting here, unlike in the other upgrade rules. A value of 0 ends the loop at once.
    for (int step = 0; step < level && value != 0; ++step) {
        std::int64_t tripled = 0;
        // On overflow the result sticks at the limit on the side of the value's sign.
        if (__builtin_mul_overflow(value, std::int64_t{3}, &tripled)) return value > 0 ? top : bottom;
        value = tripled;
    }
    return value;
}

std::int32_t scale_by_upgrade(std::int32_t n, std::uint8_t level) {
    const std::int64_t m = effective_level(level) + 2;
    // Multiplies by (level + 2) / 2, that is 1.5, 2 and 2.5 for levels 1 to 3. For a non-negative
    // n the added 1 rounds halves up: 5 at level 1 gives (15 + 1) / 2 = 8. The 64-bit product
    // leaves room for the clamp below to catch large results.
    const std::int64_t scaled = (static_cast<std::int64_t>(n) * m + 1) / 2;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(scaled, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

std::int32_t item_defence_at_level(const item_definition& item, std::uint8_t level) {
    return scale_by_upgrade(item.defence, level);
}

attributes item_grants_at_level(const item_definition& item, std::uint8_t level) {
    // Without an upgrade the grants are returned exactly as stored, bypassing the rounding.
    if (level == 0) return item.grants;
    attributes result;
    for (int index = 0; index < 4; ++index) result.set(index, scale_by_upgrade(item.grants.get(index), level));
    return result;
}

// The same 1, 1.5, 2 and 2.5 steps as scale_by_upgrade, but as a plain factor without rounding.
float upgrade_factor(std::uint8_t level) { return 1.0f + 0.5f * static_cast<float>(effective_level(level)); }

// The tier is counted from 1; anything outside 1 to 3 has no chance at all.
float upgrade_chance(int tier) {
    switch (tier) {
        case 1: return 0.7f;
        case 2: return 0.4f;
        case 3: return 0.2f;
        default: return 0.0f;
    }
}

// Gives a third per level, so 1.0 from level 3 on. An unknown item, a common one or one that is
// not held in the hand has no glow.
float upgrade_glow(const item_definition* item, std::uint8_t level) {
    if (item == nullptr || level == 0) return 0.0f;
    if (!is_held_kind(item->kind) || item->rarity == rarity::common) return 0.0f;
    return static_cast<float>(effective_level(level)) / 3.0f;
}

// The bonus is a quarter more damage when the element matches the school. An item without an
// element never changes the damage.
float element_damage_factor(const item_definition* item, const std::string& school) {
    if (item == nullptr || item->element == element::none) return 1.0f;
    element mapped = element::none;
    if (school == "fire") {
        mapped = element::fire;
    } else if (school == "frost" || school == "ice") {
        mapped = element::ice;
    } else if (school == "lightning" || school == "arcane") {
        mapped = element::lightning;
    } else if (school == "holy") {
        mapped = element::holy;
    } else if (school == "shadow") {
        mapped = element::shadow;
    } else {
        // A school with no element of its own takes the bonus from any element.
        return 1.25f;
    }
    return mapped == item->element ? 1.25f : 1.0f;
}

item_hold default_grip_transform() {
    item_hold grip;
    grip.offset = {-0.021f, 0.1089f, 0.0015f};
    grip.rotation = {-7.19f, -2.14f, -0.27f};
    grip.scale = 1.0f;
    grip.tip = 0.0f;
    return grip;
}

// Converting a double outside the target range is undefined behaviour, so the limits are tested
// before the cast; NaN gives 0.
std::int64_t saturate_to_int64(double value) {
    // 2^63 is exactly representable; anything at or above it does not fit.
    constexpr double limit = 9223372036854775808.0;
    if (std::isnan(value)) return 0;
    if (value >= limit) return std::numeric_limits<std::int64_t>::max();
    // Strictly below, because -2^63 itself is the lowest value that fits.
    if (value < -limit) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(value);
}

float saturate_to_float(double value) {
    constexpr double top = std::numeric_limits<float>::max();
    // Tested first because a clamp would pass NaN through. Infinities end at the largest finite
    // float of their sign.
    if (std::isnan(value)) return 0.0f;
    return static_cast<float>(std::clamp(value, -top, top));
}

}  // namespace quillmere
