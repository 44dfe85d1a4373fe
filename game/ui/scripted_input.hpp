#pragma once
// A test's hands on the running game or launcher. With QM_TEST_INPUT naming a file, the program
// reads that file as it grows, one command a line, and acts each out through the paths real input
// takes: keys, typed characters and clicks (on the toolkit's widgets found by their label) join the
// window's one input queue as its own events do, and its device polls read the keys and buttons
// the script holds. After each command it prints
// "scripted input: done <line>" (or "scripted input: failed <line> ...") and flushes its output, so
// the test waits on what happened instead of sleeping. Like a careful player, a command that gives
// keys, text or a click waits after a change of screen until the new one has shown and the game
// takes keys as typed for it (orv::input_handler_glfw::set_aside).
//
//   down W | up W | tap TAB      keys: a letter or digit, TAB, ENTER, ESCAPE, SPACE, BACKSPACE, SHIFT,
//                                CTRL, F9
//   quick-tap CTRL+A             keys pressed in turn and let go in the reverse order, all within one
//                                frame (a quick hand in a long frame); done once the game's key poll
//                                and the UI have seen every change
//   type some text               characters for the focused text field, all at once as a quick hand
//                                gives them between two frames; done once the frames have taken them
//   click Sign in                a button, pill, text field or named row by label or id (e.g. ##password)
//                                (done once the frames have taken the release)
//   quick-click Create           the same, pressed and let go within one frame (a quick hand in a
//                                long frame); done once the frames have taken both
//   point ##store                the pointer comes to rest on it, no button down (done once a frame
//                                is drawn with it there)
//   shot e2e/01-start.png        the frame as drawn, as a PNG
//   size 1120 630                resizes the window as its frame's edges would, until it is that size
//   layout                       where the last frame drew its windows and named places, one a line:
//                                "scripted input: screen W H", "scripted input: window X0 Y0 X1 Y1 NAME"
//                                (a window inside another: "child ..."), "scripted input: content
//                                X0 Y0 X1 Y1 NAME" (where its items reached), "scripted input: room
//                                X0 Y0 X1 Y1 NAME" (inside its padding: what fits without
//                                scrolling), "scripted input: shown
//                                X0 Y0 X1 Y1 NAME" (what of it can be seen or scrolled to),
//                                "scripted input: item X0 Y0 X1 Y1 LABEL"
//   text ##status                what the text drawn at that named place said in the last frame:
//                                "scripted input: text NAME<TAB>TEXT" (control characters as '?';
//                                empty when nothing was drawn there)
//   frames 5                     lets that many frames pass (a count of frames, not of time)
//   frame                        how many frames the program has drawn so far: "scripted input:
//                                frame N" (a program whose screen stands still draws none)
//   timing 300                   the main thread's CPU time in the update and in the UI over that
//                                many frames: "scripted input: timing update mean p95 max ui mean p95 max" (ms)
//   quit                         closes the window as its close button does
//
// Only the local user's environment turns it on; the file gives no more than a keyboard and a
// mouse would.
#include <cstddef>
#include <deque>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <glm/vec2.hpp>

#include "game/ui/widgets.hpp"

namespace orv {
class imgui_layer;
class window_glfw;
}  // namespace orv

namespace quillmere {

class scripted_input {
public:
    explicit scripted_input(std::string path);
    ~scripted_input();
    scripted_input(const scripted_input&) = delete;
    scripted_input& operator=(const scripted_input&) = delete;

    // Null when QM_TEST_INPUT is unset or empty.
    static std::unique_ptr<scripted_input> from_environment();

    // Once a frame, before the update: new lines are read and the command at hand moves on.
    void step(orv::window_glfw& window);
    // Between the ImGui back end's new frame and ImGui's own: the pointer and typed text.
    void feed_ui();
    // After the frame is drawn, before it is shown.
    void after_draw(int width, int height);

    // Whether the program must go on drawing for it: a command in hand, waiting, or newly
    // written to its file.
    bool has_work();

    // CPU milliseconds the frame's update and UI took, kept while a timing command runs.
    void note_update(double ms);
    void note_ui(double ms);

    bool key_down(int key) const { return keys_.count(key) != 0; }
    bool mouse_held() const { return mouse_held_; }
    bool has_mouse() const { return has_mouse_; }
    glm::dvec2 mouse() const { return mouse_; }

private:
    struct command {
        std::size_t line = 0;
        std::string verb;
        std::string argument;
    };

    void read_new_lines();
    void begin(orv::window_glfw& window);
    void advance(orv::window_glfw& window);
    void print_layout(const orv::window_glfw& window) const;
    void finish(bool ok, const std::string& why = {});
    // A key as the window's events would give it: to the key poll and to ImGui, in order.
    void set_key(orv::window_glfw& window, int key, bool down);
    // The text of a type command, into the window's queue.
    void feed_text(orv::window_glfw& window, const std::string& text);
    // The left button as the window's devices and events give it.
    void press(orv::window_glfw& window, bool down);

    std::string path_;
    std::size_t read_offset_ = 0;
    std::string partial_;
    std::size_t lines_ = 0;
    std::size_t frames_ = 0;
    std::deque<command> queue_;
    bool busy_ = false;
    command current_;
    int phase_ = 0;
    int waited_frames_ = 0;
    int wanted_width_ = 0, wanted_height_ = 0;

    std::set<int> keys_;
    bool has_mouse_ = false;
    bool mouse_held_ = false;
    glm::dvec2 mouse_{0.0, 0.0};
    bool shot_wanted_ = false;
    ui::item_places places_;
    std::vector<double> update_ms_, ui_ms_;

    friend void wire_scripted_input(scripted_input& script, orv::window_glfw& window, orv::imgui_layer& imgui);
};

// Puts the script between the window's devices and the game: key and mouse polls, ImGui's frame,
// the frame's update and drawing, and the program's rests (which a command written to the file
// ends). Call after main has set the window's callbacks.
void wire_scripted_input(scripted_input& script, orv::window_glfw& window, orv::imgui_layer& imgui);

}  // namespace quillmere
