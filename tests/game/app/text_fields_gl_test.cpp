// What the hand types after a key or click that sends the keyboard to another text field lands in
// that field, in order, at any pace and however slowly the frames come: Tab and Shift+Tab between
// the sign-in form's fields, a click into a field and typing at once, a window that opens with its
// field taking the keyboard. In the game program as main wires it, with real X keys and clicks at a
// few frames a second; what the fields held is read back from what the game sends (the website's
// sign-in, the server's messages). And a field that takes the keyboard again after the game changed
// its text meanwhile starts from that text: an undo there finds nothing of the text before.
#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/input.hpp"
#include "engine/render/imgui_layer.hpp"
#include "game/net/client.hpp"
#include "tests/game/app/program_fixture.hpp"
#include "tests/game/app/sign_in_site.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/typing_hand.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/support/x_keys.hpp"

namespace {

using quillmere::net::connection_state;
using quillmere::net::id_of;
using quillmere::net::message_id;
using qm_test::payload;

class text_fields : public app_test::program_test {
protected:
    void SetUp() override {
        more_settings = website.settings();
        program_test::SetUp();
        if (HasFatalFailure()) return;
        // Frames as a loaded machine draws them, and the display's own keyboard and mouse.
        slow_frames_of_this_test_alone(frame_seconds);
        hands_off_the_mouse();
        program->window->input()->set_device(orv::input_device::glfw());
        ASSERT_TRUE(passes_until([&] { return program->client.state() == connection_state::connected; }));
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    }

    // The hand's strokes as real X keys against frames `frame_seconds` apart: those of one frame's
    // time come in together and the next pass reads them; then passes until all is taken. Where a
    // place is named, the hand clicks there first and types on at once.
    void type(std::string_view keys, int pace_ms, const std::string& click_first = "") {
        unsigned long from = qm_test::x_time_from_now(20);
        std::vector<qm_test::x_button> click;
        if (!click_first.empty()) {
            // A widget the toolkit names, else a caption drawn (ImGui's own tabs).
            std::optional<ImVec2> at = steady_place_of(click_first);
            if (!at) at = steady_text(click_first);
            ASSERT_TRUE(at) << click_first << " is not drawn";
            const int x = static_cast<int>(at->x), y = static_cast<int>(at->y);
            click = {{x, y, true, from}, {x, y, false, from + 40}};
            from += static_cast<unsigned long>(std::max(pace_ms, 60));
        }
        const std::vector<qm_test::x_key> all = qm_test::paced_strokes(keys, from, pace_ms);
        const unsigned long frame_ms = static_cast<unsigned long>(frame_seconds * 1000.0f);
        for (std::size_t i = 0; i < all.size() || !click.empty();) {
            std::vector<qm_test::x_key> frame;
            const unsigned long ends = (click.empty() ? *all[i].time : click.front().time) + frame_ms;
            for (; i < all.size() && *all[i].time < ends; ++i) frame.push_back(all[i]);
            if (!click.empty()) {
                ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), click)) << "no X display to click through";
                click.clear();
            }
            ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), frame)) << "no X display to send keys through";
            pass();
        }
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    }
    // Whether the text is drawn within the widget of that label.
    bool field_shows(const std::string& label, const std::string& text) const {
        const auto at = places().find(label);
        if (at == places().end()) return false;
        for (const qm_test::drawn_text& t : qm_test::find_all_drawn(text)) {
            const ImVec2 c = t.centre();
            if (c.x >= at->second.min.x && c.x <= at->second.max.x && c.y >= at->second.min.y && c.y <= at->second.max.y) return true;
        }
        return false;
    }

    // The game hands the website's token to the server, which refuses it: the form is the player's
    // again, its password emptied, the name kept.
    void server_refuses_the_sign_in() {
        ASSERT_TRUE(passes_until([&] { return program->front.sign_in_sent(); })) << "the token never went to the server";
        server.send_frame(payload(id_of(message_id::refused)).u8(0).str("Not today"));
        ASSERT_TRUE(passes_until([&] { return !program->front.sign_in_sent(); })) << "the form never came back";
    }

    // The hand clicks `button` (Log out, Try again) once it has looked at the screen: the game
    // connects anew, and the server hears its hello.
    void connect_anew_by(const std::string& button) {
        const std::size_t connections = server.connection_count();
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        ASSERT_NO_FATAL_FAILURE(type("", 60, button));
        ASSERT_TRUE(server.wait_for_client(connections + 1, std::chrono::seconds(60))) << button << " did not connect anew";
        ASSERT_TRUE(server.next_frame(std::chrono::seconds(60)).has_value()) << "no hello";
        ASSERT_TRUE(passes_until([&] { return program->client.state() == connection_state::connected; }));
    }
    void log_out() { connect_anew_by("Log out"); }

    static constexpr float frame_seconds = 0.25f;
    app_test::sign_in_site website;
};

