/*
 * Keeps a hero's bag, worn slots and coins, and moves items between them under the stacking,
 * wearing and combining rules. Pieces go into the bag through add, which tops up matching stacks
 * before it opens free slots, and come out through remove_matching, which spends bound stacks
 * first and reports how many bound pieces went. Equipping and combining build on those two: they
 * take pieces out, try to store the outcome, and put the pieces back when it does not fit.
 * Attributes, defence and weapon factors are worked out from the worn slots on each call, so there
 * is no cached figure to refresh.
 */
#include "game/world/inventory.hpp"

#include <algorithm>
#include <limits>
#include <random>

#include "game/content/item_rules.hpp"
#include "game/content/items.hpp"

namespace quillmere {

namespace {

// Unknown ids behave as the default definition: misc, stacks of one, never bound or worn.
const item_definition& definition_of(const std::string& id) {
    static const item_definition fallback;
    const item_definition* item = find_item(id);
    return item ? *item : fallback;
}

// A static object, so the slot accessors can return a reference that stays valid even for an index
// out of range.
const item_stack& empty_stack() {
    static const item_stack empty;
    return empty;
}

std::int32_t stack_size(const item_definition& item) { return item.stack_max; }

// An item bound by default is bound whatever the caller passes; the flag can only add binding, not
// lift it.
std::uint8_t effective_bound(const item_definition& item, std::uint8_t bound) {
    return bound != 0 ? bound : static_cast<std::uint8_t>(item.bound ? 1 : 0);
}

// Room left in a stack that already holds items; stacks of one have none.
std::int32_t room_in(std::int32_t size, std::int32_t count) {
    // A stack size of 0 or below counts as one here, as it does in add and has_room_for.
    if (size < 2) return 0;
    // set_bag stores counts as given, so a stack may be over its size; that gives 0 rather than a
    // negative room.
    return count >= size ? 0 : size - count;
}

// Level 3 is the top: can_combine refuses to go beyond it, and levels loaded from outside are cut
// to it.
std::uint8_t cap_level(std::uint8_t level) { return std::min<std::uint8_t>(level, 3); }

// Sums are built in 64 bits and cut only at the upper end, since empty stacks are skipped and the
// counts added are positive.
std::int32_t saturate(std::int64_t sum) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(sum, std::numeric_limits<std::int32_t>::max()));
}

// Index 0 is refused because it equals equipment_slot::none in use: free_ring_slot returns 0 for
// no slot.
bool worn_slot_index(int slot) { return slot >= 1 && slot < inventory::worn_size; }

// The enum values double as indexes into worn_, so renumbering equipment_slot would move what is
// worn.
constexpr int weapon = static_cast<int>(equipment_slot::weapon);
constexpr int offhand = static_cast<int>(equipment_slot::offhand);
constexpr int ring_left = static_cast<int>(equipment_slot::ring_left);
constexpr int ring_right = static_cast<int>(equipment_slot::ring_right);

}  // namespace

const char* equip_result_text(int code) {
    switch (code) {
        case equip_worn: return "worn";
        case equip_not_carried: return "you are not carrying one";
        case equip_not_wearable: return "that is not worn";
        case equip_wrong_class: return "your kind does not use those";
        case equip_too_weak: return "you are not strong enough yet";
        case equip_no_room: return "no room for what comes off";
        default: return "no";
    }
}

bool stack_is_bound(const item_stack& stack) { return stack.bound != 0 || definition_of(stack.id).bound; }

// Both vectors get their full length here, and later assignments keep it; the index checks rely on
// that.
inventory::inventory() : bag_(bag_size), worn_(worn_size) {}

// Worn items are not checked again, so they stay on even if the new class or attributes would not
// allow them.
void inventory::set_owner(const std::string& class_name, const attributes& base) {
    owner_class_ = class_name;
    base_attributes_ = base;
}

void inventory::clear() {
    bag_.assign(bag_size, item_stack{});
    worn_.assign(worn_size, item_stack{});
    coins_ = 0;
}

// --- bag ---

