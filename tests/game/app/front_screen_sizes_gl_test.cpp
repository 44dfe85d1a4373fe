// The front screen at every size the game's window takes: windowed from its smallest (1120 x 630)
// up, its default 1280 x 800 among them, and full screen on whatever monitor the player has (960 x
// 540 and 640 x 360 here). In the game program as main wires it, with real X keys, clicks and
// wheel turns: the server's refusal under the sign-in form and under the new-hero form is inside
// the window with the buttons above it, which answer clicks; what of a panel does not fit (the
// forms' fields and choices, a boost under "Enter the World") scrolls into sight with the wheel.
// The frames are kept as screenshots/front_screen_<W>x<H>_*.png.
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/render/imgui_layer.hpp"
#include "game/net/client.hpp"
#include "tests/game/app/program_fixture.hpp"
#include "tests/support/typing_hand.hpp"
#include "tests/support/x_keys.hpp"

namespace {

using quillmere::net::connection_state;
using quillmere::net::id_of;
using quillmere::net::message_id;
using qm_test::payload;

struct window_size {
    int width, height;
    const char* what;
};

const window_size sizes[] = {
    {640, 360, "full screen on a 640 x 360 monitor"},
    {960, 540, "full screen on a 960 x 540 monitor"},
    {1120, 630, "the smallest window"},
    {1280, 800, "the default window"},
};

std::string size_name(const window_size& s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }

class front_screen_sizes : public app_test::program_test {
protected:
    void SetUp() override {
        program_test::SetUp();
        if (HasFatalFailure()) return;
        // The display's own keyboard and mouse.
        hands_off_the_mouse();
        program->window->input()->set_device(orv::input_device::glfw());
        ASSERT_TRUE(passes_until([&] { return program->client.state() == connection_state::connected; }));
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    }

    // The window made that size (as full screen on such a monitor would), and a frame drawn at it.
    void resize(const window_size& s) {
        glfwSetWindowSize(program->window->handle(), s.width, s.height);
        ASSERT_TRUE(passes_until([&] { return program->window->width() == s.width && program->window->height() == s.height; }))
            << "the window stayed " << program->window->width() << " x " << program->window->height();
        for (int i = 0; i < 3; ++i) pass();
    }