// Tab from the name field to the password and Shift+Tab back, at the paces of a quick typist to a
// slow one: at the quickest, a frame reads a dozen keys; at the slowest, one or two.
TEST_F(text_fields, letters_after_tab_and_shift_tab_land_in_the_field_they_follow) {
    std::size_t asked = 0;
    for (const int pace : {20, 60, 120, 200}) {
        SCOPED_TRACE(std::to_string(pace) + " ms a key");
        ASSERT_NO_FATAL_FAILURE(type("", pace, "##name"));
        ASSERT_NO_FATAL_FAILURE(type("^aabcd\tefgh~\twxyz\t\n", pace));
        const auto with = website.signed_in_with(++asked);
        ASSERT_TRUE(with) << "Return in the password field did not sign in";
        EXPECT_EQ(with->first, "wxyz");
        EXPECT_EQ(with->second, "efgh");
        ASSERT_NO_FATAL_FAILURE(server_refuses_the_sign_in());
    }
}

// A click into a field with the hand typing on at once, quick and slow: the letters go into the
// field clicked, from one field to the other.
TEST_F(text_fields, letters_typed_at_once_after_a_click_into_a_field_land_in_it) {
    std::size_t asked = 0;
    for (const int pace : {20, 120}) {
        SCOPED_TRACE(std::to_string(pace) + " ms a key");
        ASSERT_NO_FATAL_FAILURE(type("^aabcd", pace, "##name"));
        ASSERT_NO_FATAL_FAILURE(type("efgh\n", pace, "##password"));
        const auto with = website.signed_in_with(++asked);
        ASSERT_TRUE(with) << "Return in the password field did not sign in";
        EXPECT_EQ(with->first, "abcd");
        EXPECT_EQ(with->second, "efgh");
        ASSERT_NO_FATAL_FAILURE(server_refuses_the_sign_in());
    }
}

// The new-hero form opens with its name field taking the keyboard: a name typed at once after the
// click that opens it is the new hero's, whole.
TEST_F(text_fields, a_name_typed_as_the_new_hero_form_opens_is_the_heros) {
    sign_in_with_hero("Hero");
    ASSERT_TRUE(passes_until([&] { return hero_list_shown(); })) << "no hero list" << last_frame_drew();
    ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    ASSERT_NO_FATAL_FAILURE(type("grub", 60, "Create a new hero"));
    ASSERT_NO_FATAL_FAILURE(type("", 60, "Create"));
    for (auto f = server.next_frame(std::chrono::seconds(60)); f; f = server.next_frame(std::chrono::seconds(60))) {
        if (f->at(0) != id_of(message_id::create_character)) continue;
        EXPECT_NE(std::string(f->begin(), f->end()).find("grub"), std::string::npos) << "the hero was not named grub";
        return;
    }
    FAIL() << "no hero was made";
}

// Signed in while the server holds the account's heroes back 1.3 or 3.0 s: the empty list opens the
// new-hero form with its name field taking the keyboard. Typed into ("Bobby") or clicked in (a side
// chosen), the form is the player's: it stays when the heroes come, with its name and its way back
// to the list. Untouched, it gives way to them. Either way the player can open it again from the
// list, and it stays open.
TEST_F(text_fields, the_form_the_empty_list_opened_gives_way_to_late_heroes_only_untouched) {
    enum class hand { untouched, typed, clicked };
    struct row {
        hand touch;
        double heroes_after;  // seconds after the sign-in
    };
    const row rows[] = {{hand::typed, 1.3}, {hand::typed, 3.0}, {hand::clicked, 1.3}, {hand::untouched, 1.3}, {hand::untouched, 3.0}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.touch == hand::typed ? "typed into" : r.touch == hand::clicked ? "clicked in" : "untouched") +
                     ", the heroes " + std::to_string(r.heroes_after) + " s late");
        if (&r != &rows[0]) {
            ASSERT_NO_FATAL_FAILURE(log_out());
        }
        server.send_frame(payload(id_of(message_id::logged_in)).u64(1).str("acct").u8(0));
        const auto signed_in = std::chrono::steady_clock::now();
        ASSERT_TRUE(passes_until([&] { return program->front.creating() && orv::imgui_layer::line_open(); }))
            << "the empty list did not open the form with its name field taking the keyboard" << last_frame_drew();
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        if (r.touch == hand::typed) {
            ASSERT_NO_FATAL_FAILURE(type("~bobby", 120));
        } else if (r.touch == hand::clicked) {
            ASSERT_NO_FATAL_FAILURE(type("", 60, "Smorcs of Anzor"));
        }
        const auto due = signed_in + std::chrono::milliseconds(static_cast<int>(r.heroes_after * 1000));
        ASSERT_TRUE(passes_until([&] { return std::chrono::steady_clock::now() >= due; }));
        server.send_frame(hero_list("Hero"));
        ASSERT_TRUE(passes_until([&] { return !program->client.characters().empty(); })) << "the heroes never came";
        for (int i = 0; i < 4; ++i) pass();
        if (r.touch == hand::untouched) {
            EXPECT_FALSE(program->front.creating()) << "the untouched form did not give way to the heroes";
        } else {
            ASSERT_TRUE(program->front.creating()) << "the form the player touched gave way to the heroes";
            if (r.touch == hand::typed) {
                EXPECT_TRUE(field_shows("##new_name", "Bobby")) << last_frame_drew();
            }
            ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
            ASSERT_NO_FATAL_FAILURE(type("", 60, "Back"));
            EXPECT_FALSE(program->front.creating()) << "Back did not lead to the list";
        }
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        ASSERT_NO_FATAL_FAILURE(type("", 60, "Create a new hero"));
        for (int i = 0; i < 4; ++i) pass();
        EXPECT_TRUE(program->front.creating()) << "the form does not open again from the list";
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        ASSERT_NO_FATAL_FAILURE(type("", 60, "Back"));
    }
}

