#pragma once
// Keyboard and mouse input: the window's key, character and button events wait in one queue in
// the order they came; each pass of the frame loop takes its share of them, which the UI layer
// and the key and mouse polls then see. The polls turn changes of key and button state into
// calls of the registered callbacks.
#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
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

// One event of the keyboard or the mouse, as the window (or a test's script) gave it.
struct input_event {
    enum class kind : std::uint8_t { key, character, button };
    kind what = kind::key;
    bool down = false;     // key, button: went down (true) or came up
    int code = 0;          // GLFW key code, Unicode code point, or GLFW button number
    float x = 0, y = 0;    // button: where the pointer was, window coordinates
};

class input_handler_glfw : public input_handler<GLFWwindow*> {
public:
    static constexpr int key_count = 1024;
    static constexpr int button_count = 8;
    // Events waiting at most; past this the oldest is let go of unseen (see `add_key`).
    static constexpr std::size_t most_queued = 256;

    explicit input_handler_glfw(GLFWwindow* handle);

    void poll_keyboard() override;
    void poll_mouse() override;

    GLFWwindow* handle() const { return handle_; }
    void set_device(const input_device& device) { device_ = device; }

    // The window's events land here between two passes, and a test's script adds its own. The
    // device only tells how a key is at the poll, so a key pressed and let go between two polls
    // would never be seen without them. In a flood beyond the queue the oldest event is let go of
    // unseen: a key or button keeps the state it gave (the UI is told at once), a character is lost.
    void add_key(int key, bool down);
    // A typed character (a Unicode code point); it follows its key's press.
    void add_character(unsigned int codepoint);
    // A button went down or up with the pointer at (x, y), window coordinates.
    void add_button(int button, bool down, double x, double y);
    // Events not yet taken by a pass, and room for more.
    std::size_t queued() const { return queued_; }
    std::size_t room() const { return most_queued - queued_; }
    // The key's release waits in the queue: the hand has let go of it already.
    bool release_waiting(int key) const;

    // Each pass, after its update, takes its share of the queue in order. It stops before an
    // event that would change a key or button it has already changed (a quick tap is a press in
    // one pass and a release in the next, so both are seen), and after a press of a key other
    // than a modifier, or a button change, it takes only that key's own characters. ImGui reads a
    // frame's characters before its keys, and the game judges a pass's keys by where the keyboard
    // was as the pass took them: so nothing typed after a key that acts (Enter, BackSpace, a bar
    // key, a click) is seen before that key has acted, by the UI or by the key poll. A character
    // never stops a pass: it changes no key, and it comes right after its own key's press.
    void take_events();
    // The current pass's share, in order.
    std::span<const input_event> frame_events() const { return {frame_.data(), frame_count_}; }

    // What comes next waits: until `ready` answers true (it is asked at each take), for at most
    // `most_passes` passes, the passes take only the key releases at the front of the queue (a
    // release never acts). A key that sends the keyboard to a text field holds what follows until
    // the field has it.
    void hold(bool (*ready)(), int most_passes);
    bool holding() const { return hold_ready_ != nullptr; }

    // The UI layer's: called with each pass's share as the pass takes it (also when it is
    // empty), and with a change let go of unseen in a flood.
    std::function<void(std::span<const input_event>)> events_taken;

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
    void add(const input_event& event);
    const input_event& queued_at(std::size_t i) const { return queue_[(first_queued_ + i) % most_queued]; }
    void drop_first_queued();
    // Calls the callbacks for a key found `down` at this poll.
    void report_key(int key, bool down);
    void report_button(int button, bool down);
    void report_taken(input_event::kind what, bool& reported, void (input_handler_glfw::*report)(int, bool),
                      std::span<std::uint8_t> from_queue);

    GLFWwindow* handle_;
    input_device device_;
    bool have_cursor_ = false;
    double cursor_x_ = 0, cursor_y_ = 0;
    double cursor_dx_ = 0, cursor_dy_ = 0;
    std::array<std::uint8_t, key_count> key_down_{};
    std::array<std::uint8_t, button_count> button_down_{};
    // Fixed rings, so that a pass never allocates.
    std::array<input_event, most_queued> queue_{};
    std::size_t first_queued_ = 0, queued_ = 0;
    std::array<input_event, most_queued> frame_{};
    std::size_t frame_count_ = 0;
    bool frame_keys_polled_ = false, frame_buttons_polled_ = false;
    bool (*hold_ready_)() = nullptr;
    int hold_left_ = 0;
};

}  // namespace orv
