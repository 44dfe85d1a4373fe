#include "game/ui/scripted_input.hpp"

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_internal.h>
#include <stb_image_write.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "engine/core/replace_file.hpp"
#include "engine/core/window.hpp"
#include "engine/render/imgui_layer.hpp"

namespace quillmere {

namespace {

// One line of what the script did, whole: a log line another thread writes meanwhile never lands
// inside it, where a test reading the output looks for it.
template <typename... Pieces>
void say(const Pieces&... pieces) {
    orv::say_line(std::cout, pieces...);
}

constexpr std::size_t longest_line = 4096;
constexpr int key_hold_frames = 3;
// A widget that has not been drawn after this many frames is not coming.
constexpr int item_wait_frames = 600;

// The device polls of the window read the one script of the program.
scripted_input* active_script = nullptr;

int scripted_key(GLFWwindow* window, int key) {
    if (active_script && active_script->key_down(key)) return GLFW_PRESS;
    return glfwGetKey(window, key);
}

int scripted_button(GLFWwindow* window, int button) {
    if (active_script && active_script->has_mouse()) {
        return button == GLFW_MOUSE_BUTTON_LEFT && active_script->mouse_held() ? GLFW_PRESS : GLFW_RELEASE;
    }
    return glfwGetMouseButton(window, button);
}

void scripted_cursor(GLFWwindow* window, double* x, double* y) {
    if (active_script && active_script->has_mouse()) {
        *x = active_script->mouse().x;
        *y = active_script->mouse().y;
        return;
    }
    glfwGetCursorPos(window, x, y);
}

struct named_key {
    std::string_view name;
    int key;
};
constexpr std::array<named_key, 8> key_names{{{"TAB", GLFW_KEY_TAB},
                                              {"ENTER", GLFW_KEY_ENTER},
                                              {"ESCAPE", GLFW_KEY_ESCAPE},
                                              {"SPACE", GLFW_KEY_SPACE},
                                              {"BACKSPACE", GLFW_KEY_BACKSPACE},
                                              {"SHIFT", GLFW_KEY_LEFT_SHIFT},
                                              {"CTRL", GLFW_KEY_LEFT_CONTROL},
                                              {"F9", GLFW_KEY_F9}}};

// A letter, a digit or a name of the table; -1 for anything else.
int parse_key(std::string_view text) {
    if (text.size() == 1) {
        const char c = text[0];
        if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return c;
        return -1;
    }
    for (const named_key& k : key_names) {
        if (k.name == text) return k.key;
    }
    return -1;
}

// "CTRL+A": the keys of a chord in the order they go down; empty when one is unknown.
std::vector<int> parse_chord(std::string_view text) {
    std::vector<int> keys;
    while (true) {
        const auto plus = text.find('+', 1);  // a lone "+" is no key of ours, but not a separator either
        const int key = parse_key(text.substr(0, plus));
        if (key < 0) return {};
        keys.push_back(key);
        if (plus == std::string_view::npos) return keys;
        text.remove_prefix(plus + 1);
    }
}

// The frame's back buffer, bottom row first as GL gives it, as a PNG written beside the target
// and moved over it.
bool save_back_buffer(const std::string& path, int width, int height) {
    if (width <= 0 || height <= 0) return false;
    std::vector<unsigned char> rgba(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;  // the frame is opaque whatever GL's alpha says
    std::vector<unsigned char> png;
    stbi_flip_vertically_on_write(1);
    const int ok = stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<unsigned char>*>(context);
            const auto* bytes = static_cast<const unsigned char*>(data);
            out->insert(out->end(), bytes, bytes + size);
        },
        &png, width, height, 4, rgba.data(), width * 4);
    stbi_flip_vertically_on_write(0);
    if (!ok) return false;
    const std::filesystem::path target(path);
    std::error_code ec;
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
    orv::files::replacing_file file(path, 0644, false);
    if (!file.write(std::string_view(reinterpret_cast<const char*>(png.data()), png.size())) || !file.finish()) {
        file.discard();
        return false;
    }
    return file.put_in_place();
}

double thread_cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) * 1e-6;
}

// "mean p95 max" of the samples, in milliseconds.
std::string summary(std::vector<double> samples) {
    if (samples.empty()) return "0 0 0";
    std::sort(samples.begin(), samples.end());
    double total = 0.0;
    for (const double v : samples) total += v;
    char text[96];
    std::snprintf(text, sizeof(text), "%.3f %.3f %.3f", total / static_cast<double>(samples.size()),
                  samples[(samples.size() - 1) * 95 / 100], samples.back());
    return text;
}

}  // namespace