// Signed in to an account whose heroes have not come yet, again and again: each time the form the
// empty list opens gives its name field the keyboard, though the hero screen's other windows appear
// in the same frame as the form or in a later one.
TEST_F(text_fields, the_form_the_empty_list_opens_gives_its_name_field_the_keyboard_every_time) {
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE("sign-in " + std::to_string(round + 1));
        if (round > 0) {
            ASSERT_NO_FATAL_FAILURE(log_out());
            // Every other round the sign-in comes while the sign-in screen is still drawn a while.
            for (int i = 0; i < round % 2 * 3; ++i) pass();
        }
        server.send_frame(payload(id_of(message_id::logged_in)).u64(1).str("acct").u8(0));
        ASSERT_TRUE(passes_until([&] { return program->front.creating(); })) << "the empty list did not open the form" << last_frame_drew();
        for (int i = 0; i < 4; ++i) pass();
        EXPECT_TRUE(orv::imgui_layer::line_open()) << "the name field did not take the keyboard";
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        ASSERT_NO_FATAL_FAILURE(type("~bo", 120));
        EXPECT_TRUE(field_shows("##new_name", "Bo")) << last_frame_drew();
    }
}

// Sent back from the world to an empty list (its last hero gone), the form opens in the frame the
// hero screen's own windows appear in, and they take ImGui's focus, dropping the name field's first
// asks for the keyboard: it asks again until the field has it. A click on a side read in those frames
// waits until the field has the keyboard, and then takes it from the field: what the hand types next
// goes into no field, as after any click on a side, and the name stays empty.
TEST_F(text_fields, the_form_a_return_from_the_world_opens_asks_for_the_keyboard_until_a_click_chooses) {
    using std::chrono::steady_clock;
    for (const int click_in_frame : {0, 1, 2, 3}) {
        SCOPED_TRACE(click_in_frame == 0 ? std::string("no click")
                                         : "a click read in the form's frame " + std::to_string(click_in_frame + 1));
        if (click_in_frame != 0) {
            ASSERT_NO_FATAL_FAILURE(log_out());  // the next sign-in starts with no form
        }
        ASSERT_NO_FATAL_FAILURE(enter_world());
        const steady_clock::time_point rested = steady_clock::now() + std::chrono::milliseconds(700);
        server.send_frame(payload(id_of(message_id::logged_in)).u64(1).str("acct").u8(0));
        server.send_frame(payload(id_of(message_id::character_list)).u16(0));
        // The first frame that draws the form.
        ASSERT_TRUE(passes_until([&] {
            const auto side = places().find("Smorcs of Anzor");
            return side != places().end() && std::abs(side->second.frame) == ImGui::GetFrameCount();
        })) << "the empty list did not open the form" << last_frame_drew();
        if (click_in_frame == 0) {
            for (int i = 0; i < 6; ++i) pass();
            EXPECT_TRUE(orv::imgui_layer::line_open()) << "the name field did not take the keyboard";
            ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
            ASSERT_NO_FATAL_FAILURE(type("~bo", 120));
            EXPECT_TRUE(field_shows("##new_name", "Bo")) << last_frame_drew();
            continue;
        }
        const std::optional<ImVec2> side = place_of("Smorcs of Anzor");
        for (int i = 1; i < click_in_frame; ++i) pass();
        // A hand that rested reacts to the form a fifth of a second after it showed; the next pass
        // reads the click.
        std::this_thread::sleep_until(std::max(rested, steady_clock::now() + std::chrono::milliseconds(200)));
        const unsigned long at = qm_test::x_time_from_now(0);
        const int x = static_cast<int>(side->x), y = static_cast<int>(side->y);
        ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), {{x, y, true, at}, {x, y, false, at + 40}}))
            << "no X display to click through";
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        for (int i = 0; i < 4; ++i) pass();
        EXPECT_FALSE(orv::imgui_layer::line_open()) << "the name field took the keyboard after the click";
        ASSERT_NO_FATAL_FAILURE(type("~xy", 200));
        EXPECT_FALSE(field_shows("##new_name", "Xy")) << last_frame_drew();
    }
}

