// A player's first key or click on a new screen acts at once, once the screen has shown long enough
// for anyone to have seen it: a hand at rest as the screen changed, pressing Return, clicking or
// double clicking 0.2, 0.3 or 0.5 s after the new screen showed, is the screen's own, and a press
// set aside never makes a player who started after it wait longer. What the hand goes on typing
// without a pause across the change is set aside until it pauses, and a movement key held across a
// change of level walks the hero there only once pressed anew, its repeats no presses of the hand.
// An entry into the world goes out once until its answer, however often the player asks. In the
// game program as main wires it, with real X keys and clicks, at a few frames a second.
#include <GLFW/glfw3.h>
#include <X11/keysym.h>
#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include "engine/core/input.hpp"
#include "engine/render/imgui_layer.hpp"
#include "game/net/client.hpp"
#include "tests/game/app/keys_fixture.hpp"
#include "tests/game/app/sign_in_site.hpp"

namespace {

using quillmere::screen_kind;
using quillmere::net::connection_state;
using quillmere::net::id_of;
using quillmere::net::message_id;
using qm_test::payload;

// What the hand does on a screen: a key typed, a click (or two) on a place of it.
enum class gesture { return_key, click, double_click };

class first_press : public app_test::keys_test {
protected:
    void SetUp() override {
        more_settings = website.settings();
        keys_test::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(real_hands_and_a_hero_list());
        ASSERT_TRUE(all_sent().empty());
    }

    // Passes until the screen is `screen` and has shown.
    void until_shown(screen_kind screen) {
        ASSERT_TRUE(passes_until([&] { return program->state.screen == screen && !program->window->input()->new_screen_to_show(); }))
            << "the screen never changed" << last_frame_drew();
    }
    // On the hero list, the hand's first Return after a pause enters the world, and the meadow shows.
    void back_in_the_world_by_a_rested_return() {
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        ASSERT_NO_FATAL_FAILURE(keys("\n"));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        EXPECT_EQ(all_sent(), std::vector<std::string>{"enter world"}) << "the first Return after a pause did nothing";
        ASSERT_NO_FATAL_FAILURE(server_says(entered_world("meadow")));
        ASSERT_NO_FATAL_FAILURE(wait_for_level("meadow"));
        ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::world));
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    }
    // The hand's next keys and clicks are pressed `seconds` after the new screen showed (sent then,
    // or read late when that is past). Stamped as the program's clock tells time, the clock it told
    // the showing on: the system's clock may stand apart from it by as long as a round trip to the
    // display took.
    void after_it_showed(double seconds) {
        const std::optional<std::uint32_t> at = program->window->window_time_of(program->window->input()->shown_at() + seconds);
        ASSERT_TRUE(at) << "the display tells no times";
        qm_test::x_hand_from(*at);
    }
    // A click, or two, at a point of the window, from the hand's time on.
    void click_at(ImVec2 at, bool twice) {
        const int x = static_cast<int>(at.x), y = static_cast<int>(at.y);
        const unsigned long t = qm_test::x_hand_time();
        std::vector<qm_test::x_button> clicks{{x, y, true, t}, {x, y, false, t + 40}};
        if (twice) clicks.insert(clicks.end(), {{x, y, true, t + 100}, {x, y, false, t + 140}});
        ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), clicks)) << "no X display to click through";
    }
    // Keys at a pace, from the hand's time on, each read by the pass after it; `midway` (if given)
    // once the first `before` strokes are sent.
    void paced(const char* keys, int pace_ms, std::size_t before = 0, const std::function<void()>& midway = {}) {
        const std::vector<qm_test::x_key> all = qm_test::paced_strokes(keys, qm_test::x_hand_time(), pace_ms);
        std::size_t strokes = 0;
        for (const qm_test::x_key& k : all) {
            if (k.down && k.keysym != XK_Control_L && k.keysym != XK_Shift_L && strokes++ == before && midway) midway();
            ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), {k})) << "no X display to send keys through";
            pass();
        }
    }
    // The server places the hero (its placement report: where, and which way it faces).
    void place_hero(glm::vec3 at, float facing) {
        server.send_frame(payload(id_of(message_id::area_effect)).vec3(at.x, at.y, at.z).f32(facing));
        ASSERT_TRUE(passes_until([&] { return glm::distance(program->player->position() * glm::vec3(1, 0, 1), at) < 0.01f; }))
            << "the hero was never placed";
    }

    // X's milliseconds of the hand's next press on the screen that showed last, asked for by a press
    // at X's `asked`: 0.2 s after it showed (the program's clock may stand apart from X's by a round
    // trip to the display). `fitted` where that is within 0.45 s of the asking press: a screen that
    // came as quickly as a fast machine brings it, and a press the hand's pause alone would set aside.
    unsigned long next_press(unsigned long asked, bool& fitted) {
        const std::optional<std::uint32_t> shown = program->window->window_time_of(program->window->input()->shown_at());
        EXPECT_TRUE(shown) << "the display tells no times";
        const unsigned long soon = (shown ? *shown : 0) + 200;
        fitted = static_cast<std::int32_t>(static_cast<std::uint32_t>(soon) - static_cast<std::uint32_t>(asked)) <= 450;
        return soon;
    }

    // The player looks at the hero list and logs out: the sign-in screen comes.
    void log_out() {
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        const std::optional<ImVec2> at = steady_place_of("Log out");
        ASSERT_TRUE(at) << "no Log out" << last_frame_drew();
        connections = server.connection_count();
        ASSERT_NO_FATAL_FAILURE(click_at(*at, false));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        ASSERT_TRUE(server.wait_for_client(connections + 1, std::chrono::seconds(60))) << "logging out did not reconnect";
        ASSERT_TRUE(server.next_frame(std::chrono::seconds(60)).has_value()) << "no hello";
        ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::sign_in));
    }
    // The server signs the player in: the hero screen comes, and the list on it (which may come a
    // pass or more later, where the server's two words reach the client apart).
    void server_signs_in() {
        server.send_frame(payload(id_of(message_id::logged_in)).u64(1).str("acct").u8(0));
        ASSERT_NO_FATAL_FAILURE(server_says(hero_list("Hero")));
        ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::heroes));
        ASSERT_TRUE(passes_until([&] { return hero_list_shown(); })) << "no hero list" << last_frame_drew();
    }

    app_test::sign_in_site website;
    std::size_t connections = 0;
};

