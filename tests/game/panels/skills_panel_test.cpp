// The skills and stats window: the bar requests its controls make, the drop rules, the
// end-of-drag rule and the lock, driven through a headless ImGui where the mouse matters.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "game/ui/hud.hpp"
#include "game/ui/panels/skills_panel.hpp"
#include "tests/game/panels/find_item.hpp"
#include "tests/game/panels/panel_fixtures.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using quillmere::bar_slots;
using quillmere::hero_sheet;
using quillmere::skills_panel;

std::vector<std::uint8_t> bag_payload(const std::string& item, bool terminated = true) {
    std::vector<std::uint8_t> bytes(quillmere::bag_payload_size, terminated ? 0 : 'x');
    std::memcpy(bytes.data() + quillmere::bag_payload_item_offset, item.data(), item.size());
    return bytes;
}

hero_sheet warrior() {
    hero_sheet sheet;
    sheet.name = "Ayla";
    sheet.calling = "warrior";
    sheet.level = 12;
    sheet.bar[0] = "strike";
    sheet.bar[1] = "potion";
    sheet.bar[9] = "cut";
    return sheet;
}

class skills_panel_test : public ::testing::Test {
protected:
    panels_test::catalogues content;
    skills_panel panel;
    hero_sheet sheet = warrior();
};

TEST_F(skills_panel_test, every_bar_change_starts_from_the_sheet_and_travels_whole) {
    panel.put_on_bar(sheet, 5, "slash");
    auto taken = panel.take_requests();
    ASSERT_TRUE(taken.bar_changed);
    ASSERT_EQ(taken.bar.size(), 32u);
    EXPECT_EQ(taken.bar[5], "slash");
    EXPECT_EQ(taken.bar[0], "strike");  // the rest is the sheet's bar

    // A second change in one frame starts again from the sheet's bar.
    panel.put_on_bar(sheet, 5, "slash");
    panel.swap_on_bar(sheet, 0, 9);
    taken = panel.take_requests();
    EXPECT_EQ(taken.bar[0], "cut");
    EXPECT_EQ(taken.bar[9], "strike");
    EXPECT_EQ(taken.bar[5], "");

    // Out of range changes nothing but still counts as handled (a drop on itself keeps the entry).
    panel.swap_on_bar(sheet, 3, 99);
    taken = panel.take_requests();
    EXPECT_TRUE(taken.bar_changed);
    EXPECT_EQ(taken.bar, [&] { auto b = sheet.bar; return b; }());

    panel.empty_bar_entry(sheet, 1);
    EXPECT_EQ(panel.take_requests().bar[1], "");

    // A short sheet bar still sends 32 entries.
    hero_sheet short_bar = sheet;
    short_bar.bar = bar_slots{"strike"};
    panel.put_on_bar(short_bar, 31, "cut");
    taken = panel.take_requests();
    ASSERT_EQ(taken.bar.size(), 32u);
    EXPECT_EQ(taken.bar[31], "cut");
}

TEST_F(skills_panel_test, taking_resets_the_requests_but_keeps_the_drag_and_the_lock) {
    panel.spend_attribute(2);
    panel.spend_school_point("blades");
    panel.ask_reset_stats();
    panel.ask_reset_skills();
    panel.start_bar_drag(4);
    panel.set_bar_locked(false);
    const auto taken = panel.take_requests();
    EXPECT_TRUE(taken.spend_attribute);
    EXPECT_EQ(taken.attribute, 2);
    EXPECT_TRUE(taken.spend_school_point);
    EXPECT_EQ(taken.school, "blades");
    EXPECT_TRUE(taken.reset_stats && taken.reset_skills);

    const auto again = panel.take_requests();
    EXPECT_FALSE(again.spend_attribute || again.spend_school_point || again.bar_changed || again.reset_stats ||
                 again.reset_skills);
    EXPECT_TRUE(again.school.empty());
    EXPECT_TRUE(again.bar.empty());
    EXPECT_EQ(panel.drag_from(), 4);
    EXPECT_FALSE(panel.is_bar_locked());
}