// In the world, with the game master's window and the chat open: clicks from one field into another,
// and from the chat's line into a field and back, each with the hand typing on at once. (Tab is the
// world's targeting key there, kept from the fields.)
TEST_F(text_fields, in_the_world_letters_typed_at_once_after_a_click_land_in_the_field_clicked) {
    ASSERT_NO_FATAL_FAILURE(enter_world("magician", "meadow", false, true));
    ASSERT_NO_FATAL_FAILURE(type("", 60, "Off we go"));
    program->seams.windows.game_master.toggle();
    ASSERT_NO_FATAL_FAILURE(type("", 60, "Players & levels"));
    ASSERT_NO_FATAL_FAILURE(type("bob", 60, "##typed"));
    ASSERT_NO_FATAL_FAILURE(type("meadow", 60, "##level"));
    ASSERT_NO_FATAL_FAILURE(type("\nhi", 60));
    ASSERT_NO_FATAL_FAILURE(type("zed", 60, "##typed"));
    ASSERT_NO_FATAL_FAILURE(type("yo\n", 60, "##say"));
    EXPECT_TRUE(field_shows("##typed", "bobzed")) << qm_test::drawn_text_dump();
    EXPECT_TRUE(field_shows("##level", "meadow")) << qm_test::drawn_text_dump();
    for (auto f = server.next_frame(std::chrono::seconds(60)); f; f = server.next_frame(std::chrono::seconds(60))) {
        if (f->at(0) != id_of(message_id::chat)) continue;
        // The click beside the chat's line ended it: the line is what was typed after the click back.
        EXPECT_EQ(std::string(f->begin() + 6, f->end()), "yo");
        return;
    }
    FAIL() << "no line was sent";
}

// A field the game changed while it did not have the keyboard (a line sent or dropped, a form
// emptied), taking the keyboard again: Ctrl+Z there undoes nothing of what was typed before, and
// the next letter is the field's whole text. (ImGui would otherwise keep the field's old edits,
// undo letters no longer there and write the next one before its own buffer.)
class field_edits : public text_fields {
protected:
    // The server's word that puts the hero into a level; one this client lacks sends it back to
    // the hero list.
    static payload entered_world(const std::string& level) {
        return payload(id_of(message_id::entered_world))
            .u32(hero_id).u64(99).str("Hero").str("humans").str("magician").str(level).vec3(0, 0, 0).u8(0).u8(1);
    }
    void in_the_world() {
        ASSERT_NO_FATAL_FAILURE(enter_world("magician"));
        ASSERT_NO_FATAL_FAILURE(type("", 60, "Off we go"));
    }
    // The next chat line the client sent; none when none came.
    std::optional<std::string> next_chat_line() {
        for (auto f = server.next_frame(std::chrono::seconds(60)); f; f = server.next_frame(std::chrono::seconds(60))) {
            if (f->at(0) == id_of(message_id::chat)) return std::string(f->begin() + 6, f->end());
        }
        return std::nullopt;
    }
};

TEST_F(field_edits, the_chat_line_after_one_sent_starts_empty) {
    ASSERT_NO_FATAL_FAILURE(in_the_world());
    ASSERT_NO_FATAL_FAILURE(type("\nhello\n", 60));
    EXPECT_EQ(next_chat_line(), "hello");
    ASSERT_NO_FATAL_FAILURE(type("\n^zx\n", 60));
    EXPECT_EQ(next_chat_line(), "x");
}

TEST_F(field_edits, the_chat_line_after_one_dropped_with_the_world_starts_empty) {
    ASSERT_NO_FATAL_FAILURE(in_the_world());
    ASSERT_NO_FATAL_FAILURE(type("\nhello", 60));
    ASSERT_TRUE(orv::imgui_layer::line_open()) << "the line never opened";
    server.send_frame(hero_list("Hero"));
    server.send_frame(entered_world("atlantis"));
    ASSERT_TRUE(passes_until([&] { return hero_list_shown(); })) << "no hero list" << last_frame_drew();
    server.send_frame(entered_world("meadow"));
    ASSERT_TRUE(passes_until([&] { return program->player && program->state.world_entered; })) << "never back in the world";
    ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    ASSERT_NO_FATAL_FAILURE(type("\n^zx\n", 60));
    EXPECT_EQ(next_chat_line(), "x");
}

