/*
 * Turns an inventory into message bytes and back. Both directions follow one order: coins, the
 * filled bag slots, the worn slots, the owner's class and four base attributes, so a change to one
 * must be matched in the other. Reading gathers everything in local staging first and touches the
 * inventory only once the whole message has been read.
 */
#include "game/net/inventory_snapshot.hpp"

#include <algorithm>
#include <utility>

#include "game/content/item_rules.hpp"

namespace quillmere::net {

void write_inventory(byte_vector& buffer, const inventory& items) {
    put_u64(buffer, static_cast<std::uint64_t>(items.coins()));
    // Must equal the number of entries the loop below writes, because the reader takes exactly
    // that many before it expects the worn slots.
    put_u16(buffer, static_cast<std::uint32_t>(items.used_bag_slots()));
    for (int i = 0; i < inventory::bag_size; ++i) {
        const item_stack& s = items.bag_slot(i);
        if (s.empty()) continue;
        put_u16(buffer, static_cast<std::uint32_t>(i));
        put_string(buffer, s.id);
        put_u32(buffer, static_cast<std::uint32_t>(s.count));
        put_u8(buffer, s.level);
        put_u8(buffer, s.bound);
    }
    const auto& order = equipment_slot_order();
    put_u8(buffer, static_cast<std::uint32_t>(order.size()));
    for (const equipment_slot slot : order) {
        const item_stack& s = items.worn_slot(static_cast<int>(slot));
        // Empty worn slots are written too, with an empty id and zeros, so the count is the full
        // slot order.
        put_u8(buffer, static_cast<std::uint32_t>(slot));
        put_string(buffer, s.id);
        put_u8(buffer, s.empty() ? 0 : s.level);
        put_u8(buffer, s.empty() ? 0 : s.bound);
    }
    put_string(buffer, items.owner_class());
    const attributes& base = items.base_attributes();
    for (int i = 0; i < 4; ++i) put_u8(buffer, static_cast<std::uint32_t>(base.get(i)));
}

bool read_inventory(message_reader& reader, inventory& items) {
    const std::uint64_t coins = reader.get_u64();
    const std::uint16_t bag_count = reader.get_u16();

    // The count only drives reading: nothing is allocated by it, and a count that the
    // remaining bytes cannot hold fails at the first entry that runs past the end.
    std::vector<item_stack> staging(inventory::bag_size);
    for (std::uint32_t n = 0; n < bag_count; ++n) {
        const std::uint16_t slot = reader.get_u16();
        std::string_view id = reader.get_string_view();
        const std::uint32_t count = reader.get_u32();
        const std::uint8_t level = reader.get_u8();
        const std::uint8_t bound = reader.get_u8();
        if (!reader.ok()) return false;
        // An unusable entry is skipped only after its bytes are consumed, which keeps the next one
        // aligned. A slot named twice keeps the later stack, and a level of 7 is stored as 3.
        if (slot < inventory::bag_size && count != 0 && !id.empty()) {
            staging[slot] = item_stack{std::string(id), static_cast<std::int32_t>(count),
                                       std::min<std::uint8_t>(level, 3), static_cast<std::uint8_t>(bound != 0)};
        }
    }

    struct worn_entry {
        int slot;
        item_stack stack;
    };
    std::vector<worn_entry> worn;
    const std::uint8_t worn_count = reader.get_u8();
    for (std::uint32_t n = 0; n < worn_count; ++n) {
        const std::uint8_t slot = reader.get_u8();
        std::string_view id = reader.get_string_view();
        const std::uint8_t level = reader.get_u8();
        const std::uint8_t bound = reader.get_u8();
        if (!reader.ok()) return false;
        // An empty id is how the writer marks a bare slot, so nothing is staged for it.
        if (!id.empty()) {
            worn.push_back({slot, item_stack{std::string(id), 1, std::min<std::uint8_t>(level, 3),
                                             static_cast<std::uint8_t>(bound != 0)}});
        }
    }

    std::string class_name = reader.get_string();
    attributes base;
    for (int i = 0; i < 4; ++i) base.set(i, reader.get_u8());
    // Covers the class name and attributes. Every failure returns before the clear below, leaving
    // the inventory as it was.
    if (!reader.ok()) return false;

    items.clear();
    items.set_owner(class_name, base);
    items.set_bag(staging);
    items.set_coins(static_cast<std::int64_t>(coins));
    for (const auto& w : worn) items.set_worn_slot(w.slot, w.stack);
    return true;
}

}  // namespace quillmere::net
