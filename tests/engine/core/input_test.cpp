#include "engine/core/input.hpp"

#include <array>
#include <set>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

namespace {

// Device state the fake polling functions read; the handle is never dereferenced.
struct fake_device {
    std::array<int, 1024> keys{};
    std::array<int, 8> buttons{};
    double x = 0, y = 0;
    std::set<int> keys_asked;
};
fake_device* device = nullptr;

int fake_key(GLFWwindow*, int key) {
    device->keys_asked.insert(key);
    return key >= 0 && key < 1024 ? device->keys[static_cast<std::size_t>(key)] : GLFW_RELEASE;
}
int fake_button(GLFWwindow*, int button) { return device->buttons[static_cast<std::size_t>(button)]; }
void fake_cursor(GLFWwindow*, double* x, double* y) {
    *x = device->x;
    *y = device->y;
}

GLFWwindow* const fake_handle = reinterpret_cast<GLFWwindow*>(0x1000);

class input_polling : public ::testing::Test {
protected:
    void SetUp() override {
        device = &state;
        input.set_device({&fake_key, &fake_button, &fake_cursor});
        input.key_pressed.push_back([this](const int& k) { events.push_back("press " + std::to_string(k)); });
        input.key_held.push_back([this](const int& k) { events.push_back("held " + std::to_string(k)); });
        input.key_released.push_back([this](const int& k) { events.push_back("release " + std::to_string(k)); });
    }
    void TearDown() override { device = nullptr; }

