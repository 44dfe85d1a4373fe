// The game menu: the frame-rate choices, the key-capture state machine, and its pages and
// buttons pressed through a headless ImGui.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "game/app/game_menu.hpp"
#include "game/app/key_bindings.hpp"
#include "game/app/settings.hpp"
#include "tests/game/panels/find_item.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using quillmere::game_menu;

// Checks the game menu at three depths: the frame-rate list as plain functions, key capture by
// calling the menu directly, and the pages by clicking through a headless ImGui. press_key_row
// makes a row wait, rebind_key gives it a key and writes the settings record, and
// take_settings_changed reports that once. In the ImGui tests a click goes from a widget's ID to a
// point found with the mouse, and its result is read from take_choice or the record. Capturing
// needs the menu open on its options page, so the tests set that up first.
constexpr int key_escape = 256;
// Letters and digits are given as their character codes, letters in upper case; '1' is used the
// same way below.
constexpr int key_q = 'Q';
constexpr int key_w = 'W';  // kept by the game
constexpr int key_e = 'E';  // "Talk / open a chest" by default
// Rows are indexes into key_actions(), so reordering that table means changing these numbers.
constexpr int row_slot_1 = 0;
constexpr int row_interact = 13;
constexpr int row_run_on = 15;  // the last

std::vector<std::string> labels(std::int32_t refresh, std::int32_t max_fps) {
    std::vector<std::string> out;
    for (const auto& c : quillmere::frame_rate_choices(refresh, max_fps)) out.push_back(c.label);
    return out;
}

TEST(frame_rate_choices, follow_the_screen_and_the_setting) {
    struct row {
        std::int32_t refresh;
        std::int32_t max_fps;
        std::vector<std::string> labels;
        std::string selected;
    };
    // The list starts at 30, takes the usual steps below the screen's rate, then the screen's own
    // rate, and ends with unlimited. A setting that is not listed gets its own line: 200 on a 144
    // Hz screen, or 60 on a 59 Hz one. A negative setting adds no line and selects the first.
    const row rows[] = {
        {60, 60, {"30", "60  (this screen)", "unlimited"}, "60  (this screen)"},
        {144, 200, {"30", "60", "75", "90", "100", "120", "144  (this screen)", "200", "unlimited"}, "200"},
        {59, 60, {"30", "59  (this screen)", "60", "unlimited"}, "60"},
        {60, 240, {"30", "60  (this screen)", "240", "unlimited"}, "240"},
        {60, 0, {"30", "60  (this screen)", "unlimited"}, "unlimited"},
        {60, -5, {"30", "60  (this screen)", "unlimited"}, "30"},  // shown as the first, not changed
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.refresh) + " Hz, max " + std::to_string(r.max_fps));
        EXPECT_EQ(labels(r.refresh, r.max_fps), r.labels);
        const auto choices = quillmere::frame_rate_choices(r.refresh, r.max_fps);
        // The result is used as an index without a check, so it must be valid even for a setting
        // that matches no line, such as -5.
        EXPECT_EQ(choices[quillmere::selected_frame_rate(choices, r.max_fps)].label, r.selected);
        // Unlimited is stored as 0 and comes last, though 0 is the smallest value.
        EXPECT_EQ(choices.back().value, 0);
    }
    game_menu menu;
    // A rate of zero or less is taken as 60.
    for (const int hz : {0, -3}) {
        menu.set_refresh_rate(hz);
        EXPECT_EQ(menu.refresh_rate(), 60);
    }
}

class key_capture : public ::testing::Test {
protected:
    // Both calls are needed: a waiting row counts as capturing only while the menu is open on the
    // options page.
    void SetUp() override {
        menu.set_open(true);
        menu.show_options(true);
    }
    // Looks up the key in effect and not the stored one: an empty record resolves to the defaults,
    // which lets the tests check those too.
    std::int32_t bound(int row) const {
        return quillmere::key_for_action(quillmere::resolve_key_bindings(record.keys), quillmere::key_actions()[static_cast<std::size_t>(row)].id);
    }
    game_menu menu;
    quillmere::settings record;
};

TEST_F(key_capture, a_free_key_is_bound_and_reported_as_a_change) {
    menu.press_key_row(row_slot_1);
    ASSERT_TRUE(menu.is_capturing_key());
    menu.rebind_key(key_q, record);
    EXPECT_EQ(bound(row_slot_1), key_q);
    EXPECT_FALSE(menu.is_capturing_key());
    EXPECT_TRUE(menu.take_settings_changed());
    EXPECT_FALSE(menu.take_settings_changed());  // taken once
}