const item_stack& inventory::bag_slot(int index) const {
    return index >= 0 && index < bag_size ? bag_[static_cast<std::size_t>(index)] : empty_stack();
}

int inventory::used_bag_slots() const {
    return static_cast<int>(std::count_if(bag_.begin(), bag_.end(), [](const item_stack& s) { return !s.empty(); }));
}

// Returns how many pieces went in, which may be fewer than asked when the bag fills up. With
// stacks of 20, adding 30 beside a matching stack of 15 puts 5 there, then 20 and 5 into two free
// slots.
int inventory::add(const std::string& id, std::int32_t count, std::uint8_t level, std::uint8_t bound) {
    if (id.empty() || count <= 0) return 0;
    const item_definition& item = definition_of(id);
    const std::int32_t size = stack_size(item);
    // The default binding is applied before matching, so bound and unbound pieces stay in separate
    // stacks. The count of 0 does not matter to matches.
    const item_stack wanted{id, 0, level, effective_bound(item, bound)};
    std::int32_t remaining = count;

    for (auto& s : bag_) {
        if (remaining == 0) break;
        if (s.empty() || !s.matches(wanted)) continue;
        const std::int32_t take = std::min(room_in(size, s.count), remaining);
        s.count += take;
        remaining -= take;
    }
    for (auto& s : bag_) {
        if (remaining == 0) break;
        if (!s.empty()) continue;
        const std::int32_t take = size < 2 ? 1 : std::min(size, remaining);
        s = wanted;
        s.count = take;
        remaining -= take;
    }
    return count - remaining;
}

// Must count room the way add fills it, because take_off clears a worn slot on the strength of
// this answer. An empty request is true here, while add returns 0 for it.
bool inventory::has_room_for(const std::string& id, std::int32_t count, std::uint8_t level,
                             std::uint8_t bound) const {
    if (id.empty() || count <= 0) return true;
    const item_definition& item = definition_of(id);
    const std::int32_t size = stack_size(item);
    const item_stack wanted{id, 0, level, effective_bound(item, bound)};
    // 64 bits, since 24 large stack sizes could pass the 32-bit limit before the comparison.
    std::int64_t capacity = 0;
    for (const auto& s : bag_) {
        if (s.empty()) {
            capacity += size <= 0 ? 1 : size;
        } else if (s.matches(wanted) && size >= 2 && size - s.count >= 0) {
            capacity += size - s.count;
        }
        if (capacity >= count) return true;
    }
    return false;
}

int inventory::remove(const std::string& id, std::int32_t count, std::uint8_t level) {
    return remove_matching(id, count, level, false, nullptr);
}

int inventory::remove_unbound(const std::string& id, std::int32_t count, std::uint8_t level) {
    return remove_matching(id, count, level, true, nullptr);
}

// Takes up to count pieces and returns how many it took, so a short supply gives a partial
// removal; callers that need an exact number compare the result. bound_taken counts pieces from
// stacks whose own flag is set.
int inventory::remove_matching(const std::string& id, std::int32_t count, std::uint8_t level, bool unbound_only,
                               int* bound_taken) {
    if (bound_taken) *bound_taken = 0;
    if (id.empty() || count < 1) return 0;
    const bool bound_by_default = definition_of(id).bound;

    // Pointers into the bag let the sort choose the order of use without moving any slot; they
    // hold because the bag is not resized here.
    std::vector<item_stack*> candidates;
    for (auto& s : bag_) {
        if (s.empty() || s.id != id || s.level != level) continue;
        if (unbound_only && (s.bound != 0 || bound_by_default)) continue;
        candidates.push_back(&s);
    }
    // Bound stacks are used up first, then small stacks before large ones.
    std::stable_sort(candidates.begin(), candidates.end(), [](const item_stack* a, const item_stack* b) {
        if ((a->bound != 0) != (b->bound != 0)) return a->bound != 0;
        return a->count < b->count;
    });

    // For example, taking 5 from a loose stack of 2 and bound stacks of 6 and 3 empties the 3,
    // then takes 2 from the 6, and bound_taken is 5.
    std::int32_t remaining = count;
    for (item_stack* s : candidates) {
        if (remaining == 0) break;
        const std::int32_t take = std::min(s->count, remaining);
        s->count -= take;
        remaining -= take;
        if (bound_taken && s->bound != 0) *bound_taken += take;
        if (s->count <= 0) s->clear();
    }
    return count - remaining;
}

