#include "engine/render/imgui_layer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/core/input.hpp"
#include "engine/core/window.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/on_display.hpp"
#include "tests/support/resting_loop.hpp"
#include "tests/support/typing_hand.hpp"
#include "tests/support/x_keys.hpp"

namespace {

// The layer needs the engine window itself (its GLFW handle), not the test context.
class imgui_layer_test : public ::testing::Test {
protected:
    void SetUp() override {
        window = qm_test::on_display([] { return std::make_shared<orv::window_glfw>(320, 240, "imgui test"); });
        window->set_fps_limits(0, 0);
        layer = std::make_shared<orv::imgui_layer>(window, 330);
    }
    void TearDown() override {
        layer.reset();
        window.reset();
    }

    // Fraction of the window's pixels that are not the clear colour.
    double drawn_fraction() {
        int w = 0, h = 0;
        glfwGetFramebufferSize(window->handle(), &w, &h);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(w * h * 4));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        std::size_t drawn = 0;
        for (std::size_t i = 0; i < pixels.size(); i += 4) {
            if (pixels[i] != 0 || pixels[i + 1] != 0 || pixels[i + 2] != 255) ++drawn;
        }
        return double(drawn) / double(w * h);
    }

    void clear() {
        glClearColor(0, 0, 1, 1);
        glClear(GL_COLOR_BUFFER_BIT);
    }

    // What each frame's one button, in a panel, met: clicks, double clicks, and where its middle is.
    struct one_button {
        int clicks = 0, doubles = 0;
        ImVec2 on{0, 0};
    };
    void draw_one_button(one_button& button) {
        window->on_frame = [this, &button] {
            layer->begin_frame();
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::SetNextWindowSize(ImVec2(200, 150));
            ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoMove);
            if (ImGui::Button("press me", ImVec2(120, 40))) ++button.clicks;
            if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) ++button.doubles;
            button.on = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2,
                               (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
            ImGui::End();
            layer->end_frame();
        };
    }

    void draw_window() {
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(200, 150));
        ImGui::Begin("panel");
        ImGui::Text("hello");
        ImGui::End();
    }

    std::shared_ptr<orv::window_glfw> window;
    std::shared_ptr<orv::imgui_layer> layer;
};

TEST_F(imgui_layer_test, draws_its_windows_into_the_current_framebuffer) {
    EXPECT_NE(0, ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard);
    EXPECT_EQ(nullptr, ImGui::GetIO().IniFilename);  // none until one is named
    layer->set_ini_file("");
    EXPECT_EQ(nullptr, ImGui::GetIO().IniFilename);
    clear();
    layer->begin_frame();
    EXPECT_TRUE(layer->in_frame());
    draw_window();
    layer->end_frame();
    EXPECT_FALSE(layer->in_frame());
    const double drawn = drawn_fraction();
    EXPECT_GT(drawn, 0.2);   // the 200 x 150 panel covers about 39% of the window
    EXPECT_LT(drawn, 0.6);
}

TEST_F(imgui_layer_test, end_without_begin_does_nothing_and_a_second_begin_is_ignored) {
    clear();
    layer->end_frame();
    EXPECT_EQ(0.0, drawn_fraction());
    layer->begin_frame();
    layer->begin_frame();
    draw_window();
    layer->end_frame();
    EXPECT_EQ(1, ImGui::GetFrameCount());
    EXPECT_GT(drawn_fraction(), 0.2);
}

TEST_F(imgui_layer_test, fonts_reach_the_gpu_again_after_dropping_device_objects) {
    layer->begin_frame();
    layer->end_frame();
    layer->destroy_device_objects();
    clear();
    layer->begin_frame();
    draw_window();
    layer->end_frame();
    EXPECT_GT(drawn_fraction(), 0.2);
}

TEST_F(imgui_layer_test, want_flags_are_false_without_a_context) {
    layer->begin_frame();
    EXPECT_FALSE(orv::imgui_layer::wants_text_input());
    layer->end_frame();
    layer.reset();
    EXPECT_EQ(nullptr, ImGui::GetCurrentContext());
    EXPECT_FALSE(orv::imgui_layer::wants_mouse());
    EXPECT_FALSE(orv::imgui_layer::wants_keyboard());
    EXPECT_FALSE(orv::imgui_layer::wants_text_input());
}

