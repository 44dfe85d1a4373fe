#pragma once
// The application frame: a window with its OpenGL 3.3 core context and the frame loop that
// runs until the window closes.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/frame_limiter.hpp"
#include "engine/core/input.hpp"

struct GLFWwindow;
struct GLFWmonitor;

namespace orv {

class event_times;

template <typename Handle>
class window {
public:
    virtual ~window() = default;
    virtual void run() = 0;
    virtual void close() = 0;
    virtual void set_fullscreen(bool on) = 0;
    virtual bool fullscreen() const = 0;
    virtual void set_cursor_visible(bool visible) = 0;
    virtual bool cursor_visible() const = 0;
};

class window_glfw : public window<GLFWwindow*> {
public:
    // Throws std::runtime_error when GLFW, the window or GLEW cannot start.
    window_glfw(int width, int height, const std::string& title);
    ~window_glfw() override;
    window_glfw(const window_glfw&) = delete;
    window_glfw& operator=(const window_glfw&) = delete;

    void run() override;
    // One pass of the loop without its frame cap: size, update with `dt`, the pass's share of the
    // input events, render, frame, key and mouse polls, buffer swap and window events. `run` makes
    // one per frame; tests make their own.
    void pass(float dt);
    void close() override;
    void set_fullscreen(bool on) override;
    bool fullscreen() const override { return fullscreen_; }
    void set_cursor_visible(bool visible) override;
    bool cursor_visible() const override { return cursor_visible_; }

    const std::shared_ptr<input_handler_glfw>& input() const { return input_; }
    GLFWwindow* handle() const { return handle_; }
    // The window system's time (X's milliseconds) that the input reads as `seconds` of GLFW's
    // clock, as that clock now stands: a test's hand stamps its keys with it to press them when the
    // program will say they were. None where the window system tells no times.
    std::optional<std::uint32_t> window_time_of(double seconds) const;

    // Size in screen coordinates, refreshed at the start of every pass.
    int width() const { return width_; }
    int height() const { return height_; }

    // Frame caps while focused and while not; 0 means none, negative values are stored as 0.
    void set_fps_limits(int focused, int unfocused);
    int max_fps() const { return max_fps_; }
    int background_max_fps() const { return background_max_fps_; }

    void set_vsync(bool on);
    GLFWmonitor* monitor() const;
    GLFWmonitor* monitor_under_window() const;
    int refresh_rate() const;

    // Waits out the rest of the pass that began at `pass_start` (seconds of the frame clock).
    void limit_frame_rate(double pass_start);
    // Replaces the limiter's clock (tests); an empty pointer restores the system clock.
    void set_frame_clock(std::shared_ptr<frame_clock> clock);

    // Assigned by the application and the renderer; empty ones are skipped.
    std::function<void()> on_render;
    std::function<void()> on_frame;
    std::function<void(float)> on_update;
    // Asked after each pass (and its frame cap): for how many seconds the program's screen stands
    // still from now (0: it moves, so the next pass comes at once; infinity: until the player does
    // something). Meanwhile the loop draws nothing; it waits for the window's events (input,
    // exposure, focus), after which it makes a few passes for the screen to settle, and asks again
    // when the time is over, so the program can look at what it waits for without drawing. A rest
    // is no frame's time: the pass after it is not handed it. Empty: a pass every frame.
    std::function<double()> rest;
    // Ends a rest at once, from any thread: another thread has changed what the program's screen
    // shows, so the loop asks `rest` again. Does nothing while no window system is open.
    static void wake();

private:
    static window_glfw* of(GLFWwindow* handle);
    static void on_key(GLFWwindow* handle, int key, int scancode, int action, int mods);
    static void on_character(GLFWwindow* handle, unsigned int codepoint);
    static void on_cursor(GLFWwindow* handle, double x, double y);
    static void on_button(GLFWwindow* handle, int button, int action, int mods);
    static void on_refresh(GLFWwindow* handle);
    // Waits while the program's screen stands still; whether it waited at all.
    bool wait_at_rest();

    GLFWwindow* handle_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    bool fullscreen_ = false;
    bool cursor_visible_ = false;
    std::shared_ptr<input_handler_glfw> input_;
    std::unique_ptr<event_times> event_times_;
    int max_fps_ = 0;
    int background_max_fps_ = 20;
    std::shared_ptr<frame_clock> clock_;
    // Where the window last reported the pointer, for its button events.
    bool have_pointer_ = false;
    double pointer_x_ = 0.0, pointer_y_ = 0.0;
    // An event came while the loop waited at rest; passes still to make before it rests again.
    bool woken_ = false;
    int settling_ = 0;
};

}  // namespace orv
