// A chat line typed into the game program at a few frames a second, as main wires it: the keys of
// a quick hand reach the window through GLFW's own callbacks or as real X events, many of them
// between two passes. Enter opens the line, what is typed goes into it, Enter sends exactly that,
// and a bar key pressed after it casts; no letter of the line runs a command.
#include <GLFW/glfw3.h>

#include <algorithm>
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
        // The display is shared with the tests beside this one, whose windows take its focus, and
        // ImGui lets go of every key it holds when its window loses the focus: the keys here come
        // from this test alone, as a script's would.
        glfwSetWindowFocusCallback(program->window->handle(), nullptr);
        // Frames as a loaded machine draws them in software GL, 0.4 s each, for ImGui's clock (its
        // key repeats): the frame rate held low.
        program->imgui->before_new_frame = [mouse = std::move(program->imgui->before_new_frame)] {
            if (mouse) mouse();
            ImGui::GetIO().DeltaTime = 0.4f;
        };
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

    // The chat lines and casts the client sent from now on, oldest first, up to a marker: "chat
    // TEXT" and "cast SPELL".
    std::vector<std::string> sent() {
        program->client.send_guild_leave();
        std::vector<std::string> got;
        for (auto f = server.next_frame(std::chrono::seconds(10)); f; f = server.next_frame(std::chrono::seconds(10))) {
            if (*f == quillmere::net::byte_vector{id_of(message_id::guild_leave)}) break;
            if (f->at(0) == id_of(message_id::chat)) got.push_back("chat " + std::string(f->begin() + 6, f->end()));
            if (f->at(0) == id_of(message_id::cast)) {
                got.push_back("cast " + std::string(f->begin() + 5, f->begin() + 5 + f->at(1)));
            }
        }
        return got;
    }
    // A hand's row, `per_frame` keys between two passes (all in one long frame, or a few), given
    // to the window by `give`; then passes enough for every key to be taken and acted on, the
    // chat's field taking the keyboard on the way. The chat lines and casts that went out.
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
        for (std::size_t i = 0; i < hand.size() + 10; ++i) pass();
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

}  // namespace