// The hand at rest as each screen comes. On the hero list, Return, a click on "Enter the World" or a
// double click on the hero's card, 0.2, 0.3 or 0.5 s after the list showed, enters the world; on the
// sign-in screen that comes after logging out, a click or double click into the name field then gives
// it the keyboard, and with the name, Tab, the password and Return typed on at 150 ms a key signs in;
// in the world, and in another level, B then opens the bag.
TEST_F(first_press, a_hand_at_rest_acts_with_its_first_press_once_the_new_screen_could_be_seen) {
    // The hero back on the list, where the player learns where its card and button are.
    ASSERT_NO_FATAL_FAILURE(server_says(entered_world("atlantis")));
    ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::heroes));
    ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    ASSERT_TRUE(passes_until([&] { return hero_list_shown(); })) << "no hero list" << last_frame_drew();
    const std::optional<ImVec2> card = hero_card(), enter = steady_place_of("Enter the World");
    ASSERT_TRUE(card && enter) << last_frame_drew();

    struct row {
        gesture on_the_list;
        double seconds;  // after the screen showed
    };
    const row rows[] = {{gesture::return_key, 0.2}, {gesture::click, 0.2},        {gesture::double_click, 0.2},
                        {gesture::return_key, 0.3}, {gesture::click, 0.3},        {gesture::double_click, 0.3},
                        {gesture::return_key, 0.5}, {gesture::double_click, 0.5}, {gesture::click, 0.5}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.on_the_list == gesture::return_key ? "Return" : r.on_the_list == gesture::click ? "a click" : "a double click") +
                     " " + std::to_string(r.seconds) + " s after");
        ASSERT_NO_FATAL_FAILURE(log_out());
        ASSERT_NO_FATAL_FAILURE(after_it_showed(r.seconds));
        const std::optional<ImVec2> name = place_of("##name");
        ASSERT_TRUE(name);
        ASSERT_NO_FATAL_FAILURE(click_at(*name, r.on_the_list == gesture::double_click));
        if (&r == &rows[0]) {
            // The player signs in again at once, at 150 ms a key.
            ASSERT_NO_FATAL_FAILURE(paced("^ademo\tdemo\n", 150));
            const auto with = website.signed_in_with(1);
            ASSERT_TRUE(with) << "the sign-in screen took nothing";
            EXPECT_EQ(*with, std::make_pair(std::string("demo"), std::string("demo")));
            ASSERT_TRUE(passes_until([&] { return program->front.sign_in_sent(); })) << "the token never went to the server";
        } else {
            ASSERT_NO_FATAL_FAILURE(passes_until_taken());
            EXPECT_TRUE(orv::imgui_layer::line_open()) << "the name field did not take the keyboard";
        }
        ASSERT_NO_FATAL_FAILURE(server_signs_in());

        ASSERT_NO_FATAL_FAILURE(after_it_showed(r.seconds));
        if (r.on_the_list == gesture::return_key) {
            ASSERT_NO_FATAL_FAILURE(keys("\n"));
        } else {
            ASSERT_NO_FATAL_FAILURE(click_at(r.on_the_list == gesture::click ? *enter : *card, r.on_the_list == gesture::double_click));
        }
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        const std::vector<std::string> sent = all_sent();
        ASSERT_FALSE(sent.empty());
        ASSERT_EQ(sent.back(), "enter world");
    }

    // The world entered, and another level.
    struct world_row {
        payload comes;
        const char* level;
        double seconds;
    };
    for (const world_row& w : {world_row{entered_world("meadow"), "meadow", 0.2}, world_row{travelled_to("riverbank"), "riverbank", 0.5}}) {
        const double seconds = w.seconds;
        ASSERT_NO_FATAL_FAILURE(server_says(w.comes));
        ASSERT_NO_FATAL_FAILURE(wait_for_level(w.level));
        ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::world));
        ASSERT_NO_FATAL_FAILURE(after_it_showed(seconds));
        ASSERT_NO_FATAL_FAILURE(keys("b"));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        EXPECT_TRUE(program->seams.windows.bag.is_open()) << "B " << seconds << " s after the world showed";
        program->seams.windows.bag.set_open(false);
    }
}