TEST_F(skills_panel_test, only_drinks_from_the_bag_go_on_the_bar) {
    struct row {
        std::vector<std::uint8_t> payload;
        bool taken;
    };
    const row rows[] = {
        {bag_payload("potion"), true},        // heals
        {bag_payload("mana_potion"), true},   // restores mana
        {bag_payload("tonic"), true},         // a status for some seconds
        {bag_payload("empty_flask"), false},  // a consumable that does nothing
        {bag_payload("iron_sword"), false},
        {bag_payload("no_such_item"), false},
        {std::vector<std::uint8_t>(71, 0), false},  // the wrong size
        {std::vector<std::uint8_t>(73, 0), false},
    };
    for (const row& r : rows) {
        EXPECT_EQ(panel.put_drink_on_bar(sheet, 6, r.payload), r.taken);
        const auto taken = panel.take_requests();
        EXPECT_EQ(taken.bar_changed, r.taken);
        if (r.taken) {
            EXPECT_EQ(taken.bar[6], quillmere::bag_payload_item(r.payload));
        }
    }
    // An id without its NUL is read to the end of its field, never past the payload.
    EXPECT_EQ(quillmere::bag_payload_item(bag_payload("potion", false)).size(), 64u);
}

TEST_F(skills_panel_test, a_bar_drag_that_lands_nowhere_takes_the_entry_off) {
    // Still dragging: nothing settles.
    panel.start_bar_drag(9);
    panel.finish_bar_drag(sheet, true);
    EXPECT_EQ(panel.drag_from(), 9);
    EXPECT_FALSE(panel.take_requests().bar_changed);

    // Released where no entry took it.
    panel.finish_bar_drag(sheet, false);
    EXPECT_EQ(panel.drag_from(), -1);
    auto taken = panel.take_requests();
    ASSERT_TRUE(taken.bar_changed);
    EXPECT_EQ(taken.bar[9], "");
    EXPECT_EQ(taken.bar[0], "strike");

    // Dropped on an entry in the same frame: the swap stands.
    panel.start_bar_drag(0);
    panel.swap_on_bar(sheet, 3, 0);
    panel.finish_bar_drag(sheet, false);
    taken = panel.take_requests();
    EXPECT_EQ(taken.bar[3], "strike");
    EXPECT_EQ(taken.bar[0], "");

    // Nothing remembered: nothing happens.
    panel.finish_bar_drag(sheet, false);
    EXPECT_FALSE(panel.take_requests().bar_changed);
}

// ---- through ImGui: the HUD's bar layer and the window's tiles

class skills_panel_ui : public skills_panel_test {
protected:
    static inline const ImVec2 display{1024, 768};
    qm_test::imgui_harness ui{display};

    std::function<void()> frame() {
        return [this] {
            panel.draw({display.x, display.y}, sheet, nullptr);
            panel.draw_bar_targets({display.x, display.y}, sheet, nullptr);
            taken.push_back(panel.take_requests());
        };
    }
    static ImVec2 slot_centre(int slot) {
        const glm::vec2 at = quillmere::hud::bar_slot_position({display.x, display.y}, slot);
        return {at.x + 26.0f, at.y + 26.0f};
    }
    // The request of the frame that changed the bar; an empty record when none did.
    quillmere::skills_requests bar_change() const {
        for (const auto& r : taken) {
            if (r.bar_changed) return r;
        }
        return {};
    }
    int bar_changes() const {
        int n = 0;
        for (const auto& r : taken) n += r.bar_changed ? 1 : 0;
        return n;
    }

    std::vector<quillmere::skills_requests> taken;
};

