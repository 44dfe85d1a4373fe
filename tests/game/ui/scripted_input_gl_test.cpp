// The scripted input wired to a real window and UI layer as the programs wire it, on the shared
// test display.
#include "game/ui/scripted_input.hpp"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/core/window.hpp"
#include "engine/render/imgui_layer.hpp"
#include "tests/support/on_display.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/x_keys.hpp"

namespace {

TEST(scripted_input_wiring, the_keys_a_script_holds_outlast_the_display_focus_moving_away) {
    // A window of another test opening on the display takes the focus from the program's, and
    // ImGui lets go of every key when its window loses the focus; a script's keys do not come from
    // the display. Here the focus is taken after every frame.
    const auto window = qm_test::on_display([] { return std::make_shared<orv::window_glfw>(320, 240, "script test"); });
    window->set_fps_limits(0, 0);
    orv::imgui_layer layer(window, 330);
    qm_test::x_focus_taker taker;
    ASSERT_TRUE(taker.ready()) << "no window of the test's own on the display";

    char text[64] = {};
    int frames = 0;
    bool took = true;
    window->on_frame = [&] {
        layer.begin_frame();
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(300, 100));
        ImGui::Begin("form", nullptr, ImGuiWindowFlags_NoMove);
        if (frames++ < 2) ImGui::SetKeyboardFocusHere();
        ImGui::InputText("##field", text, sizeof(text));
        ImGui::End();
        layer.end_frame();
        took = taker.take_from(window->handle()) && took;
    };

    qm_test::temp_folder folder;
    const std::filesystem::path script = folder.path() / "script.txt";
    std::ofstream(script) << "frames 3\ntype abc\nquick-tap CTRL+A\ntype x\n";
    quillmere::scripted_input input(script.string());
    quillmere::wire_scripted_input(input, *window, layer);

    // Counted in frames, not time: the script runs one command a frame or so.
    for (int i = 0; i < 100 && std::string(text) != "x"; ++i) window->pass(0.016f);
    EXPECT_TRUE(took) << "the focus could not be taken from the program's window";
    EXPECT_EQ(std::string(text), "x") << "Ctrl+A did not select what was typed before";
    window->on_frame = nullptr;
    window->on_update = nullptr;
}

}  // namespace