TEST_F(imgui_layer_test, button_changes_between_two_frames_reach_imgui_one_frame_each_where_they_happened) {
    GLFWwindow* handle = window->handle();
    // The callbacks GLFW calls while it polls the window's events, between two frames.
    const GLFWmousebuttonfun button_event = glfwSetMouseButtonCallback(handle, nullptr);
    glfwSetMouseButtonCallback(handle, button_event);
    const GLFWcursorposfun pointer_event = glfwSetCursorPosCallback(handle, nullptr);
    glfwSetCursorPosCallback(handle, pointer_event);
    ASSERT_TRUE(button_event && pointer_event);

    one_button button;
    draw_one_button(button);
    int& clicks = button.clicks;
    const ImVec2& on = button.on;
    const auto frame = [&] { window->pass(0.016f); };
    frame();

    // All events of a row land before one frame: M and m put the pointer on and off the button,
    // P and R press and release the left button.
    struct row {
        const char* events;
        int clicks;
    };
    for (const row& r : {row{"MPRm", 1}, row{"MPRPRm", 2}, row{"mPMR", 0}, row{"MPmR", 0}, row{"MPR", 1}}) {
        SCOPED_TRACE(r.events);
        clicks = 0;
        for (const char* e = r.events; *e; ++e) {
            if (*e == 'M') pointer_event(handle, on.x, on.y);
            if (*e == 'm') pointer_event(handle, 300.0, 230.0);
            if (*e == 'P' || *e == 'R')
                button_event(handle, GLFW_MOUSE_BUTTON_LEFT, *e == 'P' ? GLFW_PRESS : GLFW_RELEASE, 0);
        }
        for (int i = 0; i < 6; ++i) frame();
        EXPECT_EQ(clicks, r.clicks);
        EXPECT_EQ(window->input()->queued(), 0u);
        EXPECT_FALSE(ImGui::GetIO().MouseDown[0]);
    }
    window->on_frame = nullptr;
}

// A click taken by the screen that went, and a click at the same place on the new screen a moment
// after it could be seen, within ImGui's double click: never a double click (on the hero list that
// would enter the world). The hand has not paused since its click on the old screen, so its click
// on the new one is set aside too.
TEST_F(imgui_layer_test, a_click_on_the_screen_that_went_never_pairs_with_one_on_the_new_as_a_double_click) {
    one_button button;
    draw_one_button(button);
    const int& clicks = button.clicks;
    const int& doubles = button.doubles;
    const ImVec2& on = button.on;
    const auto frame = [&] { window->pass(0.016f); };
    frame();
    frame();
    orv::input_handler_glfw& input = *window->input();
    const auto click = [&](double at) {
        input.add_button(GLFW_MOUSE_BUTTON_LEFT, true, on.x, on.y, at);
        input.add_button(GLFW_MOUSE_BUTTON_LEFT, false, on.x, on.y, at + 0.04);
        for (int i = 0; i < 4; ++i) frame();
    };
    // The first click is stamped a little ahead, so the second, once the new screen could be seen,
    // lies within a double click of it however long the passes between take.
    const double first = glfwGetTime() + 0.5;
    click(first);
    ASSERT_EQ(clicks, 1);
    layer->new_screen(false);
    frame();
    ASSERT_FALSE(input.new_screen_to_show());
    const double second = std::max(input.shown_at() + orv::input_handler_glfw::unseen_seconds + 0.01, first + 0.1);
    ASSERT_LT(second - first, static_cast<double>(ImGui::GetIO().MouseDoubleClickTime)) << "the passes took too long to tell";
    click(second);
    EXPECT_EQ(clicks, 1) << "a click the hand went on with across the change, without a pause, acted on the new screen";
    EXPECT_EQ(doubles, 0);
    window->on_frame = nullptr;
}

