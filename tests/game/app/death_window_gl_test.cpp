// The death window drawn for real while someone offers to raise the hero: saved as
// screenshots/death_window.png; its button answers a click.
#include <gtest/gtest.h>
#include <imgui.h>

#include "game/app/panel_requests.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

TEST(death_window_gl, shows_the_raiser_and_answers_the_button) {
    qm_test::gl_context gl(1280, 800);
    ASSERT_TRUE(gl.ok()) << "no GL context";
    qm_test::imgui_gl_harness ui(gl, {40, 60, 40, 255});
    ui.io().DisplaySize = ImVec2(1280, 800);
    // A name with a format sign shows as it stands.
    const quillmere::death_texts texts{"Mira %s will raise you -- 1%", "take their hand"};
    static std::string drawn;
    bool pressed = false;
    ui.frames(2, [&] {
        drawn.clear();
        ImGui::GetIO().SetClipboardTextFn = [](void*, const char* text) { drawn += text; };
        ImGui::LogToClipboard();
        pressed = quillmere::death_window(texts) || pressed;
        ImGui::LogFinish();
    });
    EXPECT_FALSE(pressed);
    EXPECT_NE(drawn.find("you are dead"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("Mira %s will raise you -- 1%"), std::string::npos) << drawn;
    EXPECT_NE(drawn.find("take their hand"), std::string::npos) << drawn;
    EXPECT_FALSE(qm_test::save_screenshot(gl, "death_window").empty());

    // The window is 340 x 150 around (640, 336); the button spans its width near the bottom.
    ui.click(ImVec2(640.0f, 336.0f + 75.0f - 20.0f), [&] { pressed = quillmere::death_window(texts) || pressed; });
    EXPECT_TRUE(pressed);
}

}  // namespace
