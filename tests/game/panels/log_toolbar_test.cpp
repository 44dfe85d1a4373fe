// The log window (kept lines, placement on the toolbar, following new lines) and the toolbar
// (its buttons' reports, the town fill, where it was drawn).
#include <string>

#include <imgui_internal.h>

#include <gtest/gtest.h>

#include "engine/render/texture.hpp"
#include "game/ui/panels/log_panel.hpp"
#include "game/ui/panels/toolbar.hpp"
#include "tests/game/panels/social_fixtures.hpp"

namespace {

using quillmere::log_panel;
using quillmere::toolbar;

const glm::vec4 white{1.0f};

// ImGui restarts the window's id at "###", so text before it in the title does not matter for the
// lookup. The result is null until the window has been drawn once.
const ImGuiWindow* window_named(const char* name) { return ImGui::FindWindowByName(name); }

class log_window : public panel_test::panel_harness {
protected:
    // One call is one frame. The default zero position and size stand for a toolbar that was not
    // drawn.
    void draw(glm::vec2 toolbar_pos = {}, glm::vec2 toolbar_size = {}) {
        ui.frame([&] { log.draw(toolbar_pos, toolbar_size); });
    }
    log_panel log;
};

TEST_F(log_window, keeps_the_newest_500_lines) {
    for (int i = 1; i <= 501; ++i) log.add_line("line " + std::to_string(i), white);
    ASSERT_EQ(log.lines().size(), 500u);
    EXPECT_EQ(log.lines().front().text, "line 2");
    EXPECT_EQ(log.lines().back().text, "line 501");
}

TEST_F(log_window, an_empty_text_adds_nothing_and_does_not_move_the_view) {
    log.add_line("", white);
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(log.scroll_to_bottom());
    log.add_line("one", white);
    draw();
    // The flag is down again after the frame, so the check after the second empty text would
    // notice if it were raised.
    EXPECT_FALSE(log.scroll_to_bottom());
    log.add_line("", white);
    EXPECT_FALSE(log.scroll_to_bottom());
}

TEST_F(log_window, sits_in_the_corner_without_a_toolbar_and_on_it_with_one) {
    draw();
    const ImGuiWindow* window = window_named("###log");
    ASSERT_NE(window, nullptr);
    // On the 800 × 600 screen the 300 × 190 window keeps 16 px from both edges, which puts it at
    // 484, 394.
    EXPECT_EQ(window->Pos.x, 800.0f - 16.0f - 300.0f);
    EXPECT_EQ(window->Pos.y, 600.0f - 16.0f - 190.0f);
    EXPECT_EQ(window->Size.x, 300.0f);

    // With a toolbar the log takes over its left edge and its width and stands 6 px above it: 540
    // − 6 − 190 = 344.
    draw({500.0f, 540.0f}, {260.0f, 56.0f});
    window = window_named("###log");
    EXPECT_EQ(window->Pos.x, 500.0f);
    EXPECT_EQ(window->Pos.y, 540.0f - 6.0f - 190.0f);
    EXPECT_EQ(window->Size.x, 260.0f);
}

TEST_F(log_window, lines_keep_their_colour) {
    log.add_line("you are hurt", glm::vec4(0.9f, 0.45f, 0.38f, 1.0f));
    draw();
    draw();
    const auto text = qm_test::find_drawn("you are hurt");
    ASSERT_TRUE(text);
    EXPECT_EQ(text->colour, ImGui::ColorConvertFloat4ToU32(ImVec4(0.9f, 0.45f, 0.38f, 1.0f)));
}

TEST_F(log_window, a_line_wider_than_the_window_is_wrapped_inside_it) {
    const std::string line = "could not write settings /home/a-player/.config/quillmere/settings.json: No space left on device";
    log.add_line(line, white);
    draw();
    draw();
    const auto text = qm_test::find_drawn(line);
    ASSERT_TRUE(text) << qm_test::drawn_text_dump();
    const ImGuiWindow* window = window_named("###log");
    // The box found covers the whole text, so its right edge is that of the widest wrapped row.
    EXPECT_LE(text->max.x, window->Pos.x + window->Size.x);
}

TEST_F(log_window, follows_new_lines_unless_scrolled_up) {
    for (int i = 0; i < 40; ++i) log.add_line("line " + std::to_string(i), white);
    draw();
    draw();
    draw();
    EXPECT_TRUE(qm_test::was_drawn("line 39"));
    ImGuiWindow* window = ImGui::FindWindowByName("###log");
    ImGui::SetScrollY(window, 0.0f);
    draw();
    log.add_line("line 40", white);
    draw();
    draw();
    EXPECT_FALSE(qm_test::was_drawn("line 40"));
    EXPECT_TRUE(qm_test::was_drawn("line 0"));

    // Going back to the end turns following on again. Here too a frame must pass before the next
    // line is added.
    ImGui::SetScrollY(window, window->ScrollMax.y);
    draw();
    log.add_line("line 41", white);
    draw();
    draw();
    EXPECT_TRUE(qm_test::was_drawn("line 41"));
}

class toolbar_window : public panel_test::panel_harness {
protected:
    // A negative progress means that no return to town is under way.
    void draw(float progress = -1.0f) {
        ui.frame([&] { bar.draw({800.0f, 600.0f}, progress); });
    }
    // The centre of button n (1..5), from where the window was drawn.
    ImVec2 button_centre(int n) const {
        // The buttons are 40 px squares with ImGui's item spacing between them. With a spacing of
        // 8, button 2 is centred 48 + 20 = 68 px right of the padding. The position comes from the
        // last drawn frame, so draw() must come first.
        const glm::vec2 pos = bar.window_pos();
        const ImGuiStyle& style = ImGui::GetStyle();
        const float x = pos.x + style.WindowPadding.x + (n - 1) * (40.0f + style.ItemSpacing.x) + 20.0f;
        return ImVec2(x, pos.y + style.WindowPadding.y + 20.0f);
    }
    toolbar bar;
};

TEST_F(toolbar_window, each_button_reports_its_number_once) {
    draw();
    draw();
    for (int n = 1; n <= 5; ++n) {
        ui.click(button_centre(n), [&] { bar.draw({800.0f, 600.0f}, -1.0f); });
        EXPECT_EQ(bar.take_clicked(), n);
        // Taking the number resets it, and 0 means that nothing was clicked, so one click cannot
        // be acted on twice.
        EXPECT_EQ(bar.take_clicked(), 0);
    }
}

TEST_F(toolbar_window, the_town_button_reports_nothing_while_a_return_is_under_way) {
    draw(0.3f);
    draw(0.3f);
    // The frames of the click need the same progress as those before; with −1 the town button
    // would report 1.
    ui.click(button_centre(1), [&] { bar.draw({800.0f, 600.0f}, 0.3f); });
    EXPECT_EQ(bar.take_clicked(), 0);
}

TEST_F(toolbar_window, sits_in_the_bottom_right_corner_and_tells_its_size_only_in_its_frame) {
    draw();
    draw();
    const glm::vec2 size = bar.window_size();
    const glm::vec2 pos = bar.window_pos();
    EXPECT_GT(size.x, 5 * 40.0f);
    EXPECT_FLOAT_EQ(pos.x + size.x, 800.0f - 16.0f);
    // The 24 px are measured from the foot of the buttons, so the window's own padding reaches
    // below that line.
    EXPECT_FLOAT_EQ(pos.y + size.y, 600.0f - 24.0f + ImGui::GetStyle().WindowPadding.y);
    // A frame without the toolbar clears its size but keeps its position. The size is therefore
    // what tells whether the bar was drawn in this frame.
    ui.frame([] {});
    EXPECT_EQ(bar.window_size(), glm::vec2(0.0f));
    EXPECT_EQ(bar.window_pos(), pos);
}

TEST_F(toolbar_window, the_golden_fill_rises_with_the_return) {
    const ImU32 gold = IM_COL32(210, 165, 60, 140);
    ImGui::GetStyle().AntiAliasedFill = false;  // exact edges
    const struct {
        float progress;
        float height;
    } rows[] = {{-1.0f, 0.0f}, {0.0f, 0.0f}, {0.25f, 10.0f}, {1.0f, 40.0f}, {1.5f, 40.0f}};
    for (const auto& row : rows) {
        draw(row.progress);
        draw(row.progress);
        const auto box = qm_test::box_of_colour(qm_test::window_draw_list("##toolbar"), gold);
        // Without a vertex of that colour the box has no meaning, so the height counts as 0.
        const float height = box.count > 0 ? box.max.y - box.min.y : 0.0f;
        EXPECT_NEAR(height, row.height, 0.01f) << "progress " << row.progress;
    }
}

TEST_F(toolbar_window, a_missing_icon_is_a_dark_square_and_is_not_tried_again) {
    // The folder is changed before the first draw, so no icon can have been loaded from another
    // place.
    bar.set_asset_folder("/nonexistent");
    draw();
    const auto first = bar.icon(quillmere::ui::ui_picture::toolbar_bag);
    // Both forms of a missing icon are accepted: no texture at all, or one without a GL name.
    EXPECT_TRUE(first == nullptr || first->id() == 0);
    EXPECT_EQ(bar.icon(quillmere::ui::ui_picture::toolbar_bag), first);
    const auto box = qm_test::box_of_colour(qm_test::window_draw_list("##toolbar"), IM_COL32(40, 36, 30, 230));
    EXPECT_GT(box.count, 0);
}

}  // namespace