    fake_device state;
    orv::input_handler_glfw input{fake_handle};
    std::vector<std::string> events;
};

TEST_F(input_polling, a_key_held_for_three_passes_is_pressed_held_held_released) {
    state.keys[GLFW_KEY_W] = GLFW_PRESS;
    input.poll_keyboard();
    state.keys[GLFW_KEY_W] = GLFW_REPEAT;  // anything but release counts as down
    input.poll_keyboard();
    input.poll_keyboard();
    state.keys[GLFW_KEY_W] = GLFW_RELEASE;
    input.poll_keyboard();
    input.poll_keyboard();
    EXPECT_EQ((std::vector<std::string>{"press 87", "held 87", "held 87", "release 87"}), events);
    EXPECT_FALSE(input.key_down(GLFW_KEY_W));
}

TEST_F(input_polling, keys_changing_in_one_pass_come_in_increasing_code_order) {
    int second_presses = 0;
    input.key_pressed.push_back([&](const int&) { ++second_presses; });
    state.keys[GLFW_KEY_LAST] = GLFW_PRESS;
    state.keys[GLFW_KEY_ESCAPE] = GLFW_PRESS;
    state.keys[GLFW_KEY_SPACE] = GLFW_PRESS;
    state.keys[GLFW_KEY_A] = GLFW_PRESS;
    input.poll_keyboard();
    EXPECT_EQ((std::vector<std::string>{"press 32", "press 65", "press 256", "press 348"}), events);
    EXPECT_EQ(4, second_presses);
    EXPECT_TRUE(input.key_down(GLFW_KEY_ESCAPE));
}

TEST_F(input_polling, asks_only_for_codes_glfw_defines_and_never_reports_others) {
    state.keys[20] = GLFW_PRESS;
    state.keys[600] = GLFW_PRESS;
    state.keys[33] = GLFW_PRESS;  // inside GLFW's range but no key has it
    input.poll_keyboard();
    EXPECT_TRUE(events.empty());
    // Every named key, and nothing outside GLFW_KEY_SPACE..GLFW_KEY_LAST.
    for (const int key : {GLFW_KEY_SPACE, GLFW_KEY_APOSTROPHE, GLFW_KEY_COMMA, GLFW_KEY_9, GLFW_KEY_SEMICOLON,
                          GLFW_KEY_EQUAL, GLFW_KEY_A, GLFW_KEY_Z, GLFW_KEY_GRAVE_ACCENT, GLFW_KEY_WORLD_1,
                          GLFW_KEY_WORLD_2, GLFW_KEY_ESCAPE, GLFW_KEY_END, GLFW_KEY_CAPS_LOCK, GLFW_KEY_PAUSE,
                          GLFW_KEY_F1, GLFW_KEY_F25, GLFW_KEY_KP_0, GLFW_KEY_KP_EQUAL, GLFW_KEY_LEFT_SHIFT,
                          GLFW_KEY_MENU}) {
        EXPECT_EQ(1u, state.keys_asked.count(key)) << key;
    }
    EXPECT_EQ(GLFW_KEY_SPACE, *state.keys_asked.begin());
    EXPECT_EQ(GLFW_KEY_LAST, *state.keys_asked.rbegin());
    EXPECT_EQ(0u, state.keys_asked.count(33));
    EXPECT_EQ(120u, state.keys_asked.size());
}

TEST_F(input_polling, key_changes_between_two_polls_are_seen_one_poll_each_in_order) {
    // Events land between two polls as the window's callback gives them: C and c press and let go
    // of Ctrl, A and a of the A key; the device tells how each key is by the time of the poll.
    struct row {
        const char* events;
        std::vector<std::string> polls;  // what each poll reports, joined
    };
    const auto code = [](char e) { return e == 'C' || e == 'c' ? GLFW_KEY_LEFT_CONTROL : GLFW_KEY_A; };
    const std::string ctrl = std::to_string(GLFW_KEY_LEFT_CONTROL), a = std::to_string(GLFW_KEY_A);
    const row rows[] = {
        {"Aa", {"press " + a, "release " + a, ""}},
        {"CAac", {"press " + ctrl + ",press " + a, "release " + a + ",release " + ctrl, ""}},
        {"AaAa", {"press " + a, "release " + a, "press " + a, "release " + a, ""}},
        // A second change of A waits, and Ctrl's release after it waits too.
        {"CAca", {"press " + ctrl + ",press " + a, "release " + ctrl + ",release " + a, ""}},
        {"AaC", {"press " + a, "release " + a + ",press " + ctrl, "held " + ctrl}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.events);
        for (const char* e = r.events; *e; ++e) {
            const bool down = *e == 'C' || *e == 'A';
            input.add_key(code(*e), down);
            state.keys[static_cast<std::size_t>(code(*e))] = down ? GLFW_PRESS : GLFW_RELEASE;
        }
        for (const std::string& expected : r.polls) {
            events.clear();
            input.poll_keyboard();
            std::string seen;
            for (const std::string& event : events) seen += (seen.empty() ? "" : ",") + event;
            EXPECT_EQ(seen, expected);
        }
        EXPECT_EQ(input.queued_keys(), 0u);
        input.add_key(GLFW_KEY_LEFT_CONTROL, false);
        state.keys[GLFW_KEY_LEFT_CONTROL] = GLFW_RELEASE;
        input.poll_keyboard();
        EXPECT_FALSE(input.key_down(GLFW_KEY_A));
        EXPECT_FALSE(input.key_down(GLFW_KEY_LEFT_CONTROL));
    }
}

TEST_F(input_polling, a_flood_of_key_changes_keeps_the_latest_and_codes_glfw_never_gives_are_refused) {
    for (const int key : {-1, 20, 33, 600, 5000}) input.add_key(key, true);
    EXPECT_EQ(input.queued_keys(), 0u);
    // Far more changes than a frame could bring: the oldest go unseen, the last state holds.
    for (int i = 0; i < 1000; ++i) input.add_key(GLFW_KEY_B, i % 2 == 0);
    EXPECT_LE(input.queued_keys(), 64u);
    state.keys[GLFW_KEY_B] = GLFW_RELEASE;
    for (int poll = 0; poll < 100 && input.queued_keys() > 0; ++poll) input.poll_keyboard();
    EXPECT_EQ(input.queued_keys(), 0u);
    input.poll_keyboard();
    EXPECT_FALSE(input.key_down(GLFW_KEY_B));
}

TEST_F(input_polling, mouse_motion_is_reported_from_the_second_reading_with_y_up) {
    std::vector<std::pair<double, double>> moves;
    input.cursor_moved.push_back([&](double dx, double dy) { moves.emplace_back(dx, dy); });
    state.x = 100;
    state.y = 50;
    input.poll_mouse();
    EXPECT_TRUE(moves.empty());
    EXPECT_TRUE(input.have_cursor());
    state.y = 45;  // five pixels up
    input.poll_mouse();
    input.poll_mouse();  // no motion: still called, with zeros
    ASSERT_EQ(2u, moves.size());
    EXPECT_EQ(std::make_pair(0.0, 5.0), moves[0]);
    EXPECT_EQ(std::make_pair(0.0, 0.0), moves[1]);
    EXPECT_EQ(45.0, input.cursor_y());
}

TEST_F(input_polling, a_button_change_reports_the_position_of_the_same_pass) {
    struct click {
        int button;
        bool down;
        double x, y;
    };
    std::vector<click> clicks;
    input.mouse_button.push_back([&](int b, bool down, double x, double y) { clicks.push_back({b, down, x, y}); });
    input.poll_mouse();
    state.x = 12;
    state.y = 34;
    state.buttons[GLFW_MOUSE_BUTTON_RIGHT] = GLFW_PRESS;
    input.poll_mouse();
    input.poll_mouse();
    state.x = 7;
    state.buttons[GLFW_MOUSE_BUTTON_RIGHT] = GLFW_RELEASE;
    input.poll_mouse();
    ASSERT_EQ(2u, clicks.size());
    EXPECT_EQ(1, clicks[0].button);
    EXPECT_TRUE(clicks[0].down);
    EXPECT_EQ(12.0, clicks[0].x);
    EXPECT_EQ(34.0, clicks[0].y);
    EXPECT_FALSE(clicks[1].down);
    EXPECT_EQ(7.0, clicks[1].x);
}

TEST(input_handler, a_null_window_polls_nothing) {
    orv::input_handler_glfw input(nullptr);
    int calls = 0;
    input.cursor_moved.push_back([&](double, double) { ++calls; });
    input.poll_keyboard();
    input.poll_mouse();
    input.poll_mouse();
    EXPECT_EQ(0, calls);
    EXPECT_FALSE(input.have_cursor());
}

}  // namespace
