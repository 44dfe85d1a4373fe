// The toolkit's widgets drawn for real (Mesa under the virtual display): a gallery of button
// styles and states, tabs, a field, a bar and the ornaments, saved as screenshots/ui_gallery.png
// and probed at a few pixels.

#include <gtest/gtest.h>

#include "game/ui/images.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/widgets.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/ui_fonts.hpp"

namespace {

namespace ui = quillmere::ui;

ImVec2 centre_of(ImVec2 min, ImVec2 max) { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }

class gallery : public ::testing::Test {
protected:
    void SetUp() override {
        // On failure this leaves SetUp before the harness exists, and GoogleTest skips the test
        // body but still runs TearDown, where resetting the empty pointer does nothing.
        ASSERT_TRUE(gl.ok());
        qm_test::write_test_ui_fonts(fonts);
        harness = std::make_unique<qm_test::imgui_gl_harness>(gl, qm_test::rgba{30, 60, 90, 255});
        // The font set is shared by the whole program, so it is emptied before this folder's fonts
        // are loaded into it.
        ui::fonts() = {};
        ui::load_fonts(fonts.str());
        ui::apply_theme();
    }
    void TearDown() override {
        // The harness was built on gl, so it goes while gl is still alive; the shared fonts and
        // logo are dropped after it, so the next test starts without them.
        harness.reset();
        ui::fonts() = {};
        ui::release_logo();
    }

