/*
 * Loads items from JSON text or from a folder of models and checks every observable result of that
 * through the shared catalogue and lookups by id. Tests that read the catalogue fill it first,
 * because it is one global list that outlives each test. A load from a data root replaces the list
 * even when items.json is unusable, by scanning the folder for models, while a failed load from
 * text leaves the list as it was. Console output is captured around a load, so wrong input is
 * judged by both the items it yields and the message it prints.
 */
#include "game/content/items.hpp"

#include <gtest/gtest.h>

#include "game/content/item_rules.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using quillmere::item_definition;
using quillmere::item_kind;
using quillmere::rarity;

// Throws on an unknown id, so a missing item ends the test with its name instead of a null
// dereference. The reference points into the catalogue: use it before the next load or change of
// the list.
const item_definition& item(const std::string& id) {
    const item_definition* found = quillmere::find_item(id);
    if (found == nullptr) throw std::runtime_error("no item " + id);
    return *found;
}

// A data root holding items.json (when given) and a few item models.
struct item_root {
    qm_test::temp_folder folder;
    // Of these six files only Iron_Sword.glb and oak_staff.glb become items in a scan; the others
    // are there to be passed over.
    item_root() {
        folder.write("items/Iron_Sword.glb", "glb");
        folder.write("items/icons/Iron_Sword.png", "png");
        folder.write("items/oak_staff.glb", "glb");
        // The scan matches the extension by case, so this file must not produce an item.
        folder.write("items/Shout.GLB", "glb");
        folder.write("items/notes.txt", "text");
        // Sits one folder too deep: the scan takes models directly under items and not from its
        // subfolders.
        folder.write("items/icons/nested.glb", "glb");
    }
    // Calling it again on the same root replaces the file, which the comparison of the two JSON
    // shapes relies on.
    void items_json(const std::string& text) const { folder.write("items/items.json", text); }
    // Returns the ids in catalogue order, so comparing the result checks the sorting too. The
    // catalogue stays filled afterwards for item() to search.
    std::vector<std::string> load() const {
        quillmere::load_items(folder.str());
        std::vector<std::string> ids;
        for (const auto& definition : quillmere::item_catalogue()) ids.push_back(definition.id);
        return ids;
    }
};

// What a folder scan of item_root gives. None of the JSON cases that expect it uses these ids, so
// getting them proves that the scan ran.
const std::vector<std::string> scanned = {"iron_sword", "oak_staff"};

