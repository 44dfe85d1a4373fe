/*
 * Checks that inventories survive being written and read, and that a read takes either a whole
 * snapshot or nothing. Well-formed snapshots come from write_inventory, odd and broken ones are
 * built field by field, and both go through a message_reader into read_inventory. The target
 * usually starts out stocked, so leftovers after a good read and changes after a failed one both
 * show. Inventories are mostly compared as text, which makes a mismatch readable.
 */
#include "game/net/inventory_snapshot.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/gear_items_test.hpp"
#include "tests/support/item_fixtures.hpp"

using namespace quillmere::net;
using quillmere::attributes;
using quillmere::inventory;
using quillmere::item_stack;

namespace {

using qm_test::attrs;
using qm_test::stack;

// Two level 3 bound potions read "potionx2+3b", and an empty slot is "-". The expected texts in
// read_rules are written in this form.
std::string describe(const item_stack& s) {
    if (s.empty()) return "-";
    return s.id + "x" + std::to_string(s.count) + "+" + std::to_string(s.level) + (s.bound ? "b" : "");
}

// Everything an inventory holds, as one text.
std::string describe(const inventory& inv) {
    std::string out = inv.owner_class() + " " + std::to_string(inv.base_attributes().health) + "," +
                      std::to_string(inv.base_attributes().strength) + "," +
                      std::to_string(inv.base_attributes().dexterity) + "," +
                      std::to_string(inv.base_attributes().intelligence) + " $" + std::to_string(inv.coins()) + " bag:";
    for (const auto& s : inv.bag()) out += " " + describe(s);
    out += " worn:";
    for (int i = 1; i <= 6; ++i) out += " " + describe(inv.worn_slot(i));
    return out;
}

byte_vector snapshot_of(const inventory& inv) {
    // The type byte is needed because message_reader takes it off before the fields. Its value
    // does not matter to read_inventory: 10 here and 74 in snapshot_writer are read alike.
    byte_vector p = start_message(10);
    write_inventory(p, inv);
    return p;
}

// A payload of message 74 made field by field, for hostile and odd snapshots.
struct snapshot_writer {
    // Starts with the type byte alone. The calls append in the order they are made, so a test must
    // make them in wire order: coins, bag, worn, owner.
    byte_vector p = start_message(74);
    snapshot_writer& coins(std::uint64_t c) { return put_u64(p, c), *this; }
    // The count is written as given and not tied to the bag calls that follow, so a test can
    // promise more entries than it sends. worn_count works the same way.
    snapshot_writer& bag_count(std::uint32_t n) { return put_u16(p, n), *this; }
    snapshot_writer& bag(std::uint32_t slot, const std::string& id, std::uint32_t count, std::uint32_t level = 0,
                         std::uint32_t bound = 0) {
        put_u16(p, slot);
        put_string(p, id);
        put_u32(p, count);
        put_u8(p, level);
        put_u8(p, bound);
        return *this;
    }
    // Worn entries differ from bag entries: the slot is one byte instead of two, and there is no
    // item count.
    snapshot_writer& worn_count(std::uint32_t n) { return put_u8(p, n), *this; }
    snapshot_writer& worn(std::uint32_t slot, const std::string& id, std::uint32_t level = 0, std::uint32_t bound = 0) {
        put_u8(p, slot);
        put_string(p, id);
        put_u8(p, level);
        put_u8(p, bound);
        return *this;
    }
    // The default attributes are the ones read_rules expects back.
    snapshot_writer& owner(const std::string& name, int h = 6, int s = 5, int d = 3, int i = 2) {
        put_string(p, name);
        for (int v : {h, s, d, i}) put_u8(p, static_cast<std::uint32_t>(v));
        return *this;
    }
};

// An inventory with something in every part, to show that a failed read leaves it alone.
inventory stocked() {
    inventory inv;
    inv.set_owner("warrior", attrs(9, 8, 7, 6));
    inv.set_coins(1234);
    inv.add("potion", 7);
    inv.add("iron_sword", 1, 2, 1);
    inv.set_worn_slot(3, stack("leather_armor", 1, 1));
    return inv;
}

class snapshot_test : public qm_test::gear_items_test {};

}  // namespace

