/*
 * Turns picture files into window-system cursors and puts one of them on the window when the
 * wanted kind changes. The handles sit in one array indexed by kind: load fills it through
 * load_one, set picks from it and destroy empties it. Until load has stored a window, set does
 * nothing.
 */
#include "game/ui/mouse_cursors.hpp"

#include <optional>

#include <GL/glew.h>
#include <GLFW/glfw3.h>

#include "engine/core/files.hpp"
#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "game/ui/ui_pictures.hpp"

namespace quillmere {

namespace {

struct cursor_file {
    ui::ui_picture picture;
    int hot_x;
    int hot_y;
};

// In kind order.
constexpr std::array<cursor_file, 4> cursor_files{{
    {ui::ui_picture::cursor_default, 2, 2},
    {ui::ui_picture::cursor_attack, 2, 2},
    {ui::ui_picture::cursor_question, 2, 2},
    {ui::ui_picture::cursor_cannot_use, 2, 2},
}};

}  // namespace

void mouse_cursors::load(GLFWwindow* window, const std::string& asset_root) {
    window_ = window;
    cursors_.fill(nullptr);
    current_ = 0;
    has_current_ = false;
    for (std::size_t i = 0; i < cursor_files.size(); ++i) {
        const cursor_file& f = cursor_files[i];
        cursors_[i] = load_one(ui::ui_picture_file_path(asset_root, f.picture), f.hot_x, f.hot_y);
    }
}

GLFWcursor* mouse_cursors::load_one(const std::string& path, int hot_x, int hot_y) {
    const std::optional<std::string> bytes = orv::files::read(path);
    std::optional<orv::decoded_image> picture;
    // A file that cannot be read and one that cannot be decoded both leave the picture empty, so
    // one check below covers the two.
    if (bytes) {
        picture = orv::decode_image(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size(),
                                    cursor_picture_limits);
    }
    if (!picture) {
        orv::log_error("cursors: could not load", orv::printable(path));
        return nullptr;
    }
    // GLFW copies the pixels while creating the cursor, so the decoded picture may go when this
    // function returns.
    const GLFWimage image{picture->header.size.width, picture->header.size.height, picture->pixels.data()};
    GLFWcursor* cursor = glfwCreateCursor(&image, hot_x, hot_y);
    if (!cursor) {
        orv::log_error("cursors: the window system would not take", orv::printable(path));
    }
    return cursor;
}

void mouse_cursors::set(std::int32_t kind) {
    if (!window_ || (has_current_ && current_ == kind)) {
        return;
    }
    // An unknown kind such as 7 picks cursor 0, yet current_ keeps the 7, so a repeat of it also
    // returns early above.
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
