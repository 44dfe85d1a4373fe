// A chat line typed into the game program at a few frames a second, as main wires it: the keys of
// a quick hand reach the window through GLFW's own callbacks or as real X events, many of them
// between two passes. Enter opens the line, what is typed goes into it, Enter sends exactly that,
// and a bar key pressed after it casts; no letter of the line runs a command.
#include <GLFW/glfw3.h>
#include <X11/keysym.h>
#include <glm/vec3.hpp>

#include <algorithm>
#include <cctype>
#include <ostream>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "tests/game/app/program_fixture.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/typing_hand.hpp"

namespace {

using app_test::program_test;
using quillmere::net::id_of;
using quillmere::net::message_id;
using qm_test::payload;

class typed_chat : public program_test {
protected:
    void SetUp() override {
        program_test::SetUp();
        if (HasFatalFailure()) return;
        slow_frames_of_this_test_alone(0.4f);
        // A magician whose first bar slots hold spells on itself: a cast needs no target.
        enter_world("magician");
        server.send_frame(experience_with_bar("mana_shield,second_wind"));
        settle();
        ASSERT_TRUE(click_button("Off we go")) << "the release notes close first";
        for (int i = 0; i < 3; ++i) pass();
    }

    // The experience report that also carries the action bar.
    static payload experience_with_bar(const std::string& bar) {
        payload m(id_of(message_id::experience_gained));
        m.u64(0).u64(0).u8(1).u64(100).u64(0).u8(0).u8(0).str("").str("").str(bar).u64(0);
        return m;
    }