    // Where the toolkit's widget of that label was drawn in the last frame, whole inside what its
    // panel shows; none when it was not.
    std::optional<ImVec2> in_sight(const std::string& label, const char* panel = "##new_hero") {
        const auto at = steady_place_of(label);
        if (!at || !drawn_in_sight(label, panel)) return std::nullopt;
        return at;
    }
    bool drawn_in_sight(const std::string& label, const char* panel = "##new_hero") const {
        const auto found = places().find(label);
        if (found == places().end() || found->second.frame < ImGui::GetFrameCount() - 1) return false;
        return shown_by(panel, found->second.min, found->second.max);
    }
    // Whether the text is drawn whole in the room its panel shows.
    static bool text_in_sight(const std::string& text, const char* panel = "##new_hero") {
        for (const qm_test::drawn_text& t : qm_test::find_all_drawn(text))
            if (shown_by(panel, t.min, t.max)) return true;
        return false;
    }
    // Whether a rectangle lies whole in what a panel shows: inside the window, and inside the
    // panel less half its padding, where the front screen's panels let scrolled items pass out of
    // sight.
    static bool shown_by(const char* panel, ImVec2 min, ImVec2 max) {
        const ImGuiWindow* w = ImGui::FindWindowByName(panel);
        if (!w) return false;
        const ImVec2 screen = ImGui::GetIO().DisplaySize;
        const ImVec2 pad(0.5f * w->WindowPadding.x, 0.5f * w->WindowPadding.y);
        const ImVec2 from(std::max(0.0f, w->InnerRect.Min.x + pad.x), std::max(0.0f, w->InnerRect.Min.y + pad.y));
        const ImVec2 to(std::min(screen.x, w->InnerRect.Max.x - pad.x), std::min(screen.y, w->InnerRect.Max.y - pad.y));
        return min.x >= from.x - 0.5f && min.y >= from.y - 0.5f && max.x <= to.x + 0.5f && max.y <= to.y + 0.5f;
    }
    // The middle of a panel as drawn.
    static ImVec2 over(const char* panel) {
        const ImGuiWindow* w = ImGui::FindWindowByName(panel);
        return w ? ImVec2(w->Pos.x + 0.5f * w->Size.x, w->Pos.y + 0.5f * w->Size.y) : ImVec2(-1, -1);
    }
    // The widget in sight, or brought into it by turns of the wheel over its panel, a dozen at most
    // down (or up), then as many the other way.
    std::optional<ImVec2> reach(const std::string& label, bool down = true, const char* panel = "##new_hero") {
        for (const bool way : {down, !down}) {
            for (int turn = 0; turn < 12; ++turn) {
                if (const auto at = in_sight(label, panel)) return at;
                wheel_at(over(panel), way);
                if (HasFatalFailure()) return std::nullopt;
            }
        }
        const auto at = in_sight(label, panel);
        if (!at) ADD_FAILURE() << label << " never came into the window" << last_frame_drew();
        return at;
    }
    // A click of the hand's at a point of the window, half a second after its last (never the
    // second of a double click); then passes until it is taken.
    void click_at(ImVec2 at) {
        const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
        const unsigned long t = qm_test::x_hand_time() + 500;
        ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), {{x, y, true, t}, {x, y, false, t + 40}}))
            << "no X display to click through";
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    }
    // The wheel turned a notch (X's button 5 down, 4 up) with the pointer resting at a point of the
    // window. ImGui reads the pointer from the display, whose own pointer the test leaves where it
    // is (the display is shared): the test's stands in for it meanwhile.
    void wheel_at(ImVec2 at, bool down) {
        hover(at);
        const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
        const unsigned long t = qm_test::x_hand_time();
        const unsigned int button = down ? 5 : 4;
        ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), {{x, y, true, t, button}, {x, y, false, t + 20, button}}))
            << "no X display to turn the wheel through";
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        hands_off_the_mouse();
        pass();
    }
    // The hand types `keys` at 60 ms a key; then passes until all is taken.
    void type(const char* keys) {
        for (const qm_test::x_key& k : qm_test::paced_strokes(keys, qm_test::x_time_from_now(20), 60))
            ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), {k})) << "no X display to send keys through";
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    }
    // The client's next create-character, with the name it carries; none when none came.
    std::optional<std::string> created() {
        for (auto f = server.next_frame(std::chrono::seconds(60)); f; f = server.next_frame(std::chrono::seconds(60)))
            if (f->at(0) == id_of(message_id::create_character)) return std::string(f->begin(), f->end());
        return std::nullopt;
    }
};

// Signed out, at each size, the server's refusal in words that wrap comes under the sign-in form:
// it is in sight at once, and so is "Exit"; each field and button of the form is in sight or comes
// into it as the wheel turns over the panel, and a click into the name field gives it the keyboard.
TEST_F(front_screen_sizes, the_sign_in_panel_shows_its_refusal_and_reaches_every_field_at_every_size) {
    for (const window_size& s : sizes) {
        SCOPED_TRACE(s.what);
        ASSERT_NO_FATAL_FAILURE(resize(s));
        const std::string why = "That name and password open no account in the world at " + size_name(s);
        server.send_frame(payload(id_of(message_id::refused)).u8(1).str(why));
        ASSERT_TRUE(passes_until([&] { return text_in_sight(why, "##credentials"); }))
            << "the refusal never came whole into the window" << last_frame_drew();
        for (int i = 0; i < 3; ++i) pass();
        screenshot("front_screen_" + size_name(s) + "_sign_in_refused");
        EXPECT_TRUE(text_in_sight(why, "##credentials")) << "the refusal left the window" << last_frame_drew();
        EXPECT_TRUE(in_sight("Exit", "##leave")) << last_frame_drew();
        for (const char* label : {"Sign in with your browser", "##name", "##password", "Sign in", "I need an account"}) {
            SCOPED_TRACE(label);
            EXPECT_TRUE(reach(label, true, "##credentials"));
        }
        const auto name = reach("##name", false, "##credentials");
        ASSERT_TRUE(name);
        ASSERT_NO_FATAL_FAILURE(click_at(*name));
        EXPECT_TRUE(orv::imgui_layer::line_open()) << "the click did not give the name field the keyboard";
        // Let go of the field for the next size, by a click beside it.
        ASSERT_NO_FATAL_FAILURE(click_at(ImVec2(4, 0.5f * static_cast<float>(s.height))));
    }
}

