// Keys typed for one screen never act on the screen that takes its place, in the game program as
// main wires it, at a few frames a second: real X keys and clicks wait in the window's queue as the
// screen changes under them (the hero sent back to the hero list, the connection lost, the hero
// screen after signing in, the world entered, another level entered), or come on from a hand that
// has not paused. What the client sends and what a game key would change are read back; the
// player's first key after a pause is the new screen's own.
#include <GLFW/glfw3.h>
#include <X11/keysym.h>
#include <glm/geometric.hpp>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/input.hpp"
#include "engine/render/imgui_layer.hpp"
#include "game/net/client.hpp"
#include "tests/game/app/keys_fixture.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/drawn_text.hpp"

namespace {

using quillmere::net::id_of;
using quillmere::net::message_id;
using qm_test::payload;
using qm_test::hand_event;

const hand_event w_down{GLFW_KEY_W, XK_w, true, 'w'}, w_up{GLFW_KEY_W, XK_w, false, 0};

class keys_across_screens : public app_test::keys_test {
protected:
    void SetUp() override {
        keys_test::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_NO_FATAL_FAILURE(real_hands_and_a_hero_list());
        ASSERT_TRUE(all_sent().empty());
    }

    // What a command would have said on the console: the marketplace's word, travelling, a cast
    // refused for want of a target.
    static void no_command_spoke(const qm_test::capture_cout& console) {
        for (const char* command : {"market", "travelling", "needs a target", "Come closer"})
            EXPECT_EQ(console.count(command), 0u) << console.text();
    }
    // The left button going down or up, as the X server gives it.
    void button(ImVec2 at, bool down, unsigned long time) {
        ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(),
                                            {{static_cast<int>(at.x), static_cast<int>(at.y), down, time}}))
            << "no X display to click through";
    }
    // The right button going down or up, read by the next pass's look at the window's events.
    void right_button(ImVec2 at, bool down) {
        ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(),
                                            {{static_cast<int>(at.x), static_cast<int>(at.y), down, qm_test::x_hand_time(), 3}}))
            << "no X display to click through";
        pass();
    }
    bool turning_the_camera() { return program->state.mouse_look && !program->window->cursor_visible(); }
    // W going down or up on the keyboard, read by the next pass's look at the window's events.
    void w_key(bool down) { ASSERT_NO_FATAL_FAILURE(keys(std::vector<hand_event>{down ? w_down : w_up})); }
    // A pass whose frame takes `seconds` to draw; the hand types `typed` before it shows.
    void slow_pass(double seconds, const char* typed = "") {
        keys_test::slow_pass(seconds, [&] {
            if (*typed) keys(typed);
        });
    }
    // The hero stands for a few passes.
    void hero_stands(const char* why) {
        const glm::vec3 at = program->player->position();
        for (int i = 0; i < 4; ++i) pass();
        EXPECT_LT(glm::distance(program->player->position(), at), 1e-4f) << why;
    }
    // The player, looking at the hero list, presses Return once: the hero goes back into the world.
    void return_to_the_world() {
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        ASSERT_NO_FATAL_FAILURE(keys("\n"));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        EXPECT_EQ(all_sent(), std::vector<std::string>{"enter world"}) << "one Return did not enter the world";
    }
    // The server takes the hero into the meadow.
    void in_the_world_again() {
        ASSERT_NO_FATAL_FAILURE(server_says(entered_world("meadow")));
        ASSERT_TRUE(passes_until([&] {
            return program->state.world_entered && program->session.level.name == "meadow" &&
                   program->client.state() == quillmere::net::connection_state::playing;
        })) << "never back in the world";
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    }
};

