#include "engine/render/imgui_layer.hpp"

#include <algorithm>
#include <ctime>
#include <utility>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include "engine/core/window.hpp"

namespace orv {

namespace {

// Whether a text field held the keyboard as the last pass took its input (ImGui's context, and so
// this, is process-wide).
bool text_field_at_take = false;

void set_imgui_key(ImGuiIO& io, int key, bool down) {
    io.KeysDown[key] = down;
    io.KeyCtrl = io.KeysDown[GLFW_KEY_LEFT_CONTROL] || io.KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io.KeyShift = io.KeysDown[GLFW_KEY_LEFT_SHIFT] || io.KeysDown[GLFW_KEY_RIGHT_SHIFT];
    io.KeyAlt = io.KeysDown[GLFW_KEY_LEFT_ALT] || io.KeysDown[GLFW_KEY_RIGHT_ALT];
    io.KeySuper = io.KeysDown[GLFW_KEY_LEFT_SUPER] || io.KeysDown[GLFW_KEY_RIGHT_SUPER];
}

}  // namespace

imgui_layer::imgui_layer(std::shared_ptr<window_glfw> window, unsigned glsl_version) : window_(std::move(window)) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;  // no settings file until one is named
    GLFWwindow* handle = window_ ? window_->handle() : nullptr;
    // The window's own key, character and button callbacks go back in the back end's place once
    // it has started: the back end would hand ImGui each event at once, ahead of the keys before
    // it. Its focus, scroll and pointer callbacks stay; its shutdown puts the window's back too.
    GLFWkeyfun window_key = nullptr;
    GLFWcharfun window_character = nullptr;
    GLFWmousebuttonfun window_button = nullptr;
    if (handle) {
        window_key = glfwSetKeyCallback(handle, nullptr);
        window_character = glfwSetCharCallback(handle, nullptr);
        window_button = glfwSetMouseButtonCallback(handle, nullptr);
        glfwSetKeyCallback(handle, window_key);
        glfwSetCharCallback(handle, window_character);
        glfwSetMouseButtonCallback(handle, window_button);
    }
    ImGui_ImplGlfw_InitForOpenGL(handle, true);
    if (handle) {
        glfwSetKeyCallback(handle, window_key);
        glfwSetCharCallback(handle, window_character);
        glfwSetMouseButtonCallback(handle, window_button);
        window_->input()->events_taken = [this](std::span<const input_event> events) { take(events); };
    }
    glsl_line_ = "#version " + std::to_string(glsl_version);
    ImGui_ImplOpenGL3_Init(glsl_line_.c_str());
    ImGui::StyleColorsDark();
}

imgui_layer::~imgui_layer() {
    if (window_ && window_->input()) window_->input()->events_taken = nullptr;
    text_field_at_take = false;
    ImGui_ImplOpenGL3_Shutdown();
    ImGui_ImplGlfw_Shutdown();
    ImGui::DestroyContext();
}

void imgui_layer::set_ini_file(const std::string& path) {
    ini_path_ = path;
    ImGui::GetIO().IniFilename = ini_path_.empty() ? nullptr : ini_path_.c_str();
}

void imgui_layer::begin_frame() {
    if (in_frame_) {
        return;
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui_ImplGlfw_NewFrame();
    feed_mouse_buttons();
    if (before_new_frame) before_new_frame();
    ImGui::NewFrame();
    keep_let_go_keys_from_repeating();
    in_frame_ = true;
}

// ImGui repeats a key it has held past its repeat delay, timed by its frames. A key whose release
// still waits behind the events before it (a slow frame, a key that holds what follows) was let go
// of by the hand already: it is not repeated, or a quick Enter would send a line or BackSpace
// take a letter again.
void imgui_layer::keep_let_go_keys_from_repeating() {
    const auto input = window_ ? window_->input() : nullptr;
    if (!input) return;
    ImGuiIO& io = ImGui::GetIO();
    for (int k = 0; k < key_slots; ++k) {
        float& held = io.KeysDownDuration[k];
        if (!io.KeysDown[k] || held <= 0.0f || !input->release_waiting(k)) continue;
        held = std::min(held, io.KeyRepeatDelay * 0.5f);
        io.KeysDownDurationPrev[k] = std::min(io.KeysDownDurationPrev[k], held);
    }
}

void imgui_layer::end_frame() {
    if (!in_frame_) {
        return;
    }
    ImGui::Render();
    timespec before{}, after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    last_gl_ms_ = static_cast<double>(after.tv_sec - before.tv_sec) * 1e3 +
                  static_cast<double>(after.tv_nsec - before.tv_nsec) * 1e-6;
    in_frame_ = false;
}

void imgui_layer::take(std::span<const input_event> events) {
    static_assert(sizeof(ImGuiIO::KeysDown) / sizeof(ImGuiIO::KeysDown[0]) == key_slots);
    text_field_at_take = text_field_active();
    ImGuiIO& io = ImGui::GetIO();
    for (const input_event& e : events) {
        switch (e.what) {
            case input_event::kind::key:
                if (e.code >= 0 && e.code < key_slots) set_imgui_key(io, e.code, e.down);
                break;
            case input_event::kind::character:
                io.AddInputCharacter(static_cast<unsigned int>(e.code));
                break;
            case input_event::kind::button:
                if (e.code < 0 || e.code >= mouse_buttons) break;
                mouse_held_[static_cast<std::size_t>(e.code)] = e.down;
                pointer_taken_ = true;
                pointer_x_ = e.x;
                pointer_y_ = e.y;
                break;
        }
    }
}

// After the back end's new frame, which reads the buttons from the device: a press and a release
// between two frames are still a press in one frame and a release in the next, where they happened.
void imgui_layer::feed_mouse_buttons() {
    ImGuiIO& io = ImGui::GetIO();
    for (int b = 0; b < mouse_buttons; ++b) io.MouseDown[b] = mouse_held_[static_cast<std::size_t>(b)];
    if (std::exchange(pointer_taken_, false)) io.MousePos = ImVec2(pointer_x_, pointer_y_);
}

void imgui_layer::destroy_device_objects() { ImGui_ImplOpenGL3_DestroyDeviceObjects(); }

bool imgui_layer::wants_mouse() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureMouse; }

bool imgui_layer::wants_keyboard() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureKeyboard; }

bool imgui_layer::wants_text_input() { return ImGui::GetCurrentContext() && text_field_at_take; }

bool imgui_layer::text_field_active() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    return g && g->ActiveId != 0 && g->ActiveId == g->InputTextState.ID && g->ActiveIdIsAlive == g->ActiveId;
}

}  // namespace orv
