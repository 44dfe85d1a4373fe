// The scripted input wired to a real window and UI layer as the programs wire it, on the shared
// test display.
#include "game/ui/scripted_input.hpp"

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/core/window.hpp"
#include "engine/render/imgui_layer.hpp"
#include "game/ui/widgets.hpp"
#include "tests/support/capture_cout.hpp"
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

// A form of two buttons and a field that takes a long text, drawn by the window's loop with a
// script of its own wired as the programs wire it.
class scripted_form : public ::testing::Test {
protected:
    void SetUp() override {
        window = qm_test::on_display([] { return std::make_shared<orv::window_glfw>(480, 320, "script form"); });
        window->set_fps_limits(0, 0);
        layer = std::make_unique<orv::imgui_layer>(window, 330);
        window->on_frame = [this] {
            layer->begin_frame();
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::SetNextWindowSize(ImVec2(460, 300));
            ImGui::Begin("form", nullptr, ImGuiWindowFlags_NoMove);
            ImGui::Button("first", ImVec2(120, 40));
            quillmere::ui::name_last_item("first");
            ImGui::Button("second", ImVec2(120, 40));
            quillmere::ui::name_last_item("second");
            hovered = ImGui::IsItemHovered() ? "second" : ImGui::IsAnyItemHovered() ? "another" : "none";
            ImGui::InputText("##field", text.data(), text.size());
            quillmere::ui::name_last_item("##field");
            if (third_shown) {
                if (ImGui::Button("third", ImVec2(120, 40))) ++third_pressed;
                quillmere::ui::name_last_item("third");
            }
            ImGui::End();
            layer->end_frame();
        };
        script = folder.path() / "script.txt";
        std::ofstream{script};
        input = std::make_unique<quillmere::scripted_input>(script.string());
        quillmere::wire_scripted_input(*input, *window, *layer);
    }
    void TearDown() override {
        window->on_frame = nullptr;
        window->on_update = nullptr;
        input.reset();
        layer.reset();
    }
    // Appends the commands and passes until the script has done them all.
    bool run(const std::string& commands) {
        std::ofstream(script, std::ios::app) << commands;
        return passes_until_done(static_cast<std::size_t>(std::count(commands.begin(), commands.end(), '\n')));
    }
    // Passes until the script has done that many more commands.
    bool passes_until_done(std::size_t lines) {
        const std::size_t before = done;
        // Counted in frames, not time: the script runs one command a frame or so.
        for (int i = 0; i < 1000 && done < before + lines; ++i) {
            qm_test::capture_cout out;
            window->pass(0.016f);
            done += out.count("scripted input: done");
            failed += out.count("scripted input: failed");
        }
        return done == before + lines && failed == 0;
    }

    qm_test::temp_folder folder;
    std::filesystem::path script;
    std::shared_ptr<orv::window_glfw> window;
    std::unique_ptr<orv::imgui_layer> layer;
    std::unique_ptr<quillmere::scripted_input> input;
    std::array<char, 1024> text{};
    std::string hovered;
    bool third_shown = false;
    int third_pressed = 0;
    std::size_t done = 0, failed = 0;
};

TEST_F(scripted_form, every_letter_of_a_long_text_reaches_the_field) {
    std::string letters;
    for (int i = 0; i < 300; ++i) letters += static_cast<char>('a' + (i * 7) % 26);
    ASSERT_TRUE(run("click ##field\ntype " + letters + "\n"));
    EXPECT_EQ(std::string(text.data()), letters);
}

// As a careful player's hand: after the screen changed, a command's keys and its click wait until
// the new screen has shown and the game takes them as typed for it (keys typed at once would be set
// aside). Also when the screen changes while a click waits for its widget to be drawn.
TEST_F(scripted_form, after_a_change_of_screen_the_hand_waits_for_the_new_one) {
    ASSERT_TRUE(run("click ##field\n"));
    window->input()->set_aside(false);
    ASSERT_TRUE(run("type abc\n"));
    EXPECT_EQ(std::string(text.data()), "abc");

    std::ofstream(script, std::ios::app) << "click third\n";
    for (int i = 0; i < 3; ++i) window->pass(0.016f);  // the command waits for its widget
    window->input()->set_aside(false);
    third_shown = true;
    ASSERT_TRUE(passes_until_done(1));
    EXPECT_EQ(third_pressed, 1) << "the click went to the screen before it had shown";
}

TEST_F(scripted_form, after_a_click_the_pointer_moves_on_for_the_ui) {
    ASSERT_TRUE(run("click first\npoint second\n"));
    EXPECT_EQ(hovered, "second");
    ASSERT_TRUE(run("point ##field\n"));
    EXPECT_EQ(hovered, "another");
}

}  // namespace