TEST_F(field_edits, the_password_emptied_by_a_refused_sign_in_starts_empty) {
    ASSERT_NO_FATAL_FAILURE(type("^aabcd\tefgh\n", 60, "##name"));
    ASSERT_TRUE(website.signed_in_with(1)) << "Return in the password field did not sign in";
    ASSERT_NO_FATAL_FAILURE(server_refuses_the_sign_in());
    ASSERT_NO_FATAL_FAILURE(type("^zx\n", 60, "##password"));
    const auto with = website.signed_in_with(2);
    ASSERT_TRUE(with) << "Return in the password field did not sign in";
    EXPECT_EQ(with->first, "abcd");
    EXPECT_EQ(with->second, "x");
}

TEST_F(field_edits, the_new_heros_name_after_the_form_was_left_starts_empty) {
    sign_in_with_hero("Hero");
    ASSERT_TRUE(passes_until([&] { return hero_list_shown(); })) << "no hero list" << last_frame_drew();
    ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    ASSERT_NO_FATAL_FAILURE(type("grub", 60, "Create a new hero"));
    ASSERT_NO_FATAL_FAILURE(type("", 60, "Back"));
    ASSERT_NO_FATAL_FAILURE(type("^zx", 60, "Create a new hero"));
    ASSERT_NO_FATAL_FAILURE(type("", 60, "Create"));
    for (auto f = server.next_frame(std::chrono::seconds(60)); f; f = server.next_frame(std::chrono::seconds(60))) {
        if (f->at(0) != id_of(message_id::create_character)) continue;
        // The name goes first: its length in four bytes, lowest first, then its letters.
        EXPECT_EQ(std::string(f->begin() + 1, f->end()).substr(0, 5), std::string("\x01\x00\x00\x00x", 5))
            << "the hero was not named x";
        return;
    }
    FAIL() << "no hero was made";
}

// A field that outlives a change of screen holds every letter typed for it, or none: the game
// master's and the guild's windows over the world the hero list gives way to, the sign-in form the
// hero screen gives way to, the new-hero form the lost connection takes away. The hand types "Lost"
// into one at 120 ms a key, and the change comes with the "t" read but not yet taken: it is set
// aside, typed for the screen that went. Back on a screen that draws the field, it shows "Lost" or
// nothing of it, never "Los".
// Where a field is drawn, and so which change takes it away.
enum class place { game_master, game_master_items, guild, sign_in, password, new_hero };

class kept_fields : public text_fields {
protected:
    // The server's word that puts the hero into a level; one this client lacks sends it back to
    // the hero list.
    static payload entered_world(const std::string& level) {
        return payload(id_of(message_id::entered_world))
            .u32(hero_id).u64(99).str("Hero").str("humans").str("magician").str(level).vec3(0, 0, 0).u8(0).u8(1);
    }
    // The server's word, received by the client before the next pass's update reads it.
    void server_says(const payload& m) {
        server.send_frame(m);
        ASSERT_TRUE(qm_test::wait_until([&] { return program->client.inbound_bytes() > 0; }, std::chrono::seconds(60)))
            << "the client never received the server's word";
    }
    void connection_lost() {
        server.close_client();
        ASSERT_TRUE(qm_test::wait_until([&] { return program->client.state() == connection_state::failed; },
                                        std::chrono::seconds(60)))
            << "the connection was never lost";
    }
    // "Try again" on the sign-in screen the lost connection showed, and the server's sign-in (of a
    // game master, where asked).
    void signed_in_again(bool game_master = false) {
        ASSERT_NO_FATAL_FAILURE(connect_anew_by("Try again"));
        server.send_frame(payload(id_of(message_id::logged_in)).u64(1).str("acct").u8(game_master ? 1 : 0));
        server.send_frame(hero_list("Hero"));
        ASSERT_NO_FATAL_FAILURE(until_the_heroes());
    }
    // The hero screen with the account's hero on it.
    void until_the_heroes() {
        ASSERT_TRUE(passes_until([&] {
            return program->state.screen == quillmere::screen_kind::heroes && !program->client.characters().empty();
        })) << "no heroes" << last_frame_drew();
    }
    void in_the_world(bool game_master) {
        ASSERT_NO_FATAL_FAILURE(enter_world("magician", "meadow", false, game_master));
        ASSERT_NO_FATAL_FAILURE(type("", 60, "Off we go"));
    }
    // The hero back in the meadow, the player looking at it.
    void back_in_the_world() {
        server.send_frame(entered_world("meadow"));
        ASSERT_TRUE(passes_until([&] { return program->player && program->state.world_entered; })) << "never back in the world";
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    }

