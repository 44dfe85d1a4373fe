/*
 * Feeds hand-built levels to validate_level and compares the answer mainly with a full list of
 * messages, so wording, order and number are all pinned. The fixture installs three items and a
 * one-entry model catalogue before each test, because drops and monster kinds are judged against
 * those shared tables, and empties the catalogue afterwards. The second argument is the asset
 * folder; with an empty string the file lookups are skipped. The helpers drop_entry_rarity and
 * fresh_level_id are checked here as well.
 */
#include "game/world/level/level_validator.hpp"

#include <gtest/gtest.h>

#include "game/content/model_catalogue.hpp"
#include "tests/support/item_fixtures.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using quillmere::level;
using quillmere::validate_level;
using strings = std::vector<std::string>;

class level_validator : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT here keeps GoogleTest from running the test body. The drop checks below
        // depend on crown being legendary, cloak being rare and potion naming no rarity.
        ASSERT_TRUE(qm_test::use_items(R"([{"id": "potion", "type": "consumable", "stack_max": 20},
            {"id": "crown", "type": "ring", "rarity": "legendary"}, {"id": "cloak", "type": "armor", "rarity": "rare"}])"));
        quillmere::model_entry armabee;
        armabee.name = "armabee";
        quillmere::model_catalogue().assign({armabee});
    }
    void TearDown() override { quillmere::model_catalogue().clear(); }
};

// The root is not empty here, yet no file has to exist: a default level names no track, model or
// texture.
TEST_F(level_validator, a_default_level_is_sound) { EXPECT_EQ(validate_level(level{}, "assets"), strings{}); }

TEST_F(level_validator, basics_ids_and_reader_warnings) {
    level lv;
    lv.name.clear();
    lv.warnings = {"the painted ground did not unpack cleanly"};
    lv.props.resize(2);  // two without id
    // Models are set so that only the missing ids are reported for these props.
    lv.props[0].model = lv.props[1].model = "a.glb";
    lv.lights.resize(2);
    lv.lights[0].id = "start";  // same id as the spawn
    // The spawn holds the id first and goes unreported; each light after it gets a message, so
    // three holders give two.
    lv.lights[1].id = "start";
    lv.water.resize(2);  // both "water": no message
    lv.terrain.resolution = 0;
    EXPECT_EQ(validate_level(lv, ""), (strings{
                                          "the painted ground did not unpack cleanly",
                                          "the level has no name",
                                          "a prop has no id",
                                          "a prop has no id",
                                          "duplicate id 'start' on a light",
                                          "duplicate id 'start' on a light",
                                          "the terrain has no area",
                                      }));
    lv = level{};
    lv.spawns.clear();
    lv.terrain.size = -1.0f;
    EXPECT_EQ(validate_level(lv, ""), (strings{"the level has no spawn point, so the player has nowhere to arrive",
                                               "the terrain has no area"}));
}

TEST_F(level_validator, monster_slots_kinds_counts_and_drops) {
    level lv;
    lv.monster_slots.resize(2);
    // m stays bound to the slot inside lv, so setting m.boss further down changes the level
    // itself. Resizing monster_slots in between would leave it dangling.
    auto& m = lv.monster_slots[0];
    m.id = "bees";
    m.count = 0;
    // Entries starting with @ name a rarity, the others an item id. Rarity names must match in
    // case, so @Rare is as unknown as @shiny, while @junk and potion draw no message.
    m.drops = {{"@legendary"}, {"@junk"}, {"@Rare"}, {"@shiny"}, {"crown"}, {"potion"}, {"nothing"}};
    auto& n = lv.monster_slots[1];
    n.id = "wolves";
    n.kind = "wolf";
    EXPECT_EQ(validate_level(lv, ""), (strings{
                                          "monster slot 'bees' spawns nothing",
                                          "monster slot 'bees' drops a legendary ('@legendary') but is not a boss",
                                          "monster slot 'bees' drops unknown item '@Rare'",
                                          "monster slot 'bees' drops unknown item '@shiny'",
                                          "monster slot 'bees' drops a legendary ('crown') but is not a boss",
                                          "monster slot 'bees' drops unknown item 'nothing'",
                                          "monster slot 'wolves' wants unknown kind 'wolf'",
                                      }));
    // Both legendary messages go away for a boss: 7 - 2 = 5.
    m.boss = true;
    EXPECT_EQ(validate_level(lv, "").size(), 5u);

    // Starts at a value none of these calls should give, so the first check proves that 0 was
    // really written.
    std::uint8_t rarity = 9;
    EXPECT_TRUE(quillmere::drop_entry_rarity("@junk", rarity));
    EXPECT_EQ(rarity, 0);
    EXPECT_TRUE(quillmere::drop_entry_rarity("cloak", rarity));
    EXPECT_EQ(rarity, 1);
    EXPECT_TRUE(quillmere::drop_entry_rarity("@epic", rarity));
    EXPECT_EQ(rarity, 2);
    // A failed lookup must leave the caller's value alone, here the 2 from @epic.
    EXPECT_FALSE(quillmere::drop_entry_rarity("@EPIC", rarity));
    EXPECT_EQ(rarity, 2);
}

