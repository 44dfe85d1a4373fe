/*
 * Pins down the words and colours that describe an item to the player: its display name, its
 * tooltip lines and its clickable row. The fixture loads a small item table and sets the tooltip
 * class to warrior, both shared state that it resets afterwards. Most tests turn one item into
 * tooltip lines and compare text at a fixed position, so adding or moving a line in the tooltip
 * shifts the indices used here.
 */
#include "game/ui/item_presentation.hpp"

#include <gtest/gtest.h>

#include "game/content/items.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/item_fixtures.hpp"

namespace {

using quillmere::tooltip_line;

class item_presentation : public ::testing::Test {
protected:
    void SetUp() override {
        // Several rows leave fields out on purpose: without "name" the id is shown, without
        // "rarity" the item reads as common, and without "value" it is worth 10 coins.
        ASSERT_TRUE(qm_test::use_items(R"([
            {"id": "blue_sword", "name": "Blue Sword", "type": "sword", "rarity": "rare", "value": 7},
            {"id": "charm", "type": "necklace", "grants": {"strength": 2, "health": 1}},
            {"id": "big_plate", "type": "armor", "defence": 110},
            {"id": "thin_plate", "type": "armor", "defence": 10},
            {"id": "fire_bow", "type": "bow", "element": "fire"},
            {"id": "fire_shield", "type": "shield", "element": "fire"},
            {"id": "fire_dagger", "type": "dagger", "element": "fire"},
            {"id": "tonic", "type": "consumable", "drink": {"health": 0.5, "status": "renewal", "seconds": 12.7}},
            {"id": "heavy", "type": "material", "requires": {"strength": 3}},
            {"id": "stone", "type": "material", "bound": true}
        ])"));
        quillmere::set_tooltip_class("warrior");
    }
    void TearDown() override {
        qm_test::use_items("[]");
        quillmere::set_tooltip_class("");
    }