TEST_F(skills_panel_ui, the_lock_button_flips_the_lock) {
    const glm::vec2 slot7 = quillmere::hud::bar_slot_position({display.x, display.y}, 7);
    const ImVec2 lock(slot7.x + 52.0f + 6.0f + 12.0f, slot7.y + 15.0f + 12.0f);
    ASSERT_TRUE(panel.is_bar_locked());
    ui.click(lock, frame());
    EXPECT_FALSE(panel.is_bar_locked());
    ui.click(lock, frame());
    EXPECT_TRUE(panel.is_bar_locked());
}

TEST_F(skills_panel_ui, an_unlocked_bar_swaps_by_drag_and_empties_what_is_dragged_off) {
    panel.set_bar_locked(false);
    ui.drag(slot_centre(0), slot_centre(3), 6, frame());
    ASSERT_EQ(bar_changes(), 1);
    EXPECT_EQ(bar_change().bar[3], "strike");
    EXPECT_EQ(bar_change().bar[0], "");
    EXPECT_EQ(panel.drag_from(), -1);

    taken.clear();
    ui.drag(slot_centre(1), ImVec2(500, 200), 6, frame());
    ASSERT_EQ(bar_changes(), 1);
    EXPECT_EQ(bar_change().bar[1], "");
    EXPECT_EQ(bar_change().bar[0], "strike");

    taken.clear();
    ui.click(slot_centre(0), frame(), ImGuiMouseButton_Right);
    ASSERT_EQ(bar_changes(), 1);
    EXPECT_EQ(bar_change().bar[0], "");
}

TEST_F(skills_panel_ui, a_locked_bar_offers_no_drag_and_no_right_click) {
    ui.drag(slot_centre(0), ImVec2(500, 200), 6, frame());
    ui.click(slot_centre(0), frame(), ImGuiMouseButton_Right);
    EXPECT_EQ(bar_changes(), 0);
    EXPECT_EQ(panel.drag_from(), -1);
}

TEST_F(skills_panel_ui, the_hud_bar_shows_the_page_in_use) {
    panel.set_bar_locked(false);
    sheet.bar_page = 7;  // counts as the last page
    sheet.bar[24] = "slash";
    ui.drag(slot_centre(0), slot_centre(2), 6, frame());
    EXPECT_EQ(bar_change().bar[26], "slash");
    EXPECT_EQ(bar_change().bar[24], "");
}

TEST_F(skills_panel_ui, a_known_skill_dragged_from_the_window_lands_on_a_locked_bar) {
    sheet.school_points["blades"] = 5;  // cut known, slash next
    sheet.school_points["wisdom"] = 10;  // the whole school: nothing next there
    sheet.bar = bar_slots(32);           // no gold frames in the bar rows
    sheet.honour = 100;                  // a header of one line: the skills' tiles in sight
    panel.set_open(true);
    ui.frames(2, frame());
    // The only gold in the window is the frame of the next skill: the known one sits left of it.
    const ImDrawList* list = qm_test::window_draw_list("###skills and stats");
    ASSERT_NE(list, nullptr);
    const auto next = qm_test::box_of_colour(list, ImGui::ColorConvertFloat4ToU32(ImVec4(0.95f, 0.80f, 0.10f, 1.0f)));
    ASSERT_GT(next.count, 0);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const ImVec2 known((next.min.x + next.max.x) / 2.0f - 44.0f - spacing, (next.min.y + next.max.y) / 2.0f);

    taken.clear();
    ui.drag(known, slot_centre(4), 8, frame());
    ASSERT_EQ(bar_changes(), 1);
    EXPECT_EQ(bar_change().bar[4], "cut");
    EXPECT_TRUE(panel.is_bar_locked());
}