// A click that ends the loop's rest is acted on over the passes after it (the press taken in one,
// the release, which clicks, in the next), and a panel it opens is drawn from the frame after
// that: the loop draws it before it rests again, or the player would see the click do nothing.
TEST_F(imgui_layer_test, what_a_click_at_rest_opens_is_drawn_before_the_loop_rests_again) {
    int passes = 0, clicks = 0, frames_open = 0;
    bool opened = false;
    ImVec2 on{0, 0};
    window->on_update = [&](float) { ++passes; };
    window->on_frame = [&] {
        layer->begin_frame();
        // As a screen's panels are drawn: one a click opens comes in the frames after the click.
        if (opened) {
            ++frames_open;
            ImGui::SetNextWindowPos(ImVec2(10, 170));
            ImGui::SetNextWindowSize(ImVec2(200, 60));
            ImGui::Begin("opened", nullptr, ImGuiWindowFlags_NoMove);
            ImGui::TextUnformatted("opened");
            ImGui::End();
        }
        ImGui::SetNextWindowPos(ImVec2(10, 10));
        ImGui::SetNextWindowSize(ImVec2(200, 150));
        ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoMove);
        if (ImGui::Button("open", ImVec2(120, 40))) {
            ++clicks;
            opened = true;
        }
        on = ImVec2((ImGui::GetItemRectMin().x + ImGui::GetItemRectMax().x) / 2, (ImGui::GetItemRectMin().y + ImGui::GetItemRectMax().y) / 2);
        ImGui::End();
        layer->end_frame();
    };
    bool sent = false, clicked = false;
    int open_as_it_rested = -1;
    qm_test::rest_watch watch;
    window->rest = [&]() -> double {
        if (passes < 3) return 0.0;  // the window's first events, and where the button is
        if (!std::exchange(sent, true)) {
            // The click comes as the loop begins to rest until something happens.
            const int x = static_cast<int>(on.x), y = static_cast<int>(on.y);
            const unsigned long at = qm_test::x_time_from_now(0);
            clicked = qm_test::send_x_buttons(window->handle(), {{x, y, true, at}, {x, y, false, at + 40}});
        } else if (clicks > 0 || watch.woke()) {
            open_as_it_rested = frames_open;
            window->close();
            return 0.0;
        }
        if (!clicked) window->close();
        return std::numeric_limits<double>::infinity();
    };
    window->run();
    watch.loop_ended();
    window->on_frame = nullptr;
    window->on_update = nullptr;
    window->rest = nullptr;
    ASSERT_TRUE(clicked) << "no X display to click through";
    EXPECT_FALSE(watch.woke()) << "the click never ended the rest";
    EXPECT_EQ(clicks, 1);
    EXPECT_GE(open_as_it_rested, 1) << "the loop rested before it drew what the click opened";
}

// A line typed and sent, then more: what Enter sent, what the field holds after, and the keys the
// key poll got while no field had the keyboard (the game's commands).
struct sent_line_row {
    const char* keys;  // as qm_test::typing_hand takes them: '\n' Enter, '\b' BackSpace
    std::vector<std::string> sent;
    const char* after;
    std::vector<int> commands;
};

