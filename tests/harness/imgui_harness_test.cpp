/*
 * Runs one small window through the harness frame by frame and checks that a drag, a click, typed
 * text and the Enter key change its widgets.
 */
#include "tests/support/imgui_harness.hpp"

#include <gtest/gtest.h>

namespace {

// The harness's simulated input reaches widgets as the GLFW back end's would.
TEST(imgui_harness, clicks_drags_keys_and_typing_reach_widgets) {
    qm_test::imgui_harness harness(ImVec2(400, 300));
    float value = 0.0f;
    bool pressed = false;
    bool enter = false;
    char text[16] = "";
    ImVec2 slider_min, slider_max, button_centre;
    // Each frame runs this again and stores where the widgets lie, so one frame must pass before
    // the mouse can be aimed. Button and InputText report true for a single frame, hence the |=
    // that keeps it.
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 300));
        ImGui::Begin("harness");
        ImGui::SliderFloat("##v", &value, 0.0f, 100.0f);
        slider_min = ImGui::GetItemRectMin();
        slider_max = ImGui::GetItemRectMax();
        pressed |= ImGui::Button("press");
        button_centre = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                               (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
        enter |= ImGui::InputText("##t", text, sizeof text, ImGuiInputTextFlags_EnterReturnsTrue);
        ImGui::End();
    };
    harness.frame(body);
    const float mid_y = (slider_min.y + slider_max.y) / 2;
    // The drag stops 2 pixels inside the right edge, yet the slider already gives its full 100
    // there.
    harness.drag(ImVec2(slider_min.x + 2, mid_y), ImVec2(slider_max.x - 2, mid_y), 5, body);
    EXPECT_FLOAT_EQ(100.0f, value);
    harness.click(button_centre, body);
    EXPECT_TRUE(pressed);
    // Thirty pixels below the button lies the text field; it needs this click for focus before
    // typing.
    harness.click(ImVec2(button_centre.x, button_centre.y + 30), body);
    harness.type("ok");
    harness.frame(body);
    harness.key_down(GLFW_KEY_ENTER);
    harness.frame(body);
    harness.key_up(GLFW_KEY_ENTER);
    EXPECT_STREQ("ok", text);
    EXPECT_TRUE(enter);
}

}  // namespace
