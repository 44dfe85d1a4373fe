#include "engine/core/window.hpp"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "tests/support/display_without_shm.hpp"
#include "tests/support/late_display.hpp"
#include "tests/support/resting_loop.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/support/x_keys.hpp"

namespace {

// Tests set both caps to 0: under a display without a window manager focus is never reported.
std::shared_ptr<orv::window_glfw> open_window(int width = 320, int height = 200) {
    auto window = std::make_shared<orv::window_glfw>(width, height, "window test");
    window->set_fps_limits(0, 0);
    return window;
}

std::vector<std::string>* trace = nullptr;
int traced_key(GLFWwindow*, int key) {
    if (key == GLFW_KEY_SPACE) trace->push_back("keys");
    return GLFW_RELEASE;
}
int traced_button(GLFWwindow*, int) { return GLFW_RELEASE; }
void traced_cursor(GLFWwindow*, double* x, double* y) {
    trace->push_back("mouse");
    *x = *y = 0;
}

TEST(window_glfw, opens_a_3_3_core_context_and_runs_callbacks_in_pass_order_until_closed) {
    auto window = open_window();
    GLint major = 0, minor = 0, profile = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &profile);
    EXPECT_GE(major * 10 + minor, 33);
    EXPECT_TRUE(profile & GL_CONTEXT_CORE_PROFILE_BIT);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());  // the stray error of glewInit is gone
    EXPECT_EQ(window.get(), glfwGetWindowUserPointer(window->handle()));
    EXPECT_EQ(0, window->width());  // not refreshed before the first pass

    std::vector<std::string> events;
    trace = &events;
    window->input()->set_device({&traced_key, &traced_button, &traced_cursor});
    int passes = 0;
    std::vector<float> deltas;
    window->on_update = [&](float dt) {
        deltas.push_back(dt);
        events.push_back("update");
    };
    window->on_render = [&] { events.push_back("render"); };
    window->on_frame = [&] {
        events.push_back("frame");
        if (++passes == 3) window->close();
    };
    window->run();
    trace = nullptr;

    const std::vector<std::string> pass = {"update", "render", "frame", "keys", "mouse"};
    std::vector<std::string> expected;
    for (int i = 0; i < 3; ++i) expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_EQ(expected, events);
    ASSERT_EQ(3u, deltas.size());
    for (const float dt : deltas) {
        EXPECT_GE(dt, 0.0f);
        EXPECT_LT(dt, 5.0f);
    }
    EXPECT_EQ(320, window->width());
    EXPECT_EQ(200, window->height());
}

TEST(window_glfw, empty_callbacks_are_skipped) {
    auto window = open_window();
    int passes = 0;
    window->on_update = [&](float) {
        if (++passes == 2) window->close();
    };
    EXPECT_NO_THROW(window->run());
    EXPECT_EQ(2, passes);
}

