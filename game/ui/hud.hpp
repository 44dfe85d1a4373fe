#pragma once
// The heads-up display over the 3D world: shapes through the 2D quad renderer before the ImGui
// frame (unit frames, player and target frames, cast bar, action bar, experience bar,
// crosshair), then texts and icons as small transparent ImGui windows inside it. It owns no game
// state: the frame code feeds it through setters every frame.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "game/ui/hud_canvas.hpp"

namespace orv {
class camera;
class renderer_2d;
}

namespace quillmere {

class icon_cache;
class inventory;
class player;
class unit;
class world;

namespace hud_colours {
inline constexpr glm::vec4 health_red{0.8f, 0.13f, 0.12f, 1.0f};
inline constexpr glm::vec4 mana_blue{0.32f, 0.48f, 0.95f, 1.0f};
inline constexpr glm::vec4 experience_gold{0.85f, 0.7f, 0.2f, 1.0f};
inline constexpr glm::vec4 cast_yellow{1.0f, 0.85f, 0.35f, 1.0f};
inline constexpr glm::vec4 panel{0.05f, 0.05f, 0.07f, 0.72f};
inline constexpr glm::vec4 outline{0.0f, 0.0f, 0.0f, 0.9f};
inline constexpr glm::vec4 target_gold{1.0f, 0.95f, 0.4f, 1.0f};
}  // namespace hud_colours

// Size of a unit's floating frame for its camera distance: 28 / d within 0.45..1 (1 under 1).
float unit_frame_scale(float camera_distance);
// The colour of a target's level band 0..4; any other band is white.
glm::vec4 target_band_colour(std::int32_t band);
// "N minutes left" (minutes rounded up) from 60 s on, else "N seconds left" (rounded up).
std::string effect_time_text(float seconds_left);

class hud {
public:
    struct bar_label {
        glm::vec2 name_position{0.0f};  // centre of the name, top edge
        std::string name;
        bool usable = true;
        glm::vec2 key_position{0.0f};  // the slot's top-left
        std::string key_label;
    };

    explicit hud(std::shared_ptr<orv::renderer_2d> renderer);
    explicit hud(std::shared_ptr<hud_canvas> canvas);

    void set_draw_distances(float monsters, float others);
    void set_bar(const std::vector<std::string>& entries, icon_cache* icons);
    void set_bar_key_labels(std::vector<std::string> labels);
    void set_inventory(const inventory* items) { inventory_ = items; }
    // Clamped to 0..1.
    void set_cooldown_fraction(float fraction);
    void set_display_name(const std::string& name) { display_name_ = name; }
    void set_portrait(std::uint64_t texture_name) { portrait_ = texture_name; }
    void set_level_progress(std::int32_t level, std::int64_t experience, std::int64_t experience_needed);
    void set_pity(bool value) { pity_ = value; }
    // The effect the player double-clicked, once; empty when none.
    std::string take_effect_to_remove();

    // The 2D layer; camera and target may be null, aimed slot below 0 when none.
    void draw(const glm::vec2& screen, const player& hero, const world& units, const std::shared_ptr<orv::camera>& camera,
              const std::shared_ptr<unit>& target, std::int32_t aimed_slot);

    // The gauge every bar of the HUD uses: background, shade, glossy strips, end edge, outline, rim.
    void draw_bar(const glm::vec2& position, const glm::vec2& size, float fraction, const glm::vec4& colour);
    void draw_unit_frames(const glm::vec2& screen, const world& units, const orv::camera* camera,
                          const unit* target, const unit& hero);
    void draw_player_frame(const player& hero);
    void draw_target_frame(const glm::vec2& screen, const unit& hero, const unit* target);
    void draw_cast_bar(const glm::vec2& screen, const player& hero);
    void draw_action_bar(const glm::vec2& screen, const player& hero, std::int32_t aimed_slot);
    void draw_experience_bar(const glm::vec2& screen);
    void draw_crosshair(const glm::vec2& screen);

    // Slot rectangles shared with the mouse handler and the skills window's drop targets.
    static glm::vec2 bar_slot_position(const glm::vec2& screen, std::int32_t slot);
    static glm::vec2 bar_slot_size() { return {52.0f, 52.0f}; }
    // The bottom row the bar takes, which no window may cover: from the level readout at its left
    // to the skills window's lock button at its right, up to the top of its panel (whose names and
    // key labels are drawn over every window).
    static float bar_row_left(float screen_width) { return (screen_width - 458.0f) / 2.0f - 46.0f; }
    static float bar_row_right(float screen_width) { return (screen_width - 458.0f) / 2.0f + 458.0f + 30.0f; }
    static float bar_row_top(float screen_height) { return screen_height - 100.0f; }
    // Where a window over the world may lie: the screen above the bar's row, less a margin on
    // every side (x0, y0, x1, y1).
    static glm::vec4 room_above_bar(const glm::vec2& screen, float margin = 12.0f) {
        return {margin, margin, screen.x - margin, bar_row_top(screen.y) - margin};
    }
    // The right edge of the player frame in the top-left corner.
    static constexpr float player_frame_right = 20.0f + 336.0f;
    static constexpr float player_frame_bottom = 20.0f + 84.0f;
    // Whether a rectangle of the screen meets the HUD's fixed pieces (the player frame, the bar's
    // row): what floats over the world is not drawn over them.
    static bool covers(const glm::vec2& screen, const glm::vec2& min, const glm::vec2& max);

    // The ImGui layer, inside the frame, after `draw`.
    void draw_health_readout(const player& hero);
    void draw_effects(const unit& hero, icon_cache* icons);
    void draw_effect_row(const unit& hero, const std::vector<std::size_t>& indices, const char* window_id, float x,
                         float y, bool take_off_allowed, bool badge, icon_cache* icons);
    void draw_level_readout(const glm::vec2& screen);
    void draw_target_readout();
    void draw_bar_labels();

    float monster_distance() const { return monster_distance_; }
    float other_distance() const { return other_distance_; }
    float cooldown_fraction() const { return cooldown_fraction_; }
    const std::vector<bar_label>& bar_labels() const { return bar_labels_; }
    const std::string& target_name() const { return target_name_; }
    std::int32_t target_level() const { return target_level_; }
    std::int32_t target_band() const { return target_band_; }
    bool target_elite() const { return target_elite_; }
    std::int32_t level() const { return level_; }
    std::int64_t experience_needed() const { return experience_needed_; }

private:
    std::shared_ptr<hud_canvas> canvas_;
    float monster_distance_ = 140.0f;
    float other_distance_ = 160.0f;
    std::vector<std::string> bar_entries_ = std::vector<std::string>(32);
    float cooldown_fraction_ = 0.0f;
    std::uint64_t portrait_ = 0;
    std::string display_name_;
    std::string effect_to_remove_;
    icon_cache* icons_ = nullptr;
    const inventory* inventory_ = nullptr;
    bool pity_ = false;
    std::vector<std::string> key_labels_;
    std::vector<bar_label> bar_labels_;
    std::int32_t level_ = 1;
    std::string target_name_;
    std::int32_t target_level_ = 0;
    std::int32_t target_band_ = 2;
    bool target_elite_ = false;
    glm::vec2 target_frame_position_{0.0f};
    glm::vec2 target_frame_size_{0.0f};
    std::int64_t experience_ = 0;
    std::int64_t experience_needed_ = 0;
};

}  // namespace quillmere
