#pragma once
// Loads the small pictures the HUD and panels show (item, skill and status icons) once each and
// keeps them for the run; a picture that failed is remembered and never tried again.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <imgui.h>

#include "game/world/status_kind.hpp"

namespace orv {
class texture;
}

namespace quillmere {

struct status_effect;

class icon_cache {
public:
    explicit icon_cache(std::string folder) : folder_(std::move(folder)) {}

    // The texture of a file path, made on the first request; none when making it threw.
    std::shared_ptr<orv::texture> load_texture(const std::string& path);
    // A file under the cache's folder; an empty name gives none and caches nothing.
    std::shared_ptr<orv::texture> icon(const std::string& name);
    // An item's icon by id; ids the catalogue lacks get its placeholder picture.
    std::shared_ptr<orv::texture> item_icon(const std::string& item_id);
    // The picture of a skill or item named by the effect's visual, else by its id.
    std::shared_ptr<orv::texture> status_icon(const status_effect& effect);

    // OpenGL names for ImGui; 0 when there is no picture.
    ImTextureID icon_id(const std::string& name);
    ImTextureID item_icon_id(const std::string& item_id);
    ImTextureID status_icon_id(const status_effect& effect);

    const std::string& folder() const { return folder_; }
    std::size_t cached_paths() const { return by_path_.size(); }
    std::size_t cached_items() const { return by_item_.size(); }

private:
    std::string folder_;
    std::map<std::string, std::shared_ptr<orv::texture>, std::less<>> by_item_;
    std::map<std::string, std::shared_ptr<orv::texture>, std::less<>> by_path_;
};

// The tint of a status effect's icon, RGBA.
std::array<float, 4> status_kind_color(status_kind kind);

// A texture's OpenGL name as ImGui's texture id; 0 for none.
ImTextureID imgui_texture(const orv::texture* texture);

}  // namespace quillmere