std::int32_t inventory::count(const std::string& id, std::uint8_t level) const {
    std::int64_t sum = 0;
    for (const auto& s : bag_) {
        if (!s.empty() && s.id == id && s.level == level) sum += s.count;
    }
    return saturate(sum);
}

std::int32_t inventory::count_tradeable(const std::string& id, std::uint8_t level) const {
    if (definition_of(id).bound) return 0;
    std::int64_t sum = 0;
    for (const auto& s : bag_) {
        if (!s.empty() && s.id == id && s.level == level && s.bound == 0) sum += s.count;
    }
    return saturate(sum);
}

std::int32_t inventory::count_any_level(const std::string& id) const {
    std::int64_t sum = 0;
    for (const auto& s : bag_) {
        if (!s.empty() && s.id == id) sum += s.count;
    }
    return saturate(sum);
}

// Matching stacks merge and anything else swaps, including a move to an empty slot. With stacks of
// 10, moving 7 onto 6 shifts 4 and leaves 3 behind; onto a full match nothing changes.
void inventory::move_bag_slot(int from, int to) {
    if (from == to || from < 0 || to < 0 || from >= bag_size || to >= bag_size) return;
    item_stack& source = bag_[static_cast<std::size_t>(from)];
    item_stack& target = bag_[static_cast<std::size_t>(to)];
    if (!source.empty() && !target.empty() && source.matches(target)) {
        const std::int32_t moved = std::min(source.count, room_in(stack_size(definition_of(source.id)), target.count));
        target.count += moved;
        source.count -= moved;
        if (source.count > 0) return;
        source.clear();
        return;
    }
    std::swap(source, target);
}

// --- equipment ---

const item_stack& inventory::worn_slot(int slot) const {
    return worn_slot_index(slot) ? worn_[static_cast<std::size_t>(slot)] : empty_stack();
}

int inventory::free_ring_slot() const {
    if (!is_worn(ring_left)) return ring_left;
    if (!is_worn(ring_right)) return ring_right;
    return 0;
}

// The order of the checks decides which reason is reported: an unknown id is not wearable, and a
// missing item is reported before class or strength.
int inventory::can_wear(const std::string& id, std::uint8_t level) const {
    const item_definition* item = find_item(id);
    if (!item || equipment_slot_of_kind(item->kind) == equipment_slot::none) return equip_not_wearable;
    if (count(id, level) == 0) return equip_not_carried;
    if (!class_may_use_item(owner_class_, *item)) return equip_wrong_class;
    if (!base_attributes_.meets(item->requires_)) return equip_too_weak;
    return equip_worn;
}

int inventory::equip(const std::string& id, std::uint8_t level) {
    const int code = can_wear(id, level);
    if (code != equip_worn) return code;
    // The dereference relies on can_wear, which has already turned away unknown ids.
    const item_definition& item = *find_item(id);

    int target = static_cast<int>(equipment_slot_of_kind(item.kind));
    if (item.kind == item_kind::ring) {
        // The right finger is chosen only when the left alone is taken; with both taken, the left
        // ring is replaced.
        target = is_worn(ring_left) && !is_worn(ring_right) ? ring_right : ring_left;
    } else if (class_may_dual_wield(owner_class_, item) && is_worn(weapon) && !is_worn(offhand)) {
        // A second weapon goes to the off hand only if the class may dual wield the held one too;
        // otherwise it replaces the main weapon.
        const item_definition* held = find_item(worn_slot(weapon).id);
        if (held && class_may_dual_wield(owner_class_, *held)) target = offhand;
    }

    // What blocks the target comes off first.
    if (target == weapon && is_two_handed(item) && is_worn(offhand)) {
        // take_off looks for room while the new item is still in the bag, so the slot that item
        // will free does not count.
        if (!take_off(offhand)) return equip_no_room;
    } else if (target == offhand && is_worn(weapon)) {
        const item_definition* held = find_item(worn_slot(weapon).id);
        if (held && is_two_handed(*held) && !take_off(weapon)) return equip_no_room;
    }

    int bound_taken = 0;
    // The new item leaves the bag before the old one returns, so a slot it empties can take the
    // old one.
    if (remove_matching(id, 1, level, false, &bound_taken) != 1) return equip_not_carried;

    item_stack& slot = worn_[static_cast<std::size_t>(target)];
    const item_stack old = slot;
    const std::uint8_t new_bound = bound_taken > 0 ? 1 : 0;
    slot = item_stack{id, 1, level, new_bound};
    // If the old item finds no room, both go back: the old one to its slot and the new one to the
    // bag with the binding it had.
    if (!old.empty() && add(old.id, 1, old.level, old.bound) == 0) {
        slot = old;
        add(id, 1, level, new_bound);
        return equip_no_room;
    }
    return equip_worn;
}