    // The chat lines, casts and loot takes the client sent from now on, oldest first, up to a
    // marker: "chat TEXT", "cast SPELL" and "take loot".
    std::vector<std::string> sent() {
        program->client.send_guild_leave();
        std::vector<std::string> got;
        for (auto f = server.next_frame(std::chrono::seconds(60)); f; f = server.next_frame(std::chrono::seconds(60))) {
            if (*f == quillmere::net::byte_vector{id_of(message_id::guild_leave)}) break;
            if (f->at(0) == id_of(message_id::chat)) got.push_back("chat " + std::string(f->begin() + 6, f->end()));
            if (f->at(0) == id_of(message_id::cast)) {
                got.push_back("cast " + std::string(f->begin() + 5, f->begin() + 5 + f->at(1)));
            }
            if (f->at(0) == id_of(message_id::take_loot)) got.emplace_back("take loot");
        }
        return got;
    }
    // A hand's row, `per_frame` keys between two passes (all in one long frame, or a few), given
    // to the window by `give`; then passes until every key is taken and has acted, the chat's
    // field taking the keyboard on the way. The chat lines and casts that went out.
    struct row {
        const char* keys;
        qm_test::hand_style style;
        std::size_t per_frame;
        std::vector<std::string> sent;
    };
    // A hand typing `keys` as real X key events, three keys between two passes (about ten keys a
    // second against three frames a second), then passes until all is taken.
    void type_slowly(const char* keys) {
        const std::vector<qm_test::hand_event> hand = qm_test::typing_hand(keys, qm_test::hand_style::taps);
        const std::span<const qm_test::hand_event> all(hand);
        for (std::size_t from = 0; from < all.size(); from += 6) {
            ASSERT_TRUE(qm_test::as_x_keys(program->window->handle(), all.subspan(from, std::min<std::size_t>(6, all.size() - from))))
                << "no X display to send keys through";
            pass();
        }
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
    }
    void type_row(const row& r, bool (*give)(GLFWwindow*, std::span<const qm_test::hand_event>)) {
        SCOPED_TRACE(std::string(r.style == qm_test::hand_style::taps ? "taps, " : "rolling, ") +
                     std::to_string(r.per_frame) + " keys a frame");
        ASSERT_TRUE(sent().empty());
        qm_test::capture_cout console;
        const std::vector<qm_test::hand_event> hand = qm_test::typing_hand(r.keys, r.style);
        const std::span<const qm_test::hand_event> all(hand);
        for (std::size_t from = 0; from < all.size(); from += 2 * r.per_frame) {
            const auto chunk = all.subspan(from, std::min(2 * r.per_frame, all.size() - from));
            ASSERT_TRUE(give(program->window->handle(), chunk)) << "no X display to send keys through";
            pass();
        }
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        EXPECT_EQ(sent(), r.sent);
        // An H run as a command would have looked for the market trader.
        EXPECT_EQ(console.count("market"), 0u) << console.text();
    }
};

// Enter, a line, Enter and a bar key, as the player typed them; the second row's bar key is the
// second slot's (the first spell is cooling down).
constexpr const char* line_then_first_slot = "\nhello there\n1";
constexpr const char* line_then_second_slot = "\nhello there\n2";
const std::vector<std::string> line_and_first_spell{"chat hello there", "cast mana_shield"};
const std::vector<std::string> line_and_second_spell{"chat hello there", "cast second_wind"};

TEST_F(typed_chat, a_line_typed_within_slow_frames_goes_out_whole_and_the_bar_key_after_it_casts) {
    const auto through_callbacks = [](GLFWwindow* w, std::span<const qm_test::hand_event> events) {
        qm_test::through_callbacks(w, events);
        return true;
    };
    type_row({line_then_first_slot, qm_test::hand_style::taps, 100, line_and_first_spell}, through_callbacks);
    type_row({line_then_second_slot, qm_test::hand_style::rolling, 3, line_and_second_spell}, through_callbacks);
}

TEST_F(typed_chat, real_x_keys_at_a_few_frames_a_second_send_the_line_whole_and_the_bar_key_casts) {
    // About ten keys a second against about three frames a second: three keys between two passes.
    type_row({line_then_first_slot, qm_test::hand_style::taps, 3, line_and_first_spell}, &qm_test::as_x_keys);
    type_row({line_then_second_slot, qm_test::hand_style::rolling, 3, line_and_second_spell}, &qm_test::as_x_keys);
}

// A line typed while one slow frame draws is read from the window at that pass's end, taken whole
// by the next pass, and its Enter by the one after: the server has it three passes later, not a
// pass or two for every letter.
TEST_F(typed_chat, a_line_typed_within_one_slow_frame_goes_out_three_passes_later) {
    ASSERT_NO_FATAL_FAILURE(type_slowly("\n"));
    const std::vector<qm_test::hand_event> line = qm_test::typing_hand("hello there all\n", qm_test::hand_style::rolling);
    ASSERT_TRUE(qm_test::as_x_keys(program->window->handle(), line)) << "no X display to send keys through";
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_EQ(sent(), std::vector<std::string>{"chat hello there all"});
}

// Letters, then BackSpace held: the system repeats it while it is held, and each repeat takes a
// letter, however few frames the hold spans: the press and four repeats in one slow frame, or
// spread over a few, take five letters; a press and one repeat held over many frames take two.
TEST_F(typed_chat, backspace_held_after_typing_takes_a_letter_for_each_repeat_at_any_frame_rate) {
    using hand = std::vector<qm_test::hand_event>;
    const auto typed = [](const char* keys) { return qm_test::typing_hand(keys, qm_test::hand_style::taps); };
    const qm_test::hand_event backspace{GLFW_KEY_BACKSPACE, XK_BackSpace, true, 0};
    const qm_test::hand_event let_go{GLFW_KEY_BACKSPACE, XK_BackSpace, false, 0};
    const auto joined = [](std::vector<hand> parts) {
        hand all;
        for (const hand& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    const hand five = joined({typed("\nabcdefghij"), hand(5, backspace), {let_go}, typed("\n")});
    // Each row: what reaches the window between one pass and the next.
    struct row {
        const char* what;
        std::vector<hand> between_passes;
        const char* sent;
    };
    std::vector<hand> three_a_pass;
    for (std::size_t from = 0; from < five.size(); from += 3)
        three_a_pass.emplace_back(five.begin() + static_cast<std::ptrdiff_t>(from),
                                  five.begin() + static_cast<std::ptrdiff_t>(std::min(from + 3, five.size())));
    const row rows[] = {
        {"all in one slow frame", {five}, "chat abcde"},
        {"three keys a frame", three_a_pass, "chat abcde"},
        {"a repeat every fifth frame", {typed("\nabcdefghij"), {backspace}, {}, {}, {}, {}, {backspace}, {}, {}, {}, {}, {let_go}, typed("\n")},
         "chat abcdefgh"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_TRUE(sent().empty());
        for (const hand& keys : r.between_passes) {
            ASSERT_TRUE(keys.empty() || qm_test::as_x_keys(program->window->handle(), keys)) << "no X display to send keys through";
            pass();
        }
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        EXPECT_EQ(sent(), std::vector<std::string>{r.sent});
    }
}

// A window the server opens while the player types a line (the death window, an invitation, a
// party's frame, loot at the hero's feet) takes nothing from the line: the letters typed after it
// stay text, Enter sends the line whole, and the next line starts empty. The line holds the keys
// of the bag, the guild, the marketplace, travelling, opening a chest and two bar slots. One
// program a window, so that each run stays short on a loaded machine.
struct opener {
    const char* what;
    payload (*message)(std::uint32_t hero, glm::vec3 hero_at);
    const char* shows;
};

void PrintTo(const opener& o, std::ostream* out) { *out << o.what; }

payload party_roster_of_two(std::uint32_t hero, glm::vec3) {
    payload roster(id_of(message_id::party_roster));
    roster.u8(2);
    for (const auto& [id, name] : {std::pair<std::uint32_t, const char*>{hero, "Hero"}, {31, "Mira"}}) {
        roster.u32(id).str(name).str("priest").f32(100).f32(100).vec3(0, 0, 0).str("meadow");
    }
    return roster;
}

const opener openers[] = {
    {"the death window", [](std::uint32_t hero, glm::vec3) { return payload(id_of(message_id::player_health)).u32(hero).f32(0).f32(100); },
     "you are dead"},
    {"a party's invitation", [](std::uint32_t, glm::vec3) { return payload(id_of(message_id::party_invited)).u32(31).str("Mira"); },
     "asks you into their party"},
    {"a guild's invitation", [](std::uint32_t, glm::vec3) { return payload(id_of(message_id::guild_invited)).str("Oren").str("Lantern Keepers"); },
     "Lantern Keepers"},
    {"the party's frame", &party_roster_of_two, "leave party"},
    // The hero's own: E would take it.
    {"loot at the hero's feet",
     [](std::uint32_t hero, glm::vec3 at) {
         return payload(id_of(message_id::loot_dropped)).u32(61).vec3(at.x, at.y, at.z).str("").u32(0).u8(0).u64(12).u32(hero);
     },
     "E open"},
};

class window_mid_line : public typed_chat, public ::testing::WithParamInterface<opener> {};

TEST_P(window_mid_line, leaves_every_letter_typed_in_the_line) {
    const opener& o = GetParam();
    qm_test::capture_cout console;
    ASSERT_NO_FATAL_FAILURE(type_slowly("\ncyc"));
    server.send_frame(o.message(hero_id, program->player->position()));
    ASSERT_TRUE(passes_until([&] { return qm_test::was_drawn(o.shows); })) << o.what << " never showed";
    ASSERT_NO_FATAL_FAILURE(type_slowly("le 17 ghp b all well\n"));
    EXPECT_EQ(sent(), std::vector<std::string>{"chat cycle 17 ghp b all well"});
    ASSERT_NO_FATAL_FAILURE(type_slowly("\nnext\n"));
    EXPECT_EQ(sent(), std::vector<std::string>{"chat next"}) << "the field kept letters of the line before";
    for (const char* command : {"market", "travelling"}) EXPECT_EQ(console.count(command), 0u) << console.text();
    EXPECT_FALSE(program->seams.windows.guild.is_open());
    EXPECT_FALSE(program->seams.windows.bag.is_open());
}

INSTANTIATE_TEST_SUITE_P(opened_by_the_server, window_mid_line, ::testing::ValuesIn(openers),
                         [](const ::testing::TestParamInfo<opener>& row) {
                             std::string name;
                             for (const char* c = row.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Only the player's own hand ends the typing: a click beside the field lets go of it, and the
// next letter is a command again.
TEST_F(typed_chat, a_click_beside_the_field_ends_the_typing) {
    ASSERT_NO_FATAL_FAILURE(type_slowly("\nab"));
    click(ImVec2(640, 120));
    ASSERT_NO_FATAL_FAILURE(type_slowly("b"));
    EXPECT_TRUE(program->seams.windows.bag.is_open()) << "the letter after the click went into the line";
    EXPECT_TRUE(sent().empty());
}

}  // namespace