// A text field with the keyboard's focus, drawn in whole passes of the window's loop (update,
// frame, key poll, window events), and what the window's key poll reported.
class imgui_layer_keys : public imgui_layer_test {
protected:
    void SetUp() override {
        imgui_layer_test::SetUp();
        window->input()->key_pressed.push_back([this](const int& key) {
            polled.push_back(key);
            if (!orv::imgui_layer::wants_text_input()) commands.push_back(key);
        });
        window->input()->key_released.push_back([this](const int& key) { polled.push_back(-key); });
        window->on_frame = [this] {
            // As the game drops the world's line before the front screen's first frame.
            if (std::exchange(drop_at_frame, false)) layer->drop_line();
            layer->begin_frame();
            if (ImGui::IsKeyPressed(GLFW_KEY_ENTER, false)) ++enters_seen;
            if (other_screen) {
                ImGui::Begin("another screen");
                ImGui::TextUnformatted("signed out");
                ImGui::End();
                layer->end_frame();
                return;
            }
            ImGui::SetNextWindowPos(ImVec2(10, 10));
            ImGui::SetNextWindowSize(ImVec2(300, 100));
            ImGui::Begin("form", nullptr, ImGuiWindowFlags_NoMove);
            if (std::exchange(focus, false)) ImGui::SetKeyboardFocusHere();
            // As a chat line: Enter sends what the field holds and the field lets go of the keyboard.
            const ImGuiInputTextFlags flags = enter_sends ? ImGuiInputTextFlags_EnterReturnsTrue : 0;
            const bool entered = shown && ImGui::InputText("##field", text, sizeof(text), flags);
            if (shown && says_where) orv::imgui_layer::field_keeps(text, sizeof(text));
            if (entered && enter_sends) {
                sent.emplace_back(text);
                text[0] = '\0';
            }
            ImGui::End();
            layer->end_frame();
        };
        GLFWwindow* handle = window->handle();
        key_event = glfwSetKeyCallback(handle, nullptr);
        glfwSetKeyCallback(handle, key_event);
        char_event = glfwSetCharCallback(handle, nullptr);
        glfwSetCharCallback(handle, char_event);
        // Counted before ImGui's own, which lets go of every key when the window loses the focus.
        imgui_focus_event = glfwSetWindowFocusCallback(handle, [](GLFWwindow* w, int focused) {
            ++focus_changes;
            if (imgui_focus_event) imgui_focus_event(w, focused);
        });
        // The display's clipboard is shared with every test running beside this one: Ctrl+V reads
        // a clipboard of this fixture's own.
        ImGuiIO& io = ImGui::GetIO();
        io.ClipboardUserData = &clipboard;
        io.GetClipboardTextFn = [](void* data) { return static_cast<std::string*>(data)->c_str(); };
        io.SetClipboardTextFn = [](void* data, const char* t) { *static_cast<std::string*>(data) = t; };
        start_over();
    }
    void TearDown() override {
        window->on_frame = nullptr;
        glfwSetWindowFocusCallback(window->handle(), imgui_focus_event);
        imgui_layer_test::TearDown();
    }
    void passes(int n) {
        for (int i = 0; i < n; ++i) window->pass(0.016f);
    }
    // The input's clock is the window's, stopped: the keys are stamped with it and a new screen's
    // showing is told on it, and it moves only when the test says, so a pause of the hand is one
    // whatever the machine's speed.
    void use_the_test_clock() {
        test_clock = glfwGetTime();
        orv::input_device device = orv::input_device::glfw();
        device.now = [] { return test_clock; };
        window->input()->set_device(device);
    }
    // The hand's next keys come `seconds` after the new screen showed (it showed on the window's
    // own clock while the test's stood still): a hand typing on, with 0.05, or a hand that paused.
    void after_the_screen_showed(double seconds) {
        ASSERT_FALSE(window->input()->new_screen_to_show()) << "the new screen has not shown";
        test_clock = std::max(test_clock, window->input()->shown_at()) + seconds;
    }
    static inline double test_clock = 0.0;
    // One key pressed and let go between two frames, with the letter it types (none for 0).
    void tap(int key, char typed) {
        key_event(window->handle(), key, 0, GLFW_PRESS, 0);
        if (typed) char_event(window->handle(), static_cast<unsigned>(typed));
        key_event(window->handle(), key, 0, GLFW_RELEASE, 0);
    }
    // An empty field with the focus: Escape lets go of its line (a frame that does not draw the
    // field would keep it), then it is focused anew.
    void start_over() {
        shown = true;
        key_event(window->handle(), GLFW_KEY_ESCAPE, 0, GLFW_PRESS, 0);
        key_event(window->handle(), GLFW_KEY_ESCAPE, 0, GLFW_RELEASE, 0);
        passes(2);
        text[0] = '\0';
        focus = true;
        passes(2);
        polled.clear();
        commands.clear();
        sent.clear();
    }
    // Key changes and characters as GLFW gives them while it polls the window's events, between
    // two frames: + and - press and let go of `key`, < and > of Ctrl; anything else is typed.
    void events(std::string_view row, int key) {
        GLFWwindow* handle = window->handle();
        for (const char e : row) {
            if (e == '+' || e == '-') {
                key_event(handle, key, 0, e == '+' ? GLFW_PRESS : GLFW_RELEASE, 0);
            } else if (e == '<' || e == '>') {
                key_event(handle, GLFW_KEY_LEFT_CONTROL, 0, e == '<' ? GLFW_PRESS : GLFW_RELEASE, 0);
            } else {
                char_event(handle, static_cast<unsigned>(e));
            }
        }
    }
    // The changes of the row's keys in order, as the key poll should report them.
    static std::vector<int> changes(std::string_view row, int key) {
        std::vector<int> out;
        for (const char e : row) {
            if (e == '+' || e == '-') out.push_back(e == '+' ? key : -key);
            if (e == '<' || e == '>') out.push_back(e == '<' ? GLFW_KEY_LEFT_CONTROL : -GLFW_KEY_LEFT_CONTROL);
        }
        return out;
    }
    // What differs from a field holding `after` and a key poll that saw `expected`, with every key
    // taken and let go of; nothing when all is right.
    std::string wrong(std::string_view after, const std::vector<int>& expected) {
        std::string what;
        if (std::string_view(text) != after) what += " the field holds \"" + std::string(text) + "\"";
        if (polled != expected) what += " the key poll saw " + std::to_string(polled.size()) + " changes";
        if (window->input()->queued() != 0) what += " keys are still queued";
        if (ImGui::GetIO().KeyCtrl || window->input()->key_down(GLFW_KEY_LEFT_CONTROL)) what += " Ctrl is held";
        return what;
    }
    // The display is shared with the tests running beside this one, and a window of theirs opening
    // takes the focus from ours, when ImGui lets go of every key as it should: a try the focus moved
    // in does not count. What the last try that counts found wrong, or nothing.
    std::string undisturbed(const std::function<std::string()>& play) {
        std::string fault;
        for (int round = 0; round < 20; ++round) {
            const int moved = focus_changes;
            fault = play();
            if (fault.empty() || focus_changes == moved) return fault;
        }
        return fault + " (the focus moved in every try)";
    }