    // The field on screen, given the keyboard by a click.
    void to_the_field(place where, const char* field) {
        switch (where) {
            case place::game_master:
            case place::game_master_items:
                ASSERT_NO_FATAL_FAILURE(in_the_world(true));
                program->game_master.show();
                ASSERT_NO_FATAL_FAILURE(type("", 60, where == place::game_master ? "Players & levels" : "Items"));
                break;
            case place::guild:
                ASSERT_NO_FATAL_FAILURE(in_the_world(false));
                // An officer of a guild of nobody yet: the window asks players in.
                server.send_frame(payload(id_of(message_id::guild_info)).str("Hollow").u8(1).u16(0));
                ASSERT_TRUE(passes_until([&] { return program->client.guild().name == "Hollow"; }));
                program->social.guild.set_open(true);
                break;
            case place::sign_in:
            case place::password:
                break;
            case place::new_hero:
                sign_in_with_hero("Hero");
                ASSERT_NO_FATAL_FAILURE(until_the_heroes());
                ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
                ASSERT_NO_FATAL_FAILURE(type("", 60, "Create a new hero"));
                break;
        }
        ASSERT_NO_FATAL_FAILURE(type("", 60, field));
        ASSERT_TRUE(orv::imgui_layer::line_open()) << field << " did not take the keyboard";
    }
    // The change of screen that takes the field away, and the way back to a screen that draws it.
    void change_from(place where) {
        switch (where) {
            case place::game_master:
            case place::game_master_items:
            case place::guild:
                return server_says(entered_world("atlantis"));
            case place::sign_in:
            case place::password:
                return server_says(payload(id_of(message_id::logged_in)).u64(1).str("acct").u8(0));
            case place::new_hero:
                return connection_lost();
        }
    }
    void back_to(place where) {
        switch (where) {
            case place::game_master:
            case place::game_master_items:
            case place::guild:
                return back_in_the_world();
            case place::sign_in:
                server.send_frame(hero_list("Hero"));
                ASSERT_NO_FATAL_FAILURE(until_the_heroes());
                return log_out();  // the name stays for the next sign-in
            case place::password:
                // A log out would empty the password; a lost connection leaves it.
                ASSERT_TRUE(passes_until([&] { return program->state.screen == quillmere::screen_kind::heroes; }));
                ASSERT_NO_FATAL_FAILURE(connection_lost());
                ASSERT_TRUE(passes_until([&] { return program->state.screen == quillmere::screen_kind::sign_in; }));
                return look_at_the_screen();
            case place::new_hero:
                ASSERT_TRUE(passes_until([&] { return program->state.screen == quillmere::screen_kind::sign_in; }));
                ASSERT_NO_FATAL_FAILURE(signed_in_again());
                return look_at_the_screen();
        }
    }

    // The hand types `keys` at `pace_ms` a key into the field that has the keyboard, as real X keys
    // each read by the pass after it; `change` comes once the press of the last letter has reached
    // the window: the letter waits unread as the next pass's update brings the change.
    void type_up_to_a_change(std::string_view keys, int pace_ms, const std::function<void()>& change) {
        const std::vector<qm_test::x_key> all = qm_test::paced_strokes(keys, qm_test::x_time_from_now(20), pace_ms);
        std::size_t last_press = 0;
        for (std::size_t i = 0; i < all.size(); ++i) {
            if (all[i].down) last_press = i;
        }
        for (std::size_t i = 0; i < all.size(); ++i) {
            ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), {all[i]})) << "no X display to send keys through";
            pass();
            if (i == last_press) {
                ASSERT_NO_FATAL_FAILURE(change());
            }
        }
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    }

    // What the field shows once it stands drawn, its characters in order (spaces left out): its
    // text, or its hint when it is empty.
    std::string field_text(const std::string& label) {
        for (int i = 0; i < 4; ++i) pass();
        const auto at = places().find(label);
        if (at == places().end() || at->second.frame < ImGui::GetFrameCount() - 1) return "(" + label + " not drawn)";
        std::string shown;
        const ImDrawData* data = ImGui::GetDrawData();
        for (int list = 0; data && list < data->CmdListsCount; ++list) {
            for (const qm_test::drawn_glyph& g : qm_test::glyphs_of(data->CmdLists[list])) {
                const ImVec2 c((g.min.x + g.max.x) / 2, (g.min.y + g.max.y) / 2);
                const bool inside = c.x >= at->second.min.x && c.x <= at->second.max.x && c.y >= at->second.min.y &&
                                    c.y <= at->second.max.y;
                if (inside && g.codepoint < 128) shown += static_cast<char>(g.codepoint);
            }
        }
        return shown;
    }
};

