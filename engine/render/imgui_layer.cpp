#include "engine/render/imgui_layer.hpp"

#include <ctime>

#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>

#include "engine/core/window.hpp"

namespace orv {

imgui_layer::imgui_layer(std::shared_ptr<window_glfw> window, unsigned glsl_version) : window_(std::move(window)) {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    io.IniFilename = nullptr;  // no settings file until one is named
    ImGui_ImplGlfw_InitForOpenGL(window_ ? window_->handle() : nullptr, true);
    glsl_line_ = "#version " + std::to_string(glsl_version);
    ImGui_ImplOpenGL3_Init(glsl_line_.c_str());
    ImGui::StyleColorsDark();
}

imgui_layer::~imgui_layer() {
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
    if (before_new_frame) before_new_frame();
    ImGui::NewFrame();
    in_frame_ = true;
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

void imgui_layer::destroy_device_objects() { ImGui_ImplOpenGL3_DestroyDeviceObjects(); }

bool imgui_layer::wants_mouse() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureMouse; }

bool imgui_layer::wants_keyboard() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureKeyboard; }

bool imgui_layer::wants_text_input() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantTextInput; }

}  // namespace orv