scripted_input::scripted_input(std::string path) : path_(std::move(path)) { ui::set_item_places(&places_); }

scripted_input::~scripted_input() {
    ui::set_item_places(nullptr);
    if (active_script == this) active_script = nullptr;
}

std::unique_ptr<scripted_input> scripted_input::from_environment() {
    const char* path = std::getenv("QM_TEST_INPUT");
    if (!path || !*path) return nullptr;
    return std::make_unique<scripted_input>(path);
}

void scripted_input::read_new_lines() {
    std::ifstream in(path_, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(read_offset_));
    std::string chunk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    read_offset_ += chunk.size();
    for (const char c : chunk) {
        if (c != '\n') {
            if (partial_.size() < longest_line) partial_ += c;
            continue;
        }
        ++lines_;
        std::string line = std::exchange(partial_, {});
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        command next;
        next.line = lines_;
        const auto space = line.find(' ');
        next.verb = line.substr(0, space);
        next.argument = space == std::string::npos ? std::string() : line.substr(space + 1);
        queue_.push_back(std::move(next));
    }
}

void scripted_input::finish(bool ok, const std::string& why) {
    busy_ = false;
    if (ok) {
        say("scripted input: done ", current_.line);
    } else {
        say("scripted input: failed ", current_.line, " ", orv::printable(why));
    }
}

namespace {

// A command of the hand: keys, text and clicks, given only to a screen the hand has looked at.
bool gives_input(const std::string& verb) {
    return verb == "down" || verb == "tap" || verb == "quick-tap" || verb == "type" || verb == "click" ||
           verb == "quick-click";
}

}  // namespace

bool scripted_input::has_work() {
    read_new_lines();
    return busy_ || !queue_.empty();
}

void scripted_input::step(orv::window_glfw& window) {
    ++frames_;
    read_new_lines();
    if (busy_) {
        advance(window);
    } else if (!queue_.empty() && !(gives_input(queue_.front().verb) && window.input()->setting_aside())) {
        // A careful hand: after the screen changed it waits for the new one to show, and pauses,
        // as the game expects of a player before it takes keys as typed for that screen.
        current_ = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        phase_ = 0;
        waited_frames_ = 0;
        begin(window);
    }
    std::cout.flush();
}

// Into the window's one queue, where its own key events land, in the order given.
void scripted_input::set_key(orv::window_glfw& window, int key, bool down) {
    if (down) {
        keys_.insert(key);
    } else {
        keys_.erase(key);
    }
    window.input()->add_key(key, down);
}

// The whole text at once, as a quick hand or an input method gives it between two frames.
void scripted_input::feed_text(orv::window_glfw& window, const std::string& text) {
    const char* at = text.data();
    const char* end = text.data() + text.size();
    while (at < end) {
        unsigned int codepoint = 0;
        const int length = ImTextCharFromUtf8(&codepoint, at, end);
        at += length > 0 ? length : 1;
        window.input()->add_character(codepoint);
    }
}

void scripted_input::begin(orv::window_glfw& window) {
    const std::string& verb = current_.verb;
    if (verb == "down" || verb == "up" || verb == "tap") {
        const int key = parse_key(current_.argument);
        if (key < 0) return finish(false, "no such key " + current_.argument);
        set_key(window, key, verb != "up");
        if (verb != "tap") return finish(true);
        phase_ = key;  // the key to let go of
        return;
    }
    if (verb == "quick-tap") {
        const std::vector<int> chord = parse_chord(current_.argument);
        if (chord.empty()) return finish(false, "no such key " + current_.argument);
        for (const int key : chord) set_key(window, key, true);
        for (auto key = chord.rbegin(); key != chord.rend(); ++key) set_key(window, *key, false);
        return;
    }
    if (verb == "type") return feed_text(window, current_.argument);
    if (verb == "shot") {
        shot_wanted_ = true;
        return;
    }
    if (verb == "quit") {
        window.close();
        return finish(true);
    }
    if (verb == "click" || verb == "quick-click" || verb == "point" || verb == "text") {
        phase_ = 0;
        return advance(window);
    }
    if (verb == "size") {
        const int read = std::sscanf(current_.argument.c_str(), "%d %d", &wanted_width_, &wanted_height_);
        if (read != 2 || wanted_width_ <= 0 || wanted_height_ <= 0 || wanted_width_ > 16384 || wanted_height_ > 16384)
            return finish(false, "size needs a width and a height");
        glfwSetWindowSize(window.handle(), wanted_width_, wanted_height_);
        return;
    }
    if (verb == "layout") {
        print_layout(window);
        return finish(true);
    }
    if (verb == "frame") {
        say("scripted input: frame ", frames_);
        return finish(true);
    }
    if (verb == "timing") {
        phase_ = std::atoi(current_.argument.c_str());
        update_ms_.clear();
        ui_ms_.clear();
        if (phase_ <= 0 || phase_ > 100000) return finish(false, "timing needs a count");
        return;
    }
    if (verb == "frames") {
        phase_ = std::atoi(current_.argument.c_str());
        if (phase_ <= 0 || phase_ > 100000) return finish(false, "frames needs a count");
        return;
    }
    finish(false, "no such command " + verb);
}

