/*
 * Runs Dear ImGui without a real window's input: each frame() builds the font atlas if needed,
 * runs the test's body between NewFrame and Render, then calls the virtual render(), which does
 * nothing in the base and draws through OpenGL in the derived class. Input stays in the io fields
 * until changed, so click() and drag() are just sequences of field changes and frames. The free
 * functions inspect draw lists by vertex colour or save the framebuffer as a PNG.
 */
#include "tests/support/imgui_harness.hpp"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

namespace qm_test {

imgui_harness::imgui_harness(ImVec2 display) : previous_(ImGui::GetCurrentContext()) {
    context_ = ImGui::CreateContext();
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // With no ini file, window positions from one run cannot reach the next.
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    io.DisplaySize = display;
    // Time moves by a fixed step, so ImGui's delays depend on the number of frames and not on the
    // machine's speed: 30 frames are half a second.
    io.DeltaTime = 1.0f / 60.0f;
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // The key map of the engine's GLFW back end: named keys index io.KeysDown by GLFW key code.
    const std::pair<ImGuiKey, int> keys[] = {
        {ImGuiKey_Tab, GLFW_KEY_TAB},         {ImGuiKey_LeftArrow, GLFW_KEY_LEFT},
        {ImGuiKey_RightArrow, GLFW_KEY_RIGHT}, {ImGuiKey_UpArrow, GLFW_KEY_UP},
        {ImGuiKey_DownArrow, GLFW_KEY_DOWN},  {ImGuiKey_PageUp, GLFW_KEY_PAGE_UP},
        {ImGuiKey_PageDown, GLFW_KEY_PAGE_DOWN}, {ImGuiKey_Home, GLFW_KEY_HOME},
        {ImGuiKey_End, GLFW_KEY_END},         {ImGuiKey_Insert, GLFW_KEY_INSERT},
        {ImGuiKey_Delete, GLFW_KEY_DELETE},   {ImGuiKey_Backspace, GLFW_KEY_BACKSPACE},
        {ImGuiKey_Space, GLFW_KEY_SPACE},     {ImGuiKey_Enter, GLFW_KEY_ENTER},
        {ImGuiKey_Escape, GLFW_KEY_ESCAPE},   {ImGuiKey_KeyPadEnter, GLFW_KEY_KP_ENTER},
        {ImGuiKey_A, GLFW_KEY_A},             {ImGuiKey_C, GLFW_KEY_C},
        {ImGuiKey_V, GLFW_KEY_V},             {ImGuiKey_X, GLFW_KEY_X},
        {ImGuiKey_Y, GLFW_KEY_Y},             {ImGuiKey_Z, GLFW_KEY_Z},
    };
    for (const auto& [key, code] : keys) {
        io.KeyMap[key] = code;
    }
}

imgui_harness::~imgui_harness() {
    ImGui::DestroyContext(context_);
    // Harnesses can nest: the context that was current before this one comes back, so the inner
    // must go before the outer.
    ImGui::SetCurrentContext(previous_);
}

void imgui_harness::frame(const std::function<void()>& body) {
    ImGui::SetCurrentContext(context_);
    ImGuiIO& io = ImGui::GetIO();
    // NewFrame needs a built atlas, and the OpenGL back end starts its own frame only later, in
    // render(). Asking for the pixels builds the atlas; the pointers themselves are not used.
    if (!io.Fonts->IsBuilt()) {
        unsigned char* pixels = nullptr;
        int width = 0;
        int height = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
    }
    ImGui::NewFrame();
    body();
    ImGui::Render();
    render();
}

void imgui_harness::frames(int count, const std::function<void()>& body) {
    for (int i = 0; i < count; ++i) {
        frame(body);
    }
}

void imgui_harness::key_down(int glfw_key) {
    io().KeysDown[glfw_key] = true;
    io().KeyCtrl = io().KeysDown[GLFW_KEY_LEFT_CONTROL] || io().KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io().KeyShift = io().KeysDown[GLFW_KEY_LEFT_SHIFT] || io().KeysDown[GLFW_KEY_RIGHT_SHIFT];
}

void imgui_harness::key_up(int glfw_key) {
    io().KeysDown[glfw_key] = false;
    // Worked out from both sides again, so letting go of left Ctrl while right Ctrl is held keeps
    // KeyCtrl set.
    io().KeyCtrl = io().KeysDown[GLFW_KEY_LEFT_CONTROL] || io().KeysDown[GLFW_KEY_RIGHT_CONTROL];
    io().KeyShift = io().KeysDown[GLFW_KEY_LEFT_SHIFT] || io().KeysDown[GLFW_KEY_RIGHT_SHIFT];
}

void imgui_harness::click(ImVec2 at, const std::function<void()>& body, int button) {
    mouse_move(at);
    frames(2, body);  // the hovered item is known from the second frame on
    // ImGui finds clicks by comparing the button with the frame before, so press and release each
    // need a frame of their own. The body runs four times in all.
    mouse_down(button);
    frame(body);
    mouse_up(button);
    frame(body);
}

void imgui_harness::drag(ImVec2 from, ImVec2 to, int steps, const std::function<void()>& body, int button) {
    mouse_move(from);
    frames(2, body);
    mouse_down(button);
    frame(body);
    // At least one step, so the division below is defined and the pointer reaches `to` before the
    // release.
    steps = std::max(steps, 1);
    for (int i = 1; i <= steps; ++i) {
        // With 4 steps from x = 100 to x = 200 the frames see 125, 150, 175 and 200.
        const float t = static_cast<float>(i) / static_cast<float>(steps);
        mouse_move(ImVec2(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t));
        frame(body);
    }
    mouse_up(button);
    frame(body);
}

imgui_gl_harness::imgui_gl_harness(gl_context& gl, rgba clear)
    : imgui_harness(ImVec2(static_cast<float>(gl.width()), static_cast<float>(gl.height()))), gl_(gl), clear_(clear) {
    // The base constructor has made its context current by now, and the back end attaches itself
    // to that one. The GL context must be current too.
    ImGui_ImplOpenGL3_Init("#version 330");
}

imgui_gl_harness::~imgui_gl_harness() {
    // Runs before the base destructor destroys the context, which holds the back end's state;
    // another context may have become current since.
    ImGui::SetCurrentContext(context());
    ImGui_ImplOpenGL3_Shutdown();
}

// Deletes the back end's GL objects, programs included; its next new frame, in render(), makes
// them again. This harness's ImGui context must be current.
void imgui_gl_harness::rebuild_fonts() { ImGui_ImplOpenGL3_DestroyDeviceObjects(); }

void imgui_gl_harness::render() {
    // The back end makes its font texture and programs on its first new frame.
    ImGui_ImplOpenGL3_NewFrame();
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, gl_.width(), gl_.height());
    glClearColor(clear_.r / 255.0f, clear_.g / 255.0f, clear_.b / 255.0f, clear_.a / 255.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    if (underlay_) underlay_();
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
}

vertex_box box_of_colour(const ImDrawList* draw_list, ImU32 colour, int first) {
    vertex_box box;
    if (!draw_list) return box;
    for (int i = first; i < draw_list->VtxBuffer.Size; ++i) {
        const ImDrawVert& v = draw_list->VtxBuffer[i];
        if (v.col != colour) continue;
        // The first match sets both corners; starting from the default would pull (0, 0) into the
        // box. Vertices (10, 20) and (30, 5) give min (10, 5), max (30, 20), count 2.
        if (box.count == 0) {
            box.min = box.max = v.pos;
        } else {
            box.min = ImVec2(std::min(box.min.x, v.pos.x), std::min(box.min.y, v.pos.y));
            box.max = ImVec2(std::max(box.max.x, v.pos.x), std::max(box.max.y, v.pos.y));
        }
        ++box.count;
    }
    return box;
}

const ImDrawList* window_draw_list(const char* name) {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    for (ImGuiWindow* window : g.Windows) {
        // ImGui keeps windows that are no longer submitted, so a list found here may come from an
        // earlier frame.
        if (std::string(window->Name) == name) return window->DrawList;
    }
    return nullptr;
}

std::vector<ImU32> colours_of(const ImDrawList* draw_list, int first) {
    std::vector<ImU32> out;
    if (!draw_list) return out;
    for (int i = first; i < draw_list->VtxBuffer.Size; ++i) {
        const ImU32 c = draw_list->VtxBuffer[i].col;
        if (std::find(out.begin(), out.end(), c) == out.end()) out.push_back(c);
    }
    return out;
}

std::string save_screenshot(const gl_context& gl, const std::string& name) {
    std::error_code ec;
    // The error is not looked at: if the folder could not be made, writing the PNG fails and the
    // result is empty.
    std::filesystem::create_directories("screenshots", ec);
    const std::string path = "screenshots/" + name + ".png";
    const std::vector<rgba> pixels = gl.pixels();
    const int ok = stbi_write_png(path.c_str(), gl.width(), gl.height(), 4, pixels.data(), gl.width() * 4);
    return ok ? path : std::string();
}

std::string system_test_font() { return "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"; }

}  // namespace qm_test
