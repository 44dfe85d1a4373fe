// The chat window: kept lines, filters, prefixes and speakers, typing, the channel button, the
// code-point limit and its counter, and following new lines.
#include <string>

#include <gtest/gtest.h>

#include "game/ui/panels/chat_panel.hpp"
#include "game/ui/theme.hpp"
#include "tests/game/panels/social_fixtures.hpp"

namespace {

using quillmere::chat_line;
using quillmere::chat_panel;
namespace net = quillmere::net;

// Drives the chat window through simulated frames and checks what it keeps, what it draws and how
// a typed line leaves it. Lines reach the panel through add_line and are looked up among the drawn
// text. For typing, the field must first be given the keyboard; Enter then hands the text to the
// panel, where take_typed_line picks it up once, together with its channel. The fixture draws
// after each step of input, because the panel only reacts to input while it is being drawn.
chat_line line(std::uint8_t channel, std::string sender, std::string text, bool gm = false) {
    return chat_line{channel, std::move(sender), std::move(text), gm};
}

class chat_window : public panel_test::panel_harness {
protected:
    void draw() {
        ui.frame([this] { chat.draw(); });
    }
    void draw(int frames) {
        for (int i = 0; i < frames; ++i) draw();
    }
    // Gives the field the keyboard, as Enter in the world does.
    void focus() {
        // The request alone is not enough: the field is not yet active after the first draw, so
        // three are made before typing starts.
        chat.focus_input();
        draw(3);
    }
    // One frame with the key down and one with it up, so that the press is noticed and the same
    // key can be pressed again.
    void press(int key) {
        ui.key_down(key);
        draw();
        ui.key_up(key);
        draw();
    }
    // The whole string arrives before a single frame, so a long one acts as a paste, while calling
    // this in a loop types one character a frame.
    void type(const char* text) {
        ui.type(text);
        draw();
    }
    ImU32 packed(const glm::vec4& c) { return ImGui::ColorConvertFloat4ToU32(ImVec4(c.r, c.g, c.b, c.a)); }

