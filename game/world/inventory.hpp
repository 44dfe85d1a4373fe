#pragma once
// What a hero carries: a bag of 24 stacks, six worn slots, coins, and the class name and base
// attributes that the wearing rules need. A plain value; nothing here logs or throws.
#include <cstdint>
#include <string>
#include <vector>

#include "game/content/attributes.hpp"
#include "game/world/item_stack.hpp"

namespace quillmere {

struct item_definition;

// Equip result codes (can_wear, equip).
enum equip_result : int {
    equip_worn = 0,
    equip_not_carried = 1,
    equip_not_wearable = 2,
    equip_wrong_class = 3,
    equip_too_weak = 4,
    equip_no_room = 5,
};
const char* equip_result_text(int code);

// Combine result codes (combine, combine_with_roll).
enum combine_result : int {
    combine_nothing = 0,
    combine_failed = 1,
    combine_upgraded = 2,
};

// The stack's own bound flag, or else its item's default one (false for an unknown id).
bool stack_is_bound(const item_stack& stack);

class inventory {
public:
    static constexpr int bag_size = 24;
    static constexpr int worn_size = 7;  // index 0 is never filled

    inventory();

    void set_owner(const std::string& class_name, const attributes& base);
    const std::string& owner_class() const { return owner_class_; }
    const attributes& base_attributes() const { return base_attributes_; }
    // Empties bag, worn slots and coins; the owner stays.
    void clear();

    // Bag
    const std::vector<item_stack>& bag() const { return bag_; }
    const item_stack& bag_slot(int index) const;
    int used_bag_slots() const;
    int add(const std::string& id, std::int32_t count, std::uint8_t level = 0, std::uint8_t bound = 0);
    bool has_room_for(const std::string& id, std::int32_t count, std::uint8_t level = 0, std::uint8_t bound = 0) const;
    int remove(const std::string& id, std::int32_t count, std::uint8_t level = 0);
    int remove_unbound(const std::string& id, std::int32_t count, std::uint8_t level = 0);
    int remove_matching(const std::string& id, std::int32_t count, std::uint8_t level, bool unbound_only,
                        int* bound_taken);
    // Sums saturate at the 32-bit limit (a server may send any count).
    std::int32_t count(const std::string& id, std::uint8_t level = 0) const;
    std::int32_t count_tradeable(const std::string& id, std::uint8_t level = 0) const;
    std::int32_t count_any_level(const std::string& id) const;
    void move_bag_slot(int from, int to);

    // Equipment
    const item_stack& worn_slot(int slot) const;
    bool is_worn(int slot) const { return !worn_slot(slot).empty(); }
    int free_ring_slot() const;
    int can_wear(const std::string& id, std::uint8_t level) const;
    int equip(const std::string& id, std::uint8_t level);
    bool take_off(int slot);
    void set_worn_slot(int slot, const item_stack& stack);
    void set_bag(const std::vector<item_stack>& stacks);

    // Derived figures
    attributes total_attributes() const;
    float best_attribute() const;
    float worn_defence() const;
    bool is_dual_wielding() const;
    bool weapon_kind_is(const std::string& kind_name) const;
    float weapon_element_factor(const std::string& school) const;

    // Coins, never negative
    std::int64_t coins() const { return coins_; }
    void set_coins(std::int64_t amount);
    void add_coins(std::int64_t amount);
    bool spend_coins(std::int64_t amount);

    // Combining three of one level into one of the next
    bool can_combine(const std::string& id, std::uint8_t level) const;
    int combine(const std::string& id, std::uint8_t level);
    int combine_with_roll(const std::string& id, std::uint8_t level, float roll);

private:
    std::vector<item_stack> bag_;
    std::vector<item_stack> worn_;
    std::string owner_class_;
    attributes base_attributes_;
    std::int64_t coins_ = 0;
};

}  // namespace quillmere
