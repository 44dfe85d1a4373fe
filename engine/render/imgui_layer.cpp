#include "engine/render/imgui_layer.hpp"

#include <ctime>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "engine/core/window.hpp"

namespace orv {

namespace {

// The GLFW callbacks reach the program's one layer (ImGui's context is process-wide too).
imgui_layer* layer_of_callbacks = nullptr;

}  // namespace

imgui_layer::imgui_layer(std::shared_ptr<window_glfw> window, unsigned glsl_version) : window_(std::move(window)) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;  // no settings file until one is named
    GLFWwindow* handle = window_ ? window_->handle() : nullptr;
    if (handle) {
        window_key_ = glfwSetKeyCallback(handle, nullptr);
        glfwSetKeyCallback(handle, window_key_);  // the back end chains it and puts it back
    }
    ImGui_ImplGlfw_InitForOpenGL(handle, true);
    // Ours over the back end's, which they call first: the back end keeps only the latest state.
    if (handle) {
        layer_of_callbacks = this;
        previous_button_ = glfwSetMouseButtonCallback(handle, &imgui_layer::on_mouse_button);
        previous_cursor_ = glfwSetCursorPosCallback(handle, &imgui_layer::on_cursor_pos);
        backend_key_ = glfwSetKeyCallback(handle, &imgui_layer::on_key);
    }
    glsl_line_ = "#version " + std::to_string(glsl_version);
    ImGui_ImplOpenGL3_Init(glsl_line_.c_str());
    ImGui::StyleColorsDark();
}

imgui_layer::~imgui_layer() {
    if (layer_of_callbacks == this) {
        glfwSetMouseButtonCallback(window_->handle(), previous_button_);
        glfwSetCursorPosCallback(window_->handle(), previous_cursor_);
        glfwSetKeyCallback(window_->handle(), backend_key_);
        layer_of_callbacks = nullptr;
    }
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
    in_frame_ = true;
}

void imgui_layer::end_frame() {
    if (!in_frame_) {
        return;
    }
    ImGui::Render();
    feed_keys();
    timespec before{}, after{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &before);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &after);
    last_gl_ms_ = static_cast<double>(after.tv_sec - before.tv_sec) * 1e3 +
                  static_cast<double>(after.tv_nsec - before.tv_nsec) * 1e-6;
    in_frame_ = false;
}

void imgui_layer::add_mouse_button(int button, bool down, float x, float y) {
    if (button < 0 || button >= mouse_buttons) return;
    if (mouse_queue_.size() >= most_queued) {
        mouse_held_[static_cast<std::size_t>(mouse_queue_.front().button)] = mouse_queue_.front().down;
        mouse_queue_.pop_front();
    }
    mouse_queue_.push_back({button, down, x, y});
}

void imgui_layer::feed_mouse_buttons() {
    ImGuiIO& io = ImGui::GetIO();
    std::array<bool, mouse_buttons> changed{};
    while (!mouse_queue_.empty()) {
        const mouse_change next = mouse_queue_.front();
        const auto b = static_cast<std::size_t>(next.button);
        // Its second change waits for the next frame, and so does everything after it.
        if (changed[b]) break;
        mouse_queue_.pop_front();
        if (mouse_held_[b] == next.down) continue;
        mouse_held_[b] = next.down;
        changed[b] = true;
        io.MousePos = ImVec2(next.x, next.y);
    }
    for (int b = 0; b < mouse_buttons; ++b) io.MouseDown[b] = mouse_held_[static_cast<std::size_t>(b)];
}

void imgui_layer::add_key(int key, bool down) {
    static_assert(sizeof(ImGuiIO::KeysDown) / sizeof(ImGuiIO::KeysDown[0]) == key_slots);
    if (key < 0 || key >= key_slots) return;
    const auto k = static_cast<std::size_t>(key);
    if (key_queue_.empty() && !key_changed_[k]) return set_key(key, down);
    if (key_queue_.size() >= most_queued) {
        set_key(key_queue_.front().key, key_queue_.front().down);
        key_queue_.pop_front();
    }
    key_queue_.push_back({key, down});
}

void imgui_layer::set_key(int key, bool down) {
    const auto k = static_cast<std::size_t>(key);
    if (key_held_[k] == down) return;
    key_held_[k] = down;
    key_changed_[k] = true;
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[k] = down;
    const auto held = [this](int a, int b) {
        return key_held_[static_cast<std::size_t>(a)] || key_held_[static_cast<std::size_t>(b)];
    };
    io.KeyCtrl = held(GLFW_KEY_LEFT_CONTROL, GLFW_KEY_RIGHT_CONTROL);
    io.KeyShift = held(GLFW_KEY_LEFT_SHIFT, GLFW_KEY_RIGHT_SHIFT);
    io.KeyAlt = held(GLFW_KEY_LEFT_ALT, GLFW_KEY_RIGHT_ALT);
    io.KeySuper = held(GLFW_KEY_LEFT_SUPER, GLFW_KEY_RIGHT_SUPER);
}

// At the end of a frame, for the next: a change handed over now comes after the frame's own
// code may have taken a key from ImGui (cleared it before the frame opens), as the back end's did.
void imgui_layer::feed_keys() {
    key_changed_.fill(false);
    while (!key_queue_.empty()) {
        const key_change next = key_queue_.front();
        // Its second change waits for the next frame, and so does everything after it.
        if (key_changed_[static_cast<std::size_t>(next.key)]) break;
        key_queue_.pop_front();
        set_key(next.key, next.down);
    }
}

void imgui_layer::on_key(GLFWwindow* handle, int key, int scancode, int action, int mods) {
    imgui_layer* layer = layer_of_callbacks;
    if (!layer) return;
    if (layer->window_key_) layer->window_key_(handle, key, scancode, action, mods);
    if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
    layer->add_key(key, action == GLFW_PRESS);
}

void imgui_layer::on_mouse_button(GLFWwindow* handle, int button, int action, int mods) {
    imgui_layer* layer = layer_of_callbacks;
    if (!layer) return;
    if (layer->previous_button_) layer->previous_button_(handle, button, action, mods);
    if (action != GLFW_PRESS && action != GLFW_RELEASE) return;
    if (!layer->have_pointer_) {
        glfwGetCursorPos(handle, &layer->pointer_x_, &layer->pointer_y_);
        layer->have_pointer_ = true;
    }
    layer->add_mouse_button(button, action == GLFW_PRESS, static_cast<float>(layer->pointer_x_),
                            static_cast<float>(layer->pointer_y_));
}

void imgui_layer::on_cursor_pos(GLFWwindow* handle, double x, double y) {
    imgui_layer* layer = layer_of_callbacks;
    if (!layer) return;
    if (layer->previous_cursor_) layer->previous_cursor_(handle, x, y);
    layer->have_pointer_ = true;
    layer->pointer_x_ = x;
    layer->pointer_y_ = y;
}

void imgui_layer::destroy_device_objects() { ImGui_ImplOpenGL3_DestroyDeviceObjects(); }

bool imgui_layer::wants_mouse() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureMouse; }

bool imgui_layer::wants_keyboard() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureKeyboard; }

bool imgui_layer::wants_text_input() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput; }

}  // namespace orv