// The screen the player's own press asked for comes quickly, as on a fast machine: the click on
// "Log out", then the sign-in screen; the Return that signs in, then the hero list. The hand's next
// press, 0.2 s after the new screen showed and within 0.45 s of the press that asked for it, acts:
// into the name field, and "Enter the World". It was not typing on into the new screen. Where the
// machine drew the screen too slowly for that, the press acts too; rounds go on until three have
// come within the 0.45 s (twelve at most), and a machine that managed none says so rather than pass.
// These run alone: beside other tests no screen comes that quickly.
class first_press_alone : public first_press {};

TEST_F(first_press_alone, the_first_press_on_a_screen_the_last_press_asked_for_acts_however_quickly_it_came) {
    ASSERT_NO_FATAL_FAILURE(server_says(entered_world("atlantis")));
    ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::heroes));
    ASSERT_TRUE(passes_until([&] { return hero_list_shown(); })) << "no hero list" << last_frame_drew();
    ASSERT_EQ(all_sent(), std::vector<std::string>{"leave world"});
    // A small window: the screens draw quickly enough on a busy machine to come soon after the press.
    glfwSetWindowSize(program->window->handle(), 640, 360);
    for (int i = 0; i < 4; ++i) pass();
    int fitted_rounds = 0;
    std::size_t sign_ins = 0;
    for (int round = 0; round < 12 && fitted_rounds < 3; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        bool out_fitted = false, in_fitted = false;
        // Log out, and at once into the name field.
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        const std::optional<ImVec2> leave = steady_place_of("Log out");
        ASSERT_TRUE(leave) << "no Log out" << last_frame_drew();
        connections = server.connection_count();
        const unsigned long out = qm_test::x_time_from_now(0);
        qm_test::x_hand_from(out);
        ASSERT_NO_FATAL_FAILURE(click_at(*leave, false));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        ASSERT_TRUE(server.wait_for_client(connections + 1, std::chrono::seconds(60))) << "logging out did not reconnect";
        ASSERT_TRUE(server.next_frame(std::chrono::seconds(60)).has_value()) << "no hello";
        ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::sign_in));
        const std::optional<ImVec2> name = place_of("##name");
        ASSERT_TRUE(name) << last_frame_drew();
        qm_test::x_hand_from(next_press(out, out_fitted));
        ASSERT_NO_FATAL_FAILURE(click_at(*name, false));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        ASSERT_TRUE(orv::imgui_layer::line_open()) << "the click into the name field was set aside";

        // The name and password at 150 ms a key, and Return; the server signs in at once.
        std::vector<qm_test::x_key> strokes = qm_test::paced_strokes("^ademo\tdemo\n", qm_test::x_time_from_now(0), 150);
        const unsigned long signed_in_by = *std::find_if(strokes.rbegin(), strokes.rend(), [](const qm_test::x_key& k) { return k.down; })->time;
        for (const qm_test::x_key& k : strokes) {
            ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), {k})) << "no X display to send keys through";
            pass();
        }
        ASSERT_TRUE(website.signed_in_with(++sign_ins)) << "the sign-in screen took nothing";
        ASSERT_TRUE(passes_until([&] { return program->front.sign_in_sent(); })) << "the token never went to the server";
        sign_in_with_hero("Hero");
        ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::heroes));
        const std::optional<ImVec2> enter = steady_place_of("Enter the World");
        ASSERT_TRUE(enter) << last_frame_drew();
        qm_test::x_hand_from(next_press(signed_in_by, in_fitted));
        ASSERT_NO_FATAL_FAILURE(click_at(*enter, false));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        const std::vector<std::string> sent = all_sent();
        ASSERT_FALSE(sent.empty()) << "the click on Enter the World was set aside";
        EXPECT_EQ(sent.back(), "enter world");
        if (out_fitted || in_fitted) ++fitted_rounds;
    }
    if (fitted_rounds == 0) GTEST_SKIP() << "no round's screen showed soon enough after the press that asked for it";
}