    qm_test::gl_context gl{640, 480};
    qm_test::temp_folder fonts;
    std::unique_ptr<qm_test::imgui_gl_harness> harness;
};

// Screen corners noted while the widgets are laid out: the cursor before a widget gives its top
// left, the item's rectangle after it gives its bottom right.
struct rects {
    ImVec2 primary_min, primary_max, secondary_min, secondary_max, hovered_min, hovered_max;
    ImVec2 tab_min, tab_max, field_min, field_max, off_min, off_max;
};

TEST_F(gallery, widgets_in_their_styles_and_states) {
    rects r{};
    // The field edits this buffer in place, so it lives outside body and keeps its text from frame
    // to frame.
    char name[32] = "Ayla";
    const auto body = [&] {
        ImDrawList* bg = ImGui::GetBackgroundDrawList();
        ui::draw_panel(bg, ImVec2(440, 40), ImVec2(620, 220), 1.0f);
        ui::draw_skull(bg, ImVec2(480, 300), 40);
        ui::draw_diamond(bg, ImVec2(560, 300), 12, ui::gold(1.0f));
        // Drawn after the panel, skull and diamond in the same list, so it shades them; the bar
        // and heading come later and lie on top of it.
        ui::draw_vignette(bg, ImVec2(640, 480), 0.6f);
        ui::draw_progress_bar(bg, ImVec2(440, 360), ImVec2(620, 378), 0.6f, IM_COL32(200, 40, 40, 255), "60 / 100");
        ui::draw_heading_text(bg, ImVec2(530, 400), "Title");

        // The window spans x 20 to 420, which leaves the background ornaments from x 440 onwards
        // uncovered.
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        ImGui::SetNextWindowSize(ImVec2(400, 440));
        ui::begin_window("Gallery##g");
        ui::panel_title("Widgets");
        ui::section_label("Buttons");
        r.primary_min = ImGui::GetCursorScreenPos();
        ui::button("Enter", 0, ui::button_style::primary);
        r.primary_max = ImGui::GetItemRectMax();
        r.secondary_min = ImGui::GetCursorScreenPos();
        ui::button("Back", 160, ui::button_style::secondary);
        r.secondary_max = ImGui::GetItemRectMax();
        ImGui::SameLine();
        ImGui::BeginDisabled();
        r.off_min = ImGui::GetCursorScreenPos();
        ui::button("Sold out", 160, ui::button_style::primary);
        r.off_max = ImGui::GetItemRectMax();
        ImGui::EndDisabled();
        r.hovered_min = ImGui::GetCursorScreenPos();
        ui::button("Hover me", 160, ui::button_style::secondary);
        r.hovered_max = ImGui::GetItemRectMax();
        ui::button("a link", 0, ui::button_style::link);
        ui::separator();
        r.tab_min = ImGui::GetCursorScreenPos();
        ui::tab_button("World", true);
        r.tab_max = ImGui::GetItemRectMax();
        ImGui::SameLine();
        ui::tab_button("Party", false, 0, IM_COL32(90, 200, 120, 255));
        ImGui::SameLine();
        ui::tab_button("Guild", true, 0, IM_COL32(90, 200, 120, 255));
        r.field_min = ImGui::GetCursorScreenPos();
        ui::input_field("Name", "##name", name, sizeof name, 0, "your hero");
        r.field_max = ImGui::GetItemRectMax();
        ui::text("Body text");
        ui::text_centered("centred", nullptr, ui::text_muted(1.0f));
        ImGui::End();
    };
    harness->frame(body);
    // The first frame had to run before this, because it is what fills in the button's corners.
    harness->mouse_move(centre_of(r.hovered_min, r.hovered_max));
    harness->frames(3, body);
    const std::string shot = qm_test::save_screenshot(gl, "ui_gallery");
    EXPECT_FALSE(shot.empty());

    const auto at = [&](ImVec2 p) { return gl.pixel(static_cast<int>(p.x), static_cast<int>(p.y)); };
    // Primary: warm bronze body, red above green above blue.
    const qm_test::rgba primary = at(ImVec2(r.primary_min.x + 40, centre_of(r.primary_min, r.primary_max).y));
    EXPECT_GT(primary.r, primary.g);
    EXPECT_GT(primary.g, primary.b);
    EXPECT_GT(primary.r, 90);
    // A disabled primary: a dim grey-brown, not the bronze.
    const qm_test::rgba off = at(ImVec2(r.off_min.x + 30, centre_of(r.off_min, r.off_max).y));
    EXPECT_LT(off.r, 90);
    // The gap between red and blue tells grey from bronze: 74, 64, 54 differs by 20, while the lit
    // 158, 106, 44 differs by 114.
    EXPECT_LT(off.r - off.b, 30);
    // Secondary idle: dark; hovered: lighter than idle.
    const qm_test::rgba idle = at(ImVec2(r.secondary_min.x + 16, centre_of(r.secondary_min, r.secondary_max).y));
    // Both buttons are 160 wide and probed 16 px in at mid height, so only the hover can account
    // for the difference.
    const qm_test::rgba hovered = at(ImVec2(r.hovered_min.x + 16, centre_of(r.hovered_min, r.hovered_max).y));
    EXPECT_LT(idle.r, 70);
    EXPECT_GT(hovered.r + hovered.g, idle.r + idle.g);
    // A selected tab shares the primary gradient; the field's frame is near black.
    const qm_test::rgba tab = at(ImVec2(r.tab_min.x + 4, centre_of(r.tab_min, r.tab_max).y));
    EXPECT_GT(tab.r, tab.b + 30);
    const qm_test::rgba field = at(ImVec2(r.field_max.x - 20, r.field_max.y - 6));
    EXPECT_LT(field.r, 40);
    // The panel's body, the bar's fill and the clear colour outside everything.
    const qm_test::rgba panel = at(ImVec2(530, 150));
    EXPECT_LT(panel.r, 60);
    // The clear colour 30, 60, 90 would pass the check on red alone; its blue above red fails
    // here.
    EXPECT_GE(panel.r, panel.b);
    // At 0.6 of a bar from x 440 to 620 the fill ends near x 548, so 460 lies in the fill and 610
    // in the empty track.
    const qm_test::rgba fill = at(ImVec2(460, 375));
    EXPECT_GT(fill.r, fill.g + 60);
    const qm_test::rgba track = at(ImVec2(610, 375));
    EXPECT_LT(track.r, 40);
    // This is 10 px above the point given to draw_skull.
    const qm_test::rgba skull = at(ImVec2(480, 290));
    EXPECT_GT(skull.r, 150) << "bone";
}

}  // namespace