    std::string typed_into_line(const sent_line_row& r, qm_test::hand_style style, std::size_t per_frame,
                                bool (*give)(GLFWwindow*, std::span<const qm_test::hand_event>));

    bool shown = true, focus = false, enter_sends = false;
    bool says_where = false;  // the field tells the layer where it keeps its text, as the game's do
    bool other_screen = false, drop_at_frame = false;
    int enters_seen = 0;  // frames in which ImGui saw Enter pressed
    std::string clipboard = "pasted";
    char text[64] = {};
    std::vector<std::string> sent;  // with `enter_sends`: what Enter sent
    std::vector<int> polled;  // keys pressed, and keys let go negated
    std::vector<int> commands;  // keys pressed while no text field had the keyboard
    GLFWkeyfun key_event = nullptr;
    GLFWcharfun char_event = nullptr;
    static inline GLFWwindowfocusfun imgui_focus_event = nullptr;
    static inline int focus_changes = 0;
};

TEST_F(imgui_layer_keys, keys_pressed_and_let_go_between_two_frames_reach_the_text_field_and_the_key_poll) {
    ASSERT_TRUE(key_event && char_event);
    struct row {
        const char* events;  // all between two frames, in a field holding "abc"
        int key;
        const char* then_typed;
        const char* after;
    };
    const row rows[] = {
        {"+-", GLFW_KEY_BACKSPACE, "", "ab"},
        {"+-+-", GLFW_KEY_BACKSPACE, "", "a"},
        {"<+->", GLFW_KEY_A, "x", "x"},  // all selected, then typed over
        {"<+>-", GLFW_KEY_A, "x", "x"},
        {"<+->", GLFW_KEY_V, "", "abcpasted"},
        {"+-", GLFW_KEY_V, "", "abc"},  // V alone is no paste: its character comes on its own
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.events) + " of key " + std::to_string(r.key));
        EXPECT_EQ(undisturbed([&]() -> std::string {
                      start_over();
                      events("abc", r.key);
                      passes(1);
                      if (std::string_view(text) != "abc") return "typed abc, the field holds " + std::string(text);
                      events(r.events, r.key);
                      passes(3);
                      events(r.then_typed, r.key);
                      passes(3);
                      return wrong(r.after, changes(r.events, r.key));
                  }),
                  "");
    }
}