// The same for the hero list that the game menu's "Disconnect" asks for, the server answering at
// once: Return 0.2 s after the list showed, within 0.45 s of the click, enters the world.
TEST_F(first_press_alone, the_hero_list_the_menus_disconnect_asked_for_takes_the_first_press_however_quickly_it_came) {
    // A small window: the world's frames draw quickly enough on a loaded machine for the list to
    // come soon after the click.
    glfwSetWindowSize(program->window->handle(), 480, 300);
    for (int i = 0; i < 4; ++i) pass();
    int fitted_rounds = 0;
    for (int round = 0; round < 6 && fitted_rounds < 2; ++round) {
        SCOPED_TRACE("round " + std::to_string(round + 1));
        if (program->state.screen != screen_kind::world) {
            ASSERT_NO_FATAL_FAILURE(back_in_the_world_by_a_rested_return());
        }
        program->menus.menu.set_open(true);
        const std::optional<ImVec2> disconnect = steady_place_of("Disconnect");
        ASSERT_TRUE(disconnect) << last_frame_drew();
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        const unsigned long asked = qm_test::x_time_from_now(0);
        qm_test::x_hand_from(asked);
        ASSERT_NO_FATAL_FAILURE(click_at(*disconnect, false));
        // The server answers as soon as the leave-world comes.
        ASSERT_TRUE(passes_until([&] {
            const auto f = server.next_frame(std::chrono::milliseconds(0));
            return f && !f->empty() && f->at(0) == id_of(message_id::leave_world);
        })) << "Disconnect did not leave the world";
        sign_in_with_hero("Hero");
        ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::heroes));
        bool fitted = false;
        qm_test::x_hand_from(next_press(asked, fitted));
        ASSERT_NO_FATAL_FAILURE(keys("\n"));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        EXPECT_EQ(all_sent(), std::vector<std::string>{"enter world"}) << "the Return was set aside";
        ASSERT_NO_FATAL_FAILURE(server_says(entered_world("meadow")));
        ASSERT_NO_FATAL_FAILURE(wait_for_level("meadow"));
        ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::world));
        if (fitted) ++fitted_rounds;
    }
    if (fitted_rounds == 0) GTEST_SKIP() << "no round's list showed soon enough after the click that asked for it";
}

// Return pressed every 0.4 s from 0.3 s after the hero list showed, by a hand at rest as it came:
// the first enters the world, and the presses after it change nothing.
TEST_F(first_press, presses_every_0_4_s_from_0_3_s_after_the_list_showed_enter_with_the_first) {
    ASSERT_NO_FATAL_FAILURE(server_says(entered_world("atlantis")));
    ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::heroes));
    EXPECT_EQ(all_sent(), std::vector<std::string>{"leave world"});
    for (int press = 0; press < 4; ++press) {
        SCOPED_TRACE("press " + std::to_string(press + 1));
        ASSERT_NO_FATAL_FAILURE(after_it_showed(0.3 + 0.4 * press));
        ASSERT_NO_FATAL_FAILURE(keys("\n"));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        EXPECT_EQ(all_sent(), press == 0 ? std::vector<std::string>{"enter world"} : std::vector<std::string>{});
    }
}