TEST_F(snapshot_test, empty_rogue_is_66_bytes) {
    inventory inv;
    inv.set_owner("rogue", attrs(6, 5, 3, 2));
    const byte_vector p = snapshot_of(inv);
    // Drops the type byte, so that the 66 bytes are the snapshot alone: 8 + 2 + 1 + 6 * 7 + 9 + 4.
    const byte_vector body(p.begin() + 1, p.end());
    // Worn slots go out in the fixed order 1, 2, 3, 6, 4, 5, and empty ones are written too. Each
    // takes 7 bytes: slot, a 4-byte id count of 0, level and bound.
    const byte_vector expected = {
        0, 0, 0, 0, 0, 0, 0, 0,  // coins
        0, 0,                    // bag count
        6,                       // worn count
        1, 0, 0, 0, 0, 0, 0,     // weapon
        2, 0, 0, 0, 0, 0, 0,     // offhand
        3, 0, 0, 0, 0, 0, 0,     // armor
        6, 0, 0, 0, 0, 0, 0,     // necklace
        4, 0, 0, 0, 0, 0, 0,     // ring_left
        5, 0, 0, 0, 0, 0, 0,     // ring_right
        5, 0, 0, 0, 'r', 'o', 'g', 'u', 'e',
        6, 5, 3, 2,
    };
    ASSERT_EQ(body.size(), 66u);
    EXPECT_EQ(body, expected);
}