TEST_F(imgui_layer_keys, a_real_x_key_tap_between_two_frames_is_seen_whole) {
    // Taps of a, b and c, then a BackSpace, Ctrl+A with x typed over it and Ctrl+V: each row's
    // events all wait in the display's queue for one poll of the window's events.
    const auto tap = [](unsigned long keysym) {
        return std::vector<qm_test::x_key>{{keysym, true}, {keysym, false}};
    };
    const auto chord = [](unsigned long keysym) {
        return std::vector<qm_test::x_key>{{XK_Control_L, true}, {keysym, true}, {keysym, false}, {XK_Control_L, false}};
    };
    std::vector<qm_test::x_key> typed;
    for (const unsigned long k : {XK_a, XK_b, XK_c}) {
        for (const qm_test::x_key& e : tap(k)) typed.push_back(e);
    }
    struct row {
        std::vector<qm_test::x_key> keys;
        const char* after;
        std::vector<int> polled;
    };
    const row rows[] = {
        {typed, "abc", {GLFW_KEY_A, -GLFW_KEY_A, GLFW_KEY_B, -GLFW_KEY_B, GLFW_KEY_C, -GLFW_KEY_C}},
        {tap(XK_BackSpace), "ab", {GLFW_KEY_BACKSPACE, -GLFW_KEY_BACKSPACE}},
        {chord(XK_a), "ab", {GLFW_KEY_LEFT_CONTROL, GLFW_KEY_A, -GLFW_KEY_A, -GLFW_KEY_LEFT_CONTROL}},
        {tap(XK_x), "x", {GLFW_KEY_X, -GLFW_KEY_X}},
        {chord(XK_v), "xpasted", {GLFW_KEY_LEFT_CONTROL, GLFW_KEY_V, -GLFW_KEY_V, -GLFW_KEY_LEFT_CONTROL}},
    };
    EXPECT_EQ(undisturbed([&]() -> std::string {
                  start_over();
                  for (const row& r : rows) {
                      polled.clear();
                      if (!qm_test::send_x_keys(window->handle(), r.keys)) return "no X display to send keys through";
                      // One pass takes the events, then each poll at most one change of a key.
                      passes(1 + static_cast<int>(r.keys.size()));
                      const std::string what = wrong(r.after, r.polled);
                      if (!what.empty()) return "after the row ending in \"" + std::string(r.after) + "\":" + what;
                  }
                  return "";
              }),
              "");
}

// What Enter sends and what the game gets; after the last Enter the field is empty and let go of.
const sent_line_row sent_line_rows[] = {
    {"hi\n1", {"hi"}, "", {'1'}},
    {"ab\bc\n", {"ac"}, "", {}},
    {"hello there\n12", {"hello there"}, "", {'1', '2'}},
    {"x\nb\n", {"x"}, "", {'B', GLFW_KEY_ENTER}},
};

// A row's keys as a trace shows them.
std::string shown_keys(const sent_line_row& r, qm_test::hand_style style, std::size_t per_frame) {
    std::string out = style == qm_test::hand_style::taps ? "taps \"" : "rolling \"";
    for (const char* c = r.keys; *c; ++c) {
        if (*c == '\n') {
            out += "<Enter>";
        } else if (*c == '\b') {
            out += "<BackSpace>";
        } else {
            out += *c;
        }
    }
    return out + "\", " + std::to_string(per_frame) + " keys a frame";
}

// A hand's events in a text field that sends with Enter, `per_frame` keys between two passes (all
// of them in one long frame, or a few), given to the window by `give`: what went wrong, or nothing.
std::string imgui_layer_keys::typed_into_line(const sent_line_row& r, qm_test::hand_style style, std::size_t per_frame,
                                              bool (*give)(GLFWwindow*, std::span<const qm_test::hand_event>)) {
    start_over();
    const std::vector<qm_test::hand_event> hand = qm_test::typing_hand(r.keys, style);
    const std::span<const qm_test::hand_event> all(hand);
    for (std::size_t from = 0; from < all.size(); from += 2 * per_frame) {
        if (!give(window->handle(), all.subspan(from, std::min(2 * per_frame, all.size() - from))))
            return "no X display to send keys through";
        passes(1);
    }
    passes(static_cast<int>(hand.size()) + 4);
    std::string what = wrong(r.after, qm_test::key_changes(hand));
    if (sent != r.sent)
        what += " sent " + std::to_string(sent.size()) + " lines, the first \"" + (sent.empty() ? "" : sent.front()) + "\"";
    if (commands != r.commands) what += " the game got " + std::to_string(commands.size()) + " keys";
    return what;
}