// The session's second entry into the world, the server holding its answer: Return pressed again and
// "Enter the World" clicked twice, each after a pause of the hand, send nothing more than the one
// enter-world; the answer ends the wait, and the player's next entry goes out.
TEST_F(first_press, a_second_entry_waiting_for_its_answer_sends_one_enter_world_for_every_press) {
    ASSERT_NO_FATAL_FAILURE(server_says(entered_world("atlantis")));
    ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::heroes));
    EXPECT_EQ(all_sent(), std::vector<std::string>{"leave world"});
    ASSERT_NO_FATAL_FAILURE(back_in_the_world_by_a_rested_return());
    ASSERT_NO_FATAL_FAILURE(server_says(entered_world("atlantis")));
    ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::heroes));
    EXPECT_EQ(all_sent(), std::vector<std::string>{"leave world"});
    const std::optional<ImVec2> enter = steady_place_of("Enter the World");
    ASSERT_TRUE(enter) << last_frame_drew();

    for (int press = 0; press < 4; ++press) {
        SCOPED_TRACE(press < 2 ? "Return " + std::to_string(press + 1) : "a click " + std::to_string(press - 1));
        ASSERT_NO_FATAL_FAILURE(after_it_showed(0.3 + 0.6 * press));
        if (press < 2) {
            ASSERT_NO_FATAL_FAILURE(keys("\n"));
        } else {
            ASSERT_NO_FATAL_FAILURE(click_at(*enter, false));
        }
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        EXPECT_EQ(all_sent(), press == 0 ? std::vector<std::string>{"enter world"} : std::vector<std::string>{});
    }

    ASSERT_NO_FATAL_FAILURE(server_says(entered_world("meadow")));
    ASSERT_NO_FATAL_FAILURE(wait_for_level("meadow"));
    ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::world));
    ASSERT_NO_FATAL_FAILURE(server_says(entered_world("atlantis")));
    ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::heroes));
    EXPECT_EQ(all_sent(), std::vector<std::string>{"leave world"});
    ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    ASSERT_NO_FATAL_FAILURE(keys("\n"));
    ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    EXPECT_EQ(all_sent(), std::vector<std::string>{"enter world"}) << "the answered entry left the next one waiting";
}

// A line typed into the chat, the server sending the hero back to the hero list part way through,
// the hand typing on without a pause to its Return, quickly or at 150 ms a key: nothing of it acts on
// the list, and the player's first Return after a pause enters the world.
TEST_F(first_press, a_line_typed_on_across_the_change_is_set_aside_until_the_hand_pauses) {
    for (const int pace : {20, 150}) {
        SCOPED_TRACE(std::to_string(pace) + " ms a key");
        ASSERT_NO_FATAL_FAILURE(paced("\nhi there\n", pace, 3, [&] { server_says(entered_world("atlantis")); }));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        ASSERT_EQ(program->state.screen, screen_kind::heroes);
        EXPECT_EQ(all_sent(), std::vector<std::string>{"leave world"});
        ASSERT_NO_FATAL_FAILURE(back_in_the_world_by_a_rested_return());
    }
}