// Signed in with a hero, at each size: the list's "Create a new hero" opens the form, a name typed
// and "Create" clicked (the wheel over the form brings it into sight where the form scrolls), and
// the server refuses it in words that wrap. The refusal, "Create" and "Back" are then in sight
// together; every choice of the form comes into sight as the wheel turns over it, from its name
// field down; "Create" clicked again asks again, and "Back" closes the form.
TEST_F(front_screen_sizes, the_new_hero_forms_refusal_create_and_back_are_in_the_window_at_every_size) {
    sign_in_with_hero("Ashwick");
    server.send_frame(payload(id_of(message_id::boosts_owned)).u8(1).str("to_twenty").u8(20));
    ASSERT_TRUE(passes_until([] { return hero_list_shown(); })) << "no hero card" << last_frame_drew();
    const std::vector<std::string> choices = {"##new_name", "Humans of Kafkamur", "Smorcs of Anzor", "Magician",
                                              "Priest",     "Rogue",              "Warrior"};
    for (const window_size& s : sizes) {
        SCOPED_TRACE(s.what);
        ASSERT_NO_FATAL_FAILURE(resize(s));
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        // The hero list and the chosen hero's buttons, the boost among them.
        ASSERT_TRUE(passes_until([&] { return !program->client.boosts_owned().empty(); })) << "no boost came";
        for (int i = 0; i < 3; ++i) pass();
        screenshot("front_screen_" + size_name(s) + "_heroes");
        EXPECT_TRUE(in_sight("Enter the World", "##enter")) << last_frame_drew();
        EXPECT_TRUE(reach("Boost to level 20", true, "##enter"));
        const auto open = in_sight("Create a new hero", "##heroes");
        ASSERT_TRUE(open) << "no Create a new hero in the window" << last_frame_drew();
        ASSERT_NO_FATAL_FAILURE(click_at(*open));
        ASSERT_TRUE(program->front.creating()) << "the form did not open";
        ASSERT_NO_FATAL_FAILURE(type("bob"));
        const auto create = reach("Create");
        ASSERT_TRUE(create);
        ASSERT_NO_FATAL_FAILURE(click_at(*create));
        const auto asked = created();
        ASSERT_TRUE(asked) << "Create sent nothing";
        EXPECT_NE(asked->find("bob"), std::string::npos);

        const std::string why = "The name bob is taken in the world at " + size_name(s) + "; choose another";
        server.send_frame(payload(id_of(message_id::refused)).u8(0).str(why));
        ASSERT_TRUE(passes_until([&] { return text_in_sight(why); })) << "the refusal never came whole into the window"
                                                                      << last_frame_drew();
        for (int i = 0; i < 3; ++i) pass();
        screenshot("front_screen_" + size_name(s) + "_refused");
        EXPECT_TRUE(text_in_sight(why)) << "the refusal left the window" << last_frame_drew();
        EXPECT_TRUE(in_sight("Create")) << "Create is not in the window with the refusal" << last_frame_drew();
        EXPECT_TRUE(in_sight("Back")) << "Back is not in the window with the refusal" << last_frame_drew();

        // Up to the name field, then down through every choice.
        ASSERT_TRUE(reach("##new_name", false));
        std::set<std::string> seen;
        for (int turn = 0; turn <= 12 && seen.size() < choices.size(); ++turn) {
            if (turn > 0) {
                ASSERT_NO_FATAL_FAILURE(wheel_at(over("##new_hero"), true));
            }
            for (const std::string& c : choices) {
                if (drawn_in_sight(c)) seen.insert(c);
            }
        }
        EXPECT_EQ(seen.size(), choices.size()) << "a choice of the form never came into the window" << last_frame_drew();

        const auto create_again = reach("Create");
        ASSERT_TRUE(create_again);
        ASSERT_NO_FATAL_FAILURE(click_at(*create_again));
        EXPECT_TRUE(created()) << "Create, clicked again, sent nothing";
        const auto back = reach("Back");
        ASSERT_TRUE(back);
        ASSERT_NO_FATAL_FAILURE(click_at(*back));

        EXPECT_FALSE(program->front.creating()) << "Back did not close the form";
    }
}

}  // namespace