// One file holds 17 entries, of which 14 load: the empty id, the missing id and the bare number
// are dropped without rejecting the rest.
TEST(item_catalogue, reads_the_key_table) {
    item_root root;
    root.items_json(R"({"items": [
        {"id": "iron_sword"},
        {"id": "blade", "type": "sword"},
        {"id": "stacked_blade", "type": "sword", "stack_max": 5},
        {"id": "plain_blade", "type": "sword", "upgradeable": false},
        {"id": "no_stack", "stack_max": 0, "defence": -5, "value": -3},
        {"id": "negative_stack", "stack_max": -3, "value": 1e30},
        {"id": "tonic", "drink": {"health": 1.7, "mana": -2}},
        {"id": "might_draught", "drink": {"status": "might", "magnitude": 5, "seconds": 30}},
        {"id": "bad_draught", "drink": {"status": "Might", "magnitude": 5, "seconds": 30}},
        {"id": "held", "hold": {"offset": [1, 2], "rotation": [4, 5, 6], "tip": 0.5}},
        {"id": "huge_hold", "hold": {"scale": 1e300, "offset": [-1e300, 0, 1]}},
        {"id": "picky", "requires": {"strength": 12.9, "luck": 3, "dexterity": "7"}, "grants": 5},
        {"id": "junky", "rarity": "junk", "type": "Sword", "element": "Fire"},
        {"id": "fine", "name": "Fine Thing", "rarity": "epic", "element": "lightning", "look": "legendary",
         "classes": ["rogue", 4, "warrior"], "bound": true, "junk": true, "retired": true, "two_handed": true,
         "drink": 3, "hold": "x", "model": "items/fine.glb", "icon": "items/icons/fine.png", "other": null},
        {"id": ""},
        {"name": "no id"},
        7
    ]})");
    testing::internal::CaptureStderr();
    root.load();
    const std::string errors = testing::internal::GetCapturedStderr();
    // The exact comparison also proves that the other odd entries, such as the unknown rarity and
    // the non-object drink, are passed over silently.
    EXPECT_EQ(errors, "items: bad_draught leaves Might behind, which is not an effect the game has\n");
    EXPECT_EQ(quillmere::item_catalogue().size(), 14u);

    // Has nothing but an id, so these are the defaults. The name is made from the id with
    // underscores turned into spaces.
    const auto& plain = item("iron_sword");
    EXPECT_EQ(plain.name, "iron sword");
    EXPECT_EQ(plain.kind, item_kind::misc);
    EXPECT_EQ(plain.rarity, rarity::common);
    EXPECT_EQ(plain.value, 10);
    EXPECT_EQ(plain.stack_max, 1);
    EXPECT_FALSE(plain.upgradeable);
    EXPECT_TRUE(plain.model.empty());  // from the file, not the scan

    // A sword that does not stack is upgradeable by default. A stack_max of 5 turns that off, and
    // so does an explicit false.
    EXPECT_TRUE(item("blade").upgradeable);
    EXPECT_FALSE(item("stacked_blade").upgradeable);
    EXPECT_FALSE(item("plain_blade").upgradeable);
    // Stack size is raised to at least 1 and defence to at least 0, but value may stay negative.
    EXPECT_EQ(item("no_stack").stack_max, 1);
    EXPECT_EQ(item("no_stack").defence, 0);
    EXPECT_EQ(item("no_stack").value, -3);
    EXPECT_EQ(item("negative_stack").stack_max, 1);
    // 1e30 is far above the 64-bit limit of about 9.2e18, so it is held at that limit instead of
    // overflowing.
    EXPECT_EQ(item("negative_stack").value, std::numeric_limits<std::int64_t>::max());

    // Drink amounts are cut to whole numbers, 1.7 to 1, and negative ones become 0.
    EXPECT_FLOAT_EQ(item("tonic").drink.health, 1.0f);
    EXPECT_FLOAT_EQ(item("tonic").drink.mana, 0.0f);
    EXPECT_FALSE(item("tonic").drink.has_status);
    const auto& might = item("might_draught").drink;
    EXPECT_TRUE(might.has_status);
    EXPECT_EQ(might.status, quillmere::status_kind::might);
    EXPECT_FLOAT_EQ(might.magnitude, 5.0f);
    EXPECT_FLOAT_EQ(might.seconds, 30.0f);
    // Status names are matched by case, so "Might" is unknown. Its magnitude of 5 is dropped with
    // it, leaving no half-filled effect.
    const auto& bad = item("bad_draught").drink;
    EXPECT_FALSE(bad.has_status);
    EXPECT_FLOAT_EQ(bad.magnitude, 0.0f);

    const auto& hold = item("held").hold;
    // Two numbers are not padded to three: the whole offset keeps its default, while the rotation
    // beside it is still read.
    EXPECT_EQ(hold.offset, (std::array<float, 3>{0, 0, 0}));
    EXPECT_EQ(hold.rotation, (std::array<float, 3>{4, 5, 6}));
    EXPECT_FLOAT_EQ(hold.scale, 1.0f);
    EXPECT_FLOAT_EQ(hold.tip, 0.5f);

    // Numbers beyond single precision hold at its largest finite value.
    EXPECT_EQ(item("huge_hold").hold.scale, std::numeric_limits<float>::max());
    EXPECT_EQ(item("huge_hold").hold.offset[0], -std::numeric_limits<float>::max());

    // Strength is the second slot: 12.9 is cut to 12. The unknown "luck" is ignored, and a text
    // for dexterity counts as 0 rather than rejecting the file. A "grants" that is no object gives
    // no bonuses.
    EXPECT_EQ(item("picky").requires_, (quillmere::attributes{0, 12, 0, 0}));
    EXPECT_TRUE(item("picky").grants.empty());

    // Unknown words fall back to defaults. "Sword" and "Fire" fail only because of their capital
    // letters.
    EXPECT_EQ(item("junky").rarity, rarity::common);
    EXPECT_EQ(item("junky").kind, item_kind::misc);
    EXPECT_EQ(item("junky").element, quillmere::element::none);

    const auto& fine = item("fine");
    EXPECT_EQ(fine.name, "Fine Thing");
    EXPECT_EQ(fine.rarity, rarity::epic);
    EXPECT_EQ(fine.element, quillmere::element::lightning);
    EXPECT_EQ(fine.look, "legendary");
    // The number 4 between the two class names is skipped and the order of the names is kept.
    EXPECT_EQ(fine.classes, (std::vector<std::string>{"rogue", "warrior"}));
    EXPECT_TRUE(fine.bound && fine.junk && fine.retired && fine.two_handed);
    EXPECT_EQ(fine.model, "items/fine.glb");
    EXPECT_EQ(fine.icon, "items/icons/fine.png");
}