// The server sends the hero back to the hero list (it puts the hero into a level this client lacks)
// while keys wait in the queue, in each order that matters, or while the hand goes on without a
// pause as the list shows. Nothing of them reaches the list (the server hears only that the hero
// left), nor the world entered after it; the player's first Return once the list has shown enters
// the world, and keys typed while the world is on its way reach it no more than the list.
TEST_F(keys_across_screens, keys_for_the_world_reach_neither_the_hero_list_nor_the_world_after_it) {
    struct row {
        const char* what;
        const char* queued = "";    // typed in the world, waiting as the list comes
        const char* typed_on = "";  // typed on without a pause as the list shows, read by a slow frame
        bool w_held = false;        // W pressed in the world and held until the world is back
        bool double_click = false;  // a click on the card's place waits; its second as the list shows
        bool turning = false;       // the right button held turning the camera, let go of on the list
        bool running_on = false;    // the hero runs on as the world gives way
        const char* as_it_draws = "";  // typed as the list's first frame draws, slowly
    };
    const row rows[] = {
        {"Enter, a line and its Enter, all queued", "\ncycle 17 ghp bkm\n"},
        {"Enter and the line's start queued, the rest typed on as the hero list shows", "\ncycle ", "17 ghp bkm\n"},
        {"game keys and then an Enter queued: a bar key, bag, skills, map, guild, rest, run on, market, travel, lights",
         "1bkmgcxhpl\n"},
        {"W pressed for the world and held until it is back", "", "", true},
        {"a double click meant for the world, its second click as the hero list shows", "", "", false, true},
        {"the right button held turning the camera, let go of on the hero list", "", "", false, false, true},
        {"running on as the world gives way", "", "", false, false, false, true},
        {"an Enter typed as the hero list's first frame draws, slowly", "", "", false, false, false, false, "\n"},
    };
    const acted unchanged = what_keys_acted_on();
    std::optional<ImVec2> card_at;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        if (r.double_click) {
            ASSERT_TRUE(card_at) << "the rows before never drew the card";
        }
        if (r.running_on) {
            ASSERT_NO_FATAL_FAILURE(type_slowly("x"));
            ASSERT_TRUE(program->state.autorun);
        }
        const ImVec2 middle(640, 400);
        if (r.turning) {
            // Pressed again when another test's window took the focus and GLFW let go of it.
            for (int tries = 0; tries < 5 && !turning_the_camera(); ++tries) {
                ASSERT_NO_FATAL_FAILURE(right_button(middle, true));
                ASSERT_NO_FATAL_FAILURE(passes_until_taken());
            }
            ASSERT_TRUE(turning_the_camera()) << "not turning the camera";
        }
        qm_test::capture_cout console;

        // Typed in the world and waiting as the server's word comes.
        if (*r.queued) {
            ASSERT_NO_FATAL_FAILURE(keys(r.queued));
        }
        if (r.w_held) {
            ASSERT_NO_FATAL_FAILURE(w_key(true));
        }
        const unsigned long first_click = qm_test::x_hand_time();
        if (r.double_click) {
            ASSERT_NO_FATAL_FAILURE(button(*card_at, true, first_click));
            ASSERT_NO_FATAL_FAILURE(button(*card_at, false, first_click + 40));
        }
        pass();
        ASSERT_TRUE(r.running_on || r.turning || *r.as_it_draws || program->window->input()->queued() > 0) << "nothing waits";
        ASSERT_NO_FATAL_FAILURE(server_says(entered_world("atlantis")));
        ASSERT_NO_FATAL_FAILURE(slow_pass(*r.as_it_draws ? 1.0 : 0.0, r.as_it_draws));
        ASSERT_EQ(program->state.screen, quillmere::screen_kind::heroes) << "the world did not give way";
        // The hand going on as the list shows, at a frame a second: the frame that reads its keys
        // ends well after the pause that would tell the player had looked.
        if (*r.typed_on) {
            qm_test::x_hand_goes_on();
            ASSERT_NO_FATAL_FAILURE(keys(r.typed_on));
            ASSERT_NO_FATAL_FAILURE(slow_pass(1.0));
        }
        if (r.double_click) {
            ASSERT_NO_FATAL_FAILURE(button(*card_at, true, first_click + 100));
            ASSERT_NO_FATAL_FAILURE(button(*card_at, false, first_click + 140));
        }
        if (r.turning) {
            ASSERT_NO_FATAL_FAILURE(right_button(middle, false));
        }
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        ASSERT_TRUE(passes_until([&] { return hero_list_shown(); })) << "no hero list" << last_frame_drew();
        card_at = hero_card();

        EXPECT_EQ(all_sent(), std::vector<std::string>{"leave world"});
        EXPECT_EQ(what_keys_acted_on(), unchanged) << "a key for the world acted";
        EXPECT_TRUE(program->window->cursor_visible()) << "the cursor stayed hidden";
        EXPECT_FALSE(program->state.mouse_look);
        EXPECT_FALSE(ImGui::GetIO().MouseDown[ImGuiMouseButton_Right]) << "the right button stays down for the hero list";
        EXPECT_STREQ(program->social.chat.typed(), "");
        no_command_spoke(console);

        // Once the list has shown, one Return enters the world; what the hand types as the world
        // comes is typed for the list, and reaches the world no more.
        ASSERT_NO_FATAL_FAILURE(return_to_the_world());
        ASSERT_NO_FATAL_FAILURE(keys("1bkx\nhi\n"));
        pass();
        ASSERT_NO_FATAL_FAILURE(in_the_world_again());
        EXPECT_EQ(all_sent(), std::vector<std::string>{}) << "a key for the hero list reached the world";
        EXPECT_EQ(what_keys_acted_on(), unchanged) << "a key for the hero list acted in the world";
        no_command_spoke(console);
        if (r.w_held) {
            ASSERT_NO_FATAL_FAILURE(hero_stands("W pressed for the world walks the hero in the next"));
            ASSERT_NO_FATAL_FAILURE(w_key(false));
            pass();
            ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        }
        ASSERT_NO_FATAL_FAILURE(hero_stands("the hero walks by itself"));
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    }
}