// Key and button events carry when they happened by the X server's clock, on GLFW's clock however
// late the run's first of them is read, and whatever time another program's events claim. Real X
// events, each row in a window of its own, so that its first event is the run's first; each event
// is read by a pass before the next is sent.
TEST(window_glfw, key_and_button_times_are_when_they_happened_however_late_they_are_read) {
    struct sent {
        bool key;  // else the left button
        int press_ms, release_ms;  // X times, from when they are sent
        std::optional<double> at;  // the press's time, from when it was sent; none: when it was read
    };
    struct row {
        const char* what;
        std::vector<sent> hand;
    };
    const row rows[] = {
        {"a key pressed two seconds before the run's first read", {{true, -2000, -1980, -2.0}}},
        {"a click read two seconds late, then a key: one clock", {{false, -2000, -1960, -2.0}, {true, -1000, -980, -1.0}}},
        {"a press another program stamps five seconds ahead moves the clock of none after it",
         {{false, 5000, 0, std::nullopt}, {true, -300, -280, -0.3}, {false, -200, -160, -0.2}}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        auto window = open_window();
        std::vector<orv::input_event> taken;
        window->input()->events_taken = [&](std::span<const orv::input_event> events) {
            for (const orv::input_event& e : events) {
                if (e.what != orv::input_event::kind::character) taken.push_back(e);
            }
        };
        for (const sent& s : r.hand) {
            taken.clear();
            const double sent_at = glfwGetTime();
            if (s.key) {
                ASSERT_TRUE(qm_test::send_x_keys(window->handle(), {{XK_a, true, qm_test::x_time_from_now(s.press_ms)},
                                                                    {XK_a, false, qm_test::x_time_from_now(s.release_ms)}}))
                    << "no X display";
            } else {
                ASSERT_TRUE(qm_test::send_x_buttons(window->handle(), {{10, 10, true, qm_test::x_time_from_now(s.press_ms)},
                                                                       {10, 10, false, qm_test::x_time_from_now(s.release_ms)}}))
                    << "no X display";
            }
            // As a slow frame reads them: a while after they were sent.
            const double read_from = glfwGetTime() + 0.3;
            while (glfwGetTime() < read_from) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            for (int i = 0; i < 4; ++i) window->pass(0.0f);
            const double read_by = glfwGetTime();
            ASSERT_EQ(taken.size(), 2u) << "the press and its release";
            const double press = taken[0].time;
            EXPECT_EQ(taken[0].what, s.key ? orv::input_event::kind::key : orv::input_event::kind::button);
            if (s.at) {
                EXPECT_NEAR(press - sent_at, *s.at, 0.1);
            } else {
                EXPECT_GE(press, sent_at + 0.3) << "never after it was read";
                EXPECT_LE(press, read_by) << "never after it was read";
            }
            EXPECT_NEAR(taken[1].time - sent_at, s.release_ms / 1000.0, 0.1);
        }
    }
}

int no_key(GLFWwindow*, int) { return GLFW_RELEASE; }
int no_button(GLFWwindow*, int) { return GLFW_RELEASE; }
void still_cursor(GLFWwindow*, double* x, double* y) { *x = *y = 0; }

// A new screen has shown once the display has its first frame, not when the swap returns. On a
// display without shared memory (as one over a network) the swap returns while the picture is
// still on its way: another client holds the display (a server grab) across the new screen's first
// swap for a second and a half, and the player's key, pressed 0.8 s into it, came before the
// picture. It is set aside like every key before a new screen showed; one after a pause acts.
TEST(window_glfw, a_new_screen_shows_once_the_display_has_its_first_frame_not_when_the_swap_returns) {
    qm_test::temp_folder folder;
    qm_test::display_without_shm display(folder.path());
    ASSERT_TRUE(display.started()) << "no X server of the test's own";
    const char* was = std::getenv("DISPLAY");
    const std::string saved = was ? was : "";
    setenv("DISPLAY", display.name().c_str(), 1);
    {
        // Small, so its picture goes out whole while the display is held.
        auto window = open_window(64, 64);
        // The key and mouse polls ask the display nothing: the pass reaches its swap while it is held.
        window->input()->set_device({&no_key, &no_button, &still_cursor});
        std::vector<int> pressed;
        window->input()->key_pressed.push_back([&](const int& key) { pressed.push_back(key); });
        window->pass(0.0f);
        window->input()->set_aside(false);

        std::optional<unsigned long> held_at;
        window->on_frame = [&] { held_at = display.hold(1.5); };
        window->pass(0.0f);
        window->on_frame = nullptr;
        ASSERT_TRUE(held_at) << "the display was never held";
        display.wait_until_let_go();
        ASSERT_TRUE(qm_test::send_x_keys(window->handle(), {{XK_a, true, *held_at + 800}, {XK_a, false, *held_at + 820}}));
        for (int i = 0; i < 4; ++i) window->pass(0.0f);
        EXPECT_TRUE(pressed.empty()) << "a key pressed before the display had the new screen acted on it";

        ASSERT_TRUE(qm_test::wait_until(
            [&] {
                window->pass(0.0f);
                return !window->input()->setting_aside();
            },
            std::chrono::seconds(60)));
        ASSERT_TRUE(qm_test::send_x_keys(window->handle(), {{XK_b, true}, {XK_b, false}}));
        for (int i = 0; i < 4; ++i) window->pass(0.0f);
        EXPECT_EQ(pressed, std::vector<int>{GLFW_KEY_B}) << "the key after a pause";
    }
    if (was) {
        setenv("DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

// The window says when the display had the new screen's first frame by the display's own clock: a
// program that notes it late (its input's clock runs 0.3 s ahead in the pass that shows it, as when
// the game is held up between the display's answer and its reading of it) still takes a key pressed
// 0.2 s after the screen showed as the new screen's.
TEST(window_glfw, a_new_screen_shows_when_the_display_had_its_frame_however_late_the_program_notes_it) {
    auto window = open_window();
    static bool late = false;
    window->input()->set_device({&no_key, &no_button, &still_cursor, [] { return glfwGetTime() + (late ? 0.3 : 0.0); }});
    std::vector<int> pressed;
    window->input()->key_pressed.push_back([&](const int& key) { pressed.push_back(key); });
    window->pass(0.0f);
    window->input()->set_aside(false);
    late = true;
    window->pass(0.0f);
    late = false;
    ASSERT_FALSE(window->input()->new_screen_to_show());
    // The display had the frame by the time the pass returned.
    const unsigned long at = qm_test::x_time_of(glfwGetTime() + 0.2);
    ASSERT_TRUE(qm_test::send_x_keys(window->handle(), {{XK_b, true, at}, {XK_b, false, at + 20}}));
    for (int i = 0; i < 4; ++i) window->pass(0.0f);
    EXPECT_EQ(pressed, std::vector<int>{GLFW_KEY_B});
}

// The display answers 0.3 s late as the new screen's first frame reaches it (its replies held back
// on their way, the work done on time): the screen showed when the display stamped its answer, not
// when the answer came back, and a key pressed 0.2 s after the showing, before the answer came,
// is the new screen's.
TEST(window_glfw, a_new_screen_shows_when_the_display_stamped_it_however_late_its_answer_comes) {
    qm_test::temp_folder folder;
    qm_test::display_without_shm display(folder.path());
    ASSERT_TRUE(display.started()) << "no X server of the test's own";
    qm_test::late_display late(display.name());
    ASSERT_TRUE(late.started()) << "no go-between in front of the display";
    const char* was = std::getenv("DISPLAY");
    const std::string saved = was ? was : "";
    setenv("DISPLAY", late.name().c_str(), 1);
    {
        auto window = open_window(64, 64);
        window->input()->set_device({&no_key, &no_button, &still_cursor});
        std::vector<int> pressed;
        window->input()->key_pressed.push_back([&](const int& key) { pressed.push_back(key); });
        // Answered at once: the display's clock is set against the program's.
        for (int i = 0; i < 3; ++i) window->pass(0.0f);
        window->input()->set_aside(false);
        late.arm(0.3);
        window->pass(0.0f);
        late.arm(0.0);
        ASSERT_FALSE(window->input()->new_screen_to_show());
        // The display's last answer in that pass is the one that says it had the frame.
        const double showed = late.last_from_server();
        ASSERT_GT(showed, 0.0);
        const unsigned long at = qm_test::x_time_of(showed + 0.2);
        ASSERT_TRUE(qm_test::send_x_keys(window->handle(), {{XK_b, true, at}, {XK_b, false, at + 20}}));
        // A key set aside is let go of unseen: the wait ends at its deadline then.
        EXPECT_TRUE(qm_test::wait_until(
            [&] {
                window->pass(0.0f);
                return !pressed.empty();
            },
            std::chrono::seconds(10)));
        EXPECT_EQ(pressed, std::vector<int>{GLFW_KEY_B}) << "a key pressed after the display showed the screen was set aside";
    }
    qm_test::x_hand_leaves(late.name());
    if (was) {
        setenv("DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
}

// A program whose screen stands still: the loop asks again when a rest is over and draws nothing
// meanwhile; a rest until an event ends at the event (another thread's wake here), and the
// pass after it is not handed the rest's time. Another window's events on the display may end a
// rest early: the test waits for five timed rests in a row with nothing drawn between them.
TEST(window_glfw, a_screen_at_rest_is_drawn_again_only_after_an_event) {
    auto window = open_window();
    int passes = 0;
    std::vector<float> deltas;
    window->on_update = [&](float dt) {
        deltas.push_back(dt);
        // However the loop treats its rests, the test ends.
        if (++passes == 200) window->close();
    };
    enum class stage { warming, timed, waiting };
    stage now = stage::warming;
    int timed_from = 0, timed_rests = 0, rested_at = 0;
    std::atomic<bool> resting{false}, woken{false};
    window->rest = [&] {
        switch (now) {
            case stage::warming:
                if (passes < 5) return 0.0;  // the window's first events
                now = stage::timed;
                timed_from = passes;
                [[fallthrough]];
            case stage::timed:
                if (passes != timed_from) {  // something drew: count again
                    timed_from = passes;
                    timed_rests = 0;
                }
                if (++timed_rests <= 5) return 0.01;
                now = stage::waiting;
                resting = true;
                [[fallthrough]];
            case stage::waiting:
                if (!woken) {
                    rested_at = passes;
                    return std::numeric_limits<double>::infinity();
                }
                window->close();
                return 0.0;
        }
        return 0.0;
    };
    constexpr auto rested = std::chrono::seconds(1);
    std::atomic<bool> ended{false}, missed{false};
    std::thread waker([&] {
        if (!qm_test::wait_until([&] { return resting.load(); }, std::chrono::seconds(60))) return;
        std::this_thread::sleep_for(rested);
        woken = true;
        orv::window_glfw::wake();
        if (qm_test::wait_until([&] { return ended.load(); }, std::chrono::seconds(30))) return;
        // However the loop treats the wake, the test ends.
        missed = true;
        while (!ended) {
            glfwPostEmptyEvent();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    window->run();
    ended = true;
    waker.join();

    EXPECT_FALSE(missed.load()) << "the wake did not end the rest";
    EXPECT_TRUE(resting.load()) << "five timed rests in a row drew nothing";
    EXPECT_LT(passes, 200) << "the loop rested";
    ASSERT_GT(deltas.size(), static_cast<std::size_t>(rested_at)) << "a pass after the event";
    EXPECT_LT(deltas[rested_at], std::chrono::duration<float>(rested).count()) << "the rest is no frame's time";
}

// What the hand gave in one wait (here a double click, four button events) is taken a share a
// pass: the loop makes passes until all of it is taken before it rests again, however many.
TEST(window_glfw, no_rest_begins_while_input_waits_to_be_taken) {
    auto window = open_window();
    int passes = 0;
    window->on_update = [&](float) {
        // However the loop treats its rests, the test ends.
        if (++passes == 200) window->close();
    };
    bool given = false;
    qm_test::rest_watch watch;
    window->rest = [&] {
        if (passes < 3) return 0.0;  // the window's first events
        if (!given) {
            given = true;
            for (const bool down : {true, false, true, false}) window->input()->add_button(GLFW_MOUSE_BUTTON_LEFT, down, 10.0, 10.0, glfwGetTime());
            return std::numeric_limits<double>::infinity();
        }
        if (window->input()->queued() == 0) window->close();
        return std::numeric_limits<double>::infinity();
    };
    window->run();
    watch.loop_ended();
    EXPECT_FALSE(watch.woke()) << "the loop rested with input waiting to be taken";
    EXPECT_EQ(window->input()->queued(), 0u);
    EXPECT_LT(passes, 200);
}

// At rest in waits too short to tell an event by their end, the pointer coming over the window
// and the window being uncovered still end the rest: the window says so itself. Whatever ran on
// the display before may have left the pointer over the window's place. GLFW passes on no move to
// where it put the pointer itself, and no place the window already had: the pointer is taken off
// the window, and comes back over it at another place than where it was.
TEST(window_glfw, the_pointer_and_an_uncovered_window_end_a_rest) {
    auto window = open_window();
    int passes = 0;
    window->on_update = [&](float) {
        // However the loop treats its rests, the test ends.
        if (++passes == 500) window->close();
    };
    const auto pointer_over_the_window = [&] {
        double was_x = 0, was_y = 0;
        glfwGetCursorPos(window->handle(), &was_x, &was_y);
        int left = 0, top = 0, width = 0, height = 0;
        glfwGetWindowPos(window->handle(), &left, &top);
        glfwGetWindowSize(window->handle(), &width, &height);
        const GLFWvidmode* screen = glfwGetVideoMode(glfwGetPrimaryMonitor());
        ASSERT_NE(screen, nullptr);
        // Beside the window, on a side where the screen leaves room (in the window's coordinates).
        const int beside[][2] = {{width + 10, height / 2}, {width / 2, height + 10}, {-10, height / 2}, {width / 2, -10}};
        for (const auto& [x, y] : beside) {
            if (left + x < 0 || top + y < 0 || left + x >= screen->width || top + y >= screen->height) continue;
            glfwSetCursorPos(window->handle(), x, y);
            break;
        }
        double at_x = 0, at_y = 0;
        glfwGetCursorPos(window->handle(), &at_x, &at_y);  // a round trip: the move is done
        ASSERT_TRUE(at_x < 0 || at_y < 0 || at_x >= width || at_y >= height) << at_x << ", " << at_y;
        const bool was_here = std::abs(was_x - 40.0) < 1.0 && std::abs(was_y - 30.0) < 1.0;
        glfwSetCursorPos(window->handle(), was_here ? 80.0 : 40.0, was_here ? 60.0 : 30.0);
    };
    struct step {
        const char* what;
        std::function<void()> act;
    };
    const step steps[] = {
        {"the pointer over the window", pointer_over_the_window},
        {"the window shown again", [&] {
             glfwHideWindow(window->handle());
             glfwShowWindow(window->handle());
         }},
    };
    std::size_t next = 0;
    int passes_when_acted = -1;
    std::chrono::steady_clock::time_point deadline;
    std::vector<std::string> ended;
    window->rest = [&] {
        if (passes < 3) return 0.0;  // the window's first events
        if (passes_when_acted >= 0 && passes > passes_when_acted) {
            ended.push_back(steps[next - 1].what);
            passes_when_acted = -1;
        }
        if (passes_when_acted < 0) {
            if (next == std::size(steps)) {
                window->close();
                return 0.0;
            }
            deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            passes_when_acted = passes;
            steps[next++].act();
        }
        if (std::chrono::steady_clock::now() > deadline) window->close();
        return 1e-6;
    };
    window->run();
    EXPECT_EQ(ended, (std::vector<std::string>{"the pointer over the window", "the window shown again"}));
}

TEST(window_glfw, fps_limits_store_negative_caps_as_zero) {
    auto window = open_window();
    window->set_fps_limits(-5, -1);
    EXPECT_EQ(0, window->max_fps());
    EXPECT_EQ(0, window->background_max_fps());
    window->set_fps_limits(144, 30);
    EXPECT_EQ(144, window->max_fps());
    EXPECT_EQ(30, window->background_max_fps());
}

class step_clock : public orv::frame_clock {
public:
    double time = 100.0;
    double slept = 0;
    double now() override { return time; }
    void sleep(double s) override {
        slept += s;
        time += s;
    }
    void yield() override { time += 0.0001; }
};

TEST(window_glfw, limiter_paces_through_the_injected_clock) {
    auto window = open_window();
    auto clock = std::make_shared<step_clock>();
    window->set_frame_clock(clock);
    window->limit_frame_rate(100.0);  // caps 0 and 0: unpaced, focused or not
    EXPECT_EQ(100.0, clock->time);

    // Equal caps give 1/50 s whether the window has focus or not.
    window->set_fps_limits(50, 50);
    window->limit_frame_rate(100.0);
    EXPECT_GE(clock->time, 100.02);
    EXPECT_LT(clock->time, 100.0202);
    EXPECT_GT(clock->slept, 0.018);
    window->set_frame_clock(nullptr);  // the system clock again
    window->set_fps_limits(0, 0);
    window->limit_frame_rate(glfwGetTime());
}

TEST(window_glfw, leaving_full_screen_gives_a_480_square_centred_on_the_monitor) {
    auto window = open_window();
    GLFWmonitor* monitor = window->monitor();
    ASSERT_NE(nullptr, monitor);
    const GLFWvidmode* mode = glfwGetVideoMode(monitor);
    ASSERT_NE(nullptr, mode);
    EXPECT_EQ(mode->refreshRate, window->refresh_rate());

    window->set_fullscreen(true);
    EXPECT_TRUE(window->fullscreen());
    EXPECT_EQ(monitor, glfwGetWindowMonitor(window->handle()));

    window->set_fullscreen(false);
    EXPECT_FALSE(window->fullscreen());
    EXPECT_EQ(nullptr, glfwGetWindowMonitor(window->handle()));
    int mx = 0, my = 0;
    glfwGetMonitorPos(monitor, &mx, &my);
    int x = 0, y = 0, w = 0, h = 0;
    glfwGetWindowPos(window->handle(), &x, &y);
    glfwGetWindowSize(window->handle(), &w, &h);
    EXPECT_EQ(480, w);
    EXPECT_EQ(480, h);
    EXPECT_EQ(mx + (mode->width - 480) / 2, x);
    EXPECT_EQ(my + (mode->height - 480) / 2, y);
}

TEST(window_glfw, cursor_flag_follows_the_last_call) {
    auto window = open_window();
    EXPECT_FALSE(window->cursor_visible());
    window->set_cursor_visible(false);
    EXPECT_EQ(GLFW_CURSOR_DISABLED, glfwGetInputMode(window->handle(), GLFW_CURSOR));
    window->set_cursor_visible(true);
    EXPECT_TRUE(window->cursor_visible());
    EXPECT_EQ(GLFW_CURSOR_NORMAL, glfwGetInputMode(window->handle(), GLFW_CURSOR));
}

TEST(window_glfw, vsync_switch_keeps_the_context_current) {
    auto window = open_window();
    window->set_vsync(true);
    window->set_vsync(false);
    EXPECT_EQ(window->handle(), glfwGetCurrentContext());
}

TEST(window_glfw, no_display_is_a_fatal_start_up_error) {
    const char* display = std::getenv("DISPLAY");
    const std::string saved = display ? display : "";
    setenv("DISPLAY", ":no-such-display", 1);
    try {
        orv::window_glfw window(64, 64, "nothing");
        ADD_FAILURE() << "a window opened without a display";
    } catch (const std::runtime_error& e) {
        // The window system's own reason, naming the display it could not open.
        const std::string said = e.what();
        EXPECT_EQ(said.rfind("fatal_error: could not initialize glfw: ", 0), 0u) << said;
        EXPECT_NE(said.find(":no-such-display"), std::string::npos) << said;
    }
    if (display) {
        setenv("DISPLAY", saved.c_str(), 1);
    } else {
        unsetenv("DISPLAY");
    }
    // GLFW starts again afterwards.
    EXPECT_NO_THROW(open_window());
}

TEST(window_glfw, a_context_the_driver_refuses_is_reported_as_such_and_glfw_ends) {
    // Mesa then offers no 3.3 core context, so the window cannot be made.
    setenv("MESA_GL_VERSION_OVERRIDE", "3.0", 1);
    std::string message;
    try {
        orv::window_glfw window(64, 64, "refused");
    } catch (const std::runtime_error& e) {
        message = e.what();
    }
    unsetenv("MESA_GL_VERSION_OVERRIDE");
    EXPECT_EQ(0u, message.rfind("fatal_error: could not create window: ", 0)) << message;
    EXPECT_GT(message.size(), std::string("fatal_error: could not create window: ").size());
    // GLFW was terminated: its calls now report that it is not initialised.
    glfwGetError(nullptr);
    glfwGetPrimaryMonitor();
    EXPECT_EQ(GLFW_NOT_INITIALIZED, glfwGetError(nullptr));
    EXPECT_NO_THROW(open_window());
}

}  // namespace
