#pragma once
// The game window's four mouse cursors, loaded from pictures at start-up and switched by what a
// click would do. A missing picture falls back to the default one, a missing default to the
// window system's standard arrow.
#include <array>
#include <cstdint>
#include <string>

#include "engine/render/image.hpp"

struct GLFWwindow;
struct GLFWcursor;

namespace quillmere {

enum class cursor_kind : std::int32_t {
    default_ = 0,    // "default" is a keyword
    attack = 1,
    question = 2,    // talk or trade
    cannot_use = 3,
};

// A cursor picture larger than this is refused before it is decoded.
inline constexpr orv::image_limits cursor_picture_limits{256, 256 * 256};

class mouse_cursors {
public:
    mouse_cursors() = default;
    ~mouse_cursors() = default;  // `destroy` releases the cursors while the window exists
    mouse_cursors(const mouse_cursors&) = delete;
    mouse_cursors& operator=(const mouse_cursors&) = delete;

    // Remembers the window and loads the four cursor pictures below the asset root.
    void load(GLFWwindow* window, const std::string& asset_root);
    // A cursor from a picture with its hot spot; null (and one red line) when it cannot be had.
    static GLFWcursor* load_one(const std::string& path, int hot_x, int hot_y);
    // Any value outside the four kinds shows the default picture.
    void set(std::int32_t kind);
    void set(cursor_kind kind) { set(static_cast<std::int32_t>(kind)); }
    bool any_loaded() const;
    void destroy();

    std::int32_t current() const { return current_; }
    // How many times a cursor was handed to the window system (repeats of one kind are not).
    std::uint32_t changes() const { return changes_; }
    GLFWcursor* handle(cursor_kind kind) const { return cursors_[static_cast<std::size_t>(kind)]; }
    // The cursor last handed to the window system (null: the standard arrow).
    GLFWcursor* shown() const { return shown_; }

private:
    GLFWwindow* window_ = nullptr;
    std::array<GLFWcursor*, 4> cursors_{};
    std::int32_t current_ = 0;
    bool has_current_ = false;
    std::uint32_t changes_ = 0;
    GLFWcursor* shown_ = nullptr;
};

}  // namespace quillmere