// The connection drops while keys and clicks wait in the queue, in each order that matters, or while
// the hand goes on as the sign-in screen shows: nothing of them reaches it (no button pressed, no
// field given the keyboard, so letters typed after a pause act on none), and once it has shown the
// name typed into its field stays there. Signed in again while Enter waits, the hero screen that
// comes does not enter the world by it; the player's Return does.
TEST_F(keys_across_screens, keys_for_the_world_never_reach_the_sign_in_screen_nor_the_hero_screen_after_it) {
    struct row {
        const char* what;
        const char* queued = "";     // typed in the world, waiting as the connection drops
        const char* typed_on = "";   // typed on without a pause as the sign-in screen shows
        const char* double_click = "";  // a click on this widget's place waits; its second as the screen shows
    };
    const row rows[] = {
        {"Enter, a line and its Enter queued; letters and Enter typed on", "\ncycle 17 ghp bkm\n", "xc\n"},
        {"a double click meant for the world, its second click where Try again shows", "", "", "Try again"},
        {"a double click meant for the world, its second click where the name field shows", "", "", "##name"},
    };
    const acted unchanged = what_keys_acted_on();
    qm_test::capture_cout console;
    const auto connection_lost = [&] {
        server.close_client();
        ASSERT_TRUE(qm_test::wait_until([&] { return program->client.state() == quillmere::net::connection_state::failed; },
                                        std::chrono::seconds(60)))
            << "the connection was never lost";
    };
    const auto signed_in_again = [&] {
        const std::size_t connections = server.connection_count();
        ASSERT_TRUE(click_button("Try again"));
        ASSERT_TRUE(server.wait_for_client(connections + 1, std::chrono::seconds(60)));
        ASSERT_TRUE(server.next_frame(std::chrono::seconds(60)).has_value()) << "no hello";
        ASSERT_TRUE(passes_until([&] { return program->client.state() == quillmere::net::connection_state::connected; }));
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        std::optional<ImVec2> click_at;
        if (*r.double_click) {
            click_at = place_of(r.double_click);
            ASSERT_TRUE(click_at) << "the rows before never drew " << r.double_click;
        }
        const std::size_t connections = server.connection_count();
        if (*r.queued) {
            ASSERT_NO_FATAL_FAILURE(keys(r.queued));
        }
        const unsigned long first_click = qm_test::x_hand_time();
        if (click_at) {
            ASSERT_NO_FATAL_FAILURE(button(*click_at, true, first_click));
            ASSERT_NO_FATAL_FAILURE(button(*click_at, false, first_click + 40));
        }
        pass();
        ASSERT_NO_FATAL_FAILURE(connection_lost());
        pass();
        ASSERT_EQ(program->state.screen, quillmere::screen_kind::sign_in);
        if (*r.typed_on) {
            qm_test::x_hand_goes_on();
            ASSERT_NO_FATAL_FAILURE(keys(r.typed_on));
        }
        if (click_at) {
            ASSERT_NO_FATAL_FAILURE(button(*click_at, true, first_click + 100));
            ASSERT_NO_FATAL_FAILURE(button(*click_at, false, first_click + 140));
        }
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        // The player looks, and types: no field has the keyboard.
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        ASSERT_NO_FATAL_FAILURE(type_slowly("xc"));
        EXPECT_TRUE(qm_test::was_drawn("your name or email")) << "a field of the sign-in screen took letters";
        EXPECT_EQ(server.connection_count(), connections) << "a key or click pressed Try again";
        EXPECT_EQ(what_keys_acted_on(), unchanged) << "a key for the world acted";
        EXPECT_STREQ(program->social.chat.typed(), "");
        no_command_spoke(console);

        // Enter twice as the server signs the player in: the hero screen does not enter the world by it.
        ASSERT_NO_FATAL_FAILURE(signed_in_again());
        hands_off_the_mouse();
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        ASSERT_NO_FATAL_FAILURE(keys("\n\n"));
        pass();
        server.send_frame(payload(id_of(message_id::logged_in)).u64(1).str("acct").u8(0));
        ASSERT_NO_FATAL_FAILURE(server_says(hero_list("Hero")));
        pass();
        ASSERT_EQ(program->state.screen, quillmere::screen_kind::heroes);
        qm_test::x_hand_goes_on();
        ASSERT_NO_FATAL_FAILURE(keys("\n"));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        ASSERT_TRUE(passes_until([&] { return hero_list_shown(); }))
            << "no hero list; sent " << ::testing::PrintToString(all_sent()) << "; drawn " << qm_test::drawn_text_dump().substr(0, 3000);
        EXPECT_EQ(all_sent(), std::vector<std::string>{}) << "an Enter typed for the sign-in screen entered the world";
        ASSERT_NO_FATAL_FAILURE(return_to_the_world());
        ASSERT_NO_FATAL_FAILURE(in_the_world_again());
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        EXPECT_EQ(what_keys_acted_on(), unchanged);
        no_command_spoke(console);
    }

    // Looking at the sign-in screen after the connection was lost, the player types the name into
    // its field.
    ASSERT_NO_FATAL_FAILURE(connection_lost());
    ASSERT_TRUE(passes_until([&] { return program->state.screen == quillmere::screen_kind::sign_in; }));
    ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    ASSERT_TRUE(click_button("##name"));
    hands_off_the_mouse();
    ASSERT_NO_FATAL_FAILURE(type_slowly("demo"));
    EXPECT_TRUE(qm_test::was_drawn("demo")) << "the name typed on the sign-in screen is not in its field";
}

