/*
 * Checks what the game works out from a level when a hero enters it: how far the view reaches,
 * which markers the map shows, where the hero arrives and what title is shown, plus how long a
 * speech bubble stays up. Each level is built field by field in memory rather than loaded from a
 * file. The tests share no state, so they can run in any order.
 */
#include "game/app/level_entry.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/server_reports.hpp"

namespace {

using namespace quillmere;

TEST(level_entry, far_plane_makes_room_for_fog_and_horizon_wall_up_to_4000) {
    struct row {
        bool fog;
        float fog_far;
        bool wall;
        float terrain_size;
        float far;
    };
    // Each result lies between 500 and 4000: fog ending at 300 still gives 500, and fog at 9000
    // gives 4000. The last row has both fog and wall; fog at 600 alone gives 650, so its 1150
    // comes from the wall, the larger need.
    const std::vector<row> rows = {
        {false, 0.0f, false, 180.0f, 500.0f},  {true, 600.0f, false, 180.0f, 650.0f},
        {true, 300.0f, false, 180.0f, 500.0f}, {false, 0.0f, true, 4000.0f, 4000.0f},
        {false, 0.0f, true, 400.0f, 500.0f},   {true, 9000.0f, false, 180.0f, 4000.0f},
        {true, 600.0f, true, 1000.0f, 1150.0f},
    };
    for (const row& r : rows) {
        level lv;
        lv.fog.enabled = r.fog;
        lv.fog.far = r.fog_far;
        lv.horizon_wall.enabled = r.wall;
        lv.terrain.size = r.terrain_size;
        EXPECT_FLOAT_EQ(level_far_plane(lv), r.far) << r.fog << " " << r.fog_far << " " << r.wall << " " << r.terrain_size;
    }
}

TEST(level_entry, markers_name_slots_with_their_level_then_townsfolk_then_portals) {
    level lv;
    level_monster_slot boss;
    boss.kind = "no such kind";
    boss.name = "Old Tusk";
    boss.level = 12;
    boss.boss = true;
    boss.position = glm::vec3(1.0f, 2.0f, 3.0f);
    // The copy keeps its boss flag, so the kind 2 expected for it shows that hovering outranks
    // being a boss.
    level_monster_slot hovering = boss;
    hovering.hover_height = 2.0f;
    level_monster_slot plain;
    plain.kind = "unheard of";
    plain.level = 0;
    lv.monster_slots = {boss, hovering, plain};
    level_npc npc;
    npc.name = "Mira";
    npc.position = glm::vec3(5.0f, 0.0f, 5.0f);
    lv.npcs = {npc};
    level_portal labelled;
    labelled.label = "To the caves";
    labelled.target_level = "caves";
    level_portal bare;
    bare.target_level = "marsh";
    lv.portals = {labelled, bare};

    const std::vector<map_marker> markers = level_map_markers(lv);
    // Stops the test on a wrong count, because the indexing below would read past the end.
    ASSERT_EQ(markers.size(), 6u);
    EXPECT_EQ(markers[0].label, "Old Tusk  (level 12)");
    EXPECT_EQ(markers[0].kind, 1);
    EXPECT_EQ(markers[0].position, glm::vec3(1.0f, 2.0f, 3.0f));
    EXPECT_EQ(markers[1].kind, 2);
    // A kind the catalogue does not know, without a level of its own: the kind, no level part.
    EXPECT_EQ(markers[2].label, "unheard of");
    EXPECT_EQ(markers[2].kind, 0);
    EXPECT_EQ(markers[3].label, "Mira");
    EXPECT_EQ(markers[3].kind, 3);
    EXPECT_EQ(markers[4].label, "To the caves");
    EXPECT_EQ(markers[5].label, "marsh");
    EXPECT_EQ(markers[5].kind, 4);
}

TEST(level_entry, arrival_by_name_else_the_sides_spawn_and_the_title_falls_back_to_the_name) {
    level lv;
    lv.name = "harbour";
    // The smorcs' gate stands first, so a fallback that merely took the first spawn would fail for
    // the humans. The pier belongs to no side and can be reached by name only.
    lv.spawns = {{"smorc_gate", glm::vec3(9.0f), 0.0f, "smorcs"},
                 {"human_gate", glm::vec3(4.0f), 90.0f, "humans"},
                 {"pier", glm::vec3(7.0f), 45.0f, ""}};
    EXPECT_EQ(arrival_spawn(lv, "pier", "humans")->id, "pier");
    EXPECT_EQ(arrival_spawn(lv, "no such point", "humans")->id, "human_gate");
    EXPECT_EQ(arrival_spawn(lv, "", "smorcs")->id, "smorc_gate");
    lv.spawns.clear();
    EXPECT_EQ(arrival_spawn(lv, "pier", "humans"), nullptr);

    EXPECT_EQ(level_title(lv), "harbour");
    lv.display_name = "The Harbour";
    EXPECT_EQ(level_title(lv), "The Harbour");
}

TEST(server_reports, speech_bubbles_last_by_length_between_4_and_10_seconds) {
    EXPECT_DOUBLE_EQ(speech_bubble_seconds(std::string(5, 'a')), 4.0);
    EXPECT_DOUBLE_EQ(speech_bubble_seconds(std::string(200, 'a')), 10.0);
    // Between the two bounds the length decides, and the computed value may carry a rounding
    // error; the bounds themselves are compared as exact doubles.
    EXPECT_NEAR(speech_bubble_seconds(std::string(50, 'a')), 6.0, 1e-9);
}

}  // namespace
