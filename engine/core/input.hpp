#pragma once
// Keyboard and mouse polling: once per pass of the frame loop, changes of key and button state
// become calls of the registered callbacks.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

struct GLFWwindow;

namespace orv {

template <typename Handle>
class input_handler {
public:
    virtual ~input_handler() = default;
    virtual void poll_keyboard() = 0;
    virtual void poll_mouse() = 0;
};

// Where the poller reads the device state; GLFW's polling calls by default. Tests put fakes here.
struct input_device {
    int (*key)(GLFWwindow*, int);
    int (*mouse_button)(GLFWwindow*, int);
    void (*cursor_pos)(GLFWwindow*, double*, double*);

    static input_device glfw();
};

class input_handler_glfw : public input_handler<GLFWwindow*> {
public:
    static constexpr int key_count = 1024;
    static constexpr int button_count = 8;

    explicit input_handler_glfw(GLFWwindow* handle);

    void poll_keyboard() override;
    void poll_mouse() override;

    GLFWwindow* handle() const { return handle_; }
    void set_device(const input_device& device) { device_ = device; }

    // A key went down or up: the window's key events come here between two polls, and a test
    // script adds its own. The device only tells how a key is at the poll, so a key pressed and let
    // go between two polls would never be seen. A poll takes at most one change of each key, in
    // the order they came, and reads the device only for keys with no change waiting.
    void add_key(int key, bool down);
    // Changes not yet taken by a poll.
    std::size_t queued_keys() const { return queued_; }

    bool have_cursor() const { return have_cursor_; }
    double cursor_x() const { return cursor_x_; }
    double cursor_y() const { return cursor_y_; }
    double cursor_dx() const { return cursor_dx_; }
    double cursor_dy() const { return cursor_dy_; }
    bool key_down(int key) const { return key >= 0 && key < key_count && key_down_[static_cast<std::size_t>(key)] != 0; }
    bool button_down(int button) const {
        return button >= 0 && button < button_count && button_down_[static_cast<std::size_t>(button)] != 0;
    }

    // Called in the order appended. Handlers must not change the list being called.
    std::vector<std::function<void(const int&)>> key_held;
    std::vector<std::function<void(const int&)>> key_pressed;
    std::vector<std::function<void(const int&)>> key_released;
    std::vector<std::function<void(double, double)>> cursor_moved;
    std::vector<std::function<void(int, bool, double, double)>> mouse_button;

private:
    struct key_change {
        int key;
        bool down;
    };
    // Past this many changes waiting, the oldest is let go of unseen (its key keeps its state).
    static constexpr std::size_t most_queued = 64;

    // Calls the callbacks for a key found `down` at this poll.
    void report_key(int key, bool down);
    const key_change& queued_at(std::size_t i) const { return key_queue_[(first_queued_ + i) % most_queued]; }
    void drop_first_queued();

    GLFWwindow* handle_;
    input_device device_;
    bool have_cursor_ = false;
    double cursor_x_ = 0, cursor_y_ = 0;
    double cursor_dx_ = 0, cursor_dy_ = 0;
    std::array<std::uint8_t, key_count> key_down_{};
    std::array<std::uint8_t, button_count> button_down_{};
    // A ring, so that a pass never allocates.
    std::array<key_change, most_queued> key_queue_{};
    std::size_t first_queued_ = 0, queued_ = 0;
};

}  // namespace orv
