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
#include <limits>
#include <optional>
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
    // The clock events are stamped and judged by, in seconds; null: GLFW's.
    double (*now)() = nullptr;

    static input_device glfw();
};

// One event of the keyboard or the mouse, as the window (or a test's script) gave it.
struct input_event {
    enum class kind : std::uint8_t { key, character, button };
    kind what = kind::key;
    bool down = false;     // key, button: went down (true) or came up; a held key's repeat is a press
    int code = 0;          // GLFW key code, Unicode code point, or GLFW button number
    float x = 0, y = 0;    // button: where the pointer was, window coordinates
    double time = 0.0;     // when it happened, seconds of the input's clock (a character: its key's)
};

class input_handler_glfw : public input_handler<GLFWwindow*> {
public:
    static constexpr int key_count = 1024;
    static constexpr int button_count = 8;
    // Events waiting at most: hours of a held key's repeats with no frame taking them. Only a
    // program flooding the window gets past it; what comes then is refused.
    static constexpr std::size_t most_queued = std::size_t{1} << 20;

    explicit input_handler_glfw(GLFWwindow* handle);

    void poll_keyboard() override;
    void poll_mouse() override;

    GLFWwindow* handle() const { return handle_; }
    void set_device(const input_device& device) { device_ = device; }

    // The window's events land here between two passes, and a test's script adds its own. The
    // device only tells how a key is at the poll, so a key pressed and let go between two polls
    // would never be seen without them. The queue grows to hold whatever the hand gave between
    // two passes, however slow the frames: nothing typed is let go of.
    // A key went down or up at `time` (the window system's word), or now when it did not say.
    void add_key(int key, bool down, std::optional<double> time = std::nullopt);
    // A typed character (a Unicode code point); it follows its key's press, and has its time.
    // Text without a key (an input method's) has the time it comes.
    void add_character(unsigned int codepoint);
    // A button went down or up with the pointer at (x, y), window coordinates, at `time` (the
    // window system's word), or now when it did not say.
    void add_button(int button, bool down, double x, double y, std::optional<double> time = std::nullopt);
    // Events not yet taken by a pass.
    std::size_t queued() const { return queued_; }

    // Each pass, after its update, takes its share of the queue in order. While a text field has
    // the keyboard (`typing`), typing into it (a letter's press and the character it types, a key
    // let go of, Shift) changes nothing but the text: the pass takes all of it there is. Any
    // other press, or a click, acts: a pass takes one, and after it only that key's own
    // characters, so nothing typed after it is seen before it has acted, by the UI or by the key
    // poll. The pass stops before it once it has taken letters (ImGui reads a frame's characters
    // before its keys, and its keys as they stand at the frame's end: Ctrl held there would turn
    // the letters away), and before a key it has changed already otherwise than by typing. A held
    // key's repeat is a press; outside a field it changes nothing the game acts on, and never
    // stops a pass. A character never stops a pass: it changes no key, and it comes right after
    // its own key's press.
    void take_events();
    // The current pass's share, in order.
    std::span<const input_event> frame_events() const { return frame_; }

    // What comes next waits: until `ready` answers true (it is asked at each take), for at most
    // `most_passes` passes, the passes take only the key releases at the front of the queue (a
    // release never acts). A key that sends the keyboard to a text field holds what follows until
    // the field has it.
    void hold(bool (*ready)(), int most_passes);
    bool holding() const { return hold_ready_ != nullptr; }