TEST_F(level_validator, files_portals_props_and_sides) {
    qm_test::temp_folder root;
    root.write("music/forest.ogg", "ogg");
    // Models are judged by their first bytes, as the world builder reads them, whatever the name.
    root.write("models/tree.glb", R"({"asset":{"version":"2.0"}})");
    // The length is given because the text holds zero bytes; built from the literal alone, the
    // string would end after the fifth byte.
    root.write("models/real", std::string("glTF\x02\0\0\0", 8));
    // Begins with K, byte value 75, the number quoted in the message for r1.
    root.write("models/tree.fbx", "Kaydara FBX Binary  ");
    root.write("models/empty.glb", "");
    level lv;
    // Portals p1 and p2 target this very name, so their spawns can be checked in the level at
    // hand. p3 goes to another level, and its equally unknown spawn is not reported.
    lv.name = "vale";
    lv.music.resize(4);
    lv.music[0].id = "m0";
    lv.music[1] = {"m1", "music/forest.ogg"};
    lv.music[2] = {"m2", "music/none.ogg"};
    lv.music[3] = {"m3", "../secret.ogg"};
    lv.npcs.resize(3);
    lv.npcs[0].id = "n0";
    lv.npcs[0].kind = "villager_bard";
    lv.npcs[1].id = "n1";
    lv.npcs[1].model = "models/none.glb";
    lv.npcs[2].id = "n2";
    // Accepted although the fixture's catalogue holds only armabee, so npc kinds are not limited
    // to that catalogue.
    lv.npcs[2].kind = "villager_rogue";
    lv.portals.resize(4);
    lv.portals[0].id = "p0";
    lv.portals[1] = {"p1", "", {}, 3.0f, {}, 4.0f, "vale", "nowhere"};
    lv.portals[2] = {"p2", "", {}, 3.0f, {}, 4.0f, "vale", "start"};
    lv.portals[3] = {"p3", "", {}, 3.0f, {}, 4.0f, "keep", "nowhere"};
    lv.props.resize(7);
    lv.props[0].id = "r0";
    lv.props[1].id = "r1";
    lv.props[1].model = "models/tree.fbx";
    lv.props[2].id = "r2";
    // Differs from the file written above only in letter case and is still expected to be missing.
    lv.props[2].model = "models/TREE.GLB";
    lv.props[3].id = "r3";
    lv.props[3].model = "models/tree.glb";
    lv.props[4].id = "r4";
    lv.props[4].model = "../../x.glb";
    lv.props[5].id = "r5";
    lv.props[5].model = "models/real";
    lv.props[6].id = "r6";
    lv.props[6].model = "models/empty.glb";
    lv.factions = {"humans", "monsters", "elves"};
    lv.terrain.base_texture = "/etc/ground.png";

    const strings with_root = validate_level(lv, root.str());
    EXPECT_EQ(with_root, (strings{
                             "music region 'm0' names no track",
                             "music region 'm2' wants missing track 'music/none.ogg'",
                             "music region 'm3' wants track '../secret.ogg', which leads outside the asset folder",
                             "npc 'n0' wants unknown kind 'villager_bard'",
                             "npc 'n1' wants missing model 'models/none.glb'",
                             "portal 'p0' leads nowhere",
                             "portal 'p1' targets spawn 'nowhere', which this level does not have",
                             "prop 'r0' has no model",
                             "prop 'r1' uses 'models/tree.fbx': it is neither binary glTF nor a glTF JSON text (its first byte is 75)",
                             "prop 'r2' refers to a missing model 'models/TREE.GLB'",
                             "prop 'r4' uses '../../x.glb', which leads outside the asset folder",
                             "prop 'r6' uses 'models/empty.glb': the file is empty (0 bytes)",
                             "'monsters' is not a faction a player can be",
                             "'elves' is not a faction a player can be",
                             "the terrain's base texture '/etc/ground.png' leads outside the asset folder",
                         }));
    // Without a root no file is looked for.
    const strings without_root = validate_level(lv, "");
    // The five that drop out need the disk: the missing files of m2, n1 and r2, and the contents
    // of r1 and r6. Paths leading outside are judged by their text and stay, so 15 - 5 = 10
    // remain.
    EXPECT_EQ(without_root.size(), with_root.size() - 5);
}

TEST_F(level_validator, fresh_ids_skip_every_kind) {
    level lv;
    lv.props.resize(2);
    lv.props[0].id = "prop_1";
    lv.props[1].id = "prop_3";
    // The lowest free number wins, so the gap between prop_1 and prop_3 is filled.
    EXPECT_EQ(quillmere::fresh_level_id(lv, "prop"), "prop_2");
    lv.water.resize(1);
    // Water now holds prop_2, and ids count across kinds, so the search moves on to 4.
    lv.water[0].id = "prop_2";
    EXPECT_EQ(quillmere::fresh_level_id(lv, "prop"), "prop_4");
    EXPECT_EQ(quillmere::fresh_level_id(lv, "start"), "start_1");
}

}  // namespace