TEST(item_catalogue, an_effect_the_game_lacks_is_named_on_one_printable_line) {
    // The item file is outside text: an escape or a line break in it must not reach the terminal.
    item_root root;
    root.items_json(R"([{"id": "odd\u001b[2Jdraught", "drink": {"status": "Mi\nitems: forged\u009b"}}])");
    testing::internal::CaptureStderr();
    root.load();
    // Three control characters are replaced: the escape, the line break and U+009B. The last takes
    // two bytes in UTF-8 but gives a single question mark. The "[2J" stays, being harmless text
    // without its escape.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "items: odd?[2Jdraught leaves Mi?items: forged? behind, which is not an effect the game has\n");
}

// One value of the wrong type rejects the whole file, including its good entries, and is reported
// in red. Broken JSON, or JSON without a usable entry, leads to the same scan silently.
TEST(item_catalogue, folder_scan_runs_when_the_file_yields_nothing) {
    struct scan_case {
        const char* what;
        const char* json;  // null: no file
        bool red_line;
    };
    // Holds a valid item, so only the depth can cause the rejection: 129 arrays inside the outer
    // object make 130 levels. The table below keeps a pointer into this string, so it must outlive
    // the loop.
    const std::string deep = std::string(R"({"items": [{"id": "good"}], "deep": )") +
                             std::string(129, '[') + std::string(129, ']') + "}";
    const scan_case cases[] = {
        {"missing file", nullptr, false},
        {"not JSON", "{\"items\": [", false},
        {"nested deeper than the JSON limit", deep.c_str(), false},
        {"empty array", "[]", false},
        {"empty object", "{}", false},
        {"items is a number", "{\"items\": 4}", false},
        {"no usable entry", "[{\"name\": \"x\"}, {\"id\": \"\"}, 3]", false},
        {"a name that is a number", "[{\"id\": \"good\"}, {\"id\": \"bad\", \"name\": 5}]", true},
        {"a value that is a text", "[{\"id\": \"good\"}, {\"id\": \"bad\", \"value\": \"12\"}]", true},
        {"an id that is a number", "[{\"id\": \"good\"}, {\"id\": 12}]", true},
        {"a flag that is a number", "[{\"id\": \"good\", \"junk\": 1}]", true},
        {"an offset holding a text", "[{\"id\": \"good\", \"hold\": {\"offset\": [1, \"a\", 2]}}]", true},
    };
    for (const auto& c : cases) {
        // A fresh root for each case, so the "missing file" case cannot find a file written for
        // another.
        item_root root;
        if (c.json != nullptr) root.items_json(c.json);
        testing::internal::CaptureStderr();
        EXPECT_EQ(root.load(), scanned) << c.what;
        const std::string errors = testing::internal::GetCapturedStderr();
        if (c.red_line) {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // prefix test.
            EXPECT_EQ(errors.rfind("\033[31mitems: ", 0), 0u) << c.what << ": " << errors;
            EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << c.what;
            // The colour reset is four characters plus the line break, hence 5. It has to come
            // before the break, so the colour ends with the line.
            EXPECT_EQ(errors.substr(errors.size() - 5), "\033[0m\n") << c.what;
        } else {
            EXPECT_EQ(errors, "") << c.what;
        }
    }

    // A bare array reads like an object whose "items" holds it.
    item_root root;
    root.items_json(R"([{"id": "b", "type": "ring"}, {"id": "a"}])");
    const auto bare = root.load();
    root.items_json(R"({"items": [{"id": "b", "type": "ring"}, {"id": "a"}]})");
    EXPECT_EQ(root.load(), bare);
    // The file lists b first; the catalogue puts the misc item a before the ring b.
    EXPECT_EQ(bare, (std::vector<std::string>{"a", "b"}));
}

// Without items.json the scan builds each item from its file name: the id is in lower case, the
// name keeps its capitals with underscores as spaces, and the icon is the one with the same stem,
// if present.
TEST(item_catalogue, scan_rules) {
    item_root root;
    root.load();
    ASSERT_EQ(quillmere::item_catalogue().size(), 2u);
    const auto& sword = item("iron_sword");
    EXPECT_EQ(sword.name, "Iron Sword");
    EXPECT_EQ(sword.model, "items/Iron_Sword.glb");
    EXPECT_EQ(sword.icon, "items/icons/Iron_Sword.png");
    EXPECT_EQ(sword.kind, item_kind::misc);
    EXPECT_EQ(sword.value, 10);
    EXPECT_FALSE(sword.upgradeable);
    const auto& staff = item("oak_staff");
    EXPECT_EQ(staff.name, "oak staff");
    EXPECT_TRUE(staff.icon.empty());

    // With no models at all the catalogue becomes empty; the two items loaded above must not
    // linger.
    qm_test::temp_folder empty;
    quillmere::load_items(empty.str());
    EXPECT_TRUE(quillmere::item_catalogue().empty());
}

TEST(item_catalogue, sort_order_and_duplicates) {
    ASSERT_TRUE(quillmere::load_items_from_text(R"([
        {"id": "ring_common", "name": "Band", "type": "ring"},
        {"id": "ring_legend", "name": "Zed", "type": "ring", "rarity": "legendary"},
        {"id": "plate", "name": "Plate", "type": "armor", "rarity": "rare"},
        {"id": "sword_b", "name": "Bravo", "type": "sword"},
        {"id": "sword_a", "name": "Alpha", "type": "sword"},
        {"id": "sword_a_long", "name": "Alpha Long", "type": "sword"},
        {"id": "epic_bow", "name": "Zebra", "type": "bow", "rarity": "epic"},
        {"id": "chain", "name": "Chain", "type": "necklace"},
        {"id": "shield", "name": "Aegis", "type": "shield"},
        {"id": "pebble", "name": "Pebble"},
        {"id": "twin", "name": "Second", "value": 2},
        {"id": "twin", "name": "First", "value": 1}
    ])"));
    std::vector<std::string> ids;
    for (const auto& definition : quillmere::item_catalogue()) ids.push_back(definition.id);
    // Kind outranks rarity: the common shield precedes the rare armor. Rarity outranks name: the
    // legendary Zed precedes the common Band. Names settle the rest, as in First, Pebble, Second.
    EXPECT_EQ(ids, (std::vector<std::string>{"twin", "pebble", "twin", "epic_bow", "sword_a", "sword_a_long",
                                             "sword_b", "shield", "plate", "ring_legend", "ring_common", "chain"}));
    // Both twins stay in the list and the lookup gives the first in sorted order, "First" with
    // value 1, though the file has it last.
    EXPECT_EQ(item("twin").value, 1);
    EXPECT_EQ(quillmere::find_item("Twin"), nullptr);
    EXPECT_EQ(quillmere::find_item(""), nullptr);
}

// Lookups go through an index of the ids: whatever is written through the catalogue, held or
// asked for again, is what the next lookup finds.
TEST(item_catalogue, lookups_follow_every_change_to_the_catalogue) {
    ASSERT_TRUE(quillmere::load_items_from_text(R"([{"id": "a", "name": "A"}, {"id": "b", "name": "B"}])"));
    EXPECT_EQ(item("a").name, "A");
    item_definition c;
    c.id = "c";
    c.name = "C";
    // The lookup above has already run, so the index has to notice an item added without any
    // loader.
    quillmere::item_catalogue().push_back(c);
    EXPECT_EQ(item("c").name, "C");
    // A copy, not a reference, because the next line replaces the list that holds the original.
    item_definition a = item("a");
    quillmere::item_catalogue() = {c, a};
    EXPECT_EQ(quillmere::find_item("b"), nullptr);
    EXPECT_EQ(item("a").name, "A");

    auto& kept = quillmere::item_catalogue();
    EXPECT_EQ(item("c").name, "C");
    // Neither the size nor the address of the list changes here, so an index that compared only
    // those would keep the old answers. Afterwards "a" is named C and "c" is named A.
    std::swap(kept[0].id, kept[1].id);  // same length, same storage
    EXPECT_EQ(item("c").name, "A");
    EXPECT_EQ(item("a").name, "C");
    kept.push_back(c);
    // Renamed through the held reference after the push, so the new entry must be found as "d" and
    // not as a second "c".
    kept.back().id = "d";
    EXPECT_EQ(item("d").name, "C");
    // An id the index never held, written in place through the catalogue asked for again.
    quillmere::item_catalogue()[1].id = "e";
    const item_definition* renamed = quillmere::find_item("e");
    ASSERT_NE(renamed, nullptr) << "the renamed item is not found";
    EXPECT_EQ(renamed->name, "A");
    EXPECT_EQ(quillmere::find_item("c"), nullptr);
    kept.clear();
    EXPECT_EQ(quillmere::find_item("a"), nullptr);
}

// Four kinds of failure: an empty list, an "items" that is no array, broken JSON and a value of
// the wrong type. Unlike a load from a data root, none falls back to a scan.
TEST(item_catalogue, text_loading_keeps_the_old_catalogue_on_failure) {
    ASSERT_TRUE(quillmere::load_items_from_text(R"({"items": [{"id": "kept"}]})"));
    for (const char* text : {"[]", "{\"items\": {}}", "not json", "[{\"id\": \"x\", \"stack_max\": \"many\"}]"}) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(quillmere::load_items_from_text(text)) << text;
        testing::internal::GetCapturedStderr();
        // Stops here on a wrong size, since the next line reads element 0.
        ASSERT_EQ(quillmere::item_catalogue().size(), 1u) << text;
        EXPECT_EQ(quillmere::item_catalogue()[0].id, "kept");
    }
}

TEST(item_catalogue, icon_paths_prefer_the_small_variant) {
    qm_test::temp_folder root;
    item_definition plain;
    item_definition sword;
    sword.icon = "items/icons/sword.png";
    // An item without an icon gets the placeholder. The path is returned even though no such file
    // exists under this root.
    EXPECT_EQ(quillmere::item_icon_path(root.str(), plain), root.str() + "/items/icons/_placeholder.png");
    EXPECT_EQ(quillmere::item_icon_path(root.str(), sword), root.str() + "/items/icons/sword.png");
    // The same calls now answer differently, so the small folder is looked at on each call and not
    // remembered.
    root.write("items/icons/small/_placeholder.png", "png");
    root.write("items/icons/small/sword.png", "png");
    EXPECT_EQ(quillmere::item_icon_path(root.str(), plain), root.str() + "/items/icons/small/_placeholder.png");
    EXPECT_EQ(quillmere::item_icon_path(root.str(), sword), root.str() + "/items/icons/small/sword.png");
}

}  // namespace