    chat_panel chat;
};

TEST_F(chat_window, keeps_the_newest_300_lines) {
    // One line over the limit pushes out the oldest, so "2" is now first. After 1000 lines the
    // first one kept is 1000 - 300 + 1 = 701.
    for (int i = 1; i <= 301; ++i) chat.add_line(line(0, "a", std::to_string(i)));
    ASSERT_EQ(chat.lines().size(), 300u);
    EXPECT_EQ(chat.lines().front().text, "2");
    for (int i = 302; i <= 1000; ++i) chat.add_line(line(0, "a", std::to_string(i)));
    EXPECT_EQ(chat.lines().front().text, "701");
    EXPECT_EQ(chat.lines().back().text, "1000");
}

TEST_F(chat_window, lines_show_prefix_speaker_and_text_in_channel_colours) {
    chat.add_line(line(net::chat_party, "Ayla", "to me [[fire_sword]]"));
    chat.add_line(line(net::chat_world, "", "The gates open", true));
    chat.add_line(line(net::chat_city, "Warden", "behave", true));
    // Adding a line on channel 7 is allowed, but it must never appear in the window.
    chat.add_line(line(7, "Ghost", "never shown"));
    draw(2);
    // The expected colours come from the panel's own style table, so this checks which colour goes
    // where and not its exact shade.
    const auto& party = *quillmere::chat_style(net::chat_party);
    const auto prefix = qm_test::find_drawn("[Party] Ayla:");
    ASSERT_TRUE(prefix);
    EXPECT_EQ(prefix->colour, packed(party.color));
    const auto words = qm_test::find_drawn("to me");
    ASSERT_TRUE(words);
    EXPECT_EQ(words->colour, packed(party.text_color));
    EXPECT_TRUE(qm_test::was_drawn("[Fire Sword]"));
    // A server line shows prefix and text only, game-master flag or not.
    EXPECT_TRUE(qm_test::was_drawn("[World] The gates open"));
    // Two of the lines carry the game master's flag, but only the one with a speaker may show the
    // tag.
    const auto tag = qm_test::find_all_drawn("[GM]");
    ASSERT_EQ(tag.size(), 1u);
    EXPECT_TRUE(qm_test::was_drawn("[City] [GM] Warden: behave"));
    EXPECT_FALSE(qm_test::was_drawn("never shown"));
}

TEST_F(chat_window, filters_hide_city_nearby_and_party_but_never_world_or_news) {
    // Each text carries its channel's number, so hiding the first three channels must remove line0
    // to line2 and leave line3 and line4.
    for (std::uint8_t c = 0; c <= 4; ++c) chat.add_line(line(c, "", "line" + std::to_string(c)));
    draw(2);
    for (const char* label : {"City", "Nearby", "Party"}) {
        const auto button = qm_test::find_drawn(label);
        ASSERT_TRUE(button) << label;
        ui.click(button->centre(), [this] { chat.draw(); });
    }
    EXPECT_FALSE(chat.show_city() || chat.show_nearby() || chat.show_party());
    draw();
    EXPECT_FALSE(qm_test::was_drawn("line0") || qm_test::was_drawn("line1") || qm_test::was_drawn("line2"));
    EXPECT_TRUE(qm_test::was_drawn("line3") && qm_test::was_drawn("line4"));
}

TEST_F(chat_window, enter_submits_the_typed_line_once_and_empties_the_field) {
    focus();
    type("hello there");
    press(GLFW_KEY_ENTER);
    // Starts on a channel the field does not send on, so finding city afterwards proves that the
    // call wrote it.
    net::chat_channel channel = net::chat_news;
    std::string text;
    ASSERT_TRUE(chat.take_typed_line(channel, text));
    EXPECT_EQ(channel, net::chat_city);
    EXPECT_EQ(text, "hello there");
    // Taking the line also clears it, or the same words would go out again on the next call.
    EXPECT_FALSE(chat.take_typed_line(channel, text));
    EXPECT_TRUE(qm_test::was_drawn("Enter to talk"));  // the empty field's hint
}

TEST_F(chat_window, enter_on_an_empty_field_submits_nothing) {
    focus();
    press(GLFW_KEY_ENTER);
    net::chat_channel channel = net::chat_news;
    // Filled beforehand to show that a call with nothing to hand over leaves both outputs as they
    // were.
    std::string text = "untouched";
    EXPECT_FALSE(chat.take_typed_line(channel, text));
    EXPECT_EQ(channel, net::chat_news);
    EXPECT_EQ(text, "untouched");
}

TEST_F(chat_window, the_field_takes_the_keyboard_on_the_second_draw) {
    chat.focus_input();
    draw();
    EXPECT_FALSE(ImGui::IsAnyItemActive());
    draw(2);
    EXPECT_TRUE(ImGui::IsAnyItemActive());
}

// A line asked for by Enter goes with the world before its field has the keyboard: the focus is
// forgotten, so the field does not take the keyboard by itself when the world is back.
TEST_F(chat_window, a_dropped_line_forgets_the_focus_asked_for) {
    chat.focus_input();
    draw();
    chat.drop_line();
    // Three draws are as many as focus() needs to activate the field, so a request that was still
    // waiting would show here.
    draw(3);
    EXPECT_FALSE(ImGui::IsAnyItemActive()) << "the field took the keyboard by itself";
    EXPECT_STREQ(chat.typed(), "");
}

TEST_F(chat_window, the_channel_button_cycles_city_nearby_party) {
    draw(2);
    // The channel expected after each click, starting from city; the third click comes back round
    // to it.
    const net::chat_channel expected[] = {net::chat_nearby, net::chat_party, net::chat_city};
    for (net::chat_channel next : expected) {
        // The send button is the second "City"/"Nearby"/"Party" caption: the filter row comes first.
        const auto buttons = qm_test::find_all_drawn(quillmere::chat_style(chat.send_channel())->send_label);
        // No chat line is added in this test, so the filter and the send button are the only two
        // places for the caption, and index 1 is safe to use.
        ASSERT_EQ(buttons.size(), 2u) << qm_test::drawn_text_dump();
        ui.click(buttons[1].centre(), [this] { chat.draw(); });
        draw();  // the button reports on release, after it was drawn
        EXPECT_EQ(chat.send_channel(), next);
    }
}

TEST_F(chat_window, a_line_goes_out_on_the_channel_chosen) {
    draw(2);
    // One click moves the send button from city to nearby, and the line typed afterwards must
    // leave on that channel.
    ui.click(qm_test::find_all_drawn("City").at(1).centre(), [this] { chat.draw(); });
    draw();
    focus();
    type("near you");
    press(GLFW_KEY_ENTER);
    net::chat_channel channel{};
    std::string text;
    ASSERT_TRUE(chat.take_typed_line(channel, text));
    EXPECT_EQ(channel, net::chat_nearby);
}

TEST_F(chat_window, typing_stops_at_255_code_points_counted_across_multibyte_characters) {
    focus();
    for (int i = 0; i < 300; ++i) type("\xc3\xa9");  // é, two bytes, one code point a frame
    const auto counter = qm_test::find_drawn("255/255");
    ASSERT_TRUE(counter) << qm_test::drawn_text_dump();
    EXPECT_EQ(counter->colour, quillmere::ui::warning_color(1.0f));
    press(GLFW_KEY_ENTER);
    net::chat_channel channel{};
    std::string text;
    ASSERT_TRUE(chat.take_typed_line(channel, text));
    // 255 characters of two bytes each: the limit counts code points, so the text may be longer in
    // bytes than the number shown.
    EXPECT_EQ(text.size(), 510u);
    EXPECT_EQ(quillmere::count_code_points(text.c_str()), 255);
}

TEST_F(chat_window, the_counter_shows_from_201_code_points_in_the_muted_colour) {
    focus();
    // 200 characters make 600 bytes, so a counter that went by bytes would show already. The "x"
    // is the 201st code point and brings it up.
    for (int i = 0; i < 200; ++i) type("\xe2\x82\xac");  // €, three bytes
    draw();
    EXPECT_FALSE(qm_test::was_drawn("/255"));
    type("x");
    draw();
    const auto counter = qm_test::find_drawn("201/255");
    ASSERT_TRUE(counter);
    EXPECT_EQ(counter->colour, quillmere::ui::text_muted(1.0f));
}

TEST_F(chat_window, a_paste_in_one_frame_stops_at_the_limit_and_says_why) {
    focus();
    // Letters of one, two and three bytes, so the 255 kept characters take 255, 510 and 765 bytes.
    for (const std::string& letter : {std::string("a"), std::string("\xc3\xa9"), std::string("\xe2\x82\xac")}) {
        SCOPED_TRACE(letter);
        std::string paste;
        for (int i = 0; i < 300; ++i) paste += letter;
        type(paste.c_str());
        draw();
        const auto counter = qm_test::find_drawn("255/255");
        ASSERT_TRUE(counter) << qm_test::drawn_text_dump();
        EXPECT_EQ(counter->colour, quillmere::ui::warning_color(1.0f));
        EXPECT_TRUE(qm_test::was_drawn("a line holds no more"));
        press(GLFW_KEY_ENTER);
        net::chat_channel channel{};
        std::string text;
        ASSERT_TRUE(chat.take_typed_line(channel, text));
        // The cut falls at 255 times the letter's size, so a character split in the middle would
        // fail here.
        EXPECT_EQ(text, paste.substr(0, 255 * letter.size())) << "whole characters, the first 255";
        focus();
    }
}

TEST_F(chat_window, a_full_line_takes_a_letter_in_place_of_a_selection) {
    focus();
    // Fills the line exactly, so the "b" is turned away and the notice appears.
    type(std::string(255, 'a').c_str());
    type("b");
    EXPECT_TRUE(qm_test::was_drawn("a line holds no more"));
    // Ctrl+A selects the whole line; the next letter replaces it.
    ui.key_down(GLFW_KEY_LEFT_CONTROL);
    press(GLFW_KEY_A);
    ui.key_up(GLFW_KEY_LEFT_CONTROL);
    draw();
    // The selected text gives up its room before the limit is applied; if the full line were
    // counted as it stood, this letter would be refused like the "b".
    type("c");
    press(GLFW_KEY_ENTER);
    net::chat_channel channel{};
    std::string text;
    ASSERT_TRUE(chat.take_typed_line(channel, text));
    EXPECT_EQ(text, "c");
}

TEST_F(chat_window, scrolling_up_stops_following_and_sending_follows_again) {
    // More lines than the window can show at once, so there is something to scroll.
    for (int i = 0; i < 60; ++i) chat.add_line(line(0, "a", "line " + std::to_string(i)));
    draw(3);
    EXPECT_TRUE(chat.stick_to_bottom());
    EXPECT_TRUE(qm_test::was_drawn("line 59"));
    // ImGui sends the wheel to the window under the mouse, so the mouse has to be over the chat
    // first. A positive wheel value scrolls up.
    ui.mouse_move(ImVec2(100, 500));
    ui.io().MouseWheel = 5.0f;
    draw();
    ui.io().MouseWheel = 0.0f;
    draw(2);
    EXPECT_FALSE(chat.stick_to_bottom());
    // A line that arrives while the reader is further up must not pull the view down, so it stays
    // out of sight.
    chat.add_line(line(0, "a", "line 60"));
    draw(2);
    EXPECT_FALSE(qm_test::was_drawn("line 60"));
    EXPECT_FALSE(chat.stick_to_bottom());

    focus();
    type("back down");
    press(GLFW_KEY_ENTER);
    draw(2);
    EXPECT_TRUE(chat.stick_to_bottom());
    EXPECT_TRUE(qm_test::was_drawn("line 60"));
}

}  // namespace
