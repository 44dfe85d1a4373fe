#include "engine/render/imgui_layer.hpp"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <limits>
#include <utility>

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_impl_glfw.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include "engine/core/log.hpp"
#include "engine/core/window.hpp"

namespace orv {

namespace {

// Whether a line was open as the last pass took its input (ImGui's context, and so this, is
// process-wide).
bool text_field_at_take = false;
// The text field the line being typed is in, from the frame it took the keyboard until the player's
// hand ends the line; 0 when none is open.
ImGuiID line_field = 0;
// The layer on the window, whose input a press asking for a new screen is told to.
imgui_layer* window_layer = nullptr;
// Where the field that has the keyboard keeps its text, as it said in the frame it was last drawn.
struct field_store {
    ImGuiID field = 0;
    int frame = -1;
    char* text = nullptr;
    std::size_t size = 0;
    int* value = nullptr;
};
field_store line_store;
// Typing the pass took into the open line (letters, and keys that edit), and whether a frame that
// did not draw the line's field let some of it reach nothing.
int typing_at_take = 0;
bool line_lost_typing = false;

bool typed_into_a_field(const input_event& e) {
    if (e.what == input_event::kind::character) return true;
    const bool modifier = e.code >= GLFW_KEY_LEFT_SHIFT && e.code <= GLFW_KEY_RIGHT_SUPER;
    return e.what == input_event::kind::key && e.down && !modifier;
}

void keep(field_store store) {
    if (!ImGui::GetCurrentContext() || !ImGui::IsItemActive()) return;
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId != g.InputTextState.ID) return;
    store.field = g.ActiveId;
    store.frame = g.FrameCount;
    line_store = store;
}

// ImGui moves the keyboard to another item in the frame after whatever asked for it (Tab,
// Shift+Tab, a field asking for it as its window opens): the move is scored over one frame's items
// and taken as the next begins. Letters typed meanwhile would reach no field, or the one being left.
bool keyboard_moving() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    return g && g->NavMoveSubmitted;
}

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
        window_->input()->typing = &imgui_layer::line_open;
        window_layer = this;
    }
    glsl_line_ = "#version " + std::to_string(glsl_version);
    ImGui_ImplOpenGL3_Init(glsl_line_.c_str());
    ImGui::StyleColorsDark();
}

imgui_layer::~imgui_layer() {
    if (window_ && window_->input()) {
        window_->input()->events_taken = nullptr;
        window_->input()->typing = nullptr;
    }
    text_field_at_take = false;
    line_field = 0;
    if (window_layer == this) window_layer = nullptr;
    line_store = {};
    typing_at_take = 0;
    line_lost_typing = false;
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
    place_the_pass_clicks();
    keep_the_line_through_an_undrawn_frame();
    ImGui::NewFrame();
    forget_the_edits_of_a_field_let_go();
    keep_keys_from_repeating_by_frames();
    keep_the_keyboard_in_the_text_field();
    in_frame_ = true;
}

// ImGui repeats a key it holds past its repeat delay, timed by its frames. The window's own
// repeats come as presses in their place, at the pace the player's system sets, however slow the
// frames: ImGui's would be a second set, or a key let go of already (its release still waiting
// behind a slow frame) would go on acting.
void imgui_layer::keep_keys_from_repeating_by_frames() {
    ImGuiIO& io = ImGui::GetIO();
    const float most = io.KeyRepeatDelay * 0.5f;
    for (int k = 0; k < key_slots; ++k) {
        if (io.KeysDownDuration[k] <= most) continue;
        io.KeysDownDuration[k] = most;
        io.KeysDownDurationPrev[k] = std::min(io.KeysDownDurationPrev[k], most);
    }
}

// A window that appears takes ImGui's focus, and a field losing the focus lets go of the keyboard:
// a window the game or the server opened (a death, an invitation) would take the line being typed,
// and the letters after it would run commands. Typing ends only by the player's own hand: a click
// beside the field (the field itself lets go then), Enter or Escape.
void imgui_layer::keep_the_keyboard_in_the_text_field() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID) g.ActiveIdNoClearOnFocusLoss = true;
}

// ImGui keeps the edits (cursor, selection, undo) of the last field that had the keyboard, but not
// its text. Once the field lets go, the program changes its text (a line sent and emptied, a form
// cleared, a screen gone); were the field to take the keyboard again with the old edits, an undo
// would remove letters no longer there and the next letter would be written before ImGui's buffer.
// A field that takes the keyboard starts from its own text. After NewFrame, which lets go of a field
// not drawn in the last frame.
void imgui_layer::forget_the_edits_of_a_field_let_go() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.InputTextState.ID != 0 && g.ActiveId != g.InputTextState.ID) g.InputTextState.ID = 0;
}

