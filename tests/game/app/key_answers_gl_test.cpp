// Keys and buttons answer where the player looks. Each toolbar button's tooltip names a key only
// when that key, through the game's key handler, does what the button does; H and P, which only
// change something the player may not see, say so in the log.
#include <cctype>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "engine/render/imgui_layer.hpp"
#include "game/app/frame_ui.hpp"
#include "game/app/input_commands.hpp"
#include "tests/game/app/wired_windows.hpp"
#include "tests/support/drawn_text.hpp"

namespace {

using namespace quillmere;

// What the toolbar's buttons can change.
struct world_state {
    bool menu = false, skills = false, bag = false, returning = false;
    int store_toggles = 0;
    bool operator==(const world_state&) const = default;
};

// The GLFW key a tooltip's "(K)" or "(Esc)" names; 0 when it names none.
int named_key(const std::string& tooltip) {
    const auto open = tooltip.rfind('(');
    const auto close = tooltip.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return 0;
    const std::string name = tooltip.substr(open + 1, close - open - 1);
    if (name == "Esc") return GLFW_KEY_ESCAPE;
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) return std::toupper(name[0]);
    ADD_FAILURE() << "a key name this test does not know: " << name;
    return 0;
}

class key_answers : public app_test::wired_windows {
protected:
    void SetUp() override {
        wired_windows::SetUp();
        if (IsSkipped()) return;
        use_front_screen();
        playing = true;
        enter_level();
        wire_input_commands(objects->game, session);
        objects->seams.toggle_store = [this] { ++store_toggles; };
        objects->imgui->before_new_frame = [this] {
            ImGuiIO& io = ImGui::GetIO();
            io.MousePos = mouse;
            io.MouseDown[0] = held;
        };
    }

    world_state now() const {
        return {menus.menu.is_open(), menus.skills.is_open(), bag.is_open(), objects->state.recall_timer >= 0.0f,
                store_toggles};
    }
    void reset() {
        menus.menu.set_open(false);
        menus.skills.set_open(false);
        bag.set_open(false);
        objects->state.recall_timer = -1.0f;
    }
    void frame() { draw_frame_ui(objects->game); }
    // The toolbar's buttons: 40 pixels square, 8 apart, inside its padding.
    ImVec2 button_centre(int index) const {
        const glm::vec2 at = social.toolbar.window_pos();
        const ImVec2 padding = ImGui::GetStyle().WindowPadding;
        return ImVec2(at.x + padding.x + 48.0f * static_cast<float>(index) + 20.0f, at.y + padding.y + 20.0f);
    }
    std::string tooltip_over(int index) {
        mouse = button_centre(index);
        frame();
        frame();
        const ImGuiWindow* window = ImGui::FindWindowByName("##Tooltip_00");
        if (!window || !window->WasActive) return {};
        const ImDrawList* tip = window->DrawList;
        std::string text;
        for (const auto& glyph : qm_test::glyphs_of(tip)) {
            if (glyph.codepoint < 0x80) text += static_cast<char>(glyph.codepoint);
        }
        return text;
    }
    void click(int index) {
        mouse = button_centre(index);
        frame();
        held = true;
        frame();
        held = false;
        frame();
    }

    world_session session;
    ImVec2 mouse{-1000.0f, -1000.0f};
    bool held = false;
    int store_toggles = 0;
};

TEST_F(key_answers, a_toolbar_tooltip_names_a_key_only_when_the_key_does_what_the_button_does) {
    frame();  // the toolbar learns its place
    frame();
    int named = 0;
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        reset();
        const std::string tip = tooltip_over(index);
        ASSERT_FALSE(tip.empty()) << "no tooltip over button " << index;
        const world_state before = now();
        click(index);
        const world_state clicked = now();
        EXPECT_NE(clicked, before) << "the button does nothing";
        const int key = named_key(tip);
        if (key == 0) continue;
        ++named;
        reset();
        mouse = ImVec2(-1000.0f, -1000.0f);
        frame();
        objects->seams.on_key(key);
        EXPECT_EQ(now(), clicked) << tip << ": the key does not do what the button does";
    }
    EXPECT_EQ(named, 3) << "skills (K), bag (B) and options (Esc)";
}

TEST_F(key_answers, h_and_p_answer_in_the_log) {
    const auto last_line = [this] { return social.log.lines().empty() ? std::string() : social.log.lines().back().text; };
    objects->seams.on_key(GLFW_KEY_H);
    EXPECT_EQ(last_line(), "the marketplace is in the city");
    objects->seams.on_key(GLFW_KEY_P);
    EXPECT_FALSE(objects->state.travelling);
    EXPECT_EQ(last_line(), "travelling off");
    objects->seams.on_key(GLFW_KEY_P);
    EXPECT_TRUE(objects->state.travelling);
    EXPECT_EQ(last_line(), "travelling on");
}

}  // namespace
