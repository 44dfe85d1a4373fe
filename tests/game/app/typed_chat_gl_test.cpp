// A chat line typed into the game program at a few frames a second, as main wires it: the keys of
// a quick hand reach the window through GLFW's own callbacks or as real X events, many of them
// between two passes. Enter opens the line, what is typed goes into it, Enter sends exactly that,
// and a bar key pressed after it casts; no letter of the line runs a command.
#include <GLFW/glfw3.h>
#include <X11/keysym.h>
#include <glm/geometric.hpp>
#include <glm/vec3.hpp>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ostream>
#include <span>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "engine/render/imgui_layer.hpp"
#include "game/net/message_ids.hpp"

#include "tests/game/app/keys_fixture.hpp"
#include "tests/support/capture_cout.hpp"

namespace {

using app_test::program_test;
using quillmere::net::id_of;
using quillmere::net::message_id;
using qm_test::payload;

class typed_chat : public app_test::keys_test {
protected:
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

// A line being typed while the screen changes under it, one row a way the game can change it: a
// level entered (by a portal the hero runs into, by the server's word, the loading screen's own
// frames), the way home, windows the server opens (most take ImGui's focus as they appear), a
// resize, the window's focus leaving and coming back, and the ways back to the front screen. Where
// the world stays, the field keeps the line: the letters typed after (and while the loading screen
// draws) go into it in order, the line goes out once and whole, and none of its keys acts as a
// game key. Where the world goes (the connection lost, the hero sent back to the hero list) the
// line is dropped whole: nothing of it is sent and nothing of it acts on the screen shown then.
// Then the next line goes out alone. The line holds the keys of the bar, the bag, the skills, the
// map, the guild, the marketplace, travelling, running on, resting, the lights and walking.
class window_mid_line;

struct mid_line_row {
    const char* what;
    void (*before)(window_mid_line&);  // before the line opens; may be null
    void (*change)(window_mid_line&);  // with the line's first part typed: changes the screen, and returns once it shows
    const char* takes_focus;           // the window that takes ImGui's focus as it appears; null: none
    const char* typed_meanwhile;       // keys typed while the change draws its own frames
    bool kept;                         // the world stays: the line is kept; else dropped whole
    void (*back)(window_mid_line&);    // a dropped line's row: back into the world
    std::vector<std::string> also_sent;  // what the client sends for the change itself, in order
};

void PrintTo(const mid_line_row& r, std::ostream* out) { *out << r.what; }

class window_mid_line : public typed_chat, public ::testing::WithParamInterface<mid_line_row> {
public:
    // For the rows.
    using program_test::click;
    using program_test::click_button;
    using program_test::enter_world;
    using program_test::hero_id;
    using program_test::hero_list;
    using program_test::look_at_the_screen;
    using program_test::pass;
    using program_test::passes_until;
    using program_test::program;
    using program_test::server;
    using typed_chat::entered_world;
    using typed_chat::travelled_to;
    using typed_chat::type_slowly;
    using typed_chat::wait_for_level;

    static constexpr const char* first_part = "\ncycle ";
    static constexpr const char* rest = "17 ghp bkm xc all well\n";

    // The window ImGui's keyboard focus is in, by the end of its name.
    static bool focus_is_on(const char* name) {
        const ImGuiContext* g = ImGui::GetCurrentContext();
        if (!g || !g->NavWindow) return false;
        const std::string_view in(g->NavWindow->RootWindow->Name);
        return in.size() >= std::strlen(name) && in.substr(in.size() - std::strlen(name)) == name;
    }