// The player who stops typing as the hero list comes and presses Return once, at a frame a second:
// the Return is read with the frame after the list's first, a pause after the list showed, and is
// the list's own, not the end of the line the world took with it. It enters the world.
TEST_F(keys_across_screens, at_a_frame_a_second_the_first_return_after_a_pause_enters_the_world) {
    ASSERT_NO_FATAL_FAILURE(keys("\ncycle 17"));
    pass();
    ASSERT_NO_FATAL_FAILURE(server_says(entered_world("atlantis")));
    pass();
    ASSERT_EQ(program->state.screen, quillmere::screen_kind::heroes) << "the world did not give way";
    // A frame a second and a half: the hand presses Return 0.9 s after the list showed.
    ASSERT_NO_FATAL_FAILURE(slow_pass(1.5, "\n"));
    ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    EXPECT_EQ(all_sent(), (std::vector<std::string>{"leave world", "enter world"})) << "the first Return after a pause did nothing";
    ASSERT_NO_FATAL_FAILURE(in_the_world_again());
    EXPECT_STREQ(program->social.chat.typed(), "");
}

// The server moves the hero to another level while keys wait in the queue: the game keys reach
// the new level no more than they would another screen, and W pressed for the last level walks the
// hero in the new one only once pressed anew. A line being opened goes on: its letters, those
// waiting and those the hand types on, go into it, and its Enter sends it. Keys typed while the
// loading screen draws do not act in the level that comes.
TEST_F(keys_across_screens, a_level_entered_keeps_the_line_and_sets_aside_the_game_keys) {
    struct row {
        const char* what;
        const char* queued;
        const char* typed_on;
        bool w_held;
        const char* while_loading;
        std::vector<std::string> sent;
    };
    const row rows[] = {
        {"game keys queued, W held", "1bkmgcxhpl", "e", true, "", {}},
        {"Enter and a line's start queued, the rest typed on", "\nhello", " there\n", false, "", {"chat hello there"}},
        {"game keys typed while the loading screen draws", "", "", false, "1bkmcx", {}},
    };
    const char* levels[] = {"riverbank", "meadow"};
    const acted unchanged = what_keys_acted_on();
    int entered = 0;
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        qm_test::capture_cout console;
        const char* level = levels[entered++ % 2];
        if (*r.while_loading) {
            auto& draw = program->seams.loading.draw;
            draw = [this, typed = r.while_loading, inner = draw, sent = false](const std::string& title, const std::string& status,
                                                                                float fraction, bool force) mutable {
                if (!std::exchange(sent, true)) {
                    EXPECT_TRUE(qm_test::as_x_keys(program->window->handle(), qm_test::typing_hand(typed, qm_test::hand_style::taps)));
                }
                inner(title, status, fraction, force);
            };
        }
        if (*r.queued) {
            ASSERT_NO_FATAL_FAILURE(keys(r.queued));
        }
        if (r.w_held) {
            ASSERT_NO_FATAL_FAILURE(w_key(true));
        }
        pass();
        ASSERT_NO_FATAL_FAILURE(server_says(travelled_to(level)));
        pass();
        ASSERT_EQ(program->session.level.name, level);
        if (*r.typed_on) {
            qm_test::x_hand_goes_on();
            ASSERT_NO_FATAL_FAILURE(keys(r.typed_on));
        }
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        EXPECT_EQ(all_sent(), r.sent);
        EXPECT_EQ(what_keys_acted_on(), unchanged) << "a key for the last level acted";
        EXPECT_STREQ(program->social.chat.typed(), "");
        no_command_spoke(console);
        ASSERT_NO_FATAL_FAILURE(hero_stands("a key for the last level walks the hero"));
        if (r.w_held) {
            ASSERT_NO_FATAL_FAILURE(w_key(false));
            pass();
            ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        }
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    }
}