TEST_F(key_capture, a_kept_key_is_refused_and_the_row_keeps_waiting) {
    menu.press_key_row(row_slot_1);
    menu.rebind_key(key_w, record);
    // The refusal ends nothing: the row still waits, the record stays empty and no change is
    // reported, so the player can press another key at once.
    EXPECT_EQ(menu.message(), "W is kept by the game; choose another.");
    EXPECT_EQ(menu.capture_action(), row_slot_1);
    EXPECT_TRUE(record.keys.empty());
    EXPECT_FALSE(menu.take_settings_changed());

    // Escape cancels silently: bindings and the earlier refusal stay.
    menu.rebind_key(key_escape, record);
    EXPECT_FALSE(menu.is_capturing_key());
    EXPECT_EQ(menu.message(), "W is kept by the game; choose another.");
    EXPECT_TRUE(record.keys.empty());
    EXPECT_FALSE(menu.take_settings_changed());
}

TEST_F(key_capture, a_key_held_by_another_action_swaps_the_two) {
    menu.press_key_row(row_slot_1);
    menu.rebind_key(key_e, record);
    // Slot 1 held '1' and interact held E. They trade keys, so no key serves two actions and
    // neither action is left without one.
    EXPECT_EQ(bound(row_slot_1), key_e);
    EXPECT_EQ(bound(row_interact), '1');

    // "Default keys" empties the stored map and reports a change.
    menu.take_settings_changed();
    // A row is left waiting so that default_keys is also seen to end the capture. The swap's
    // change was taken just before, so the one reported at the end comes from default_keys alone.
    menu.press_key_row(row_interact);
    menu.default_keys(record);
    EXPECT_TRUE(record.keys.empty());
    EXPECT_EQ(bound(row_slot_1), '1');
    EXPECT_EQ(bound(row_interact), key_e);
    EXPECT_FALSE(menu.is_capturing_key());
    EXPECT_TRUE(menu.take_settings_changed());
}

TEST_F(key_capture, the_row_buttons_move_and_stop_the_capture) {
    menu.press_key_row(3);
    // Pressing another row moves the wait there; pressing the waiting row again stops it.
    menu.press_key_row(5);
    EXPECT_EQ(menu.capture_action(), 5);
    menu.press_key_row(5);
    EXPECT_FALSE(menu.is_capturing_key());

    // Closed or on the pause menu nothing is captured; reopened, the same row waits again.
    menu.press_key_row(2);
    // Closing keeps the remembered row and only stops it from counting. Reopening lands on the
    // pause menu, so the capture resumes only once the options are shown.
    menu.set_open(false);
    EXPECT_FALSE(menu.is_capturing_key());
    menu.set_open(true);
    EXPECT_FALSE(menu.is_options_page());
    EXPECT_FALSE(menu.is_capturing_key());
    menu.show_options(true);
    EXPECT_EQ(menu.capture_action(), 2);

    // A key with no row waiting does nothing.
    game_menu idle;
    idle.rebind_key(key_q, record);
    EXPECT_TRUE(record.keys.empty());
}

// ---- the pages through ImGui

class menu_ui : public ::testing::Test {
protected:
    // Small enough that the key table does not fit and has to scroll, which the refusal test below
    // relies on.
    static inline const ImVec2 display{800, 600};
    qm_test::imgui_harness ui{display};
    game_menu menu;
    quillmere::settings record;

    std::function<void()> body() {
        // Captures the fixture by pointer, so the function must not outlive the test.
        return [this] { menu.draw({display.x, display.y}, record); };
    }
    // Clicks the item under `path` of the window; false when it could not be found.
    bool press(const char* window, std::initializer_list<const char*> path) {
        ui.frames(2, body());  // a window fitted to its content has its size from the second frame
        // The search draws one frame per mouse position, so the menu may be drawn many times
        // before the click. A window not drawn yet gives ID 0, and with it false.
        const auto at = panels_test::find_item(ui, window, panels_test::item_id(window, path), body());
        if (!at) return false;
        ui.click(*at, body());
        return true;
    }
    // An item of the Options tab shown, whose page is a child window of its own.
    bool press_on_page(std::initializer_list<const char*> path) {
        ui.frames(2, body());
        // The IDs start from the child window's own ID, so a path from the Options window would
        // not find these items.
        const auto at = panels_test::find_item(ui, "###Options", panels_test::child_item_id("###Options", "##page", path),
                                               body());
        if (!at) return false;
        ui.click(*at, body());
        return true;
    }
};

TEST_F(menu_ui, exit_keeps_the_menu_open_and_disconnect_closes_it) {
    menu.toggle();
    ASSERT_TRUE(press("###Menu", {"Exit"}));
    EXPECT_TRUE(menu.is_open());
    // A choice is handed over once; the second read gives none.
    EXPECT_EQ(menu.take_choice(), game_menu::exit);
    EXPECT_EQ(menu.take_choice(), game_menu::none);

    ASSERT_TRUE(press("###Menu", {"Disconnect"}));
    EXPECT_FALSE(menu.is_open());
    EXPECT_EQ(menu.take_choice(), game_menu::disconnect);
}