struct kept_row {
    const char* name;
    place where;
    const char* field;  // the toolkit's name of the field
    const char* typed;  // the hand's strokes: "~l" is a capital L
    const char* full;   // what it shows holding all of it
    const char* empty;  // what it shows empty: its hint, spaces left out
};

void PrintTo(const kept_row& row, std::ostream* out) { *out << row.name; }

class kept_field : public kept_fields, public ::testing::WithParamInterface<kept_row> {};

TEST_P(kept_field, holds_all_that_was_typed_for_it_or_none_across_a_change_of_screen) {
    const kept_row& r = GetParam();
    ASSERT_NO_FATAL_FAILURE(to_the_field(r.where, r.field));
    ASSERT_NO_FATAL_FAILURE(type_up_to_a_change(r.typed, 120, [&] { change_from(r.where); }));
    ASSERT_NO_FATAL_FAILURE(back_to(r.where));
    const std::string shown = field_text(r.field);
    EXPECT_TRUE(shown == r.full || shown == r.empty) << r.field << " shows \"" << shown << "\"" << last_frame_drew();
}

const kept_row kept_rows[] = {
    {"game_master_name", place::game_master, "##typed", "~lost", "Lost", ""},
    {"game_master_level", place::game_master, "##level", "lost", "lost", ""},
    {"game_master_item_search", place::game_master_items, "##item_filter", "lost", "lost", "name,id,rarityorkind"},
    {"guild_asking", place::guild, "##asking", "lost", "lost", "somebody'sname"},
    {"sign_in_name", place::sign_in, "##name", "lost", "lost", "yournameoremail"},
    {"sign_in_password", place::password, "##password", "lost", "****", ""},
    {"new_hero_name", place::new_hero, "##new_name", "~lost", "Lost", "whattheyarecalled"},
};

INSTANTIATE_TEST_SUITE_P(each, kept_field, ::testing::ValuesIn(kept_rows),
                         [](const ::testing::TestParamInfo<kept_row>& row) { return std::string(row.param.name); });

// The other ways a change could split a line in the game master's "or by name" field: two letters
// taken by the pass whose frame the lost connection turned into the sign-in screen (ImGui had them,
// and no field of that frame took them); and the last letter pressed before the hero list came but
// read by the window only once the list had shown. Back in the world the field shows all of the
// word or nothing of it.
TEST_F(kept_fields, a_line_split_otherwise_by_a_change_keeps_all_or_none) {
    ASSERT_NO_FATAL_FAILURE(to_the_field(place::game_master, "##typed"));
    // Two letters in one pass, as the connection drops between the pass's update and its frame.
    {
        SCOPED_TRACE("letters taken in the frame the connection was lost in");
        ASSERT_NO_FATAL_FAILURE(type("lo", 120));
        ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), qm_test::paced_strokes("st", qm_test::x_time_from_now(20), 60)));
        pass();
        ASSERT_GT(program->window->input()->queued(), 0u) << "the letters did not wait for the next pass";
        const auto draw_world = program->window->on_render;
        program->window->on_render = [&] {
            connection_lost();
            if (draw_world) draw_world();
        };
        pass();
        program->window->on_render = draw_world;
        ASSERT_EQ(program->window->input()->queued(), 0u) << "the pass did not take the letters";
        ASSERT_TRUE(passes_until([&] { return program->state.screen == quillmere::screen_kind::sign_in; }));
        ASSERT_NO_FATAL_FAILURE(signed_in_again(true));
        ASSERT_NO_FATAL_FAILURE(back_in_the_world());
        const std::string shown = field_text("##typed");
        EXPECT_TRUE(shown == "lost" || shown.empty()) << "##typed shows \"" << shown << "\"" << last_frame_drew();
    }
    // The "t" of "mint", pressed before the list came, read once it showed.
    {
        SCOPED_TRACE("a letter read after the change it was pressed before");
        ASSERT_NO_FATAL_FAILURE(type("^a", 60, "##typed"));
        const std::vector<qm_test::x_key> hand = qm_test::paced_strokes("mint", qm_test::x_time_from_now(20), 120);
        const std::size_t before_t = hand.size() - 2;
        for (std::size_t i = 0; i < before_t; ++i) {
            ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), {hand[i]}));
            pass();
        }
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        ASSERT_NO_FATAL_FAILURE(server_says(entered_world("atlantis")));
        ASSERT_TRUE(passes_until([&] {
            return program->state.screen == quillmere::screen_kind::heroes && !program->window->input()->new_screen_to_show();
        }));
        ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), {hand.begin() + static_cast<long>(before_t), hand.end()}));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        ASSERT_NO_FATAL_FAILURE(back_in_the_world());
        const std::string shown = field_text("##typed");
        EXPECT_TRUE(shown == "mint" || shown.empty()) << "##typed shows \"" << shown << "\"" << last_frame_drew();
    }
}

