// A key or click acts only on the screen it was typed for, judged on one clock with that screen's
// showing, however late the run's first key and click were read: a frame late at two frames a
// second, seconds late behind a pass that stalled, or pressed as the game started. In the game
// program as main wires it, with real X keys and clicks, each change of screen (the hero sent back
// to the hero list, the world entered, another level entered, the connection lost, the hero screen
// after signing in, the sign-in screen after logging out) meets a hand that presses a key or clicks
// while the new screen's first frame draws, and again sooner after it has shown than anyone could
// see it: neither acts. After a pause the player's key or click acts at once.
#include <GLFW/glfw3.h>
#include <X11/keysym.h>
#include <imgui.h>

#include <chrono>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "engine/core/input.hpp"
#include "engine/render/imgui_layer.hpp"
#include "game/net/client.hpp"
#include "tests/game/app/keys_fixture.hpp"

namespace {

using quillmere::screen_kind;
using quillmere::net::connection_state;
using quillmere::net::id_of;
using quillmere::net::message_id;
using qm_test::payload;

// How the run's first key and click came to be read late.
struct late_first_read {
    const char* name;
    // Pressed once the window is open, before the game's first frame; else in the world, as a
    // frame begins to draw.
    bool as_the_game_starts;
    double seconds;  // from their press to their reading
};

void PrintTo(const late_first_read& row, std::ostream* out) { *out << row.name; }

const late_first_read late_first_reads[] = {
    {"a_frame_late_at_two_frames_a_second", false, 0.45},
    {"seconds_late_behind_a_stalled_pass", false, 3.0},
    {"seconds_late_as_the_game_starts", true, 3.0},
};

// What the hand does: keys typed (as typing_hand reads them), or a click on a place of the screen
// where it was last seen settled ("card" for the hero's card on the list, else a widget's label),
// or two clicks there.
struct hand {
    const char* keys = "";
    const char* place = "";
    bool twice = false;
};

class keys_on_one_clock : public app_test::keys_test, public ::testing::WithParamInterface<late_first_read> {
protected:
    void as_the_game_starts() override {
        if (GetParam().as_the_game_starts) {
            ASSERT_NO_FATAL_FAILURE(first_key_and_click());
            wait_seconds(GetParam().seconds);
        }
        // The sign-in screen the game starts with: where its name field is.
        ASSERT_NO_FATAL_FAILURE(remember_where("##name"));
    }

    void SetUp() override {
        keys_test::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(real_hands_and_a_hero_list());
        if (!GetParam().as_the_game_starts) {
            // As the frame begins to draw: the window's events are read as the pass begins and
            // once its frame is drawn.
            ASSERT_NO_FATAL_FAILURE(slow_pass(GetParam().seconds, [&] { first_key_and_click(); }, 0.0));
            ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        }
        ASSERT_TRUE(all_sent().empty());
    }

