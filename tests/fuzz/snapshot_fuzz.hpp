#pragma once
// Fuzz entry point for the inventory snapshot reader, shared by the libFuzzer target and the
// corpus replay test. The item catalogue must hold qm_test::gear_items_json() (load_fuzz_items).
#include "game/net/inventory_snapshot.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tests/support/item_fixtures.hpp"

#include <cstddef>
#include <cstdint>

namespace qm_fuzz {

inline bool load_fuzz_items() { return qm_test::use_items(qm_test::gear_items_json()); }

inline quillmere::net::byte_vector snapshot_bytes(const quillmere::inventory& items) {
    quillmere::net::byte_vector p = quillmere::net::start_message(74);
    quillmere::net::write_inventory(p, items);
    return p;
}

// The payload is read as a message 74 over an inventory that already holds things. A failed read
// must leave it as it was; a good one must keep the invariants and survive a write and read again.
inline const char* snapshot_one(const std::uint8_t* data, std::size_t size) {
    quillmere::inventory items;
    items.set_owner("warrior", quillmere::attributes{3, 4, 5, 6});
    items.set_coins(77);
    items.add("potion", 25);
    items.add("iron_sword", 1, 2, 1);
    items.set_worn_slot(3, quillmere::item_stack{"leather_armor", 1, 1, 0});
    const auto before = snapshot_bytes(items);

    quillmere::net::message_reader r(data, size);
    if (!quillmere::net::read_inventory(r, items)) {
        if (r.ok()) return "read failed with the reader still ok";
        if (snapshot_bytes(items) != before) return "failed read changed the inventory";
        return nullptr;
    }
    if (!r.ok()) return "read succeeded with a failed reader";
    if (items.bag().size() != 24) return "bag is not 24 stacks";
    if (items.coins() < 0) return "negative coins";
    for (const auto& s : items.bag()) {
        if (!s.empty() && s.level > 3) return "bag level above 3";
    }
    for (int slot = 1; slot <= 6; ++slot) {
        const auto& s = items.worn_slot(slot);
        if (s.empty()) continue;
        if (s.level > 3 || s.count != 1 || s.bound > 1) return "worn stack out of shape";
        if (!quillmere::find_item(s.id)) return "unknown item worn";
    }
    const auto once = snapshot_bytes(items);
    quillmere::inventory again;
    quillmere::net::message_reader r2(once);
    if (!quillmere::net::read_inventory(r2, again) || r2.remaining() != 0) return "own snapshot does not read back";
    if (snapshot_bytes(again) != once) return "snapshot does not survive a round trip";
    return nullptr;
}

inline const target snapshot_target{"snapshot", snapshot_one, nullptr, load_fuzz_items};

}  // namespace qm_fuzz