// A frame that did not draw the line's field (a loading screen's, drawn while a level is entered)
// would have ImGui let go of it as the next frame begins: the letters typed after it would run
// commands, and what was typed would stay in the field for the next line. It counts as drawn.
void imgui_layer::keep_the_line_through_an_undrawn_frame() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (line_field != 0 && g.ActiveId == line_field) g.ActiveIdIsAlive = line_field;
}

// At a frame's end the line is in the text field that holds the keyboard, drawn in this frame. A
// field lets go of it only in a frame that draws it, by the player's hand (Enter, Escape, a click
// beside it). A frame of no windows at all (a loading screen's) leaves it as it was; a frame of
// windows without the field is another screen, where the line cannot be kept.
void imgui_layer::follow_the_line() {
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.ActiveId != 0 && g.ActiveId == g.InputTextState.ID && g.ActiveIdIsAlive == g.ActiveId) {
        if (std::exchange(line_field, g.ActiveId) != g.ActiveId) line_lost_typing = false;
        // A field that did not say where it keeps its text this frame: nothing of an older one's.
        if (line_store.field != line_field || line_store.frame != g.FrameCount) line_store = {};
        return;
    }
    if (line_field == 0) return;
    if (g.ActiveId != line_field) {
        line_field = 0;
        line_lost_typing = false;
        return;
    }
    // The field is not drawn in this frame: what the pass took for it reached nothing.
    if (typing_at_take > 0) line_lost_typing = true;
    for (const ImGuiWindow* w : g.Windows) {
        if (w->Active && !w->IsFallbackWindow) {
            drop_line();
            return;
        }
    }
}

void imgui_layer::let_go_of_the_line() {
    ImGuiContext* g = ImGui::GetCurrentContext();
    if (g && line_field != 0) watch_the_line_let_go();
    if (g && line_field != 0 && g->ActiveId == line_field) ImGui::ClearActiveID();
    // The keys this pass took, before the frame that is to show the new screen.
    if (g) g->IO.ClearInputKeys();
    // The pass's keys were typed into the line still: they stay typing for its key poll.
    line_field = 0;
}

void imgui_layer::drop_line() {
    const auto input = window_ ? window_->input() : nullptr;
    if (line_field == 0 && !(input && input->holding())) return;
    let_go_of_the_line();
    if (input) input->set_aside(false);
}

// The line goes with its screen, before the setting aside begins. Were any of what was typed for it
// set aside, the field would keep part of the line: its text goes whole. A pass's typing taken in a
// frame that did not draw the field reached nothing already.
void imgui_layer::watch_the_line_let_go() {
    const ImGuiContext& g = *ImGui::GetCurrentContext();
    const auto input = window_ ? window_->input() : nullptr;
    const bool lost = std::exchange(line_lost_typing, false);
    // While a hold waits for the keyboard to reach another field, what the hand typed after it is
    // that field's, which has none of it; the line's field had every letter typed before it.
    if (!lost && input && input->holding()) return;
    line_let_go line;
    if (line_store.field == line_field) {
        line.text = line_store.text;
        line.size = line_store.size;
        line.value = line_store.value;
    }
    if (g.InputTextState.ID == line_field) {
        // ImGui's copy of what the field held as it took the keyboard, which Escape gives back: for
        // a number, the value.
        if (!g.InputTextState.InitialTextA.empty()) line.before = g.InputTextState.InitialTextA.Data;
        line.read_only = (g.InputTextState.Flags & ImGuiInputTextFlags_ReadOnly) != 0;
    }
    line.set_aside_then = input ? input->typing_set_aside() : 0;
    if (lost) {
        put_back(line);
        return;
    }
    lines_let_go_.push_back(std::move(line));
}

// Each pass, once its input is taken: a line let go of whose typing was set aside since goes whole;
// once the change's setting aside is over, what comes is the new screen's.
void imgui_layer::keep_the_lines_let_go_whole() {
    if (lines_let_go_.empty()) return;
    const auto input = window_ ? window_->input() : nullptr;
    const std::uint64_t set_aside = input ? input->typing_set_aside() : 0;
    for (const line_let_go& line : lines_let_go_) {
        if (set_aside != line.set_aside_then) put_back(line);
    }
    if (!input || !input->change_in_force()) {
        lines_let_go_.clear();
        return;
    }
    std::erase_if(lines_let_go_, [&](const line_let_go& line) { return set_aside != line.set_aside_then; });
}