    // The run's first key and click: Shift, and the middle button, which act on nothing.
    void first_key_and_click() {
        ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), {{XK_Shift_L, true}, {XK_Shift_L, false}}))
            << "no X display to send keys through";
        const unsigned long at = qm_test::x_hand_time();
        ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), {{640, 400, true, at, 2}, {640, 400, false, at + 40, 2}}))
            << "no X display to click through";
    }

    // Where a place of the screen stands once the screen has settled: a new screen's first frames
    // may still draw it elsewhere.
    void remember_where(const std::string& name) {
        const std::optional<ImVec2> at = name == "card" ? hero_card() : steady_place_of(name);
        ASSERT_TRUE(at) << name << " is not drawn";
        places_[name] = *at;
    }

    void hand_does(const hand& h) {
        if (*h.keys) {
            ASSERT_NO_FATAL_FAILURE(keys(h.keys));
        }
        if (!*h.place) return;
        const auto at = places_.find(h.place);
        ASSERT_NE(at, places_.end()) << h.place << " was never seen";
        const int x = static_cast<int>(at->second.x), y = static_cast<int>(at->second.y);
        const unsigned long t = qm_test::x_hand_time();
        std::vector<qm_test::x_button> clicks{{x, y, true, t}, {x, y, false, t + 40}};
        if (h.twice) clicks.insert(clicks.end(), {{x, y, true, t + 100}, {x, y, false, t + 140}});
        ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), clicks)) << "no X display to click through";
    }

    // What the hand's keys and clicks did on the screen, in words; empty when nothing.
    std::string what_acted(screen_kind on) {
        if (on == screen_kind::world) {
            const auto& w = program->seams.windows;
            return std::string(w.bag.is_open() ? "the bag opened" : "") + (w.skills.is_open() ? " the skills opened" : "");
        }
        if (on == screen_kind::sign_in) {
            if (orv::imgui_layer::line_open()) return "a field took the keyboard";
            return lost_ && program->client.state() != connection_state::failed ? "tried again" : "";
        }
        // The hero list: what the client said, apart from the hero leaving the world as it came.
        std::string said;
        for (const std::string& message : all_sent()) {
            if (message != "leave world") said += (said.empty() ? "" : ", ") + message;
        }
        return said;
    }

    std::map<std::string, ImVec2> places_;
    bool lost_ = false;  // the sign-in screen came as the connection was lost
};

