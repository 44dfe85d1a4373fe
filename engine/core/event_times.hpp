#pragma once
// When the window system says each key and mouse button event of a window happened, in seconds of
// GLFW's clock; and a wait until it has done what the program asked of it (a swapped frame). GLFW
// hands the events over at its next poll of the window's events, without their times: at a few
// frames a second a whole second's keys come at once, and the two presses of a double click lie a
// frame or more apart by then. On X the times are read as Xlib takes the events off the wire, in
// the order GLFW then reports them, and X's clock is set against GLFW's by a round trip to the
// server.
//
//   orv::event_times times(handle);    // before the window's events are polled
//   times.take_button(GLFW_MOUSE_BUTTON_LEFT, true);
//   times.take_key(scancode, false);
//   glfwSwapBuffers(handle);
//   times.round_trip();                // the server has the frame, and since when
#include <cstdint>
#include <memory>
#include <optional>

struct GLFWwindow;

namespace orv {

class event_times {
public:
    // Starts reading the times of the window's key and button events, and sets the window system's
    // clock against GLFW's (on X; elsewhere there are none).
    explicit event_times(GLFWwindow* window);
    ~event_times();
    event_times(const event_times&) = delete;
    event_times& operator=(const event_times&) = delete;

    // When the oldest event not yet taken of GLFW's `button` going down (or up) happened, in
    // seconds of GLFW's clock; none when the window system did not say.
    std::optional<double> take_button(int button, bool down);
    // The same for the key of that scancode (the window system's own number of the key).
    std::optional<double> take_key(int scancode, bool down);
    // Asks the window system and waits for its answer: by then it has done everything the program
    // asked of it before (the window's requests are done in order, a swapped frame among them).
    // The answer bounds the window system's clock against GLFW's anew. Events that come in
    // meanwhile wait for GLFW's next poll, in order. Nothing to wait for where there is no window
    // system to ask. Returns when the window system did it, in seconds of GLFW's clock, on the
    // clock the events' times are on; none where there is no window system to ask.
    std::optional<double> round_trip();
    // The window system's time that the program reads as `seconds` of GLFW's clock, as the clock
    // now stands (a test's hand stamps its keys with it); none where there is no window system.
    std::optional<std::uint32_t> window_time(double seconds) const;

    struct watch;

private:
    std::unique_ptr<watch> watch_;
};

}  // namespace orv
