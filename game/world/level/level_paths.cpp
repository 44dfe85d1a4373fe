/*
 * Decides from the text alone, without touching the disk, whether a level name or asset path may
 * be used. Level names are refused outright for any ".." segment, while asset paths are normalised
 * first and may step back inside their root.
 */
#include "game/world/level/level_paths.hpp"

#include <filesystem>

namespace quillmere {

namespace {

// The cast keeps UTF-8 bytes above 0x7F from turning negative where char is signed, which would
// count them as control characters.
bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }

bool has_drive(std::string_view text) {
    const auto letter = static_cast<unsigned char>(text.size() >= 2 ? text[0] : 0);
    return text.size() >= 2 && text[1] == ':' && ((letter | 0x20) >= 'a' && (letter | 0x20) <= 'z');
}

}  // namespace

bool is_safe_level_name(std::string_view name) {
    if (name.empty() || name.front() == '/' || has_drive(name)) return false;
    for (const char c : name) {
        if (c == '\\' || is_control(c)) return false;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = name.find('/', start);
        // Compares whole segments, so "a/../b" is refused but "a..b" passes.
        if (name.substr(start, end == std::string_view::npos ? end : end - start) == "..") return false;
        if (end == std::string_view::npos) return true;
        start = end + 1;
    }
}

std::optional<std::string> level_file_path(std::string_view name) {
    if (!is_safe_level_name(name)) return std::nullopt;
    return "levels/" + std::string(name) + ".json";
}

bool stays_under_asset_root(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return false;
    std::string text(path);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    if (text.empty()) return true;
    if (text.front() == '/' || has_drive(text)) return false;
    // After normalising, a climb above the start can only stand at the front: "a/../b" becomes "b"
    // and passes, "a/../../b" becomes "../b" and is refused.
    const std::filesystem::path normal = std::filesystem::path(text).lexically_normal();
    return normal.empty() || *normal.begin() != "..";
}

}  // namespace quillmere
