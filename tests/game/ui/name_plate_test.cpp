// Name plates on a headless ImGui: centring with and without the game-master tag, the guild line
// and the font fallback.
#include <cfloat>

#include <gtest/gtest.h>

#include "game/ui/name_plate.hpp"
#include "game/ui/theme.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using namespace quillmere;

// Text width in ImGui's current font, with no width limit and no wrapping. Call it inside a frame,
// with the size the plate uses for that text, or the sums below do not match.
float width(const char* text, float size = name_plate_size) {
    return ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text).x;
}

TEST(name_plate, the_name_is_centred_and_a_game_master_tag_shifts_it_right) {
    qm_test::imgui_harness ui;
    ui.frame([] {
        ASSERT_EQ(ui::fonts().button, nullptr);
        EXPECT_EQ(name_plate_font(), ImGui::GetFont());  // no button font: ImGui's current one
        const glm::vec2 anchor{400.0f, 300.0f};
        const float w = width("Aldric");
        const float g = width("GM");
        const float h = ImGui::GetFont()->CalcTextSizeA(name_plate_size, FLT_MAX, 0.0f, "Aldric").y;

        const auto plain = lay_out_name_plate(ImGui::GetFont(), anchor, "Aldric", false, "");
        EXPECT_NEAR(plain.name_at.x + w / 2.0f, anchor.x, 1e-3f);
        // Y grows downwards, so the name's lower edge sits 15 pixels above the anchor.
        EXPECT_FLOAT_EQ(plain.top, anchor.y - 15.0f - h);
        EXPECT_FALSE(plain.tagged);
        EXPECT_TRUE(plain.guild_line.empty());  // no brackets for no guild

        const auto gm = lay_out_name_plate(ImGui::GetFont(), anchor, "Aldric", true, "");
        // The tag box is its text plus 6, and a gap of 4 follows, so g + 10 pixels come before the
        // name. Centring the whole moves the name right by half of that: with g = 14 the shift is
        // 12.
        EXPECT_NEAR(gm.name_at.x - plain.name_at.x, (g + 10.0f) / 2.0f, 1e-3f);
        EXPECT_NEAR(gm.tag_max.x - gm.tag_min.x, g + 6.0f, 1e-3f);
        EXPECT_NEAR(gm.name_at.x - gm.tag_max.x, 4.0f, 1e-3f);
        EXPECT_FLOAT_EQ(gm.tag_max.y - gm.tag_min.y, h);
        // Tag and name together are centred on the anchor.
        EXPECT_NEAR((gm.tag_min.x + gm.name_at.x + w) / 2.0f, anchor.x, 1e-3f);
    });
}

// The tag is switched on here to show that it moves the name but not the guild line, which stands
// above the name with one pixel between them.
TEST(name_plate, the_guild_line_is_bracketed_and_centred_on_the_anchor_alone) {
    qm_test::imgui_harness ui;
    ui.frame([] {
        const glm::vec2 anchor{200.0f, 100.0f};
        const auto plate = lay_out_name_plate(ImGui::GetFont(), anchor, "Aldric", true, "Night Owls");
        EXPECT_EQ(plate.guild_line, "<Night Owls>");
        const ImVec2 g = ImGui::GetFont()->CalcTextSizeA(name_plate_guild_size, FLT_MAX, 0.0f, "<Night Owls>");
        EXPECT_NEAR(plate.guild_at.x + g.x / 2.0f, anchor.x, 1e-3f);
        EXPECT_FLOAT_EQ(plate.guild_at.y, plate.top - g.y - 1.0f);
    });
}

TEST(name_plate, drawing_adds_the_tag_and_the_guild_only_when_asked) {
    qm_test::imgui_harness ui;
    int bare = 0;
    int full = 0;
    ui.frame([&] {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        const int start = list->VtxBuffer.Size;
        // The percent signs must come out as plain text: used as a format string, this name would
        // make the formatter read arguments that were not passed.
        draw_name_plate(list, {100.0f, 100.0f}, "Aldric %s%n", IM_COL32_WHITE, false, "");
        bare = list->VtxBuffer.Size - start;
        draw_name_plate(list, {100.0f, 100.0f}, "Aldric %s%n", IM_COL32_WHITE, true, "Owls");
        // Both plates go into one list, so the first plate's vertices are taken off as well. The
        // name is the same in both, which leaves the tag and the guild line as the difference.
        full = list->VtxBuffer.Size - start - bare;
    });
    EXPECT_GT(bare, 0);
    EXPECT_GT(full, bare);
}

}  // namespace