TEST_F(snapshot_test, writes_only_non_empty_bag_slots_in_order) {
    inventory inv;
    inv.set_owner("priest", attrs(300, 1, 2, 3));  // 300 travels as its low byte
    // Only slots 2 and 5 are filled, so the count must be 2 and each entry must carry its own slot
    // number.
    inv.set_bag({{}, {}, stack("potion", 7, 1, 1), {}, {}, stack("ore", 3)});
    // All eight bytes differ, so a wrong byte order would show.
    inv.set_coins(0x0102030405060708);
    inv.set_worn_slot(1, stack("oak_staff", 1, 2));
    const byte_vector p = snapshot_of(inv);

    message_reader r(p);
    EXPECT_EQ(r.get_u64(), 0x0102030405060708u);
    ASSERT_EQ(r.get_u16(), 2);
    EXPECT_EQ(r.get_u16(), 2);
    EXPECT_EQ(r.get_string(), "potion");
    EXPECT_EQ(r.get_u32(), 7u);
    EXPECT_EQ(r.get_u8(), 1);
    EXPECT_EQ(r.get_u8(), 1);
    EXPECT_EQ(r.get_u16(), 5);
    EXPECT_EQ(r.get_string(), "ore");
    EXPECT_EQ(r.get_u32(), 3u);
    EXPECT_EQ(r.get_u8(), 0);
    EXPECT_EQ(r.get_u8(), 0);
    EXPECT_EQ(r.get_u8(), 6);
    EXPECT_EQ(r.get_u8(), 1);
    EXPECT_EQ(r.get_string(), "oak_staff");
    EXPECT_EQ(r.get_u8(), 2);
    EXPECT_EQ(r.get_u8(), 0);
    for (int slot : {2, 3, 6, 4, 5}) {
        EXPECT_EQ(r.get_u8(), slot);
        EXPECT_EQ(r.get_string(), "");
        // Level and bound are single bytes, read here together as one zero.
        EXPECT_EQ(r.get_u16(), 0);
    }
    EXPECT_EQ(r.get_string(), "priest");
    // The four attribute bytes read as one little-endian number: 300 is 0x12c and leaves 0x2c,
    // followed by 1, 2 and 3.
    EXPECT_EQ(r.get_u32(), 0x0302012cu);
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST_F(snapshot_test, round_trip) {
    inventory inv;
    inv.set_owner("rogue", attrs(10, 260, 3, 4));
    inv.set_coins(987654321);
    inv.set_bag({stack("potion", 20), stack("soul_gem", 3, 0, 1), {}, stack("fire_dagger", 1, 3, 1),
                 stack("mystery", 1, 2)});
    inv.set_worn_slot(1, stack("fire_dagger", 1, 1, 1));
    inv.set_worn_slot(2, stack("ice_dagger", 1));
    inv.set_worn_slot(4, stack("gold_ring", 1, 2));
    inv.set_worn_slot(5, stack("silver_ring", 1));
    inv.set_worn_slot(6, stack("amulet", 1));

    const byte_vector p = snapshot_of(inv);
    message_reader r(p);
    inventory back;
    ASSERT_TRUE(read_inventory(r, back));
    EXPECT_TRUE(r.ok());
    EXPECT_EQ(r.remaining(), 0u);
    inventory expected = inv;
    // 260 - 256 = 4, so the copy cannot equal the source in strength and is compared with this
    // adjusted one.
    expected.set_owner("rogue", attrs(10, 4, 3, 4));  // 260 comes back as its low 8 bits
    EXPECT_EQ(describe(back), describe(expected));
    // And the copy writes the same bytes again.
    EXPECT_EQ(snapshot_of(back), snapshot_of(expected));
}

TEST_F(snapshot_test, read_rules) {
    struct row {
        const char* what;
        snapshot_writer w;
        std::string bag;   // described bag slots 0..5
        std::string worn;  // described worn slots 1..6
        std::int64_t coins;
    };
    auto base = [] { return snapshot_writer{}.coins(50); };
    // Takes the writer by value and closes the snapshot with no worn slots and the default rogue,
    // so that bag rows need to spell out only their bag.
    auto no_worn_owner = [](snapshot_writer w) { return w.worn_count(0).owner("rogue"); };
    // Worn items that cannot stay where they were sent move to a free bag slot and keep their
    // level: the offhand bow arrives as "long_bowx1+1". With a potion already in slot 0 the ring
    // goes to slot 1, so worn items must be placed after the bag is filled. An unknown id is kept
    // in the bag but dropped when worn.
    const std::vector<row> rows = {
        {"slot 30, count 0 and empty id are skipped",
         no_worn_owner(base().bag_count(4).bag(30, "potion", 1).bag(1, "potion", 0).bag(2, "", 4).bag(3, "ore", 2)),
         "- - - orex2+0 - -", "- - - - - -", 50},
        {"second entry for a slot wins", no_worn_owner(base().bag_count(2).bag(3, "potion", 4).bag(3, "ore", 9)),
         "- - - orex9+0 - -", "- - - - - -", 50},
        {"level 7 is 3, bound 5 is 1", no_worn_owner(base().bag_count(1).bag(0, "potion", 2, 7, 5)),
         "potionx2+3b - - - - -", "- - - - - -", 50},
        {"negative count leaves the slot empty", no_worn_owner(base().bag_count(1).bag(0, "potion", 0xffffffffu)),
         "- - - - - -", "- - - - - -", 50},
        {"unknown bag ids are kept", no_worn_owner(base().bag_count(1).bag(5, "mystery", 3)),
         "- - - - - mysteryx3+0", "- - - - - -", 50},
        {"coins of 2^63 read as 0",
         no_worn_owner(snapshot_writer{}.coins(0x8000000000000000ull).bag_count(0)), "- - - - - -",
         "- - - - - -", 0},
        {"worn entries in any order, level capped",
         snapshot_writer{}.coins(0).bag_count(0).worn_count(2).worn(6, "amulet", 9, 3).worn(1, "long_bow").owner("rogue"),
         "- - - - - -", "long_bowx1+0 - - - - amuletx1+3b", 0},
        {"bow in the offhand goes to the bag",
         snapshot_writer{}.coins(0).bag_count(0).worn_count(1).worn(2, "long_bow", 1).owner("rogue"),
         "long_bowx1+1 - - - - -", "- - - - - -", 0},
        {"ring in slot 9 goes to the bag",
         snapshot_writer{}.coins(0).bag_count(0).worn_count(1).worn(9, "gold_ring").owner("rogue"),
         "gold_ringx1+0 - - - - -", "- - - - - -", 0},
        {"worn item lands after the bag is set",
         snapshot_writer{}.coins(0).bag_count(1).bag(0, "potion", 1).worn_count(1).worn(0, "gold_ring").owner("rogue"),
         "potionx1+0 gold_ringx1+0 - - - -", "- - - - - -", 0},
        {"unknown worn id and empty worn id are dropped",
         snapshot_writer{}.coins(0).bag_count(0).worn_count(2).worn(1, "mystery").worn(3, "").owner("rogue"),
         "- - - - - -", "- - - - - -", 0},
        {"bytes after the snapshot are not looked at",
         [] {
             auto w = snapshot_writer{}.coins(1).bag_count(0).worn_count(0).owner("rogue");
             // Four more bytes after a complete snapshot. The read succeeds and leaves them to the
             // caller.
             put_u32(w.p, 0xffffffffu);
             return w;
         }(),
         "- - - - - -", "- - - - - -", 1},
    };
    for (const auto& r : rows) {
        // Starts from other coins, items, owner and attributes, so anything the read failed to
        // replace would show in the comparisons.
        inventory inv = stocked();
        message_reader reader(r.w.p);
        ASSERT_TRUE(read_inventory(reader, inv)) << r.what;
        std::string bag;
        for (int i = 0; i < 6; ++i) bag += (i ? " " : "") + describe(inv.bag_slot(i));
        std::string worn;
        for (int i = 1; i <= 6; ++i) worn += (i > 1 ? " " : "") + describe(inv.worn_slot(i));
        EXPECT_EQ(bag, r.bag) << r.what;
        EXPECT_EQ(worn, r.worn) << r.what;
        EXPECT_EQ(inv.coins(), r.coins) << r.what;
        EXPECT_EQ(inv.owner_class(), "rogue") << r.what;
        EXPECT_EQ(inv.base_attributes(), attrs(6, 5, 3, 2)) << r.what;
    }
}

TEST_F(snapshot_test, every_truncation_leaves_the_inventory_untouched) {
    inventory empty_rogue;
    empty_rogue.set_owner("rogue", attrs(6, 5, 3, 2));
    inventory full = stocked();
    full.set_worn_slot(1, stack("iron_sword", 1, 1));
    full.set_worn_slot(4, stack("gold_ring", 1));
    for (const inventory* source : {&empty_rogue, &full}) {
        const byte_vector whole = snapshot_of(*source);
        // Starts at 1 because the reader needs the type byte, and stops one short of the whole:
        // for the empty rogue, whose payload is 67 bytes, the cuts are 1 to 66.
        for (std::size_t cut = 1; cut < whole.size(); ++cut) {
            const byte_vector part(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut));
            inventory inv = stocked();
            const std::string before = describe(inv);
            message_reader r(part);
            EXPECT_FALSE(read_inventory(r, inv)) << "cut at " << cut;
            EXPECT_EQ(describe(inv), before) << "cut at " << cut;
        }
        // The same bytes uncut must be read, which shows that the failures above came from the
        // cuts alone.
        inventory inv = stocked();
        message_reader r(whole);
        EXPECT_TRUE(read_inventory(r, inv));
        EXPECT_EQ(describe(inv), describe(*source));
    }
}

