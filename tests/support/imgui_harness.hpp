#pragma once
// A headless Dear ImGui for UI tests: its own context with a CPU-built font atlas, a display size,
// frame stepping, and input written straight into ImGui 1.86's io fields (mouse position and
// buttons, KeysDown through the GLFW key map the engine's back end uses, typed text).
// `imgui_gl_harness` adds the OpenGL 3 back end on a test GL context, for pixel probes and
// screenshots.
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <imgui.h>

#include "tests/support/gl_context.hpp"

namespace qm_test {

class imgui_harness {
public:
    explicit imgui_harness(ImVec2 display = ImVec2(800, 600));
    virtual ~imgui_harness();
    imgui_harness(const imgui_harness&) = delete;
    imgui_harness& operator=(const imgui_harness&) = delete;

    ImGuiIO& io() { return ImGui::GetIO(); }
    ImGuiContext* context() const { return context_; }

    // One frame around `body` (NewFrame, body, Render); the input set before applies to it.
    void frame(const std::function<void()>& body);
    // Several frames of the same body.
    void frames(int count, const std::function<void()>& body);
    ImDrawData* draw_data() { return ImGui::GetDrawData(); }

    // Input for the next frames.
    void mouse_move(ImVec2 at) { io().MousePos = at; }
    void mouse_down(int button = 0) { io().MouseDown[button] = true; }
    void mouse_up(int button = 0) { io().MouseDown[button] = false; }
    // GLFW key codes, as the engine's back end fills io.KeysDown.
    void key_down(int glfw_key);
    void key_up(int glfw_key);
    void type(const char* utf8) { io().AddInputCharactersUTF8(utf8); }

    // Frames that move to `at` (hover settles), press and release the button over the body.
    void click(ImVec2 at, const std::function<void()>& body, int button = 0);
    // Press at `from`, move in `steps` frames to `to`, release.
    void drag(ImVec2 from, ImVec2 to, int steps, const std::function<void()>& body, int button = 0);

protected:
    virtual void render() {}

private:
    ImGuiContext* context_ = nullptr;
    ImGuiContext* previous_ = nullptr;
};

// Draws each frame into the bound framebuffer of the test GL context (cleared to `clear` first).
class imgui_gl_harness : public imgui_harness {
public:
    explicit imgui_gl_harness(gl_context& gl, rgba clear = {0, 0, 0, 255});
    ~imgui_gl_harness() override;

    // The font texture is made again at the next frame (after fonts were added).
    void rebuild_fonts();
    // Drawn after the clear and before ImGui each frame (a 2D pass under the UI, say).
    void set_underlay(std::function<void()> draw) { underlay_ = std::move(draw); }

protected:
    void render() override;

private:
    gl_context& gl_;
    rgba clear_;
    std::function<void()> underlay_;
};

// Vertices of a draw list, for geometry checks without GL.
struct vertex_box {
    ImVec2 min{0, 0};
    ImVec2 max{0, 0};
    int count = 0;
};
// The box around the vertices of exactly this colour, from vertex `first` on (count 0: none).
vertex_box box_of_colour(const ImDrawList* draw_list, ImU32 colour, int first = 0);
// The draw list of a window by name, valid until the next frame begins; null when absent.
const ImDrawList* window_draw_list(const char* name);
// Distinct colours of the vertices of a draw list from vertex `first` on.
std::vector<ImU32> colours_of(const ImDrawList* draw_list, int first = 0);

// Writes the GL context's framebuffer to screenshots/<name>.png in the current folder (the build
// folder when run by ctest); returns the file's path, empty when it could not be written.
std::string save_screenshot(const gl_context& gl, const std::string& name);

// A TrueType file from the system's DejaVu fonts, for tests that need a real font.
std::string system_test_font();

}  // namespace qm_test