TEST_F(imgui_layer_keys, a_slow_frame_sends_what_was_typed_before_enter_and_gives_the_keys_after_it_to_the_game) {
    enter_sends = true;
    // Frames as a loaded machine draws them in software GL, 0.4 s each: ImGui times its key
    // repeats by them.
    layer->before_new_frame = [] { ImGui::GetIO().DeltaTime = 0.4f; };
    const auto through_callbacks = [](GLFWwindow* w, std::span<const qm_test::hand_event> events) {
        qm_test::through_callbacks(w, events);
        return true;
    };
    for (const qm_test::hand_style style : {qm_test::hand_style::taps, qm_test::hand_style::rolling}) {
        for (const std::size_t per_frame : {std::size_t{100}, std::size_t{3}, std::size_t{1}}) {
            for (const sent_line_row& r : sent_line_rows) {
                SCOPED_TRACE(shown_keys(r, style, per_frame));
                const std::string fault =
                    undisturbed([&] { return typed_into_line(r, style, per_frame, through_callbacks); });
                EXPECT_EQ(fault, "");
            }
        }
    }
}

TEST_F(imgui_layer_keys, real_x_keys_at_a_few_frames_a_second_send_what_was_typed_before_enter) {
    enter_sends = true;
    layer->before_new_frame = [] { ImGui::GetIO().DeltaTime = 0.4f; };
    // A hand at about ten keys a second, frames at about three a second: three keys between two
    // passes; and a whole row waiting for one long frame.
    for (const qm_test::hand_style style : {qm_test::hand_style::taps, qm_test::hand_style::rolling}) {
        for (const std::size_t per_frame : {std::size_t{100}, std::size_t{3}}) {
            for (const sent_line_row& r : sent_line_rows) {
                SCOPED_TRACE(shown_keys(r, style, per_frame));
                const std::string fault =
                    undisturbed([&] { return typed_into_line(r, style, per_frame, &qm_test::as_x_keys); });
                EXPECT_EQ(fault, "");
            }
        }
    }
}

TEST_F(imgui_layer_test, a_named_ini_file_is_owned_by_the_layer_and_written) {
    const auto path = std::filesystem::temp_directory_path() / ("orv_imgui_" + std::to_string(getpid()) + ".ini");
    std::filesystem::remove(path);
    {
        std::string name = path.string();
        layer->set_ini_file(name);
        name.assign(name.size(), 'x');  // the caller's string changes; the layer kept its own
    }
    EXPECT_EQ(path.string(), ImGui::GetIO().IniFilename);
    layer->begin_frame();
    draw_window();
    layer->end_frame();
    layer.reset();  // ImGui saves its settings when the context ends
    EXPECT_TRUE(std::filesystem::exists(path));
    std::filesystem::remove(path);
}

}  // namespace

