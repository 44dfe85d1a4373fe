#pragma once
// When the window system says each mouse button event of a window happened. GLFW hands button
// events over at its next poll of the window's events, without their times: at a few frames a
// second the two presses of a double click lie a frame or more apart by then. On X the times are
// read as Xlib takes the events off the wire, in the order GLFW then reports them.
//
//   orv::button_times times(handle);    // before the window's events are polled
//   times.take(GLFW_MOUSE_BUTTON_LEFT, true);
#include <memory>
#include <optional>

struct GLFWwindow;

namespace orv {

class button_times {
public:
    // Starts reading the times of the window's button events (on X; elsewhere there are none).
    explicit button_times(GLFWwindow* window);
    ~button_times();
    button_times(const button_times&) = delete;
    button_times& operator=(const button_times&) = delete;

    // When the oldest button event not yet taken of GLFW's `button` going down (or up) happened,
    // in seconds of GLFW's clock; none when the window system did not say.
    std::optional<double> take(int button, bool down);

    struct watch;

private:
    std::unique_ptr<watch> watch_;
};

}  // namespace orv
