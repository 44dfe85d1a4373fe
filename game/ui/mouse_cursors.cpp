#include "game/ui/mouse_cursors.hpp"

#include <climits>
#include <optional>

#include <GL/glew.h>
#include <GLFW/glfw3.h>
#include <stb_image.h>

#include "engine/core/files.hpp"
#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"

namespace quillmere {

namespace {

struct cursor_file {
    const char* name;
    int hot_x;
    int hot_y;
};

// In kind order.
constexpr std::array<cursor_file, 4> cursor_files{{
    {"Cursor Default.png", 2, 2},
    {"Cursor Attack Red.png", 2, 2},
    {"Cursor Question Green.png", 2, 2},
    {"Cursor Cannot Use.png", 2, 2},
}};

// A cursor picture larger than this is refused before it is decoded.
constexpr int largest_cursor = 256;

}  // namespace

void mouse_cursors::load(GLFWwindow* window, const std::string& asset_root) {
    window_ = window;
    cursors_.fill(nullptr);
    current_ = 0;
    has_current_ = false;
    for (std::size_t i = 0; i < cursor_files.size(); ++i) {
        const cursor_file& f = cursor_files[i];
        cursors_[i] = load_one(asset_root + "/" + "ui/magic-cursors-pack/24x24px" + "/" + f.name, f.hot_x, f.hot_y);
    }
}

GLFWcursor* mouse_cursors::load_one(const std::string& path, int hot_x, int hot_y) {
    const std::optional<std::string> bytes = orv::files::read(path);
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = nullptr;
    if (bytes && !bytes->empty() && bytes->size() <= static_cast<std::size_t>(INT_MAX)) {
        const auto* data = reinterpret_cast<const stbi_uc*>(bytes->data());
        const int size = static_cast<int>(bytes->size());
        if (stbi_info_from_memory(data, size, &width, &height, &channels) && width > 0 && height > 0 &&
            width <= largest_cursor && height <= largest_cursor) {
            pixels = stbi_load_from_memory(data, size, &width, &height, &channels, 4);
        }
    }
    if (!pixels) {
        orv::log_error("cursors: could not load", orv::printable(path));
        return nullptr;
    }
    const GLFWimage image{width, height, pixels};
    GLFWcursor* cursor = glfwCreateCursor(&image, hot_x, hot_y);
    stbi_image_free(pixels);
    if (!cursor) {
        orv::log_error("cursors: the window system would not take", orv::printable(path));
    }
    return cursor;
}

void mouse_cursors::set(std::int32_t kind) {
    if (!window_ || (has_current_ && current_ == kind)) {
        return;
    }
    const std::size_t index = kind >= 0 && kind < 4 ? static_cast<std::size_t>(kind) : 0;
    GLFWcursor* cursor = cursors_[index] ? cursors_[index] : cursors_[0];
    glfwSetCursor(window_, cursor);
    shown_ = cursor;
    ++changes_;
    current_ = kind;
    has_current_ = true;
}

bool mouse_cursors::any_loaded() const {
    for (GLFWcursor* c : cursors_) {
        if (c) return true;
    }
    return false;
}

void mouse_cursors::destroy() {
    for (GLFWcursor*& c : cursors_) {
        if (c) glfwDestroyCursor(c);
        c = nullptr;
    }
    shown_ = nullptr;
}

}  // namespace quillmere
