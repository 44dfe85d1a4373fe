// A chat line typed into the game program at a few frames a second, as main wires it: the keys of
// a quick hand reach the window through GLFW's own callbacks or as real X events, many of them
// between two passes. Enter opens the line, what is typed goes into it, Enter sends exactly that,
// and a bar key pressed after it casts; no letter of the line runs a command.
#include <GLFW/glfw3.h>
#include <X11/keysym.h>

#include <string>
#include <string_view>
#include <vector>

#include "game/app/key_codes.hpp"
#include "tests/game/app/program_fixture.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/x_keys.hpp"

namespace {

using app_test::program_test;
using quillmere::net::id_of;
using quillmere::net::message_id;
using qm_test::payload;

// One key of the hand: its GLFW code, its X keysym and the character it types (0: none).
struct hand_key {
    int key;
    unsigned long keysym;
    char character;
};
hand_key hand_key_of(char c) {
    if (c == '\n') return {GLFW_KEY_ENTER, XK_Return, 0};
    if (c == ' ') return {GLFW_KEY_SPACE, XK_space, ' '};
    if (c >= '0' && c <= '9') return {c, static_cast<unsigned long>(XK_0 + (c - '0')), c};
    return {c - 'a' + 'A', static_cast<unsigned long>(XK_a + (c - 'a')), c};
}

class typed_chat : public program_test {
protected:
    void SetUp() override {
        program_test::SetUp();
        if (HasFatalFailure()) return;
        // The display is shared with the tests beside this one, whose windows take its focus, and
        // ImGui lets go of every key it holds when its window loses the focus: the keys here come
        // from this test alone, as a script's would.
        glfwSetWindowFocusCallback(program->window->handle(), nullptr);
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
    // Frames enough for every key of a row to be taken, with the chat's field taking the keyboard.
    void settle_keys(std::size_t keys) {
        for (std::size_t i = 0; i < 2 * keys + 10; ++i) pass();
    }
};

// Enter, a line, Enter and a bar key, as the player typed them.
constexpr std::string_view line_then_bar_key = "\nhello there\n1";

TEST_F(typed_chat, a_line_typed_within_slow_frames_goes_out_whole_and_the_bar_key_after_it_casts) {
    GLFWwindow* handle = program->window->handle();
    const GLFWkeyfun key_event = glfwSetKeyCallback(handle, nullptr);
    glfwSetKeyCallback(handle, key_event);
    const GLFWcharfun char_event = glfwSetCharCallback(handle, nullptr);
    glfwSetCharCallback(handle, char_event);
    ASSERT_TRUE(key_event && char_event);
    // Keys of the hand between two passes: the whole row in one long frame, then a few a frame
    // (with the second bar key: the first spell is cooling down).
    struct row {
        std::string keys;
        std::size_t per_frame;
        const char* cast;
    };
    const row rows[] = {{std::string(line_then_bar_key), line_then_bar_key.size(), "cast mana_shield"},
                       {"\nhello there\n2", 3, "cast second_wind"}};
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.per_frame) + " keys a frame");
        ASSERT_TRUE(sent().empty());
        qm_test::capture_cout console;
        for (std::size_t i = 0; i < r.keys.size(); ++i) {
            const hand_key k = hand_key_of(r.keys[i]);
            key_event(handle, k.key, 0, GLFW_PRESS, 0);
            if (k.character) char_event(handle, static_cast<unsigned>(k.character));
            key_event(handle, k.key, 0, GLFW_RELEASE, 0);
            if ((i + 1) % r.per_frame == 0) pass();
        }
        settle_keys(r.keys.size());
        EXPECT_EQ(sent(), (std::vector<std::string>{"chat hello there", r.cast}));
        // An H run as a command would have looked for the market.
        EXPECT_EQ(console.count("marketplace"), 0u) << console.text();
    }
}

TEST_F(typed_chat, real_x_keys_at_a_few_frames_a_second_send_the_line_whole_and_the_bar_key_casts) {
    GLFWwindow* handle = program->window->handle();
    qm_test::capture_cout console;
    // About ten keys a second against about three frames a second: three keys between two passes.
    constexpr std::size_t per_frame = 3;
    for (std::size_t from = 0; from < line_then_bar_key.size(); from += per_frame) {
        std::vector<qm_test::x_key> hand;
        for (const char c : line_then_bar_key.substr(from, per_frame)) {
            hand.push_back({hand_key_of(c).keysym, true});
            hand.push_back({hand_key_of(c).keysym, false});
        }
        ASSERT_TRUE(qm_test::send_x_keys(handle, hand)) << "no X display to send keys through";
        pass();
    }
    settle_keys(line_then_bar_key.size());
    EXPECT_EQ(sent(), (std::vector<std::string>{"chat hello there", "cast mana_shield"}));
    EXPECT_EQ(console.count("marketplace"), 0u) << console.text();
}

}  // namespace
