/*
 * Checks a thin layer over ImGui: key lookup, keeping a key away from ImGui, filled ellipses and
 * framed child windows. Each test feeds input or drawing through a harness frame and then reads
 * back widget state or the vertices of a chosen colour.
 */
#include "game/ui/imgui_compat.hpp"

#include <gtest/gtest.h>

#include "tests/support/imgui_harness.hpp"

namespace {

namespace ui = quillmere::ui;

TEST(imgui_compat, named_keys_are_read_through_the_key_map) {
    qm_test::imgui_harness harness;
    bool enter = false, escape = false, enter_down = false;
    const auto body = [&] {
        enter = ui::key_pressed(ImGuiKey_Enter, false);
        escape = ui::key_pressed(ImGuiKey_Escape, false);
        enter_down = ui::key_down(ImGuiKey_Enter);
    };
    harness.key_down(GLFW_KEY_ENTER);
    harness.frame(body);
    EXPECT_TRUE(enter);
    EXPECT_TRUE(enter_down);
    EXPECT_FALSE(escape);
    // The key is still down from the frame before. With repeat off, a press is reported only in
    // the first frame, while key_down goes on being true.
    harness.frame(body);
    EXPECT_FALSE(enter) << "held, no repeat asked";
    EXPECT_TRUE(enter_down);
    // What 1.86 does with the enum value itself: it is some other key index.
    EXPECT_NE(GLFW_KEY_ENTER, static_cast<int>(ImGuiKey_Enter));
}

TEST(imgui_compat, a_key_kept_from_imgui_does_not_move_focus) {
    qm_test::imgui_harness harness;
    char a[8] = "", b[8] = "";
    bool second_focused = false;
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(300, 200));
        ImGui::Begin("form");
        ImGui::InputText("a", a, sizeof a);
        ImGui::InputText("b", b, sizeof b);
        // IsItemActive speaks of the last item submitted, so this has to follow field "b"
        // directly.
        second_focused = ImGui::IsItemActive();
        ImGui::End();
    };
    harness.frame(body);
    harness.click(ImVec2(60, 40), body);  // the first field
    harness.key_down(GLFW_KEY_TAB);
    // Has to come after the key goes down and before the next frame, since it is during the frame
    // that ImGui would act on Tab.
    ui::keep_key_from_imgui(ImGuiKey_Tab);
    // Two frames, as a focus change asked for by Tab can take effect one frame later; a single
    // frame could miss it.
    harness.frames(2, body);
    EXPECT_FALSE(second_focused);
    // The release gets a frame of its own, so the next key_down counts as a new press and not as
    // the old one still held.
    harness.key_up(GLFW_KEY_TAB);
    harness.frame(body);
    harness.key_down(GLFW_KEY_TAB);  // not kept: ImGui moves on to the next field
    harness.frames(2, body);
    EXPECT_TRUE(second_focused);
}

TEST(imgui_compat, ellipse_stays_inside_its_radii_and_turns) {
    qm_test::imgui_harness harness;
    qm_test::vertex_box flat, turned;
    harness.frame([&] {
        ImDrawList* dl = ImGui::GetBackgroundDrawList();
        int first = dl->VtxBuffer.Size;
        ui::add_ellipse_filled(dl, ImVec2(100, 100), ImVec2(40, 10), IM_COL32(255, 0, 0, 255));
        flat = qm_test::box_of_colour(dl, IM_COL32(255, 0, 0, 255), first);
        first = dl->VtxBuffer.Size;
        // A quarter turn in radians swaps the radii: the 40 now runs vertically, so the top is at
        // 100 - 40 = 60 and the left edge at 100 - 10 = 90.
        ui::add_ellipse_filled(dl, ImVec2(100, 100), ImVec2(40, 10), IM_COL32(0, 255, 0, 255), 1.5707964f);
        turned = qm_test::box_of_colour(dl, IM_COL32(0, 255, 0, 255), first);
    });
    ASSERT_GT(flat.count, 12);  // opaque vertices sit half a pixel inside the anti-aliased rim
    EXPECT_NEAR(60, flat.min.x, 0.6);
    EXPECT_NEAR(140, flat.max.x, 0.6);
    EXPECT_NEAR(90, flat.min.y, 0.6);
    EXPECT_NEAR(110, flat.max.y, 0.6);
    EXPECT_NEAR(60, turned.min.y, 0.6);
    EXPECT_NEAR(90, turned.min.x, 0.6);
}

TEST(imgui_compat, child_with_frame_style_takes_the_frame_background) {
    qm_test::imgui_harness harness;
    ImGui::GetStyle().Colors[ImGuiCol_FrameBg] = ImVec4(0, 0, 1, 1);
    // Goes through every draw list because a child window has its own. The draw data is complete
    // only once the frame has been rendered, so this is called after harness.frame returns.
    const auto blue_vertices = [] {
        int count = 0;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int i = 0; i < data->CmdListsCount; ++i) {
            count += qm_test::box_of_colour(data->CmdLists[i], IM_COL32(0, 0, 255, 255)).count;
        }
        return count;
    };
    // The same window is drawn without and with the flag; the run without it shows that nothing
    // else in the scene is blue.
    for (int flags : {static_cast<int>(ui::child_none), static_cast<int>(ui::child_frame_style)}) {
        harness.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::SetNextWindowSize(ImVec2(300, 200));
            ImGui::Begin("outer");
            ui::begin_child("inner", ImVec2(100, 50), flags);
            ImGui::EndChild();
            ImGui::End();
        });
        if (flags == ui::child_none) {
            EXPECT_EQ(0, blue_vertices());
        } else {
            EXPECT_GT(blue_vertices(), 0);
        }
    }
}

}  // namespace