    // The id must be one of those loaded in SetUp, as the lookup result is dereferenced at once. A
    // null hero stands for no hero to compare with.
    static std::vector<tooltip_line> lines(const char* id, int level = 0, const quillmere::attributes* hero = nullptr,
                                           bool bound = false) {
        return quillmere::item_tooltip_lines(*quillmere::find_item(id), static_cast<std::uint8_t>(level), hero, bound);
    }
    static std::vector<std::string> texts(const std::vector<tooltip_line>& l) {
        std::vector<std::string> out;
        for (const tooltip_line& line : l) out.push_back(line.text);
        return out;
    }
    // Compares exactly, without tolerance, so expected colours must be written with the same float
    // values the tooltip uses.
    static bool same(ImVec4 a, ImVec4 b) { return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w; }
};

TEST_F(item_presentation, names_show_the_upgrade_but_never_the_count) {
    EXPECT_EQ("Blue Sword +2", quillmere::slot_display_name(qm_test::stack("blue_sword", 5, 2)));
    EXPECT_EQ("Blue Sword", quillmere::slot_display_name(qm_test::stack("blue_sword", 1)));
    // An id missing from the table is shown as it stands, and still gets its upgrade level.
    EXPECT_EQ("who_knows +1", quillmere::slot_display_name(qm_test::stack("who_knows", 1, 1)));
}

TEST_F(item_presentation, an_upgraded_rare_sword_names_its_level_and_its_worth) {
    const auto l = lines("blue_sword", 2);
    ASSERT_GE(l.size(), 2u);
    EXPECT_EQ("Blue Sword +2", l[0].text);
    EXPECT_TRUE(same(ImVec4(0.35f, 0.62f, 1.0f, 1.0f), l[0].colour));
    EXPECT_EQ("rare sword -- 63 coins", l[1].text);  // 7 x 3 x 3
    EXPECT_EQ(tooltip_line::style::plain, l[1].kind);
    EXPECT_TRUE(l[1].beside_picture);
    EXPECT_EQ("one-handed -- beside a shield, or a second for half", l.back().text);
    EXPECT_EQ(tooltip_line::style::disabled, l.back().kind);
}

TEST_F(item_presentation, grants_and_what_they_do_for_a_warrior) {
    // The second value is strength, here the highest at 9, so the charm's +2 strength becomes +2
    // attack. Its +1 health is shown as +8 health.
    const quillmere::attributes hero = qm_test::attrs(5, 9, 3, 1);
    const auto t = texts(lines("charm", 0, &hero));
    EXPECT_EQ((std::vector<std::string>{"charm", "common necklace -- 10 coins", "+1 health  +2 strength",
                                        "+2 attack   +8 health"}),
              t);
    // For a hero whose best attribute the item does not raise, it adds no attack.
    const quillmere::attributes clever = qm_test::attrs(5, 1, 3, 9);
    EXPECT_EQ("+8 health", texts(lines("charm", 0, &clever)).back());
}

TEST_F(item_presentation, defence_becomes_lighter_blows) {
    EXPECT_EQ("+110 defence", texts(lines("big_plate"))[2]);
    // Both expected figures fit defence / (defence + 110): 110 / 220 is 50%, and 10 / 120 is 8.3%,
    // shown as 8%. The gain per point therefore shrinks as defence grows.
    EXPECT_EQ("blows land 50% lighter", texts(lines("big_plate"))[3]);
    EXPECT_EQ("blows land 8% lighter", texts(lines("thin_plate"))[3]);
}

TEST_F(item_presentation, element_bonus_only_for_weapons) {
    const auto bow = texts(lines("fire_bow"));
    // The element takes the second place and pushes the rarity line to the third, which is why the
    // dagger's hand line is looked up at index 3.
    EXPECT_EQ("Fire", bow[1]);
    EXPECT_NE(bow.end(), std::find(bow.begin(), bow.end(), "two-handed"));
    EXPECT_EQ("+25% fire damage, except to spells of another element", bow.back());
    const auto shield = texts(lines("fire_shield"));
    // Reaching end() means the line was not found: a shield has the element but not the damage
    // bonus.
    EXPECT_EQ(shield.end(), std::find(shield.begin(), shield.end(),
                                      "+25% fire damage, except to spells of another element"));
    EXPECT_NE(std::string::npos, texts(lines("fire_dagger"))[3].find("in the off hand"));
}

TEST_F(item_presentation, a_drink_says_what_it_restores_and_leaves) {
    // The share 0.5 is shown as 50%, and the 12.7 seconds are cut to 12, not rounded to 13.
    EXPECT_EQ("+50% health  12s of renewal", texts(lines("tonic")).back());
}

TEST_F(item_presentation, requirements_turn_red_for_a_hero_who_falls_short) {
    // Without a hero there is nobody to fall short, so the requirement is grey.
    const auto grey = lines("heavy");
    EXPECT_EQ("needs 3 strength", grey.back().text);
    EXPECT_TRUE(same(ImVec4(0.6f, 0.6f, 0.6f, 1.0f), grey.back().colour));
    const quillmere::attributes weak = qm_test::attrs(1, 2, 0, 0);
    EXPECT_TRUE(same(ImVec4(0.9f, 0.35f, 0.3f, 1.0f), lines("heavy", 0, &weak).back().colour));
    // Exactly 3 strength meets a need of 3; only less turns the line red, as with the 2 above.
    const quillmere::attributes strong = qm_test::attrs(1, 3, 0, 0);
    EXPECT_TRUE(same(ImVec4(0.6f, 0.6f, 0.6f, 1.0f), lines("heavy", 0, &strong).back().colour));
}

TEST_F(item_presentation, a_plain_item_shows_name_bound_and_value_only) {
    EXPECT_EQ((std::vector<std::string>{"stone", "Bound -- yours, and nobody will buy it", "common material -- 10 coins"}),
              texts(lines("stone")));
    // The table does not bind "heavy"; the flag passed for this one item is enough to bring the
    // line, again right after the name.
    EXPECT_EQ("Bound -- yours, and nobody will buy it", texts(lines("heavy", 0, nullptr, true))[1]);
}

TEST_F(item_presentation, rows_click_and_show_outside_names_as_they_stand) {
    qm_test::imgui_harness harness;
    bool clicked = false;
    ImVec2 at;
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("bag");
        // Taken inside the window just before the first row, so the click below finds that row
        // whatever the title bar and padding measure.
        at = ImGui::GetCursorScreenPos();
        // The id holds printf signs and "##", which ImGui treats as the start of a hidden label
        // part. The result is gathered with |= because a click spans several frames and a later
        // one would overwrite it with false.
        clicked |= quillmere::item_selectable("%s%n##hidden", 0, false, "note %d", nullptr);
        quillmere::item_selectable("blue_sword", 1, true, nullptr, nullptr);
        ImGui::End();
    };
    harness.frame(body);
    harness.click(ImVec2(at.x + 40, at.y + 5), body);
    EXPECT_TRUE(clicked);
    // Hovering an unknown item opens its tooltip without crashing on the format characters.
    harness.frames(2, body);
}

}  // namespace
