#pragma once
// Owns the program's Dear ImGui context, bound to the engine window through the GLFW and
// OpenGL 3 back ends.
#include <functional>
#include <memory>
#include <string>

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

    // ImGui's capture flags of the current frame; false when there is no ImGui context.
    static bool wants_mouse();
    static bool wants_keyboard();
    static bool wants_text_input();

private:
    std::shared_ptr<window_glfw> window_;
    bool in_frame_ = false;
    double last_gl_ms_ = 0.0;
    std::string ini_path_;  // ImGui keeps a pointer to these characters
    std::string glsl_line_;
};

}  // namespace orv
