// Keys and buttons answer where the player looks, in the program as main builds it. Each toolbar
// button's tooltip names a key only when that key, through the program's key chain, does what the
// button does; H and P, which only change something the player may not see, say so in the log.
#include <cctype>
#include <string>

#include <imgui_internal.h>

#include "game/app/key_codes.hpp"
#include "tests/game/app/program_fixture.hpp"

namespace {

using namespace quillmere;
using app_test::program_test;

// What the toolbar's buttons can change.
struct world_state {
    bool menu = false, skills = false, bag = false, store = false, returning = false;
    bool operator==(const world_state&) const = default;
};

// The key a tooltip's "(K)" or "(Esc)" names; 0 when it names none.
int named_key(const std::string& tooltip) {
    const auto open = tooltip.rfind('(');
    const auto close = tooltip.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return 0;
    const std::string name = tooltip.substr(open + 1, close - open - 1);
    if (name == "Esc") return key_escape;
    if (name.size() == 1 && std::isalpha(static_cast<unsigned char>(name[0]))) return std::toupper(name[0]);
    ADD_FAILURE() << "a key name this test does not know: " << name;
    return 0;
}

class key_answers : public program_test {
protected:
    void SetUp() override {
        program_test::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        enter_world();
        ASSERT_TRUE(click_button("Off we go")) << "the release notes close first";
    }

    world_state now() const {
        return {program->menus.menu.is_open(), program->menus.skills.is_open(), program->bag.is_open(),
                program->store.is_open(), program->state.recall_timer >= 0.0f};
    }
    void reset() {
        program->menus.menu.set_open(false);
        program->menus.skills.set_open(false);
        program->bag.set_open(false);
        if (program->store.is_open()) program->seams.windows.store.set_open(false);
        program->state.recall_timer = -1.0f;
        pass();
    }
    // The toolbar's buttons: 40 pixels square, 8 apart, inside its padding.
    ImVec2 button_centre(int index) const {
        const glm::vec2 at = program->social.toolbar.window_pos();
        const ImVec2 padding = ImGui::GetStyle().WindowPadding;
        return ImVec2(at.x + padding.x + 48.0f * static_cast<float>(index) + 20.0f, at.y + padding.y + 20.0f);
    }
    std::string tooltip_over(int index) {
        hover(button_centre(index));
        const ImGuiWindow* window = ImGui::FindWindowByName("##Tooltip_00");
        if (!window || !window->WasActive) return {};
        std::string text;
        for (const auto& glyph : qm_test::glyphs_of(window->DrawList)) {
            if (glyph.codepoint < 0x80) text += static_cast<char>(glyph.codepoint);
        }
        return text;
    }
};

TEST_F(key_answers, a_toolbar_tooltip_names_a_key_only_when_the_key_does_what_the_button_does) {
    int named = 0;
    for (int index = 0; index < 5; ++index) {
        SCOPED_TRACE(index);
        reset();
        const std::string tip = tooltip_over(index);
        ASSERT_FALSE(tip.empty()) << "no tooltip over button " << index;
        const world_state before = now();
        click(button_centre(index));
        const world_state clicked = now();
        EXPECT_NE(clicked, before) << "the button does nothing";
        const int key = named_key(tip);
        if (key == 0) continue;
        ++named;
        reset();
        hover(ImVec2(-1000.0f, -1000.0f));
        tap(key);
        EXPECT_EQ(now(), clicked) << tip << ": the key does not do what the button does";
    }
    EXPECT_EQ(named, 3) << "skills (K), bag (B) and options (Esc)";
}

TEST_F(key_answers, h_and_p_answer_in_the_log) {
    const auto last_line = [this] {
        const auto& lines = program->social.log.lines();
        return lines.empty() ? std::string() : lines.back().text;
    };
    // The world has a market here, but its trader is nowhere near the hero.
    tap('H');
    EXPECT_FALSE(program->market.is_open());
    EXPECT_EQ(last_line(), "find the market trader");
    tap('P');
    EXPECT_FALSE(program->state.travelling);
    EXPECT_EQ(last_line(), "travelling off");
    tap('P');
    EXPECT_TRUE(program->state.travelling);
    EXPECT_EQ(last_line(), "travelling on");
}

}  // namespace