// "hello there friend" and its Return typed into the chat at 0.35 to 0.45 s a key, never pausing,
// the world drawn at 5 to 7 frames a second; part way through the server sends the hero back to the
// hero list. The key before the change is taken by the world (typed into the line), and the next
// comes 0.16 s or more after the list showed, past the 0.15 s floor, yet within the hand's pace of
// the one before: the hand has not paused, so nothing of the line acts on the list and its Return
// does not enter the world again; the first Return after a pause does. Where the machine drew the
// change too slowly for the pace to reach past the floor, the next key comes at the pace, inside
// it; rounds go on until three have reached past it (twelve at most, at least one).
TEST_F(first_press, a_line_typed_on_across_the_change_never_acts_on_the_list_when_the_world_took_the_key_before_it) {
    auto& input = *program->window->input();
    // X's milliseconds read as GLFW's seconds, as the input's clock reads the hand's keys.
    const auto seconds_of = [](unsigned long x) {
        return glfwGetTime() + static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(qm_test::x_time_from_now(0))) / 1000.0;
    };
    struct row {
        int pace_ms;
        double world_frame;  // seconds to draw a frame of the world
    };
    const row rows[] = {{350, 0.2}, {400, 0.15}, {450, 0.2}};
    const std::string line = "\nhello there friend\n";
    const std::size_t before_change = 8;  // the press of the "h" of "there"
    // Milliseconds until X's time `x` (below zero once it is past).
    const auto ms_until = [](unsigned long x) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) - static_cast<std::uint32_t>(qm_test::x_time_from_now(0)));
    };
    const auto draw_ui = program->window->on_frame;
    const auto draw_world = program->window->on_render;
    struct hooks_back {
        orv::window_glfw& window;
        std::function<void()> ui, world;
        ~hooks_back() {
            window.on_frame = ui;
            window.on_render = world;
        }
    } put_back{*program->window, draw_ui, draw_world};
    // A small window: the world's frames draw quickly enough on a loaded machine for the list to
    // show within the hand's pace of the key before it.
    glfwSetWindowSize(program->window->handle(), 480, 300);
    for (int i = 0; i < 4; ++i) pass();
    int fitted_rounds = 0;
    for (int round = 0; round < 12 && fitted_rounds < 3; ++round) {
        const row& r = rows[static_cast<std::size_t>(round) % std::size(rows)];
        SCOPED_TRACE(std::to_string(r.pace_ms) + " ms a key, " + std::to_string(r.world_frame) + " s a frame of the world");
        bool fitted = false;
        {
            // The hand: each key goes out from the frame whose drawing is over once its time has
            // come; the key before the change waits for its time there, so it is read at once.
            std::vector<qm_test::x_key> hand = qm_test::paced_strokes(line, qm_test::x_time_from_now(50), r.pace_ms);
            std::size_t sent = 0, presses = 0;
            bool change_due = false;
            double key_before = 0.0;
            program->window->on_render = [&] {
                if (program->state.screen == screen_kind::world && !change_due) wait_seconds(r.world_frame);
                draw_world();
            };
            program->window->on_frame = [&] {
                draw_ui();
                if (change_due) {
                    // A machine that stalled while the hand typed reads several of its keys at once:
                    // the world takes them over the next passes (the chat's field taking the keyboard
                    // first). The change waits until it has taken the key before it.
                    if (input.queued() > 0) return;
                    // Taken: the next pass's update brings the hero list.
                    change_due = false;
                    server.send_frame(entered_world("atlantis"));
                    ASSERT_TRUE(qm_test::wait_until([&] { return program->client.inbound_bytes() > 0; }, std::chrono::seconds(60)));
                    return;
                }
                while (sent < hand.size()) {
                    const qm_test::x_key k = hand[sent];
                    const bool the_key_before = k.down && presses == before_change && program->state.screen == screen_kind::world;
                    const std::int32_t wait = ms_until(*k.time);
                    if (wait > (the_key_before ? static_cast<std::int32_t>(r.world_frame * 1000.0) + 50 : 0)) return;
                    if (wait > 0) wait_seconds(wait / 1000.0);
                    ++sent;
                    ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), {k})) << "no X display to send keys through";
                    if (!k.down) continue;
                    ++presses;
                    if (the_key_before) {
                        key_before = seconds_of(*k.time);
                        change_due = true;      // read at this pass's end, taken by the next
                        hand.resize(sent + 1);  // its release; the rest is timed once the list shows
                        return;
                    }
                }
            };
            ASSERT_TRUE(passes_until([&] { return program->state.screen == screen_kind::heroes && !input.new_screen_to_show(); }))
                << "the hero list never showed";
            // The hand's next key: at its pace, and 0.16 s or more after the list showed where the
            // pace allows it; else at the pace, inside the floor, and the round is tried again.
            const double paced = key_before + r.pace_ms / 1000.0;
            const double past_the_floor = std::max(paced, input.shown_at() + 0.16);
            fitted = past_the_floor - key_before <= 0.45;
            const double next = fitted ? past_the_floor : paced;
            const std::vector<qm_test::x_key> rest =
                qm_test::paced_strokes(line.substr(before_change + 1), qm_test::x_time_of(next), r.pace_ms);
            hand.insert(hand.end(), rest.begin(), rest.end());
            ASSERT_TRUE(passes_until([&] { return sent == hand.size(); })) << "the hand never finished";
            program->window->on_frame = draw_ui;
            program->window->on_render = draw_world;
            ASSERT_NO_FATAL_FAILURE(passes_until_taken());
            ASSERT_EQ(program->state.screen, screen_kind::heroes) << "the line's Return entered the world from the hero list";
            EXPECT_EQ(all_sent(), std::vector<std::string>{"leave world"})
                << "the key before came " << input.shown_at() - key_before << " s before the list showed, the next "
                << next - input.shown_at() << " s after";
            ASSERT_NO_FATAL_FAILURE(back_in_the_world_by_a_rested_return());
        }
        if (fitted) ++fitted_rounds;
    }
    // Every round checked the line; a machine too slow to show the list within the hand's pace of
    // the key before never put the next key past the floor, and says so rather than pass.
    if (fitted_rounds == 0) GTEST_SKIP() << "no round's frames put the key after the change within the hand's pace of the one before";
}