    // The server places the hero (its placement report: where, and which way it faces).
    void place_hero(glm::vec3 at) {
        server.send_frame(payload(id_of(message_id::area_effect)).vec3(at.x, at.y, at.z).f32(180.0f));
        ASSERT_TRUE(passes_until([&] { return glm::distance(program->player->position() * glm::vec3(1, 0, 1), at) < 0.01f; }))
            << "the hero was never placed";
    }
    std::string typed_in_chat() const { return program->social.chat.typed(); }
    // Real X keys given while the level entry draws its loading frames: its first frame sends them,
    // the frames after it read them from the display. How many events waited in the window's queue
    // as the last loading frame was done: they came in while the loading screen drew.
    void type_while_loading(const char* keys) {
        auto& draw = program->seams.loading.draw;
        draw = [this, keys, inner = draw, sent = false](const std::string& title, const std::string& status, float fraction,
                                                         bool force) mutable {
            if (!std::exchange(sent, true)) {
                const auto hand = qm_test::typing_hand(keys, qm_test::hand_style::taps);
                EXPECT_TRUE(qm_test::as_x_keys(program->window->handle(), hand));
            }
            inner(title, status, fraction, force);
            queued_while_loading = program->window->input()->queued();
        };
    }
    std::size_t queued_while_loading = 0;
};

const mid_line_row mid_line_rows[] = {
    {"a portal the hero runs into",
     [](window_mid_line& t) {
         // Running on towards the meadow's portal (forward is -z as the camera starts).
         ASSERT_NO_FATAL_FAILURE(t.place_hero({0, 0, 24.5f}));
         ASSERT_NO_FATAL_FAILURE(t.type_slowly("x"));
         ASSERT_TRUE(t.program->state.autorun);
     },
     [](window_mid_line& t) {
         ASSERT_EQ(t.program->session.level.name, "meadow") << "the hero ran in before the line opened";
         // At a few frames a second it is through the portal in a few frames.
         ASSERT_TRUE(t.passes_until([&] {
             t.pass(0.4f);
             return t.program->session.level.name == "riverbank";
         })) << "never through the portal";
     },
     nullptr, "", true, nullptr, {"travel"}},
    {"the server moving the hero to another level", nullptr,
     [](window_mid_line& t) {
         t.server.send_frame(window_mid_line::travelled_to("riverbank"));
         ASSERT_NO_FATAL_FAILURE(t.wait_for_level("riverbank"));
     },
     nullptr, "", true, nullptr, {}},
    {"keys typed while the loading screen draws", nullptr,
     [](window_mid_line& t) {
         t.type_while_loading("17 ghp ");
         t.server.send_frame(window_mid_line::travelled_to("riverbank"));
         ASSERT_NO_FATAL_FAILURE(t.wait_for_level("riverbank"));
         EXPECT_GT(t.queued_while_loading, 0u) << "the keys came after the loading screen";
     },
     nullptr, "17 ghp ", true, nullptr, {}},
    {"the server putting the hero into the world again", nullptr,
     [](window_mid_line& t) {
         t.server.send_frame(t.entered_world("riverbank"));
         ASSERT_NO_FATAL_FAILURE(t.wait_for_level("riverbank"));
     },
     nullptr, "", true, nullptr, {}},
    {"the way home from the toolbar",
     [](window_mid_line& t) {
         ASSERT_NO_FATAL_FAILURE(t.place_hero({8, 0, -8}));
         const glm::vec2 bar = t.program->social.toolbar.window_pos();
         const ImVec2 padding = ImGui::GetStyle().WindowPadding;
         t.click(ImVec2(bar.x + padding.x + 20, bar.y + padding.y + 20));
         ASSERT_GE(t.program->state.recall_timer, 0.0f) << "the town button was not pressed";
     },
     [](window_mid_line& t) {
         ASSERT_TRUE(t.passes_until([&] { return t.program->state.recall_timer < 0.0f; })) << "never home";
         EXPECT_GT(glm::distance(t.program->player->position() * glm::vec3(1, 0, 1), glm::vec3(8, 0, -8)), 1.0f)
             << "the hero is where it was";
     },
     nullptr, "", true, nullptr, {}},
    {"a window closing as the hero runs out of its keeper's reach",
     [](window_mid_line& t) {
         // Beside the altar, E opens its window; then running on, past it and away.
         ASSERT_NO_FATAL_FAILURE(t.place_hero({-1.5f, 0, 4}));
         ASSERT_NO_FATAL_FAILURE(t.type_slowly("e"));
         ASSERT_TRUE(t.program->seams.trade.altar_open()) << "the altar's window never opened";
         ASSERT_NO_FATAL_FAILURE(t.type_slowly("x"));
     },
     [](window_mid_line& t) {
         ASSERT_TRUE(t.program->seams.trade.altar_open()) << "it closed before the line opened";
         ASSERT_TRUE(t.passes_until([&] {
             t.pass(0.4f);
             return !t.program->seams.trade.altar_open();
         })) << "the altar's window stayed";
     },
     nullptr, "", true, nullptr, {}},
    {"the death window",
     nullptr,
     [](window_mid_line& t) {
         t.server.send_frame(payload(id_of(message_id::player_health)).u32(t.hero_id).f32(0).f32(100));
         ASSERT_TRUE(t.passes_until([] { return qm_test::was_drawn("you are dead"); })) << "never died";
     },
     "##died", "", true, nullptr, {}},
    {"a party's invitation", nullptr,
     [](window_mid_line& t) {
         t.server.send_frame(payload(id_of(message_id::party_invited)).u32(31).str("Mira"));
         ASSERT_TRUE(t.passes_until([] { return qm_test::was_drawn("asks you into their party"); })) << "no invitation";
     },
     "###party_invitation", "", true, nullptr, {}},
    {"a guild's invitation", nullptr,
     [](window_mid_line& t) {
         t.server.send_frame(payload(id_of(message_id::guild_invited)).str("Oren").str("Lantern Keepers"));
         ASSERT_TRUE(t.passes_until([] { return qm_test::was_drawn("Lantern Keepers"); })) << "no invitation";
     },
     "###A guild asks", "", true, nullptr, {}},
    {"the party's frame", nullptr,
     [](window_mid_line& t) {
         payload roster(id_of(message_id::party_roster));
         roster.u8(2);
         for (const auto& [id, name] : {std::pair<std::uint32_t, const char*>{t.hero_id, "Hero"}, {31, "Mira"}}) {
             roster.u32(id).str(name).str("priest").f32(100).f32(100).vec3(0, 0, 0).str("meadow");
         }
         t.server.send_frame(roster);
         ASSERT_TRUE(t.passes_until([] { return qm_test::was_drawn("leave party"); })) << "no party";
     },
     "###party", "", true, nullptr, {}},
    {"loot at the hero's feet", nullptr,
     [](window_mid_line& t) {
         // The hero's own: E would take it.
         const glm::vec3 at = t.program->player->position();
         t.server.send_frame(payload(id_of(message_id::loot_dropped)).u32(61).vec3(at.x, at.y, at.z).str("").u32(0).u8(0).u64(12).u32(t.hero_id));
         ASSERT_TRUE(t.passes_until([] { return qm_test::was_drawn("E open"); })) << "no loot";
     },
     nullptr, "", true, nullptr, {}},
    {"a resize", nullptr,
     [](window_mid_line& t) {
         glfwSetWindowSize(t.program->window->handle(), 1440, 900);
         ASSERT_TRUE(t.passes_until([&] {
             int w = 0, h = 0;
             glfwGetWindowSize(t.program->window->handle(), &w, &h);
             return w == 1440 && h == 900;
         })) << "never resized";
         t.pass();
     },
     nullptr, "", true, nullptr, {}},
    {"the window's focus leaving and coming back", nullptr,
     [](window_mid_line& t) {
         // As GLFW tells the ImGui back end (the test's windows share one display, so its own
         // focus changes are not the test's to make).
         ImGui_ImplGlfw_WindowFocusCallback(t.program->window->handle(), GLFW_FALSE);
         for (int i = 0; i < 3; ++i) t.pass();
         ImGui_ImplGlfw_WindowFocusCallback(t.program->window->handle(), GLFW_TRUE);
         t.pass();
     },
     nullptr, "", true, nullptr, {}},
    {"the connection lost", nullptr,
     [](window_mid_line& t) {
         t.server.close_client();
         ASSERT_TRUE(t.passes_until([&] { return t.program->client.state() == quillmere::net::connection_state::failed; }))
             << "the connection was never lost";
         t.pass();
         t.pass();
     },
     nullptr, "", false,
     [](window_mid_line& t) {
         // Nothing of the line acted on the sign-in screen: no letter in its fields, no button.
         EXPECT_TRUE(qm_test::was_drawn("your name or email")) << "the name field took letters";
         EXPECT_EQ(t.server.connection_count(), 1u) << "Try again was pressed";
         ASSERT_TRUE(t.click_button("Try again"));
         ASSERT_TRUE(t.server.wait_for_client(2, std::chrono::seconds(60)));
         ASSERT_TRUE(t.server.next_frame(std::chrono::seconds(60)).has_value()) << "no hello";
         ASSERT_NO_FATAL_FAILURE(t.enter_world("magician"));
     },
     {}},
    {"the hero sent back to the hero list", nullptr,
     [](window_mid_line& t) {
         // The server puts the hero into a level this client does not have: it leaves the world.
         t.server.send_frame(window_mid_line::hero_list("Hero"));
         t.server.send_frame(t.entered_world("atlantis"));
         ASSERT_TRUE(t.passes_until([] { return qm_test::was_drawn("Level 3 Warrior of the Humans"); })) << "no hero list";
     },
     nullptr, "", false,
     [](window_mid_line& t) {
         t.server.send_frame(t.entered_world("meadow"));
         ASSERT_NO_FATAL_FAILURE(t.wait_for_level("meadow"));
         ASSERT_TRUE(t.passes_until([&] { return t.program->state.world_entered && t.program->client.state() == quillmere::net::connection_state::playing; }));
         t.pass();
     },
     {"leave world"}},
};

TEST_P(window_mid_line, keeps_the_line_whole_or_drops_it_whole) {
    const mid_line_row& r = GetParam();
    if (r.before) {
        ASSERT_NO_FATAL_FAILURE(r.before(*this));
    }
    ASSERT_TRUE(all_sent().empty());
    qm_test::capture_cout console;
    const acted unchanged = what_keys_acted_on();

    ASSERT_NO_FATAL_FAILURE(type_slowly(first_part));
    ASSERT_TRUE(orv::imgui_layer::line_open()) << "the line never opened";
    ASSERT_NO_FATAL_FAILURE(r.change(*this));
    if (r.takes_focus) {
        EXPECT_TRUE(focus_is_on(r.takes_focus)) << r.takes_focus << " did not take the focus";
    }
    // The hand types the rest on without a pause, however long the change took the test.
    qm_test::x_hand_goes_on();
    ASSERT_NO_FATAL_FAILURE(type_slowly(rest));

    std::vector<std::string> expected = r.also_sent;
    if (r.kept) {
        EXPECT_EQ(what_keys_acted_on(), unchanged) << "a key of the line acted";
        const std::string rest_typed(rest);
        expected.push_back("chat " + std::string(first_part + 1) + r.typed_meanwhile + rest_typed.substr(0, rest_typed.size() - 1));
    } else {
        EXPECT_EQ(typed_in_chat(), "") << "the line stayed in the field";
        ASSERT_NO_FATAL_FAILURE(r.back(*this));
        EXPECT_EQ(what_keys_acted_on(), unchanged) << "a key of the line acted";
    }
    EXPECT_EQ(all_sent(), expected);
    EXPECT_EQ(typed_in_chat(), "");
    ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    ASSERT_NO_FATAL_FAILURE(type_slowly("\nnext\n"));
    EXPECT_EQ(all_sent(), std::vector<std::string>{"chat next"}) << "the field kept letters of the line before";
    for (const char* command : {"market", "travelling", "needs a target"}) EXPECT_EQ(console.count(command), 0u) << console.text();
}

INSTANTIATE_TEST_SUITE_P(under_a_line, window_mid_line, ::testing::ValuesIn(mid_line_rows),
                         [](const ::testing::TestParamInfo<mid_line_row>& row) {
                             std::string name;
                             for (const char* c = row.param.what; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// Held W walks the hero until the line opens: from the frame that takes Enter it stands, through
// the frames its field takes to have the keyboard and while the line is typed; when Escape ends the
// line it walks on. Running on runs on while a line is typed.
TEST_F(typed_chat, a_held_movement_key_stops_the_hero_from_the_frame_that_takes_enter) {
    using app_test::fake_input;
    using qm_test::hand_event;
    const auto hero_at = [&] { return program->player->position(); };
    const hand_event enter_down{GLFW_KEY_ENTER, XK_Return, true, 0}, enter_up{GLFW_KEY_ENTER, XK_Return, false, 0};
    const hand_event escape_down{GLFW_KEY_ESCAPE, XK_Escape, true, 0}, escape_up{GLFW_KEY_ESCAPE, XK_Escape, false, 0};
    // W held on the keyboard.
    fake_input::now().keys.insert(GLFW_KEY_W);
    for (int i = 0; i < 3; ++i) pass();
    const glm::vec3 start = hero_at();
    pass();
    ASSERT_GT(glm::distance(hero_at(), start), 0.05f) << "W does not walk";

    // Enter comes in with a pass's look at the window's events: the next pass takes it. Tapped, or
    // still held down (the last event that waits is its press); let go of once the line is open.
    struct row {
        const char* what;
        std::vector<hand_event> enter, after;
    };
    const row rows[] = {{"Enter held", {enter_down}, {enter_up}}, {"Enter tapped", {enter_down, enter_up}, {}}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_NO_FATAL_FAILURE(keys(r.enter));
        ASSERT_TRUE(passes_until([&] { return program->window->input()->queued() > 0; })) << "Enter never came";
        const glm::vec3 stopped = hero_at();
        for (int i = 0; i < 8; ++i) {
            pass();
            ASSERT_LT(glm::distance(hero_at(), stopped), 1e-4f) << "walked on " << i + 1 << " frames after Enter came";
        }
        ASSERT_TRUE(orv::imgui_layer::line_open());
        if (!r.after.empty()) {
            ASSERT_NO_FATAL_FAILURE(keys(r.after));
        }
        ASSERT_NO_FATAL_FAILURE(type_slowly("as"));
        EXPECT_LT(glm::distance(hero_at(), stopped), 1e-4f) << "walked while the line was typed";

        // Escape ends the line: W walks again.
        ASSERT_NO_FATAL_FAILURE(keys({escape_down, escape_up}));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        EXPECT_FALSE(orv::imgui_layer::line_open());
        EXPECT_GT(glm::distance(hero_at(), stopped), 0.05f) << "W walks no more after the line";
    }

    // Running on goes on under a line.
    fake_input::now().keys.erase(GLFW_KEY_W);
    ASSERT_NO_FATAL_FAILURE(type_slowly("x"));
    ASSERT_TRUE(program->state.autorun);
    ASSERT_NO_FATAL_FAILURE(type_slowly("\nrun"));
    ASSERT_TRUE(orv::imgui_layer::line_open());
    const glm::vec3 running = hero_at();
    for (int i = 0; i < 3; ++i) pass();
    EXPECT_GT(glm::distance(hero_at(), running), 0.05f) << "running on stopped under the line";
    EXPECT_TRUE(sent().empty());
}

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

namespace {

// Enter, a line and its Enter typed quickly, and the server moving the hero to another level while
// the chat's field waits for the keyboard: at each pass from the one that takes Enter to the one
// after the field has it. ImGui gives the keyboard in the frame after the field asks; the level's
// loading frames come between when the level is entered in the pass after it asked, and the field
// asks again. The line goes out whole and no letter acts as a game key.
TEST_F(typed_chat, a_level_entered_while_the_field_waits_for_the_keyboard_keeps_the_line) {
    const char* levels[] = {"riverbank", "meadow"};
    const acted unchanged = what_keys_acted_on();
    for (int passes_before = 0; passes_before < 5; ++passes_before) {
        SCOPED_TRACE(std::to_string(passes_before) + " passes from Enter taken to the level entered");
        ASSERT_NO_FATAL_FAILURE(keys("\nabc\n"));
        pass();  // the window's events read: Enter is taken by the next pass
        for (int i = 0; i < passes_before; ++i) pass();
        ASSERT_NO_FATAL_FAILURE(server_says(travelled_to(levels[passes_before % 2])));
        ASSERT_NO_FATAL_FAILURE(wait_for_level(levels[passes_before % 2]));
        ASSERT_NO_FATAL_FAILURE(passes_until_taken());
        EXPECT_EQ(all_sent(), std::vector<std::string>{"chat abc"});
        EXPECT_EQ(what_keys_acted_on(), unchanged) << "a key of the line acted";
        EXPECT_FALSE(orv::imgui_layer::line_open());
        ASSERT_NO_FATAL_FAILURE(look_at_the_screen());
    }
}

}  // namespace
