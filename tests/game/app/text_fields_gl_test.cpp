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
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/core/input.hpp"
#include "engine/render/imgui_layer.hpp"
#include "game/net/client.hpp"
#include "tests/game/app/program_fixture.hpp"
#include "tests/game/app/sign_in_site.hpp"
#include "tests/support/typing_hand.hpp"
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

    // The hand clicks Log out once it has looked at the screen: the game connects anew, and the
    // server hears its hello.
    void log_out() {
        const std::size_t connections = server.connection_count();
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
        ASSERT_NO_FATAL_FAILURE(type("", 60, "Log out"));
        ASSERT_TRUE(server.wait_for_client(connections + 1, std::chrono::seconds(60))) << "logging out did not reconnect";
        ASSERT_TRUE(server.next_frame(std::chrono::seconds(60)).has_value()) << "no hello";
        ASSERT_TRUE(passes_until([&] { return program->client.state() == connection_state::connected; }));
    }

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

}  // namespace