// The hand types into the chat at 150 ms a key; the server sends the hero back to the hero list,
// and the hand's next key, its Return, comes 0.45 s after the one before (or, where the list showed
// later than that, 0.1 s after it showed), but is read only after passes that found nothing waiting,
// past the time the hand would have paused: a key still on its way from the display. It is judged by
// when it was pressed, not when it was read: the hand had not paused, and it does not enter the world.
TEST_F(first_press, a_key_read_after_passes_that_found_none_is_judged_by_when_it_was_pressed) {
    auto& input = *program->window->input();
    const auto ms_past = [](unsigned long x) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(qm_test::x_time_from_now(0)) - static_cast<std::uint32_t>(x));
    };
    unsigned long last_press = 0;
    for (const qm_test::x_key& k : qm_test::paced_strokes("\nhel", qm_test::x_time_from_now(50), 150)) {
        ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), {k})) << "no X display to send keys through";
        if (k.down) last_press = *k.time;
        pass();
    }
    ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    ASSERT_TRUE(orv::imgui_layer::line_open()) << "the chat did not take the line";
    ASSERT_NO_FATAL_FAILURE(server_says(entered_world("atlantis")));
    ASSERT_NO_FATAL_FAILURE(until_shown(screen_kind::heroes));
    const std::optional<std::uint32_t> shown = program->window->window_time_of(input.shown_at());
    ASSERT_TRUE(shown) << "the display tells no times";
    unsigned long next = last_press + 450;
    if (static_cast<std::int32_t>(static_cast<std::uint32_t>(next) - *shown) < 0) next = *shown + 100;
    // Passes with nothing waiting, until the hand would have paused and the list been seen.
    ASSERT_TRUE(passes_until([&] { return ms_past(last_press) > 700 && ms_past(*shown) > 400; }));
    ASSERT_EQ(input.queued(), 0u);
    qm_test::x_hand_from(next);
    ASSERT_NO_FATAL_FAILURE(keys("\n"));
    ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    ASSERT_EQ(program->state.screen, screen_kind::heroes) << "the Return read late entered the world";
    EXPECT_EQ(all_sent(), std::vector<std::string>{"leave world"});
    ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    ASSERT_NO_FATAL_FAILURE(keys("\n"));
    ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    EXPECT_EQ(all_sent(), std::vector<std::string>{"enter world"}) << "the first Return after a pause did nothing";
}

// Held through the meadow's portal, walking the hero into it: S (backwards), or both mouse buttons
// (forward, turning the camera). They stay held as the riverbank comes, where the hero stands (else it
// would walk on into the riverbank's own portal, back to the meadow) until they are pressed anew.
TEST_F(first_press, what_walks_the_hero_held_through_a_portal_walks_it_there_only_once_pressed_anew) {
    const qm_test::hand_event s_down{GLFW_KEY_S, XK_s, true, 's'}, s_up{GLFW_KEY_S, XK_s, false, 0};
    const ImVec2 middle(640, 400);
    const auto buttons = [&](std::vector<unsigned int> which, bool down) {
        std::vector<qm_test::x_button> events;
        for (const unsigned int b : which) events.push_back({static_cast<int>(middle.x), static_cast<int>(middle.y), down, qm_test::x_hand_time(), b});
        ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), events)) << "no X display to click through";
    };
    struct row {
        const char* what;
        float from_z;  // where the hero starts in the level it is in, facing the way the camera looks (-z)
        const char* to;
        std::function<void(bool)> hold;
        std::function<bool()> held;
    };
    const orv::input_handler_glfw& input = *program->window->input();
    // The meadow's portal (z 16) leads to the riverbank's arrival (z 7), the riverbank's (z 14) to
    // the meadow's (z 10): each arrival lies on the way to the portal back.
    const row rows[] = {
        {"both mouse buttons, forward", 18.5f, "riverbank",
         [&](bool down) { ASSERT_NO_FATAL_FAILURE(buttons(down ? std::vector<unsigned>{3, 1} : std::vector<unsigned>{1, 3}, down)); },
         [&] { return input.button_down(GLFW_MOUSE_BUTTON_LEFT) && input.button_down(GLFW_MOUSE_BUTTON_RIGHT); }},
        {"S, backwards", 11.0f, "meadow",
         [&](bool down) { ASSERT_NO_FATAL_FAILURE(keys(std::vector<qm_test::hand_event>{down ? s_down : s_up})); },
         [&] { return input.key_down(GLFW_KEY_S); }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        ASSERT_NO_FATAL_FAILURE(place_hero({0, 0, r.from_z}, 180.0f));
        ASSERT_NO_FATAL_FAILURE(r.hold(true));
        // Pressed again where another test's window took the focus and GLFW let go of it.
        int let_go = 0;
        ASSERT_TRUE(passes_until([&] {
            pass(0.2f);
            if (program->session.level.name == r.to) return true;
            if (r.held()) {
                let_go = 0;
            } else if (++let_go == 3) {
                let_go = 0;
                r.hold(true);
            }
            return false;
        })) << "never through the portal";
        const glm::vec3 arrived = program->player->position();
        for (int i = 0; i < 10; ++i) pass(0.2f);
        EXPECT_LT(glm::distance(program->player->position(), arrived), 1e-4f) << "held from the level before, it walked the hero";
        EXPECT_EQ(program->session.level.name, r.to);

        ASSERT_NO_FATAL_FAILURE(r.hold(false));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        ASSERT_NO_FATAL_FAILURE(r.hold(true));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        pass(0.2f);
        EXPECT_GT(glm::distance(program->player->position(), arrived), 0.05f) << "pressed anew, it does not walk the hero";
        ASSERT_NO_FATAL_FAILURE(r.hold(false));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    }
}