TEST_F(snapshot_test, hostile_snapshots_fail_cleanly) {
    struct row {
        const char* what;
        snapshot_writer w;
    };
    const std::vector<row> rows = {
        {"bag count far beyond the bytes", snapshot_writer{}.coins(0).bag_count(65535).bag(0, "potion", 1)},
        {"worn count beyond the bytes", snapshot_writer{}.coins(0).bag_count(0).worn_count(255).worn(1, "amulet")},
        {"bag id with a count of 4097",
         [] {
             auto w = snapshot_writer{}.coins(0).bag_count(1);
             put_u16(w.p, 0);
             put_u32(w.p, 4097);
             // All 4097 id bytes and the 6 bytes of count, level and bound are present, so this
             // bag entry is not cut short.
             w.p.resize(w.p.size() + 4097 + 6, 'a');
             return w;
         }()},
        {"class name running past the end",
         [] {
             auto w = snapshot_writer{}.coins(0).bag_count(0).worn_count(0);
             put_u32(w.p, 4000);
             // Four letters where 4000 were promised.
             put_u32(w.p, 0x61616161);
             return w;
         }()},
        {"class name count 0xffffffff",
         [] {
             auto w = snapshot_writer{}.coins(0).bag_count(0).worn_count(0);
             // A position plus this count would wrap round in 32 bits, so it has to be compared
             // with the bytes that are left.
             put_u32(w.p, 0xffffffffu);
             w.p.resize(w.p.size() + 64, 'a');
             return w;
         }()},
        {"type byte only", snapshot_writer{}},
    };
    for (const auto& r : rows) {
        inventory inv = stocked();
        const std::string before = describe(inv);
        message_reader reader(r.w.p);
        EXPECT_FALSE(read_inventory(reader, inv)) << r.what;
        // The reader must be marked as failed too, so a caller that looks only at ok() also learns
        // of it.
        EXPECT_FALSE(reader.ok()) << r.what;
        EXPECT_EQ(describe(inv), before) << r.what;
    }
}