void scripted_input::advance(orv::window_glfw& window) {
    const std::string& verb = current_.verb;
    ++waited_frames_;
    if (verb == "size") {
        // A frame drawn at the new size, not only the window's word for it.
        if (window.width() == wanted_width_ && window.height() == wanted_height_ && phase_++ > 0) return finish(true);
        if (waited_frames_ > item_wait_frames)
            finish(false, "the window stayed " + std::to_string(window.width()) + " x " + std::to_string(window.height()));
        return;
    }
    if (verb == "tap") {
        if (waited_frames_ < key_hold_frames) return;
        set_key(window, phase_, false);
        return finish(true);
    }
    if (verb == "quick-tap") {
        if (window.input()->queued() == 0) return finish(true);
        if (waited_frames_ > item_wait_frames) finish(false, "the keys were never taken");
        return;
    }
    if (verb == "type") {
        if (window.input()->queued() == 0) return finish(true);
        if (waited_frames_ > item_wait_frames) finish(false, "the text was never taken");
        return;
    }
    if (verb == "frames") {
        if (waited_frames_ >= phase_) finish(true);
        return;
    }
    if (verb == "timing") {
        if (ui_ms_.size() < static_cast<std::size_t>(phase_)) return;
        say("scripted input: timing ", summary(update_ms_), " ", summary(ui_ms_));
        update_ms_.clear();
        ui_ms_.clear();
        return finish(true);
    }
    if (verb == "text") {
        // Nothing drawn there in the last frame says nothing.
        const auto found = places_.find(current_.argument);
        const bool drawn = found != places_.end() && std::abs(found->second.frame) >= ImGui::GetFrameCount() - 1;
        say("scripted input: text ", orv::printable(current_.argument), '\t',
            drawn ? orv::printable(found->second.text) : std::string());
        return finish(true);
    }
    const bool quick = verb == "quick-click";
    const bool point = verb == "point";
    if (verb != "click" && !quick && !point) return;  // a shot ends when the frame is drawn
    if (phase_ == 0) {
        const auto found = places_.find(current_.argument);
        // Drawn in the last frame, where the frame before drew it: a window still finding its
        // size moves its widgets.
        if (found == places_.end() || found->second.frame < ImGui::GetFrameCount() - 1) {
            if (waited_frames_ > item_wait_frames) finish(false, "nothing drawn is called " + current_.argument);
            return;
        }
        const ui::item_place& place = found->second;
        mouse_ = glm::dvec2(0.5 * (place.min.x + place.max.x), 0.5 * (place.min.y + place.max.y));
        has_mouse_ = true;
        phase_ = 1;
    } else if (point) {
        finish(true);  // a frame was drawn with the pointer on it
    } else if (phase_ == 1) {
        // The screen may have changed under the pointer since the command began: the hand looks again.
        if (window.input()->setting_aside()) return;
        press(window, true);
        if (quick) press(window, false);  // before the next frame: the press and release come together
        phase_ = 2;
    } else if (phase_ == 2 && !quick) {
        press(window, false);
        phase_ = 3;
    } else if (window.input()->queued() == 0) {
        // The pointer stays on the item until the frames have taken the release too.
        finish(true);
    } else if (waited_frames_ > item_wait_frames) {
        finish(false, "the click was never taken");
    }
}

void scripted_input::press(orv::window_glfw& window, bool down) {
    mouse_held_ = down;
    window.input()->add_button(GLFW_MOUSE_BUTTON_LEFT, down, mouse_.x, mouse_.y);
}