bool inventory::take_off(int slot) {
    if (!worn_slot_index(slot)) return false;
    item_stack& worn = worn_[static_cast<std::size_t>(slot)];
    if (worn.empty()) return false;
    if (!has_room_for(worn.id, 1, worn.level, worn.bound)) return false;
    // Copied first, because clear wipes the id that add needs.
    const item_stack off = worn;
    worn.clear();
    add(off.id, 1, off.level, off.bound);
    return true;
}

// Sets a slot without the class, strength or carried checks of equip. An empty stack clears the
// slot, and an unknown id changes nothing.
void inventory::set_worn_slot(int slot, const item_stack& stack) {
    const item_definition* item = stack.empty() ? nullptr : find_item(stack.id);
    if (worn_slot_index(slot)) {
        if (stack.empty()) {
            worn_[static_cast<std::size_t>(slot)].clear();
            return;
        }
        if (!item) return;
        if (item_fits_slot(*item, static_cast<equipment_slot>(slot))) {
            item_stack& worn = worn_[static_cast<std::size_t>(slot)];
            worn = stack;
            worn.level = cap_level(stack.level);
            return;
        }
    } else if (!item) {
        return;
    }
    // It does not go there: into the bag instead.
    add(stack.id, std::max(stack.count, 1), cap_level(stack.level), stack.bound);
}

// Keeps each stack at its position, gaps included, without merging; entries past the 24th are
// ignored.
void inventory::set_bag(const std::vector<item_stack>& stacks) {
    bag_.assign(bag_size, item_stack{});
    const std::size_t n = std::min<std::size_t>(stacks.size(), bag_size);
    for (std::size_t i = 0; i < n; ++i) {
        if (stacks[i].empty()) continue;
        bag_[i] = stacks[i];
        bag_[i].level = cap_level(stacks[i].level);
    }
}

// --- derived figures ---

namespace {

const item_definition* worn_item(const item_stack& stack) { return stack.empty() ? nullptr : find_item(stack.id); }

bool both_hands_melee(const item_definition* main, const item_definition* off) {
    return main && off && is_one_handed_melee(*main) && is_one_handed_melee(*off);
}

}  // namespace

bool inventory::is_dual_wielding() const {
    return both_hands_melee(worn_item(worn_slot(weapon)), worn_item(worn_slot(offhand)));
}

attributes inventory::total_attributes() const {
    attributes total = base_attributes_;
    const bool dual = is_dual_wielding();
    for (int slot = 1; slot < worn_size; ++slot) {
        const item_definition* item = worn_item(worn_slot(slot));
        if (!item) continue;
        attributes granted = item_grants_at_level(*item, worn_slot(slot).level);
        if (slot == offhand && dual) {
            for (int i = 0; i < 4; ++i) {
                // Half of an off-hand bonus counts, rounded up for positive values: 5 gives 3 and
                // 4 gives 2.
                granted.set(i, static_cast<std::int32_t>(static_cast<float>(granted.get(i)) * 0.5f + 0.5f));
            }
        }
        total += granted;
    }
    return total;
}