// The chat's line goes on into another level, where it takes clicks on its field. Two clicks on the
// field 0.1 s apart, the first taken in the meadow and the second in the riverbank entered between
// them, are two single clicks: the line is not selected whole, so the letter typed after them goes
// in beside its text rather than in its place.
TEST_F(keys_across_screens, a_click_before_a_change_of_level_never_pairs_with_one_after_it_as_a_double_click) {
    ASSERT_NO_FATAL_FAILURE(type_slowly("\nhello there"));
    ASSERT_TRUE(orv::imgui_layer::line_open()) << "the chat did not take the line";
    const std::optional<qm_test::drawn_text> line = qm_test::find_drawn("hello there");
    ASSERT_TRUE(line) << "the line is not drawn";
    const ImVec2 on_the_field = line->centre();
    const unsigned long first = qm_test::x_hand_time();
    ASSERT_NO_FATAL_FAILURE(button(on_the_field, true, first));
    ASSERT_NO_FATAL_FAILURE(button(on_the_field, false, first + 40));
    ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    ASSERT_NO_FATAL_FAILURE(server_says(travelled_to("riverbank")));
    ASSERT_NO_FATAL_FAILURE(wait_for_level("riverbank"));
    ASSERT_TRUE(orv::imgui_layer::line_open()) << "the line did not go on into the riverbank";
    // Read in the riverbank, however late: the hand pressed it 0.1 s after the first.
    ASSERT_NO_FATAL_FAILURE(button(on_the_field, true, first + 100));
    ASSERT_NO_FATAL_FAILURE(button(on_the_field, false, first + 140));
    ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    ASSERT_NO_FATAL_FAILURE(type_slowly("x\n"));
    const std::vector<std::string> sent = all_sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_NE(sent[0], "chat x") << "the two clicks selected the line as a double click";
    EXPECT_EQ(sent[0].size(), std::string("chat hello therex").size()) << sent[0];
}

}  // namespace