void scripted_input::print_layout(const orv::window_glfw& window) const {
    say("scripted input: screen ", window.width(), " ", window.height());
    const auto print = [](const char* what, ImVec2 min, ImVec2 max, const std::string& name) {
        say("scripted input: ", what, " ", min.x, " ", min.y, " ", max.x, " ", max.y, " ", orv::printable(name));
    };
    // The windows of the last frame: ImGui marks the live ones until the next frame begins.
    for (const ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
        if (!w->Active || w->Hidden) continue;
        const bool child = (w->Flags & ImGuiWindowFlags_ChildWindow) != 0;
        print(child ? "child" : "window", w->Pos, ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y), w->Name);
        if (w->Collapsed || w->SkipItems) continue;
        // Where its items reached, the room it lays them out in (inside its padding: what fits
        // without scrolling), and what the player can see or scroll to: the part it clips them
        // to, widened along an axis it scrolls.
        const ImVec2 from = w->DC.CursorStartPos;
        const ImVec2 to(std::max(from.x, w->DC.CursorMaxPos.x), std::max(from.y, w->DC.CursorMaxPos.y));
        print("content", from, to, w->Name);
        const ImVec2 pad = w->WindowPadding;
        print("room", ImVec2(w->InnerRect.Min.x + pad.x, w->InnerRect.Min.y + pad.y),
              ImVec2(w->InnerRect.Max.x - pad.x, w->InnerRect.Max.y - pad.y), w->Name);
        ImVec2 shown_min = w->InnerClipRect.Min, shown_max = w->InnerClipRect.Max;
        const bool wheel = !(w->Flags & (ImGuiWindowFlags_NoScrollWithMouse | ImGuiWindowFlags_NoMouseInputs));
        if (w->ScrollbarX) {
            shown_min.x = std::min(shown_min.x, from.x);
            shown_max.x = std::max(shown_max.x, to.x);
        }
        if (w->ScrollbarY || (wheel && w->ScrollMax.y > 0.0f)) {
            shown_min.y = std::min(shown_min.y, from.y);
            shown_max.y = std::max(shown_max.y, to.y);
        }
        print("shown", shown_min, shown_max, w->Name);
    }
    const int frame = ImGui::GetFrameCount();
    for (const auto& [label, place] : places_) {
        if (std::abs(place.frame) < frame - 1) continue;
        print("item", place.min, place.max, label);
    }
}

void scripted_input::note_update(double ms) {
    if (busy_ && current_.verb == "timing") update_ms_.push_back(ms);
}

void scripted_input::note_ui(double ms) {
    if (busy_ && current_.verb == "timing" && !update_ms_.empty()) ui_ms_.push_back(ms);
}

void scripted_input::feed_ui() {
    // The buttons, keys and text reach ImGui through the window's queue, as the window's own do.
    if (has_mouse_) ImGui::GetIO().MousePos = ImVec2(static_cast<float>(mouse_.x), static_cast<float>(mouse_.y));
}

void scripted_input::after_draw(int width, int height) {
    if (!shot_wanted_) return;
    shot_wanted_ = false;
    if (save_back_buffer(current_.argument, width, height)) {
        finish(true);
    } else {
        finish(false, "could not write " + current_.argument);
    }
}

void wire_scripted_input(scripted_input& script, orv::window_glfw& window, orv::imgui_layer& imgui) {
    active_script = &script;
    window.input()->set_device(orv::input_device{&scripted_key, &scripted_button, &scripted_cursor});
    imgui.before_new_frame = [&script] { script.feed_ui(); };
    // The script is the program's keyboard: the display's focus moving to another window (a test's
    // beside this one) must not make ImGui let go of the keys it holds.
    if (window.handle()) glfwSetWindowFocusCallback(window.handle(), nullptr);
    window.on_update = [&script, &window, update = std::move(window.on_update)](float dt) {
        script.step(window);
        const double started = thread_cpu_ms();
        if (update) update(dt);
        script.note_update(thread_cpu_ms() - started);
    };
    window.on_frame = [&script, &window, &imgui, draw = std::move(window.on_frame)] {
        const double started = thread_cpu_ms();
        if (draw) draw();
        script.note_ui(thread_cpu_ms() - started - imgui.last_gl_ms());
        script.after_draw(window.width(), window.height());
    };
    // While a program that rests does, its file is looked at every little while: a command ends
    // the rest.
    if (!window.rest) return;
    window.rest = [&script, rest = std::move(window.rest)] {
        constexpr double look_every = 0.05;
        if (script.has_work()) return 0.0;
        const double wait = rest();
        return wait > 0.0 ? std::min(wait, look_every) : wait;
    };
}

}  // namespace quillmere