// Where every letter typed for a line reached it, the line keeps them all: letters typed after Tab
// and held for the password as the hero screen comes are the password's, and the name before it
// stays whole; the connection lost under the sign-in form, which stays, takes nothing of the name;
// another level entered under the game master's field, the line goes on and takes what follows.
TEST_F(kept_fields, a_line_whose_letters_all_reached_it_keeps_them_across_a_change) {
    {
        SCOPED_TRACE("the connection lost while the name is typed");
        ASSERT_NO_FATAL_FAILURE(type("lo", 120, "##name"));
        ASSERT_NO_FATAL_FAILURE(connection_lost());
        ASSERT_NO_FATAL_FAILURE(type("st", 120));
        EXPECT_EQ(field_text("##name"), "lost");
    }
    {
        SCOPED_TRACE("Tab and the password's letters waiting for its field as the hero screen comes");
        ASSERT_NO_FATAL_FAILURE(connect_anew_by("Try again"));
        ASSERT_NO_FATAL_FAILURE(type("^amint", 120, "##name"));
        ASSERT_TRUE(qm_test::send_x_keys(program->window->handle(), qm_test::paced_strokes("\tpa", qm_test::x_time_from_now(20), 60)));
        pass();
        pass();
        ASSERT_TRUE(program->window->input()->holding()) << "Tab did not hold the letters for the password";
        ASSERT_NO_FATAL_FAILURE(server_says(payload(id_of(message_id::logged_in)).u64(1).str("acct").u8(0)));
        server.send_frame(hero_list("Hero"));
        ASSERT_NO_FATAL_FAILURE(until_the_heroes());
        ASSERT_NO_FATAL_FAILURE(log_out());
        EXPECT_EQ(field_text("##name"), "mint");
    }
    {
        SCOPED_TRACE("another level entered under the game master's field");
        ASSERT_NO_FATAL_FAILURE(to_the_field(place::game_master, "##typed"));
        ASSERT_NO_FATAL_FAILURE(type("lo", 120));
        ASSERT_NO_FATAL_FAILURE(type_up_to_a_change("st", 120, [&] {
            server_says(payload(id_of(message_id::travelled)).str("riverbank").u8(0).u8(0).u8(1));
        }));
        ASSERT_TRUE(passes_until([&] { return program->session.level.name == "riverbank"; })) << "never entered riverbank";
        EXPECT_EQ(field_text("##typed"), "lost");
    }
}

// A number field's line goes the same way: "23" typed into the item maker's "how many" (its "1"
// selected as the click gives it the keyboard), the "3" waiting as the hero list comes. Back in the
// world the count is 23, or the 1 it was, never 2.
TEST_F(kept_fields, a_number_typed_across_a_change_keeps_all_or_none) {
    ASSERT_NO_FATAL_FAILURE(to_the_field(place::game_master_items, "##item_filter"));
    ASSERT_NO_FATAL_FAILURE(type("arrow", 60));
    ASSERT_NO_FATAL_FAILURE(type("", 60, "Arrow"));
    ASSERT_EQ(program->game_master.picked_item(), "arrow");
    ASSERT_TRUE(steady_place_of("how many")) << "no count to type into" << last_frame_drew();
    // Its text, left of its buttons.
    const quillmere::ui::item_place count_field = places().find("how many")->second;
    const int x = static_cast<int>(count_field.min.x) + 12, y = static_cast<int>((count_field.min.y + count_field.max.y) / 2);
    const unsigned long at = qm_test::x_time_from_now(20);
    ASSERT_TRUE(qm_test::send_x_buttons(program->window->handle(), {{x, y, true, at}, {x, y, false, at + 40}}));
    ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    ASSERT_TRUE(orv::imgui_layer::line_open()) << "the count did not take the keyboard";
    ASSERT_EQ(program->game_master.count(), 1);
    ASSERT_NO_FATAL_FAILURE(type_up_to_a_change("23", 120, [&] { server_says(entered_world("atlantis")); }));
    ASSERT_NO_FATAL_FAILURE(back_in_the_world());
    const int count = program->game_master.count();
    EXPECT_TRUE(count == 23 || count == 1) << "the count is " << count;
}

}  // namespace