namespace {

// A line stays in its field through frames that do not draw it (a loading screen's, drawn while the
// pass waits), the letters typed meanwhile after it in order and none of them a command. Dropped, its field lets go and what is typed up to the
// line's end reaches neither the field nor the key poll; with no line open (or asked for by a hold)
// dropping changes nothing.
TEST_F(imgui_layer_keys, a_line_is_kept_through_frames_that_do_not_draw_it_and_dropped_whole) {
    const auto type = [&](std::string_view letters) {
        for (const char c : letters) tap(c - 'a' + GLFW_KEY_A, c);
    };
    ASSERT_EQ(undisturbed([&]() -> std::string {
                  start_over();
                  type("ab");
                  passes(2);
                  type("cd");
                  for (int i = 0; i < 3; ++i) {
                      layer->begin_frame();
                      layer->end_frame();
                  }
                  passes(2);
                  if (std::string_view(text) != "abcd") return "the field holds " + std::string(text);
                  if (!commands.empty()) return "a letter was a command";
                  if (!orv::imgui_layer::line_open()) return "the line is not open";
                  return "";
              }),
              "");

    // Dropped: the hand typing on without a pause, the line's end and the key after it reach nothing;
    // after a pause the next key is a command.
    use_the_test_clock();
    layer->drop_line();
    EXPECT_FALSE(orv::imgui_layer::line_open());
    type("ef");
    tap(GLFW_KEY_ENTER, 0);
    type("g");
    passes(4);
    EXPECT_EQ(std::string_view(text), "abcd");
    EXPECT_TRUE(commands.empty()) << "a key typed for the dropped line was a command";
    ASSERT_NO_FATAL_FAILURE(after_the_screen_showed(1.0));
    type("h");
    passes(2);
    EXPECT_EQ(commands, std::vector<int>{GLFW_KEY_H});

    // No line: nothing to drop.
    layer->drop_line();
    type("i");
    passes(3);
    EXPECT_EQ(commands, (std::vector<int>{GLFW_KEY_H, GLFW_KEY_I}));

    // A line asked for, its field not yet with the keyboard: dropped as well.
    window->input()->hold(&orv::imgui_layer::line_open, 4);
    layer->drop_line();
    type("jk");
    tap(GLFW_KEY_ESCAPE, 0);
    type("l");
    passes(4);
    ASSERT_NO_FATAL_FAILURE(after_the_screen_showed(1.0));
    type("m");
    passes(2);
    EXPECT_EQ(commands, (std::vector<int>{GLFW_KEY_H, GLFW_KEY_I, GLFW_KEY_M}));
}

// Dropped by the program in the pass that took the line's Enter, before the new screen's frame: the
// new screen does not see that Enter.
TEST_F(imgui_layer_keys, a_line_dropped_in_the_pass_that_took_its_enter_gives_the_new_screen_nothing) {
    tap(GLFW_KEY_A, 'a');
    passes(2);
    ASSERT_TRUE(orv::imgui_layer::line_open());
    enters_seen = 0;
    tap(GLFW_KEY_ENTER, 0);
    drop_at_frame = true;
    other_screen = true;
    passes(3);
    EXPECT_EQ(enters_seen, 0) << "the new screen saw the line's Enter";
    EXPECT_TRUE(commands.empty());
}

// A screen of other windows in place of the line's (the sign-in form gone when the hero list
// comes) lets go of the line whole: what is typed after it up to its end reaches nothing. Frames of
// no windows (a loading screen's) keep it.
TEST_F(imgui_layer_keys, another_screen_in_the_place_of_the_lines_drops_it) {
    use_the_test_clock();
    tap(GLFW_KEY_A, 'a');
    passes(2);
    ASSERT_TRUE(orv::imgui_layer::line_open());
    other_screen = true;
    passes(1);
    EXPECT_FALSE(orv::imgui_layer::line_open());
    // The hand types on as the screen shows, sooner than anyone could see it.
    ASSERT_NO_FATAL_FAILURE(after_the_screen_showed(0.05));
    tap(GLFW_KEY_B, 'b');
    tap(GLFW_KEY_ENTER, 0);
    passes(3);
    EXPECT_EQ(enters_seen, 0);
    EXPECT_TRUE(commands.empty()) << "a key of the dropped line was a command";
    test_clock += 1.0;
    tap(GLFW_KEY_C, 'c');
    passes(2);
    EXPECT_EQ(commands, std::vector<int>{GLFW_KEY_C});
}

// A line dropped with its screen, the hand typing on for it: once a letter of it is set aside, a
// field that says where it keeps its text (as every field of the game does) is emptied, so that it
// never keeps part of the line; one that does not keeps what reached it, and the layer says so.
TEST_F(imgui_layer_keys, a_line_dropped_with_letters_set_aside_empties_the_field_that_said_where_its_text_is) {
    struct row {
        bool says_where;
        const char* holds;
    };
    use_the_test_clock();
    for (const row r : {row{true, ""}, row{false, "ab"}}) {
        SCOPED_TRACE(r.says_where ? "a field that says where its text is" : "a field that does not");
        says_where = r.says_where;
        start_over();
        tap(GLFW_KEY_A, 'a');
        tap(GLFW_KEY_B, 'b');
        passes(2);
        ASSERT_EQ(std::string_view(text), "ab");
        const qm_test::capture_cout console;
        layer->new_screen(false);
        other_screen = true;
        tap(GLFW_KEY_C, 'c');
        passes(3);
        EXPECT_EQ(std::string_view(text), r.holds);
        EXPECT_EQ(console.count("never said where it keeps its text"), r.says_where ? 0u : 1u) << console.text();
        // The hand pauses, and the next key is the new screen's.
        ASSERT_NO_FATAL_FAILURE(after_the_screen_showed(1.0));
        tap(GLFW_KEY_D, 0);
        passes(2);
        other_screen = false;
    }
}

}  // namespace
