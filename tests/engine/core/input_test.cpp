#include "engine/core/input.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <set>
#include <span>
#include <sstream>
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
    double clock = 0.0;  // seconds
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
double fake_clock() { return device->clock; }

GLFWwindow* const fake_handle = reinterpret_cast<GLFWwindow*>(0x1000);

class input_polling : public ::testing::Test {
protected:
    void SetUp() override {
        device = &state;
        input.set_device({&fake_key, &fake_button, &fake_cursor, &fake_clock});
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

TEST_F(input_polling, key_changes_between_two_passes_are_seen_one_pass_each_in_order) {
    // Events land between two passes as the window's callback gives them: C and c press and let go
    // of Ctrl, A and a of the A key; the device tells how each key is by the time of the poll.
    struct row {
        const char* events;
        std::vector<std::string> polls;  // what each pass's poll reports, joined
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
            input.take_events();
            input.poll_keyboard();
            std::string seen;
            for (const std::string& event : events) seen += (seen.empty() ? "" : ",") + event;
            EXPECT_EQ(seen, expected);
        }
        EXPECT_EQ(input.queued(), 0u);
        input.add_key(GLFW_KEY_LEFT_CONTROL, false);
        state.keys[GLFW_KEY_LEFT_CONTROL] = GLFW_RELEASE;
        input.take_events();
        input.poll_keyboard();
        EXPECT_FALSE(input.key_down(GLFW_KEY_A));
        EXPECT_FALSE(input.key_down(GLFW_KEY_LEFT_CONTROL));
    }
}

// Events in a readable notation, one token each: "E+" and "E-" press and let go of a key (ENTER,
// BS for BackSpace, CTRL, SHIFT, RSHIFT, or a letter or digit), "'x" types the character x, "M0+" and
// "M0-" press and let go of a mouse button.
std::vector<orv::input_event> input_row_events(const std::string& row) {
    std::vector<orv::input_event> out;
    std::istringstream tokens(row);
    for (std::string t; tokens >> t;) {
        if (t[0] == '\'') {
            out.push_back({orv::input_event::kind::character, false, t[1], 0, 0});
            continue;
        }
        const bool down = t.back() == '+';
        const std::string name = t.substr(0, t.size() - 1);
        if (name[0] == 'M' && name.size() == 2) {
            out.push_back({orv::input_event::kind::button, down, name[1] - '0', 0, 0});
            continue;
        }
        int key = name.size() == 1 ? name[0] : 0;
        if (name == "ENTER") key = GLFW_KEY_ENTER;
        if (name == "ESCAPE") key = GLFW_KEY_ESCAPE;
        if (name == "BS") key = GLFW_KEY_BACKSPACE;
        if (name == "CTRL") key = GLFW_KEY_LEFT_CONTROL;
        if (name == "SHIFT") key = GLFW_KEY_LEFT_SHIFT;
        if (name == "RSHIFT") key = GLFW_KEY_RIGHT_SHIFT;
        out.push_back({orv::input_event::kind::key, down, key, 0, 0});
    }
    return out;
}

std::string input_event_text(const orv::input_event& e) {
    switch (e.what) {
        case orv::input_event::kind::character: return std::string("'") + static_cast<char>(e.code);
        case orv::input_event::kind::button: return "M" + std::to_string(e.code) + (e.down ? "+" : "-");
        case orv::input_event::kind::key: break;
    }
    std::string name(1, static_cast<char>(e.code));
    if (e.code == GLFW_KEY_ENTER) name = "ENTER";
    if (e.code == GLFW_KEY_ESCAPE) name = "ESCAPE";
    if (e.code == GLFW_KEY_BACKSPACE) name = "BS";
    if (e.code == GLFW_KEY_LEFT_CONTROL) name = "CTRL";
    if (e.code == GLFW_KEY_LEFT_SHIFT) name = "SHIFT";
    if (e.code == GLFW_KEY_RIGHT_SHIFT) name = "RSHIFT";
    return name + (e.down ? "+" : "-");
}

// Queues a row's events as the window's callbacks would.
void queue_row(orv::input_handler_glfw& input, const std::string& row) {
    for (const orv::input_event& e : input_row_events(row)) {
        if (e.what == orv::input_event::kind::key) input.add_key(e.code, e.down);
        if (e.what == orv::input_event::kind::character) input.add_character(static_cast<unsigned>(e.code));
        if (e.what == orv::input_event::kind::button) input.add_button(e.code, e.down, 0, 0, 0);
    }
}

// One pass's taking of the queue: what it took, in order.
std::string take_pass(orv::input_handler_glfw& input) {
    input.take_events();
    std::string taken;
    for (const orv::input_event& e : input.frame_events()) taken += (taken.empty() ? "" : " ") + input_event_text(e);
    return taken;
}

TEST_F(input_polling, each_pass_takes_events_in_order_up_to_the_first_key_or_click_that_acts) {
    // All of a row's events land before the first pass; then each pass takes its share, with a
    // text field holding the keyboard or not.
    struct row {
        bool into_field;
        const char* events;
        std::vector<std::string> passes;
    };
    const row rows[] = {
        // Keys for the game: each acts in a pass of its own, with its own character.
        {false, "H+ 'h H- I+ 'i I-", {"H+ 'h", "H- I+ 'i", "I-"}},
        // A line sent, then a bar key: the key after Enter waits for the pass after it.
        {false, "ENTER+ ENTER- 1+ '1 1-", {"ENTER+", "ENTER- 1+ '1", "1-"}},
        // Typed after BackSpace: BackSpace acts first.
        {false, "BS+ BS- X+ 'x X-", {"BS+", "BS- X+ 'x", "X-"}},
        // Characters without keys (an input method, a script's text) all come together; a key
        // after them waits for the next pass.
        {false, "'a 'b 'c ENTER+ ENTER-", {"'a 'b 'c", "ENTER+", "ENTER-"}},
        // A held key's repeats are presses that change nothing for the game: they keep no key
        // waiting, however many come while a slow frame draws.
        {false, "W+ W+ W+ 1+ '1 1- W+ W-", {"W+", "W+ W+ 1+ '1", "1- W+ W-"}},
        {false, "A+ 'a A+ 'a A+ 'a A-", {"A+ 'a", "A+ 'a A+ 'a A-"}},
        // Modifiers change how the next key reads, not what happens: they join it.
        {false, "SHIFT+ H+ 'H H- SHIFT-", {"SHIFT+ H+ 'H", "H- SHIFT-"}},
        {false, "CTRL+ A+ A- V+ V- CTRL-", {"CTRL+ A+", "A- V+", "V- CTRL-"}},
        // A click acts too: what is typed after it waits, and so does a key.
        {false, "M0+ M0- 'x", {"M0+", "M0-", "'x"}},
        {false, "M1+ W+ W- M1-", {"M1+", "W+", "W- M1-"}},
        // Quick hands: two keys down at once still come one a pass.
        {false, "A+ 'a B+ 'b A- B-", {"A+ 'a", "B+ 'b", "A- B-"}},

        // Into a field all that is typed comes in one pass, however many letters, twice the same
        // key, rolling hands, capitals and a held letter's repeats.
        {true, "H+ 'h H- E+ 'e E- L+ 'l L- L+ 'l L- O+ 'o O-", {"H+ 'h H- E+ 'e E- L+ 'l L- L+ 'l L- O+ 'o O-"}},
        {true, "A+ 'a B+ 'b A- C+ 'c B- C-", {"A+ 'a B+ 'b A- C+ 'c B- C-"}},
        {true, "SHIFT+ H+ 'H H- SHIFT- I+ 'i I- SHIFT+ J+ 'J SHIFT- J-", {"SHIFT+ H+ 'H H- SHIFT- I+ 'i I- SHIFT+ J+ 'J SHIFT- J-"}},
        {true, "RSHIFT+ H+ 'H H- RSHIFT- I+ 'i I- RSHIFT+ J+ 'J RSHIFT- J-", {"RSHIFT+ H+ 'H H- RSHIFT- I+ 'i I- RSHIFT+ J+ 'J RSHIFT- J-"}},
        {true, "A+ 'a A+ 'a A+ 'a A-", {"A+ 'a A+ 'a A+ 'a A-"}},
        // A key that acts waits for the letters before it, then ends its pass.
        {true, "H+ 'h H- ENTER+ ENTER- 1+ '1 1-", {"H+ 'h H-", "ENTER+", "ENTER- 1+ '1 1-"}},
        // BackSpace held after letters: each repeat in a pass of its own.
        {true, "X+ 'x X- BS+ BS+ BS+ BS-", {"X+ 'x X-", "BS+", "BS+", "BS+", "BS-"}},
        // Ctrl held at a frame's end turns its letters away: it waits for them to land.
        {true, "X+ 'x X- CTRL+ A+ A- CTRL- Y+ 'y Y-", {"X+ 'x X-", "CTRL+ A+", "A- CTRL- Y+ 'y Y-"}},
        // A click waits for the letters before it.
        {true, "X+ 'x M0+ M0- X-", {"X+ 'x", "M0+", "M0-", "X-"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.into_field ? "into a field: " : "") + r.events);
        input.typing = r.into_field ? +[] { return true; } : nullptr;
        queue_row(input, r.events);
        std::vector<std::string> passes;
        for (int pass = 0; pass < 10 && input.queued() > 0; ++pass) {
            passes.push_back(take_pass(input));
            input.poll_keyboard();
            input.poll_mouse();
        }
        EXPECT_EQ(passes, r.passes);
        EXPECT_EQ(input.queued(), 0u);
    }
}

TEST_F(input_polling, a_press_and_release_between_two_polls_reach_the_mouse_handler_one_pass_each) {
    std::vector<std::string> clicks;
    input.mouse_button.push_back([&](int b, bool down, double x, double y) {
        clicks.push_back(std::to_string(b) + (down ? " down at " : " up at ") + std::to_string(int(x)) + "," +
                         std::to_string(int(y)));
    });
    state.x = 5;
    state.y = 6;
    input.poll_mouse();
    // The device already tells it is up again.
    input.add_button(GLFW_MOUSE_BUTTON_LEFT, true, 40, 50, 0);
    input.add_button(GLFW_MOUSE_BUTTON_LEFT, false, 40, 50, 0);
    for (int pass = 0; pass < 3; ++pass) {
        input.take_events();
        input.poll_mouse();
    }
    // The handler reads the pointer of the poll, as the window's poll gives it.
    EXPECT_EQ(clicks, (std::vector<std::string>{"0 down at 5,6", "0 up at 5,6"}));
    EXPECT_FALSE(input.button_down(GLFW_MOUSE_BUTTON_LEFT));
}

TEST_F(input_polling, a_hold_takes_only_releases_until_it_is_ready_or_its_passes_run_out) {
    static bool ready = false;
    const auto taken = [&] { return take_pass(input); };
    // Enter, then a rolling hand: H goes down before Enter comes up.
    queue_row(input, "ENTER+ H+ 'h ENTER- I+ 'i H- I-");
    EXPECT_EQ(taken(), "ENTER+");
    ready = false;
    input.hold([] { return ready; }, 3);
    EXPECT_TRUE(input.holding());
    EXPECT_EQ(taken(), "");
    ready = true;
    EXPECT_EQ(taken(), "H+ 'h");
    EXPECT_FALSE(input.holding());
    EXPECT_EQ(taken(), "ENTER- I+ 'i");

    // Never ready: the releases at the front come, then nothing until the passes run out.
    ready = false;
    input.hold([] { return ready; }, 3);
    input.add_key('J', true);
    EXPECT_EQ(taken(), "H- I-");
    EXPECT_EQ(taken(), "");
    EXPECT_EQ(taken(), "");
    EXPECT_EQ(taken(), "J+");
}

// A change of screen, scripted: what was typed for the screen that went reaches neither the UI nor
// the key poll; the first key after the hand paused with the new screen shown is the new screen's.
// Tokens: "@t" the clock at t seconds, "|" the change, "^" the new screen's frame shown, "#" a pass
// (take and polls), "^t" the window saying it showed at t; the others are events as
// input_row_events reads them, given at the clock's time with the device following them.
TEST_F(input_polling, a_change_of_screen_sets_aside_what_was_typed_for_the_last_one) {
    struct row {
        const char* what;
        const char* script;
        std::vector<std::string> passes;
        std::vector<std::string> reported;
        bool line_goes_on = false;
        bool typing = false;
    };
    static bool typing = false;
    const std::string b = "66", w = "87", enter = std::to_string(GLFW_KEY_ENTER);
    const row rows[] = {
        {"queued before the change, the hand going on without a pause, then a pause",
         "@0 ENTER+ ENTER- C+ 'c C- | # @0.1 ^ @0.2 Y+ 'y Y- # @0.6 1+ '1 1- # @1.2 ENTER+ ENTER- # #",
         {"", "", "", "ENTER+", "ENTER-"}, {"press " + enter, "release " + enter}},
        {"the player stopping when the new screen shows, then pressing Enter",
         "@0 ENTER+ ENTER- H+ 'h H- | # @0.1 ^ # @0.9 ENTER+ ENTER- # #", {"", "", "ENTER+", "ENTER-"},
         {"press " + enter, "release " + enter}},
        {"typed as the new screen shows, before the player can have seen it",
         "| @0 # ^ @0.1 ENTER+ ENTER- # @0.9 B+ 'b B- # #", {"", "", "B+ 'b", "B-"}, {"press " + b, "release " + b}},
        {"typed just after it showed, then on without a pause: the first press after a pause acts",
         "| # @0 ^ @0.1 ENTER+ ENTER- # @0.4 B+ 'b B- # @0.95 B+ 'b B- # #", {"", "", "", "B+ 'b", "B-"},
         {"press " + b, "release " + b}},
        {"a hand at rest as the screen changed: its first press once the screen could be seen acts",
         "@0 ENTER+ # ENTER- # | # @0.6 ^ @0.8 B+ 'b B- # #", {"ENTER+", "ENTER-", "", "B+ 'b", "B-"},
         {"press " + enter, "release " + enter, "press " + b, "release " + b}},
        {"the key before the change taken by the old screen, the next past the floor without a pause: set aside",
         "@0 ENTER+ # ENTER- # | # @0.1 ^ @0.3 B+ 'b B- # #", {"ENTER+", "ENTER-", "", "", ""},
         {"press " + enter, "release " + enter}},
        {"presses every 0.4 s from 0.3 s after it showed: each acts",
         "| # @0 ^ @0.3 ENTER+ ENTER- # # @0.7 B+ 'b B- # #", {"", "ENTER+", "ENTER-", "B+ 'b", "B-"},
         {"press " + enter, "release " + enter, "press " + b, "release " + b}},
        {"the window says when the new screen showed, later than it did: a press after that acts",
         "| # @0.4 B+ 'b B- @0.6 ^0.2 # #", {"", "B+ 'b", "B-"}, {"press " + b, "release " + b}},
        {"typed long after the change, before the new screen was shown",
         "| @5 B+ 'b B- # @6 ^ # @6.6 B+ 'b B- # #", {"", "", "B+ 'b", "B-"}, {"press " + b, "release " + b}},
        {"a key held across the change keeps its release; its repeats are no new press",
         "@0 W+ # | # @0.1 ^ @0.15 W+ @0.2 W+ @0.65 W- B+ 'b B- # #", {"W+", "", "W- B+ 'b", "B-"},
         {"press " + w, "release " + w, "press " + b, "release " + b}},
        {"a key pressed for the last screen and held stays unseen until pressed anew",
         "| @0 ^ @0.1 W+ # @1 # # @1.2 W- # @1.5 W+ # @1.8 W- #", {"", "", "", "", "W+", "W-"},
         {"press " + w, "release " + w}},
        {"a button pressed for the last screen and held stays unseen until pressed anew",
         "| @0 ^ @0.1 M0+ # @1 # # @1.2 M0- # @1.5 M0+ # @1.8 M0- #", {"", "", "", "", "M0+", "M0-"}, {"0 down", "0 up"}},
        {"a click, its release and the click after it without a pause; a button held keeps its release",
         "@0 M1+ # | @0.05 M0+ M0- # @0.1 ^ @0.3 M1- M0+ M0- # # @1 M0+ M0- # #", {"M1+", "", "M1-", "", "M0+", "M0-"},
         {"1 down", "1 up", "0 down", "0 up"}},
        // "!": the press the last pass took asked for the screen that comes (Log out, Enter the World).
        {"the click that asked for the screen, then the hand's first press once it could be seen: acts, however soon",
         "@0 M0+ # ! M0- # | # @0.05 ^ @0.25 M0+ # M0- # @0.4 B+ 'b B- # #", {"M0+", "M0-", "", "M0+", "M0-", "B+ 'b", "B-"},
         {"0 down", "0 up", "0 down", "0 up", "press " + b, "release " + b}},
        {"the second click of a double click on what asked for the screen, and what follows it without a pause",
         "@0 M0+ # ! M0- # | # @0.05 ^ @0.1 M0+ M0- # @0.3 B+ 'b B- # @0.9 B+ 'b B- # #",
         {"M0+", "M0-", "", "", "", "B+ 'b", "B-"}, {"0 down", "0 up", "press " + b, "release " + b}},
        {"a press after the one that asked, before the change: the hand went on, and is judged as ever",
         "@0 M0+ # ! M0- # @0.02 H+ 'h H- # # | # @0.05 ^ @0.25 B+ 'b B- # @0.9 B+ 'b B- # #",
         {"M0+", "M0-", "H+ 'h", "H-", "", "", "B+ 'b", "B-"},
         {"0 down", "0 up", "press 72", "release 72", "press " + b, "release " + b}},
        {"the world in another level: the line being typed goes on, the keys after it do not",
         "@0 H+ 'h | # @0.1 ^ @0.2 H- I+ 'i I- ENTER+ ENTER- # # # @0.4 B+ 'b B- # @1.1 B+ 'b B- # #",
         {"H+ 'h", "H- I+ 'i I-", "ENTER+", "ENTER-", "", "B+ 'b", "B-"},
         {"press 72", "release 72", "press 73", "release 73", "press " + enter, "release " + enter, "press " + b, "release " + b},
         true, true},
        {"the world in another level: an Enter that waits opens the line still",
         "@0 ENTER+ ENTER- | # @0.1 ^ #", {"ENTER+", "ENTER-"}, {"press " + enter, "release " + enter}, true},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        typing = r.typing;
        state = fake_device{};
        std::vector<std::string> reported;
        orv::input_handler_glfw input{fake_handle};
        input.set_device({&fake_key, &fake_button, &fake_cursor, &fake_clock});
        input.typing = [] { return typing; };
        input.key_pressed.push_back([&](const int& k) { reported.push_back("press " + std::to_string(k)); });
        input.key_released.push_back([&](const int& k) { reported.push_back("release " + std::to_string(k)); });
        input.mouse_button.push_back([&](int button, bool down, double, double) {
            reported.push_back(std::to_string(button) + (down ? " down" : " up"));
        });
        std::vector<std::string> passes;
        std::istringstream tokens(r.script);
        for (std::string t; tokens >> t;) {
            if (t[0] == '@') {
                state.clock = std::stod(t.substr(1));
            } else if (t == "|") {
                input.set_aside(r.line_goes_on);
                EXPECT_TRUE(input.setting_aside());
            } else if (t == "!") {
                input.asked_for_a_new_screen();
            } else if (t[0] == '^') {
                input.frame_shown(t.size() > 1 ? std::optional<double>(std::stod(t.substr(1))) : std::nullopt);
            } else if (t == "#") {
                passes.push_back(take_pass(input));
                // The line's Enter is the field's last key.
                if (input.frame_events().size() > 0 && input.frame_events().back().code == GLFW_KEY_ENTER) typing = false;
                input.poll_keyboard();
                input.poll_mouse();
            } else {
                for (const orv::input_event& e : input_row_events(t)) {
                    if (e.what == orv::input_event::kind::character) input.add_character(static_cast<unsigned>(e.code));
                    if (e.what == orv::input_event::kind::key) {
                        input.add_key(e.code, e.down);
                        state.keys[static_cast<std::size_t>(e.code)] = e.down ? GLFW_PRESS : GLFW_RELEASE;
                    }
                    if (e.what == orv::input_event::kind::button) {
                        input.add_button(e.code, e.down, 0, 0, state.clock);
                        state.buttons[static_cast<std::size_t>(e.code)] = e.down ? GLFW_PRESS : GLFW_RELEASE;
                    }
                }
            }
        }
        EXPECT_EQ(passes, r.passes);
        EXPECT_EQ(reported, r.reported);
        EXPECT_EQ(input.queued(), 0u);
        // Paused long enough, the hand is the new screen's.
        state.clock += 10.0;
        EXPECT_FALSE(input.setting_aside());
        EXPECT_FALSE(input.key_down(GLFW_KEY_W));
    }
}

TEST_F(input_polling, a_flood_of_events_reaches_the_polls_whole_and_in_order) {
    for (const int key : {-1, 20, 33, 600, 5000}) input.add_key(key, true);
    input.add_character(0);
    input.add_character(0x110000);
    for (const int button : {-1, 8}) input.add_button(button, true, 0, 0, 0);
    EXPECT_EQ(input.queued(), 0u);

    // Far more than a fast frame brings: hundreds of changes of a key with a click among them,
    // then letters. The polls report every change, in the order given, and the UI is handed all.
    std::vector<std::string> handed, given, reported;
    input.events_taken = [&](std::span<const orv::input_event> taken) {
        for (const orv::input_event& e : taken) handed.push_back(input_event_text(e));
    };
    input.mouse_button.push_back([&](int b, bool down, double, double) {
        reported.push_back("M" + std::to_string(b) + (down ? "+" : "-"));
    });
    input.key_pressed.push_back([&](const int& k) { reported.push_back(input_event_text({orv::input_event::kind::key, true, k})); });
    input.key_released.push_back([&](const int& k) { reported.push_back(input_event_text({orv::input_event::kind::key, false, k})); });
    for (int i = 0; i < 1000; ++i) {
        const bool down = i % 2 == 0;
        input.add_key(GLFW_KEY_B, down);
        given.push_back(down ? "B+" : "B-");
        if (i == 600 || i == 603) {
            input.add_button(GLFW_MOUSE_BUTTON_LEFT, i == 600, 0, 0, 0);
            given.push_back(i == 600 ? "M0+" : "M0-");
        }
    }
    for (int i = 0; i < 300; ++i) {
        input.add_character(static_cast<unsigned>('a' + i % 26));
        given.push_back(std::string("'") + static_cast<char>('a' + i % 26));
    }
    EXPECT_EQ(input.queued(), given.size());
    // The device is already past all of it.
    state.keys[GLFW_KEY_B] = GLFW_RELEASE;
    for (int pass = 0; pass < 2000 && input.queued() > 0; ++pass) {
        input.take_events();
        input.poll_keyboard();
        input.poll_mouse();
    }
    EXPECT_EQ(handed, given);
    given.erase(std::remove_if(given.begin(), given.end(), [](const std::string& e) { return e[0] == '\''; }), given.end());
    // The poll's own names of the changes: those of the events given, less the letters.
    EXPECT_EQ(reported, given);
    EXPECT_FALSE(input.key_down(GLFW_KEY_B));
    EXPECT_FALSE(input.button_down(GLFW_MOUSE_BUTTON_LEFT));
}

TEST_F(input_polling, past_its_bound_the_queue_refuses_what_comes_and_keeps_what_came) {
    constexpr std::size_t most = orv::input_handler_glfw::most_queued;
    std::vector<std::string> clicks;
    input.mouse_button.push_back([&](int b, bool down, double, double) {
        clicks.push_back("M" + std::to_string(b) + (down ? "+" : "-"));
    });
    for (std::size_t i = 0; i + 1 < most; ++i) input.add_character('a');
    // The last room goes to a press; its release, refused, still reaches the button poll from the
    // device once the queue holds no change of that button.
    input.add_button(GLFW_MOUSE_BUTTON_LEFT, true, 0, 0, 0);
    input.add_character('z');
    input.add_button(GLFW_MOUSE_BUTTON_LEFT, false, 0, 0, 0);
    EXPECT_EQ(input.queued(), most);
    state.buttons[GLFW_MOUSE_BUTTON_LEFT] = GLFW_RELEASE;
    input.take_events();
    ASSERT_EQ(input.frame_events().size(), most - 1);
    EXPECT_EQ(input.frame_events().back().code, 'a');
    input.poll_mouse();
    EXPECT_TRUE(clicks.empty());
    input.take_events();
    ASSERT_EQ(input.frame_events().size(), 1u);
    input.poll_mouse();
    input.take_events();
    input.poll_mouse();
    EXPECT_EQ(clicks, (std::vector<std::string>{"M0+", "M0-"}));
    EXPECT_FALSE(input.button_down(GLFW_MOUSE_BUTTON_LEFT));
    // Room again: taken as ever.
    input.add_character('z');
    input.take_events();
    ASSERT_EQ(input.frame_events().size(), 1u);
    EXPECT_EQ(input.frame_events()[0].code, 'z');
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