    // The screen changes (the program calls it before the new screen's first frame): a key acts
    // only on the screen it was typed for. Set aside, let go of unread, is what was typed for the
    // screen that went: what waits in the queue now, what comes until the new screen has been drawn
    // and shown, what comes so soon after it showed that nobody could have seen it
    // (`unseen_seconds`), and what the hand goes on pressing without a pause after any of that (a
    // press or click less than `settle_seconds` after the hand's last, whether a screen took it or
    // it was set aside). The first press or click after that is the new screen's: a hand at rest as
    // the screen changed acts with its first press once `unseen_seconds` have gone by, and a press
    // set aside never makes a hand that started after that wait. A key or button that went down before keeps its release, so none
    // stays down; one whose press was let go of stays unseen, its release too, until it is pressed
    // anew. With `line_goes_on` (the world stays, in another level) the line being typed, or asked
    // for by a hold or by an Enter that waits, goes on taking what is typed into it; without, a
    // hold ends.
    void set_aside(bool line_goes_on);
    // The press the pass took asks for another screen (Log out, Enter the World, Sign in): when that
    // screen comes with no press of the hand since, the hand has not typed on into it, and its first
    // press once the screen could be seen (`unseen_seconds`) is the new screen's, however quickly
    // the screen came. A press after it, or a change it did not ask for, is judged as ever.
    void asked_for_a_new_screen() { asked_by_ = aside_last_; }
    // The pass's frame is on screen (the window calls it once the window system has the swapped
    // frame, with when it had it, on the events' clock; now when it cannot say): the first since a
    // `set_aside` shows the new screen.
    void frame_shown(std::optional<double> at = std::nullopt);
    // The new screen has not shown yet: the window is to say when the next frame does.
    bool new_screen_to_show() const { return aside_ && !aside_shown_; }
    // When the last new screen showed, on the input's clock.
    double shown_at() const { return aside_shown_at_; }
    // What comes now would still be let go of: the new screen is not shown yet, it showed too
    // recently to have been seen, or the hand has not paused since.
    bool setting_aside() const;
    // Quicker than anyone reacts to what they see (a quarter of a second, rarely below a fifth):
    // a press this soon after a new screen showed was on its way before the player saw it.
    static constexpr double unseen_seconds = 0.15;
    // A pause of the hand this long (longer than ImGui's double click, so a double click is never
    // split by it) tells a hand typing on from one that stopped: keys typed on across the change
    // at a typist's pace are set aside until the hand pauses.
    static constexpr double settle_seconds = 0.5;
    // A press of `key` waits in the queue, not yet taken by a pass.
    bool press_waiting(int key) const;
    // Presses and characters let go of unread as typed for a screen that went (a held key's repeats
    // among them; not Shift, Ctrl, Alt or Super), counted over the run: the UI layer tells by it
    // whether a line being typed as its screen went lost some of what was typed for it.
    std::uint64_t typing_set_aside() const { return typing_set_aside_; }
    // The last change of screen still judges what comes: until a key or click pressed past its end
    // comes, one pressed before may still come late from the display and be set aside.
    bool change_in_force() const { return aside_; }

    // The UI layer's: called with each pass's share as the pass takes it (also when it is empty),
    // and asked whether a text field has the keyboard as the pass takes it. A program without
    // one has no text fields.
    std::function<void(std::span<const input_event>)> events_taken;
    bool (*typing)() = nullptr;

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
    const input_event& queued_at(std::size_t i) const { return queue_[(first_queued_ + i) & (queue_.size() - 1)]; }
    void drop_first_queued();
    // What typing into a field gives: a letter's press (its character follows it), a key let go
    // of, Shift. None of it acts, so a pass takes as much of it as there is.
    bool typed(const input_event& key) const;
    double now() const;
    // Lets go of the event at the front when it was typed for the screen that went; false when it is
    // the pass's to take (and the setting aside may have ended before it).
    bool typed_for_the_last_screen(const input_event& next);
    // Lets go of the release at the front of a key or button whose press was let go of.
    bool release_of_an_unseen_press(const input_event& next);
    double aside_until() const;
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
    // A ring whose size is a power of two, doubled when the hand outruns the frames; a pass
    // allocates nothing once the queue has held a burst that size.
    std::vector<input_event> queue_;
    std::size_t first_queued_ = 0, queued_ = 0;
    bool told_full_ = false;
    std::vector<input_event> frame_;
    bool frame_keys_polled_ = false, frame_buttons_polled_ = false;
    bool (*hold_ready_)() = nullptr;
    int hold_left_ = 0;
    // A change of screen's setting aside: whether the line goes on, whether the new screen has
    // been shown and when; and when the hand last pressed or clicked (taken by a pass, let go of,
    // or gone into the line), before the change or since.
    bool aside_ = false;
    bool aside_line_ = false;
    bool aside_shown_ = false;
    double aside_shown_at_ = 0.0;
    double aside_last_ = -std::numeric_limits<double>::infinity();
    // The hand's last press when it asked for a new screen.
    std::optional<double> asked_by_;
    // Keys and buttons whose press was let go of: the device's word on them waits for their release.
    std::bitset<key_count> aside_keys_down_;
    std::bitset<button_count> aside_buttons_down_;
    std::uint64_t typing_set_aside_ = 0;
};

}  // namespace orv
