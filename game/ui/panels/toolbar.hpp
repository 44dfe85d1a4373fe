#pragma once
// The row of five icon buttons in the bottom-right corner: return to town, skills and stats,
// bag, store, options. It only reports the button pressed; the frame code acts on it. It also
// remembers where it was drawn, so the log window can sit on top of it.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <glm/vec2.hpp>

#include "game/ui/ui_pictures.hpp"

namespace orv {
class texture;
}

namespace quillmere {

enum toolbar_button : std::int32_t {
    toolbar_none = 0,
    toolbar_town = 1,
    toolbar_skills = 2,
    toolbar_bag = 3,
    toolbar_store = 4,
    toolbar_options = 5,
};

class toolbar {
public:
    void set_asset_folder(const std::string& folder) { asset_folder_ = folder; }
    // Town progress: 0..1 while a return to town is under way, negative when none is.
    void draw(glm::vec2 screen_size, float town_progress);
    std::int32_t take_clicked();
    glm::vec2 window_pos() const { return window_pos_; }
    // Zero unless the toolbar was drawn in the current ImGui frame.
    glm::vec2 window_size() const;

    // Loaded on first use; a picture that failed stays in the map (as an empty texture) and is not
    // tried again.
    std::shared_ptr<orv::texture> icon(ui::ui_picture picture);
    bool button(const char* id, ui::ui_picture picture, const char* tooltip, float progress);

private:
    std::int32_t clicked_ = toolbar_none;
    glm::vec2 window_pos_{0.0f};
    glm::vec2 window_size_{0.0f};
    std::int32_t frame_number_ = -1;
    std::string asset_folder_;
    std::map<ui::ui_picture, std::shared_ptr<orv::texture>> icons_;
};

}  // namespace quillmere