TEST_P(keys_on_one_clock, a_key_or_click_before_a_new_screen_showed_never_acts_on_it_and_one_after_a_pause_does) {
    std::size_t connections = 0;
    const auto hero_sent_back = [&] { ASSERT_NO_FATAL_FAILURE(server_says(entered_world("atlantis"))); };
    const auto world_entered = [&] { ASSERT_NO_FATAL_FAILURE(server_says(entered_world("meadow"))); };
    const auto travelled = [&] { ASSERT_NO_FATAL_FAILURE(server_says(travelled_to("riverbank"))); };
    const auto connection_lost = [&] {
        lost_ = true;
        connections = server.connection_count();
        server.close_client();
        ASSERT_TRUE(qm_test::wait_until([&] { return program->client.state() == connection_state::failed; },
                                        std::chrono::seconds(60)))
            << "the connection was never lost";
    };
    // After the player's Try again: the server takes the connection and signs the player in.
    const auto signed_in = [&] {
        lost_ = false;
        ASSERT_TRUE(server.wait_for_client(connections + 1, std::chrono::seconds(60)));
        ASSERT_TRUE(server.next_frame(std::chrono::seconds(60)).has_value()) << "no hello";
        ASSERT_TRUE(passes_until([&] { return program->client.state() == connection_state::connected; }));
        server.send_frame(payload(id_of(message_id::logged_in)).u64(1).str("acct").u8(0));
        ASSERT_NO_FATAL_FAILURE(server_says(hero_list("Hero")));
    };
    // From the world: the hero back on the list, and the player, having looked at it, logs out.
    const auto logged_out = [&] {
        ASSERT_NO_FATAL_FAILURE(server_says(entered_world("atlantis")));
        ASSERT_TRUE(passes_until([&] { return program->state.screen == screen_kind::heroes && hero_list_shown(); }))
            << "no hero list" << last_frame_drew();
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        ASSERT_NO_FATAL_FAILURE(remember_where("Log out"));
        ASSERT_NO_FATAL_FAILURE(hand_does({"", "Log out"}));
    };
    struct change_of_screen {
        const char* what;
        std::function<void()> comes;  // the word or click that brings it, read by the next pass
        screen_kind screen;
        hand before;    // while its first frame draws, a second long, 0.7 s before it shows
        hand too_soon;  // 0.05 s after it showed, before anyone could see it
        hand after_a_pause;
        const char* acts;  // what the last does
    };
    const change_of_screen tour[] = {
        {"the hero sent back to the hero list", hero_sent_back, screen_kind::heroes, {"\n"}, {"\n"}, {"\n"}, "enter world"},
        {"the world entered", world_entered, screen_kind::world, {"b"}, {"k"}, {"b"}, "the bag opened"},
        {"another level entered", travelled, screen_kind::world, {"k"}, {"b"}, {"b"}, "the bag opened"},
        {"the hero sent back to the hero list, clicked at", hero_sent_back, screen_kind::heroes, {"", "card", true},
         {"", "Enter the World"}, {"", "card", true}, "enter world"},
        {"the world entered again", world_entered, screen_kind::world, {"b"}, {"k"}, {"b"}, "the bag opened"},
        {"the connection lost", connection_lost, screen_kind::sign_in, {"", "##name"}, {"", "##name", true},
         {"", "Try again"}, "tried again"},
        {"the hero screen after signing in", signed_in, screen_kind::heroes, {"\n"}, {"", "card", true},
         {"", "Enter the World"}, "enter world"},
        {"the world entered from it", world_entered, screen_kind::world, {"k"}, {"b"}, {"b"}, "the bag opened"},
        {"the sign-in screen after logging out", logged_out, screen_kind::sign_in, {"", "##name"}, {"", "##name", true},
         {"", "##name"}, "a field took the keyboard"},
    };
    for (const change_of_screen& c : tour) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(c.comes());
        ASSERT_TRUE(slow_frame_when([&] { return program->window->input()->new_screen_to_show(); }, 1.0,
                                    [&] { hand_does(c.before); }, 0.3))
            << "the screen never changed";
        ASSERT_EQ(program->state.screen, c.screen);
        // Pressed then, however late the test sends it: read late, as a loaded machine reads keys.
        // Stamped as the program's clock tells time: it may have set the screen's showing late by
        // as long as its round trip to the display took, and would read a press stamped on the
        // system's clock that much later.
        const std::optional<std::uint32_t> too_soon = program->window->window_time_of(program->window->input()->shown_at() + 0.05);
        ASSERT_TRUE(too_soon) << "the display tells no times";
        qm_test::x_hand_from(*too_soon);
        ASSERT_NO_FATAL_FAILURE(hand_does(c.too_soon));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        ASSERT_EQ(what_acted(c.screen), "") << "what the hand did before the player could see the screen acted on it";

        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        const std::map<std::string, ImVec2> aimed = places_;
        if (c.screen == screen_kind::heroes) {
            ASSERT_TRUE(passes_until([&] { return hero_list_shown(); })) << "no hero list" << last_frame_drew();
            ASSERT_NO_FATAL_FAILURE(remember_where("card"));
            ASSERT_NO_FATAL_FAILURE(remember_where("Enter the World"));
        } else if (c.screen == screen_kind::sign_in) {
            ASSERT_NO_FATAL_FAILURE(remember_where("##name"));
            // Only a lost connection offers to try again.
            if (lost_) {
                ASSERT_NO_FATAL_FAILURE(remember_where("Try again"));
            }
        }
        // The early clicks were aimed where the new screen draws what they clicked: else they could
        // act on nothing, however late the clock.
        for (const hand* early : {&c.before, &c.too_soon}) {
            if (!*early->place) continue;
            const ImVec2 was = aimed.at(early->place), now = places_.at(early->place);
            ASSERT_LT(std::abs(was.x - now.x) + std::abs(was.y - now.y), 4.0f) << early->place << " moved once the screen settled";
        }
        ASSERT_NO_FATAL_FAILURE(hand_does(c.after_a_pause));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        ASSERT_EQ(what_acted(c.screen), c.acts) << "the player's key or click after a pause";
        if (c.screen == screen_kind::world) {
            ASSERT_NO_FATAL_FAILURE(keys("b"));
            ASSERT_NO_FATAL_FAILURE(passes_until_taken());
            ASSERT_EQ(what_acted(c.screen), "") << "the bag stayed open";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(first_key_and_click_read, keys_on_one_clock, ::testing::ValuesIn(late_first_reads),
                         [](const ::testing::TestParamInfo<late_first_read>& row) { return std::string(row.param.name); });

}  // namespace
