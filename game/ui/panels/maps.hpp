#pragma once
// The two views of the level's plan: the round minimap in the top-right corner, centred on the
// hero, and the whole map window (M). Both only draw what they are handed: the plan texture at
// level entry, the markers and readouts every frame. World x runs right on screen, world z down.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <imgui.h>

namespace orv {
class texture;
}

namespace quillmere {

// ---- the maths both maps draw by, exposed for tests

inline constexpr float minimap_size = 170.0f;
inline constexpr float minimap_inner_radius = 81.0f;  // markers beyond it sit on the rim or hide
// Party members wear the same green on both maps.
inline constexpr ImU32 map_party_colour = IM_COL32(112, 224, 112, 255);

// Pixels per world unit on the minimap; a span below 1 gives 170.
float minimap_scale(float span);

// The plan's texture coordinates for a view of `span` world units centred on the hero.
struct uv_rect {
    ImVec2 min{0, 0};
    ImVec2 max{1, 1};
};
uv_rect minimap_plan_uv(const glm::vec3& hero, const glm::vec3& centre, float extent, float span);

// Where and how one minimap marker lands, relative to the disc's centre.
enum class minimap_shape : std::uint8_t { hidden, dot, ring, skull };
struct minimap_placement {
    minimap_shape shape = minimap_shape::hidden;
    ImVec2 offset{0, 0};  // from the disc's centre, pixels
    float size = 0.0f;    // radius of a dot or ring, size of a skull
};
minimap_placement place_minimap_marker(const glm::vec3& marker, const glm::vec3& hero, float scale, float radius,
                                       bool show_at_rim, bool skull);

// The hero's arrow: tip, left and right corners around `at`, for a facing in degrees (0 points
// down the screen, towards +z) and the arrow's tip length, back length and half width.
struct arrow_shape {
    ImVec2 tip, left, right;
};
arrow_shape facing_arrow(ImVec2 at, float facing_degrees, float tip, float back, float half_width);

// The side of the whole map's plan in a window of `size`: 60 % of the width or 70 % of the height,
// and no more than leaves the window's foot above the action bar's row. `above_plan` is what the
// window takes above the plan (its title bar and padding). Inside an ImGui frame.
float whole_map_side(glm::vec2 size, float above_plan);

// The whole map's view: world units across the square (2.12 x the playable radius when there is
// one, else the plan's side, at least 1) and the pixel square it fills.
float whole_map_view_span(float bounds_radius, float plan_extent);
struct map_view {
    ImVec2 centre_px{0, 0};      // the square's centre on screen
    glm::vec3 centre{0.0f};      // the world point drawn there
    float scale = 1.0f;          // pixels per world unit
    ImVec2 to_screen(const glm::vec3& world) const;
};

class minimap {
public:
    struct marker {
        glm::vec3 position{0.0f};
        ImU32 colour = 0;
        float radius = 0.0f;
        bool show_at_rim = false;
        bool skull = false;
    };

    void clear_markers() { markers_.clear(); }
    void add_marker(const glm::vec3& position, ImU32 colour, float radius, bool show_at_rim);
    void add_boss_marker(const glm::vec3& position);
    void set_readouts(std::string time_text, std::string position_text);
    void set_plan(std::shared_ptr<orv::texture> plan, const glm::vec3& centre, float extent);
    void draw(const glm::vec3& hero, float facing, float span);

    const std::vector<marker>& markers() const { return markers_; }
    const std::shared_ptr<orv::texture>& plan() const { return plan_; }
    float plan_extent() const { return plan_extent_; }

private:
    void draw_readouts(ImDrawList* list, ImVec2 p, ImVec2 c, ImU32 ring);

    std::vector<marker> markers_;
    std::string time_text_;
    std::string position_text_;
    std::shared_ptr<orv::texture> plan_;
    glm::vec3 plan_centre_{0.0f};
    float plan_extent_ = 0.0f;
};

class whole_map {
public:
    enum marker_kind : std::int32_t {
        monster = 0,
        boss = 1,
        world_boss = 2,
        person = 3,
        portal = 4,
        party_member = 5,
    };
    struct marker {
        glm::vec3 position{0.0f};
        std::int32_t kind = monster;
        std::string label;
    };

    void set_markers(std::vector<marker> markers) { markers_ = std::move(markers); }
    void set_plan(std::shared_ptr<orv::texture> plan, const glm::vec3& centre, float extent, float bounds_radius,
                  std::string title);
    void toggle() { open_ = !open_; }
    void set_open(bool open) { open_ = open; }
    bool is_open() const { return open_; }
    void draw(glm::vec2 size, const glm::vec3& hero, float facing, const std::vector<marker>& party);

    const std::vector<marker>& markers() const { return markers_; }
    const std::string& title() const { return title_; }
    float bounds_radius() const { return bounds_radius_; }

private:
    bool open_ = false;
    std::shared_ptr<orv::texture> plan_;
    glm::vec3 plan_centre_{0.0f};
    float plan_extent_ = 0.0f;
    float bounds_radius_ = 0.0f;
    std::string title_;
    std::vector<marker> markers_;
};

// The marker whose tooltip the whole map shows: the nearest labelled one strictly within 8 px of
// the mouse, fixed markers before party members on ties. Null when none.
const whole_map::marker* pick_map_marker(const std::vector<whole_map::marker>& fixed,
                                         const std::vector<whole_map::marker>& party, const map_view& view,
                                         ImVec2 mouse);

// "Map" when the title is empty; the "##world_map" id keeps one window across levels.
std::string whole_map_window_name(const std::string& title);

}  // namespace quillmere