void imgui_layer::put_back(const line_let_go& line) {
    if (line.read_only) return;
    if (line.text && line.size > 0) {
        line.text[0] = '\0';
    } else if (line.value) {
        int value = 0;
        const char* end = line.before.data() + line.before.size();
        if (std::from_chars(line.before.data(), end, value).ec == std::errc()) *line.value = value;
    } else {
        log_warning("input: a text field that never said where it keeps its text lost part of a line with its screen");
    }
}

void imgui_layer::field_keeps(char* text, std::size_t size) { keep({0, -1, text, size, nullptr}); }

void imgui_layer::field_keeps(int* value) { keep({0, -1, nullptr, 0, value}); }

// A click on the screen that went never pairs with one on the new as a double click.
void imgui_layer::new_screen(bool line_goes_on) {
    if (!line_goes_on) let_go_of_the_line();
    last_pressed_at_.fill(std::nullopt);
    if (const auto input = window_ ? window_->input() : nullptr) input->set_aside(line_goes_on);
}

// What is typed after a key that sends the keyboard to another field (Tab, Shift+Tab, one that opens
// a window whose field asks for it) is that field's: it waits until the field has the keyboard. A
// hold already waiting for a line (the chat's Enter) stays.
void imgui_layer::hold_keys_while_the_keyboard_moves() {
    const auto input = window_ ? window_->input() : nullptr;
    if (!input || input->holding() || !keyboard_moving()) return;
    constexpr int most_passes = 4;
    input->hold(&imgui_layer::keyboard_settled, most_passes);
}

bool imgui_layer::keyboard_settled() { return !keyboard_moving(); }

void imgui_layer::end_frame() {
    if (!in_frame_) {
        return;
    }
    follow_the_line();
    hold_keys_while_the_keyboard_moves();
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
    text_field_at_take = line_open();
    keep_the_lines_let_go_whole();
    typing_at_take = text_field_at_take ? static_cast<int>(std::count_if(events.begin(), events.end(), typed_into_a_field)) : 0;
    ImGuiIO& io = ImGui::GetIO();
    for (const input_event& e : events) {
        switch (e.what) {
            case input_event::kind::key:
                if (e.code < 0 || e.code >= key_slots) break;
                set_imgui_key(io, e.code, e.down);
                // Pressed in this frame, also when it was down already (a held key's repeat).
                if (e.down) io.KeysDownDuration[e.code] = -1.0f;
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
                if (e.down) pressed_at_[static_cast<std::size_t>(e.code)] = e.time;
                break;
        }
    }
}

// After the back end's new frame, which reads the buttons from the device: a press and a release
// between two frames are still a press in one frame and a release in the next.
void imgui_layer::feed_mouse_buttons() {
    ImGuiIO& io = ImGui::GetIO();
    for (int b = 0; b < mouse_buttons; ++b) io.MouseDown[b] = mouse_held_[static_cast<std::size_t>(b)];
}

// After whatever stands for the device has put the pointer where it is now: a pass that took a
// click sees the pointer where the click happened. ImGui counts a double click by its frames'
// clock, and at a few frames a second the second press comes in a frame of its own a second or
// more after the first: the gap between two presses is made the gap between their events.
void imgui_layer::place_the_pass_clicks() {
    ImGuiIO& io = ImGui::GetIO();
    if (std::exchange(pointer_taken_, false)) io.MousePos = ImVec2(pointer_x_, pointer_y_);
    const double frame_time = ImGui::GetTime() + static_cast<double>(io.DeltaTime);  // of the frame about to begin
    for (std::size_t b = 0; b < pressed_at_.size(); ++b) {
        const auto pressed = std::exchange(pressed_at_[b], std::nullopt);
        if (!pressed) continue;
        const auto last = std::exchange(last_pressed_at_[b], pressed);
        const bool after = last && *pressed >= *last;
        io.MouseClickedTime[b] = after ? frame_time - (*pressed - *last) : -std::numeric_limits<double>::infinity();
    }
}

void imgui_layer::destroy_device_objects() { ImGui_ImplOpenGL3_DestroyDeviceObjects(); }

bool imgui_layer::wants_mouse() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureMouse; }

bool imgui_layer::wants_keyboard() { return ImGui::GetCurrentContext() && ImGui::GetIO().WantCaptureKeyboard; }

bool imgui_layer::wants_text_input() { return ImGui::GetCurrentContext() && text_field_at_take; }

bool imgui_layer::line_open() { return ImGui::GetCurrentContext() && line_field != 0; }

void imgui_layer::press_asks_for_a_new_screen() {
    if (window_layer && window_layer->window_ && window_layer->window_->input())
        window_layer->window_->input()->asked_for_a_new_screen();
}

}  // namespace orv