// Name, calling and level, honour: wrapped between the pieces where the line is too long, and a
// name longer than the window cut with an ellipsis, the whole header then its tooltip.
TEST_F(skills_panel_ui, the_header_wraps_and_cuts_instead_of_running_past_the_window) {
    panel.set_open(true);
    const std::string long_name(70, 'W');  // 490 pixels of ImGui's built-in font
    for (const std::string& name : {std::string("Ayla"), long_name}) {
        sheet.name = name;
        ui.frames(2, frame());
        const ImGuiWindow* window = ImGui::FindWindowByName("###skills and stats");
        ASSERT_NE(window, nullptr);
        for (const char* piece : {"warrior, level 12", "0 honour (worth nothing to kill under 100)"}) {
            const auto at = qm_test::find_drawn(piece);
            ASSERT_TRUE(at) << name << ": " << piece;
            EXPECT_LE(at->max.x, window->InnerClipRect.Max.x) << name << ": " << piece << " runs past the window";
        }
    }
    EXPECT_FALSE(qm_test::was_drawn(long_name));
    const auto cut = qm_test::find_drawn("WWW...");
    ASSERT_TRUE(cut);
    const std::string whole = long_name + "  warrior, level 12 -- 0 honour (worth nothing to kill under 100)";
    EXPECT_FALSE(qm_test::was_drawn(whole));
    ui.mouse_move(cut->centre());
    ui.frames(2, frame());
    EXPECT_TRUE(qm_test::was_drawn(whole));
}

TEST_F(skills_panel_ui, toggling_reopens_the_window_in_its_fixed_place) {
    panel.set_open(true);
    ui.frames(2, frame());
    const ImGuiWindow* window = ImGui::FindWindowByName("###skills and stats");
    ASSERT_NE(window, nullptr);
    const ImVec2 pos = window->Pos, size = window->Size;
    // Above the action bar's row, whose labels are drawn over every window.
    EXPECT_LE(pos.y + size.y, quillmere::hud::bar_row_top(display.y));
    panel.toggle();
    EXPECT_FALSE(panel.is_open());
    panel.toggle();
    EXPECT_TRUE(panel.is_open());
    ui.frames(2, frame());
    // The window keeps its place and size whatever ImGui remembers.
    EXPECT_EQ(window->Pos.x, 24.0f);
    EXPECT_EQ(window->Pos.y, pos.y);
    EXPECT_EQ(window->Size.x, size.x);
    EXPECT_EQ(window->Size.y, size.y);
}

TEST_F(skills_panel_ui, resets_only_near_a_mentor_and_school_points_only_while_some_are_left) {
    const char* window = "###skills and stats";
    panel.set_open(true);
    const auto find = [&](std::initializer_list<const char*> path) {
        ui.frames(2, frame());
        return panels_test::find_item(ui, window, panels_test::item_id(window, path), frame());
    };
    // Away from a mentor: no reset buttons, whatever was spent.
    sheet.spent_attributes.strength = 2;
    sheet.school_points["blades"] = 3;
    EXPECT_FALSE(find({"reset stats"}));
    EXPECT_FALSE(find({"reset skills"}));
    // Near one, each shows only with something spent.
    sheet.may_reset = true;
    const auto reset_stats = find({"reset stats"});
    ASSERT_TRUE(reset_stats);
    sheet.school_points.clear();
    EXPECT_FALSE(find({"reset skills"}));

    taken.clear();
    ui.click(*reset_stats, frame());
    bool asked = false;
    for (const auto& r : taken) asked = asked || r.reset_stats;
    EXPECT_TRUE(asked);

    // A school's "+" is live only with points to spend and the school not whole.
    EXPECT_FALSE(find({"blades", "+"}));
    sheet.skill_points = 1;
    sheet.school_points["blades"] = 15;  // three skills: 15 is the whole school
    EXPECT_FALSE(find({"blades", "+"}));
    sheet.school_points["blades"] = 14;
    const auto plus = find({"blades", "+"});
    ASSERT_TRUE(plus);
    taken.clear();
    ui.click(*plus, frame());
    std::string school;
    for (const auto& r : taken) school = r.spend_school_point ? r.school : school;
    EXPECT_EQ(school, "blades");
}

}  // namespace