TEST_F(menu_ui, the_options_page_and_back) {
    menu.toggle();
    ASSERT_TRUE(press("###Menu", {"Options"}));
    EXPECT_TRUE(menu.is_options_page());

    // The Graphics tab is shown first: a capture left from before is dropped there.
    menu.press_key_row(4);
    // Drawing is what drops the capture: the row was set by a direct call, and the first frame of
    // a tab other than Keys clears it to -1.
    ui.frame(body());
    EXPECT_EQ(menu.capture_action(), -1);

    ASSERT_TRUE(press("###Options", {"##options", "Gameplay"}));
    ASSERT_TRUE(press_on_page({"Read the latest notes again"}));
    EXPECT_EQ(menu.take_choice(), game_menu::read_notes);
    // Reading the notes is a choice for the caller and changes no setting.
    EXPECT_FALSE(menu.take_settings_changed());

    ASSERT_TRUE(press("###Options", {"Back"}));
    EXPECT_FALSE(menu.is_options_page());
    EXPECT_TRUE(menu.is_open());

    // Closing leaves the options page: the next opening shows the pause menu.
    menu.show_options(true);
    menu.toggle();
    menu.toggle();
    EXPECT_FALSE(menu.is_options_page());
}

// The page of the tab shown: a child window of the Options page.
const ImGuiWindow* options_page() {
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        // rfind from position 0 is a prefix test; ImGui adds a hash to a child's name. Windows of
        // earlier frames stay in the list, so only active ones count.
        if (w->Active && std::string(w->Name).rfind("###Options/##page", 0) == 0) return w;
    }
    return nullptr;
}

TEST_F(menu_ui, a_short_tab_fits_its_content_in_the_same_place) {
    menu.toggle();
    menu.show_options(true);
    ASSERT_TRUE(press("###Options", {"##options", "Keys"}));
    ui.frames(2, body());
    const ImGuiWindow* window = ImGui::FindWindowByName("###Options");
    ASSERT_NE(window, nullptr);
    // Copied, because the same window object is read again after the tab changes.
    const ImVec2 keys_at = window->Pos, keys_size = window->Size;
    ASSERT_TRUE(press("###Options", {"##options", "Sound"}));
    ui.frames(2, body());
    EXPECT_EQ(window->Pos.x, keys_at.x);
    EXPECT_EQ(window->Pos.y, keys_at.y);
    EXPECT_EQ(window->Size.x, keys_size.x);
    EXPECT_LT(window->Size.y, keys_size.y / 2.0f) << "one slider in a window as tall as the key table";
    const ImGuiWindow* page = options_page();
    ASSERT_NE(page, nullptr);
    // The window may shrink only as far as its content allows: no scrollbar, and the last item
    // inside the visible area to within a pixel.
    EXPECT_FALSE(page->ScrollbarY);
    EXPECT_LE(page->DC.CursorMaxPos.y, page->InnerClipRect.Max.y + 1.0f) << "the slider is cut off";
}

TEST_F(menu_ui, a_refused_key_says_why_beside_its_row_and_comes_into_view) {
    menu.toggle();
    menu.show_options(true);
    ASSERT_TRUE(press("###Options", {"##options", "Keys"}));
    ui.frames(2, body());
    const ImGuiWindow* page = options_page();
    ASSERT_NE(page, nullptr);
    // Without a scrollbar the last row would be in view anyway and the test would prove nothing.
    ASSERT_TRUE(page->ScrollbarY) << "the key table fits: this display shows no fold";
    menu.press_key_row(row_run_on);  // below the fold
    menu.rebind_key(key_w, record);
    // Scrolling to the row takes effect over later frames, so one would be too few.
    ui.frames(3, body());
    const auto reason = qm_test::find_drawn("W is kept by the game; choose another.");
    const auto label = qm_test::find_drawn("Run on");
    ASSERT_TRUE(reason && label) << qm_test::drawn_text_dump();
    // The reason must start at the label's lower edge, from 1 pixel above it to less than 12
    // below.
    EXPECT_GE(reason->min.y, label->max.y - 1.0f);
    EXPECT_LT(reason->min.y, label->max.y + 12.0f) << "the reason is not beside its row";
    EXPECT_LE(reason->max.y, page->InnerClipRect.Max.y) << "the reason is below the page's fold";
    EXPECT_GE(reason->min.y, page->InnerClipRect.Min.y);
}

TEST_F(menu_ui, the_keys_tab_keeps_a_capture_and_a_checkbox_reports_a_change) {
    menu.toggle();
    menu.show_options(true);
    ASSERT_TRUE(press("###Options", {"##options", "Keys"}));
    menu.press_key_row(7);
    // Drawing the Keys tab leaves the waiting row alone; switching to Graphics drops it.
    ui.frames(2, body());
    EXPECT_TRUE(menu.is_capturing_key());

    ASSERT_TRUE(press("###Options", {"##options", "Graphics"}));
    EXPECT_FALSE(menu.is_capturing_key());
    ASSERT_TRUE(press_on_page({"fullscreen"}));
    EXPECT_TRUE(record.fullscreen);
    EXPECT_TRUE(menu.take_settings_changed());
}

}  // namespace
