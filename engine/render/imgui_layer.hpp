#pragma once
// Owns the program's Dear ImGui context, bound to the engine window through the GLFW and
// OpenGL 3 back ends.
#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>

struct GLFWwindow;

namespace orv {

class window_glfw;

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
    // script can put its own pointer, buttons and keys in their place.
    std::function<void()> before_new_frame;

    // A mouse button went down or up with the pointer at (x, y), window coordinates. The window's
    // button events come here; a test script adds its own. ImGui reads the buttons once a frame,
    // so each frame takes at most one change of each button, in the order they came: a press and
    // a release between two frames still make a press in one frame and a release in the next,
    // where they happened.
    void add_mouse_button(int button, bool down, float x, float y);
    // Changes not yet handed to ImGui.
    std::size_t queued_mouse_buttons() const { return mouse_queue_.size(); }

    // A key (a GLFW key code) went down or up. The window's key events come here; a test script
    // adds its own. ImGui reads the keys' state once a frame, as it reads the buttons: a frame
    // takes at most one change of each key, in the order they came, so a key pressed and let go
    // between two frames is down in one frame and up in the next. A change that may not wait is
    // handed over at once, where the back end would put it; the rest wait for the end of a frame.
    void add_key(int key, bool down);
    std::size_t queued_keys() const { return key_queue_.size(); }

    // ImGui's capture flags of the current frame; false when there is no ImGui context.
    static bool wants_mouse();
    static bool wants_keyboard();
    static bool wants_text_input();

private:
    struct mouse_change {
        int button;
        bool down;
        float x, y;
    };
    static constexpr int mouse_buttons = 5;  // as many as ImGui reads
    // Past this many changes waiting, the oldest is let go of unseen (its button keeps its state).
    static constexpr std::size_t most_queued = 64;

    struct key_change {
        int key;
        bool down;
    };
    static constexpr int key_slots = 512;  // as many as ImGui reads

    static void on_key(GLFWwindow* handle, int key, int scancode, int action, int mods);
    static void on_mouse_button(GLFWwindow* handle, int button, int action, int mods);
    static void on_cursor_pos(GLFWwindow* handle, double x, double y);
    void feed_mouse_buttons();
    void set_key(int key, bool down);
    void feed_keys();

    std::shared_ptr<window_glfw> window_;
    bool in_frame_ = false;
    double last_gl_ms_ = 0.0;
    std::string ini_path_;  // ImGui keeps a pointer to these characters
    std::string glsl_line_;
    std::deque<mouse_change> mouse_queue_;
    std::array<bool, mouse_buttons> mouse_held_{};
    std::deque<key_change> key_queue_;
    std::array<bool, key_slots> key_held_{};
    std::array<bool, key_slots> key_changed_{};  // since the last frame ended
    // Where the window last reported the pointer: a button event carries no position of its own.
    bool have_pointer_ = false;
    double pointer_x_ = 0.0, pointer_y_ = 0.0;
    // The callbacks installed before ours (the ImGui back end's), called first.
    void (*previous_button_)(GLFWwindow*, int, int, int) = nullptr;
    void (*previous_cursor_)(GLFWwindow*, double, double) = nullptr;
    // The back end's key callback, put back at the end, and the window's, which ours calls in its
    // place: the back end would hand ImGui every change at once.
    void (*backend_key_)(GLFWwindow*, int, int, int, int) = nullptr;
    void (*window_key_)(GLFWwindow*, int, int, int, int) = nullptr;
};

}  // namespace orv
