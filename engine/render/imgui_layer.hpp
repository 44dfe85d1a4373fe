#pragma once
// Owns the program's Dear ImGui context, bound to the engine window through the GLFW and
// OpenGL 3 back ends.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv {

class window_glfw;
struct input_event;

class imgui_layer {
public:
    // `glsl_version` is the number of the back end's "#version" line, e.g. 330.
    imgui_layer(std::shared_ptr<window_glfw> window, unsigned glsl_version);
    ~imgui_layer();
    imgui_layer(const imgui_layer&) = delete;
    imgui_layer& operator=(const imgui_layer&) = delete;

    // An empty path leaves ImGui without a settings file.
    void set_ini_file(const std::string& path);
    const std::string& ini_file() const { return ini_path_; }

    void begin_frame();
    // Draws the frame's ImGui windows into the current framebuffer.
    void end_frame();
    bool in_frame() const { return in_frame_; }
    // The main thread's CPU time in the GL back end's drawing at the last end_frame, in ms: what
    // a measure of the UI's own work leaves out.
    double last_gl_ms() const { return last_gl_ms_; }

    // Drops the back end's GL objects; they are made again at the next frame (new fonts).
    void destroy_device_objects();

    // Runs between the back end's new frame (which reads the real mouse) and ImGui's, so a test
    // script can put its own pointer in its place; a pass that took a click still has the pointer
    // where the click happened.
    std::function<void()> before_new_frame;

    // ImGui's capture flags of the current frame; false when there is no ImGui context.
    static bool wants_mouse();
    static bool wants_keyboard();
    // A line was open as the pass took its input: the pass's keys were typed into it. (ImGui's own
    // flag stays set for a frame after a field lets go, as when Enter sends a line, and a key typed
    // right after would count as typing; and it is not set in a frame that does not draw the field.)
    static bool wants_text_input();
    // A line is being typed: a text field took the keyboard and the player's own hand has not
    // ended it (Enter, Escape, a click beside it). It stays open through frames of no windows (a
    // loading screen's) and windows that open over it, and the field still has the keyboard when
    // it is drawn again. A frame of other windows without the field's (another screen) drops it.
    static bool line_open();
    // The press this pass took asks for another screen (input_handler_glfw::asked_for_a_new_screen);
    // nothing without a layer on a window.
    static void press_asks_for_a_new_screen();
    // The open line (or one asked for by a hold) goes with a screen that will not be drawn again
    // (its field's window gave way to others): its field lets go, what the pass took is taken
    // from ImGui, and what was typed for that screen is set aside (input_handler_glfw::set_aside),
    // so nothing of it acts on what shows now.
    void drop_line();
    // The program's screen changes (called before the pass takes its input): what was typed for
    // the screen that went is set aside. Without `line_goes_on` the line being typed goes too; with
    // it (the same screen in another place) the line stays.
    void new_screen(bool line_goes_on);

    // Every text field says where it keeps what it holds, right after it is drawn (a number field:
    // its value), and keeps it there for as long as the program draws the field. A line let go of
    // with its screen keeps every letter typed for it, or none: when anything typed for it is set
    // aside with the screen (or was taken in a frame that no longer drew it), its text goes whole,
    // as the chat's line goes with the world; a number gets back the value it had as the field took
    // the keyboard. A read-only field has no line to keep.
    static void field_keeps(char* text, std::size_t size);
    static void field_keeps(int* value);

private:
    static constexpr int mouse_buttons = 5;  // as many as ImGui reads
    static constexpr int key_slots = 512;    // as many as ImGui reads

    // The pass's share of the window's input, in order (the input handler calls it as the pass
    // takes it, before the frame is drawn): keys and characters into ImGui's input at once, so
    // the frame's own code may still keep a key from ImGui before the frame opens; buttons as the
    // frame opens, after the back end has read the device.
    void take(std::span<const input_event> events);
    void feed_mouse_buttons();
    void place_the_pass_clicks();
    void keep_keys_from_repeating_by_frames();
    void keep_the_keyboard_in_the_text_field();
    void forget_the_edits_of_a_field_let_go();
    void keep_the_line_through_an_undrawn_frame();
    void hold_keys_while_the_keyboard_moves();
    // No move of the keyboard to another item is under way.
    static bool keyboard_settled();
    void follow_the_line();
    void let_go_of_the_line();
    // A line let go of with its screen: where its field keeps its text, the number it held when it
    // took the keyboard, and the count of typing set aside when it went.
    struct line_let_go {
        char* text = nullptr;
        std::size_t size = 0;
        int* value = nullptr;
        bool read_only = false;
        std::string before;
        std::uint64_t set_aside_then = 0;
    };
    void watch_the_line_let_go();
    void keep_the_lines_let_go_whole();
    static void put_back(const line_let_go& line);

    std::shared_ptr<window_glfw> window_;
    bool in_frame_ = false;
    double last_gl_ms_ = 0.0;
    std::string ini_path_;  // ImGui keeps a pointer to these characters
    std::string glsl_line_;
    std::array<bool, mouse_buttons> mouse_held_{};
    // Where the pointer was at the pass's button change, for the next frame.
    bool pointer_taken_ = false;
    float pointer_x_ = 0.0f, pointer_y_ = 0.0f;
    // When the pass's presses happened, and the press before each.
    std::array<std::optional<double>, mouse_buttons> pressed_at_{};
    std::array<std::optional<double>, mouse_buttons> last_pressed_at_{};
    // Lines let go of with a screen whose setting aside still runs: a letter typed for one of them
    // may yet be set aside.
    std::vector<line_let_go> lines_let_go_;
};

}  // namespace orv