float inventory::best_attribute() const {
    const attributes total = total_attributes();
    return static_cast<float>(std::max({total.strength, total.dexterity, total.intelligence}));
}

float inventory::worn_defence() const {
    std::int64_t sum = 0;
    for (int slot = 1; slot < worn_size; ++slot) {
        const item_stack& s = worn_slot(slot);
        // An unknown id counts with the default definition here, whereas total_attributes skips
        // it.
        if (!s.empty()) sum += item_defence_at_level(definition_of(s.id), s.level);
    }
    return static_cast<float>(sum);
}

bool inventory::weapon_kind_is(const std::string& kind_name) const {
    // An empty kind means no requirement, so it holds even with bare hands.
    if (kind_name.empty()) return true;
    const item_definition* item = worn_item(worn_slot(weapon));
    if (!item) return false;
    return kind_name == item_kind_name(item->kind);
}

float inventory::weapon_element_factor(const std::string& school) const {
    const item_definition* main = worn_item(worn_slot(weapon));
    const item_definition* off = worn_item(worn_slot(offhand));
    // With an empty weapon slot this passes null, so element_damage_factor has to accept it.
    const float f_main = element_damage_factor(main, school);
    // The off hand adds half of its difference from 1: factors of 1.2 and 1.1 give 1.25.
    if (both_hands_melee(main, off)) return f_main + (element_damage_factor(off, school) - 1.0f) * 0.5f;
    return f_main;
}

// --- coins ---

void inventory::set_coins(std::int64_t amount) { coins_ = amount < 0 ? 0 : amount; }

void inventory::add_coins(std::int64_t amount) {
    if (amount <= 0) return;
    // A sum past the 64-bit limit stays at the limit.
    coins_ = amount > std::numeric_limits<std::int64_t>::max() - coins_ ? std::numeric_limits<std::int64_t>::max()
                                                                         : coins_ + amount;
}

bool inventory::spend_coins(std::int64_t amount) {
    if (amount < 0 || coins_ < amount) return false;
    coins_ -= amount;
    return true;
}

// --- combining ---

bool inventory::can_combine(const std::string& id, std::uint8_t level) const {
    const item_definition* item = find_item(id);
    return level < 3 && item && item->upgradeable && count(id, level) >= 3;
}

int inventory::combine(const std::string& id, std::uint8_t level) {
    // One generator serves all inventories and is seeded once, on the first call.
    static std::mt19937 engine{std::random_device{}()};
    float roll = static_cast<float>(engine()) * 0x1p-32f;
    // Converting the highest 32-bit values to float rounds them up to 1.0; the cap keeps the roll
    // below 1, so a chance of 1 cannot fail.
    if (roll >= 1.0f) roll = 0.99999994f;
    return combine_with_roll(id, level, roll);
}

int inventory::combine_with_roll(const std::string& id, std::uint8_t level, float roll) {
    if (!can_combine(id, level)) return combine_nothing;
    int bound = 0;
    if (remove_matching(id, 3, level, false, &bound) != 3) return combine_nothing;

    const auto next = static_cast<std::uint8_t>(level + 1);
    if (roll < upgrade_chance(next)) {
        // One bound piece among the three makes the upgraded item bound.
        if (add(id, 1, next, bound > 0 ? 1 : 0) == 1) return combine_upgraded;
        // Taking 3 from a stack of 5 frees no slot, so the upgraded piece may not fit; the three
        // then go back with their bound and loose shares.
        add(id, bound, level, 1);
        add(id, 3 - bound, level, 0);
        return combine_nothing;
    }
    // Failure: one of the three is lost, a bound one whenever there was one.
    const int bound_back = bound == 3 ? 2 : (bound == 2 ? 1 : 0);
    // Two pieces return in each case: 3 bound give 2 bound, 2 bound give one of each, and 1 or 0
    // bound give 2 loose. add ignores a count of 0.
    add(id, bound_back, level, 1);
    add(id, 2 - bound_back, level, 0);
    return combine_failed;
}

}  // namespace quillmere