// W held as the server takes the hero to another level, the system repeating it every 40 ms from
// half a second on, through the loading and on until the hand lets go 0.3 s after the new level
// showed; the repeats the machine was too busy to read come in late, stamped when the system made
// them. A repeat is no press of the hand: the hand paused with the new level before it when it
// pressed nothing new, and its B 0.6 s after the level showed opens the bag.
TEST_F(first_press, a_key_held_across_a_change_of_level_with_its_repeats_flowing_leaves_the_next_press_its_own) {
    auto& input = *program->window->input();
    ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    const unsigned long pressed = qm_test::x_time_from_now(0);
    ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), {{XK_w, true, pressed}})) << "no X display to send keys through";
    // X's milliseconds since the press; the repeats sent so far come up to `repeated`.
    const auto since_press = [&](unsigned long x) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(x - pressed)); };
    unsigned long repeated = pressed + 460;
    std::optional<unsigned long> let_go;  // once the level has shown: 0.3 s after
    const auto repeats_up_to = [&](unsigned long until) {
        std::vector<qm_test::x_key> repeats;
        for (; since_press(repeated + 40) <= since_press(until); repeated += 40) repeats.push_back({XK_w, true, repeated + 40});
        ASSERT_TRUE(repeats.empty() || qm_test::send_x_keys(program->window->handle(), repeats)) << "no X display to send keys through";
    };
    // Held a second in the meadow before the server's word.
    ASSERT_TRUE(passes_until([&] {
        repeats_up_to(qm_test::x_time_from_now(0));
        return since_press(qm_test::x_time_from_now(0)) > 1000;
    }));
    server.send_frame(travelled_to("riverbank"));
    bool timeless = false;
    int repeats_taken = 0;  // after the level showed, by the passes that read them
    const auto count_repeats = [&] {
        for (const orv::input_event& e : input.frame_events())
            repeats_taken += e.what == orv::input_event::kind::key && e.code == GLFW_KEY_W && e.down ? 1 : 0;
    };
    ASSERT_TRUE(passes_until([&] {
        const bool shown = program->session.level.name == "riverbank" && !input.new_screen_to_show();
        if (shown) count_repeats();
        if (shown && !let_go) {
            const std::optional<std::uint32_t> at = program->window->window_time_of(input.shown_at() + 0.3);
            if (!at) return timeless = true;
            let_go = *at;
        }
        repeats_up_to(let_go ? *let_go : qm_test::x_time_from_now(0));
        return let_go && since_press(repeated + 40) > since_press(*let_go);
    })) << "the riverbank never showed";
    ASSERT_FALSE(timeless) << "the display tells no times";
    ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), {{XK_w, false, *let_go}}));
    ASSERT_TRUE(passes_until([&] {
        count_repeats();
        return input.queued() == 0 && !input.key_down(GLFW_KEY_W);
    })) << "W was never let go of";
    EXPECT_GT(repeats_taken, 0) << "no repeat of W reached the game after the level showed";
    ASSERT_FALSE(program->seams.windows.bag.is_open());

    ASSERT_NO_FATAL_FAILURE(after_it_showed(0.6));
    ASSERT_NO_FATAL_FAILURE(keys("b"));
    ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    EXPECT_TRUE(program->seams.windows.bag.is_open()) << "B 0.6 s after the level showed, the hand having let go, did nothing";
}

}  // namespace
