/*
 * Draws the round minimap in the screen's corner and the whole-map window, both from a plan
 * texture plus markers at world positions. The maths is kept in free functions that turn world x
 * and z into plan texture coordinates or pixels; world y plays no part, and growing z runs down
 * the screen. The minimap keeps the hero at its centre and pins far markers to the rim, while the
 * whole map stays centred on the plan and moves the hero's arrow. Shapes go straight into the
 * window's draw list, which reserves no layout room, so invisible buttons and dummies claim the
 * space.
 */
#include "game/ui/panels/maps.hpp"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>

#include "engine/core/numbers.hpp"
#include "engine/render/texture.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/icon_cache.hpp"
#include "game/ui/text.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

constexpr float half_minimap = minimap_size / 2.0f;

const ImU32 disc_colour = IM_COL32(14, 16, 20, 190);
const ImU32 arrow_edge = IM_COL32(30, 30, 30, 200);
const ImU32 monster_red = IM_COL32(200, 60, 50, 230);
const ImU32 person_blue = IM_COL32(96, 208, 224, 255);
const ImU32 portal_yellow = IM_COL32(224, 224, 96, 255);

ImVec2 add(ImVec2 a, ImVec2 b) { return {a.x + b.x, a.y + b.y}; }
ImVec2 sub(ImVec2 a, ImVec2 b) { return {a.x - b.x, a.y - b.y}; }
ImVec2 mul(ImVec2 a, float s) { return {a.x * s, a.y * s}; }

// Taken from the active title bar's colour, so the maps' frames follow the theme.
ImU32 ring_colour() { return ImGui::GetColorU32(ImGuiCol_TitleBgActive, 1.0f); }

// Measured at the font's own size with no width limit and no wrapping, as the readouts draw it on
// one line.
ImVec2 text_size(ImFont* font, const std::string& text) {
    return font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
}

// The edges count as inside.
bool inside(ImVec2 point, ImVec2 min, ImVec2 max) {
    return point.x >= min.x && point.x <= max.x && point.y >= min.y && point.y <= max.y;
}

void draw_arrow(ImDrawList* list, const arrow_shape& arrow, ImU32 edge, float thickness) {
    list->AddTriangleFilled(arrow.tip, arrow.left, arrow.right, IM_COL32_WHITE);
    list->AddTriangle(arrow.tip, arrow.left, arrow.right, edge, thickness);
}

void draw_dot(ImDrawList* list, ImVec2 at, float radius, ImU32 fill, ImU32 edge) {
    // The outline goes over the fill. Its segment count of 0 lets ImGui choose one to suit the
    // radius.
    list->AddCircleFilled(at, radius, fill);
    list->AddCircle(at, radius, edge, 0, 1.0f);
}

void draw_fixed_marker(ImDrawList* list, const whole_map::marker& m, ImVec2 at) {
    switch (m.kind) {
    case whole_map::monster:
        draw_dot(list, at, 3.5f, monster_red, IM_COL32(20, 10, 10, 200));
        break;
    case whole_map::boss:
        // The larger dark diamond lies under the smaller coloured one and leaves a rim of about
        // 1.5 pixels.
        ui::draw_diamond(list, at, 7.0f, IM_COL32(20, 10, 10, 220));
        ui::draw_diamond(list, at, 5.5f, ui::warning_color(1.0f));
        break;
    case whole_map::world_boss:
        ui::draw_skull(list, at, 16.0f);
        break;
    case whole_map::person:
        draw_dot(list, at, 3.0f, person_blue, IM_COL32(10, 20, 24, 200));
        break;
    default:
        break;  // portals have their own pass; unknown kinds only take part in the tooltip
    }
}

// The legend's entries in order; `draw_legend` draws the icon of each by its index.
constexpr std::array<const char*, 7> legend_labels{"You", "Party", "Monsters", "Boss", "World boss", "People", "Portal"};
constexpr float legend_row = 18.0f;
constexpr float legend_last_row = 16.0f;  // the last row keeps no gap under it

// Where each entry of the legend starts, from the legend's top-left: in a row while it fits the
// plan's width, else on a row of its own below.
std::array<ImVec2, legend_labels.size()> legend_places(ImFont* font, float plan_side) {
    std::array<ImVec2, legend_labels.size()> places{};
    float x = 10.0f, y = 8.0f;
    for (std::size_t i = 0; i < legend_labels.size(); ++i) {
        const float width = font->CalcTextSizeA(font->FontSize, FLT_MAX, 0.0f, legend_labels[i]).x;
        // An entry that would pass the right edge starts a new row 18 pixels lower. The first
        // entry is exempt, so a very narrow plan does not begin with an empty row.
        if (i > 0 && x + 12.0f + width > plan_side) {
            x = 10.0f;
            y += legend_row;
        }
        places[i] = ImVec2(x, y);
        // 12 pixels lead from the icon's centre to its text and 22 separate it from the next
        // entry: a first text 40 wide puts the second icon at 10 + 12 + 40 + 22 = 84.
        x += 12.0f + width + 22.0f;
    }
    return places;
}

// Worked out from the last entry's row: one row ends at y 8 and gives 16, two rows end at 26 and
// give 34. whole_map_side() needs this before anything is drawn.
float legend_height(ImFont* font, float plan_side) {
    return legend_places(font, plan_side).back().y - 8.0f + legend_last_row;
}

// The icons are chosen by index, so the cases must keep the order of legend_labels, with the
// portal last as the default. The 2 pixel dummy at the top is counted in whole_map_side() as well.
void draw_legend(ImDrawList* list, float plan_side) {
    ImGui::Dummy(ImVec2(plan_side, 2.0f));
    const ImVec2 q0 = ImGui::GetCursorScreenPos();
    ImFont* font = ui::font_or_current(ui::fonts().small);
    const ImU32 text_colour = ui::text_muted(0.9f);
    const auto places = legend_places(font, plan_side);
    for (std::size_t i = 0; i < places.size(); ++i) {
        const ImVec2 at = add(q0, places[i]);
        switch (i) {
        case 0:
            list->AddTriangleFilled(ImVec2(at.x, at.y - 6.0f), ImVec2(at.x - 5.0f, at.y + 4.0f),
                                    ImVec2(at.x + 5.0f, at.y + 4.0f), IM_COL32_WHITE);
            break;
        case 1:
            list->AddCircleFilled(at, 4.5f, map_party_colour);
            break;
        case 2:
            list->AddCircleFilled(at, 3.5f, monster_red);
            break;
        case 3:
            ui::draw_diamond(list, at, 5.5f, ui::warning_color(1.0f));
            break;
        case 4:
            ui::draw_skull(list, at, 12.0f);
            break;
        case 5:
            list->AddCircleFilled(at, 3.0f, person_blue);
            break;
        default:
            ui::draw_diamond(list, at, 6.0f, portal_yellow);
            break;
        }
        // Half the font size is taken off the top, so the text is centred on the height of the
        // icon.
        list->AddText(font, font->FontSize, ImVec2(at.x + 12.0f, at.y - font->FontSize / 2.0f), text_colour,
                      legend_labels[i]);
    }
    // The draw list calls above do not move the layout cursor; this dummy claims the legend's area
    // so that the window grows around it.
    ImGui::Dummy(ImVec2(plan_side, legend_height(font, plan_side)));
}

}  // namespace

// ---- maths

float minimap_scale(float span) { return span < 1.0f ? minimap_size : minimap_size / span; }

// Gives the part of the plan that a square of `span` world units around the hero covers; 0.5 is
// the plan's centre. With extent 200, span 50 and a hero 20 along x from the centre, u runs from
// (20 - 25) / 200 + 0.5 = 0.475 to 0.725. The extent must not be 0, which minimap::draw() checks
// first.
uv_rect minimap_plan_uv(const glm::vec3& hero, const glm::vec3& centre, float extent, float span) {
    const float half = span / 2.0f;
    return {ImVec2((hero.x - half - centre.x) / extent + 0.5f, (hero.z - half - centre.z) / extent + 0.5f),
            ImVec2((hero.x + half - centre.x) / extent + 0.5f, (hero.z + half - centre.z) / extent + 0.5f)};
}

// The offset returned is in pixels from the minimap's centre. Markers within the inner radius keep
// their true place as a dot or skull; those beyond it are dropped, or pinned to the rim as a ring
// or a smaller skull.
minimap_placement place_minimap_marker(const glm::vec3& marker, const glm::vec3& hero, float scale, float radius,
                                       bool show_at_rim, bool skull) {
    const ImVec2 d((marker.x - hero.x) * scale, (marker.z - hero.z) * scale);
    const float l = std::sqrt(d.x * d.x + d.y * d.y);
    if (l <= minimap_inner_radius) {
        return {skull ? minimap_shape::skull : minimap_shape::dot, d, skull ? 14.0f : radius};
    }
    if (!show_at_rim) return {};
    // Shortens the offset to the inner radius and keeps its direction. The length is beyond that
    // radius here, so a hero standing right on the marker cannot bring a division by zero to this
    // line.
    const ImVec2 pinned = mul(d, minimap_inner_radius / l);
    if (skull) return {minimap_shape::skull, pinned, 11.0f};
    // The ring is one pixel smaller than the dot but not below 2: radius 4 gives 3, radius 2.5
    // gives 2.
    return {minimap_shape::ring, pinned, radius - 1.0f > 2.0f ? radius - 1.0f : 2.0f};
}

arrow_shape facing_arrow(ImVec2 at, float facing_degrees, float tip, float back, float half_width) {
    const float a = facing_degrees * orv::degrees_to_radians;
    const ImVec2 f(std::sin(a), std::cos(a));
    const ImVec2 q(std::cos(a), -std::sin(a));
    const ImVec2 back_point = sub(at, mul(f, back));
    return {add(at, mul(f, tip)), add(back_point, mul(q, half_width)), sub(back_point, mul(q, half_width))};
}

// A known playable circle fills the view with a margin of 6 %: radius 100 gives a span of 212.
// Without one the whole plan is shown, and the floor of 1 keeps whole_map::draw() from dividing
// the side by zero.
float whole_map_view_span(float bounds_radius, float plan_extent) {
    if (bounds_radius > 0.0f) return 2.0f * bounds_radius * 1.06f;
    return plan_extent < 1.0f ? 1.0f : plan_extent;
}

// With the centre at pixel (300, 300) and scale 2, a point 10 further in x and 5 further in z
// lands at (320, 310).
ImVec2 map_view::to_screen(const glm::vec3& world) const {
    return {centre_px.x + (world.x - centre.x) * scale, centre_px.y + (world.z - centre.z) * scale};
}

// Finds the labelled marker nearest to the mouse, less than 8 pixels away, or null. The strict
// comparison gives a tie to the earlier marker, and so to a fixed one before a party member. The
// pointer leads into the caller's vectors and lasts only as long as they stay unchanged.
const whole_map::marker* pick_map_marker(const std::vector<whole_map::marker>& fixed,
                                         const std::vector<whole_map::marker>& party, const map_view& view,
                                         ImVec2 mouse) {
    const whole_map::marker* best = nullptr;
    float best_distance = 8.0f;
    auto search = [&](const std::vector<whole_map::marker>& list) {
        for (const whole_map::marker& m : list) {
            if (m.label.empty()) continue;
            const ImVec2 d = sub(view.to_screen(m.position), mouse);
            const float distance = std::sqrt(d.x * d.x + d.y * d.y);
            if (distance < best_distance) {
                best = &m;
                best_distance = distance;
            }
        }
    };
    search(fixed);
    search(party);
    return best;
}

// ImGui hides the part from ## on but builds the window's id from the whole string, so a new title
// also means a new window to ImGui. whole_map::draw() sets the position in every frame, so nothing
// jumps.
std::string whole_map_window_name(const std::string& title) { return (title.empty() ? "Map" : title) + "##world_map"; }

// ---- minimap

void minimap::add_marker(const glm::vec3& position, ImU32 colour, float radius, bool show_at_rim) {
    markers_.push_back({position, colour, radius, show_at_rim, false});
}

void minimap::add_boss_marker(const glm::vec3& position) {
    // The two flags at the end pin the marker to the rim and make it a skull. Its size comes from
    // place_minimap_marker(): 14 inside the circle, 11 at the rim.
    markers_.push_back({position, IM_COL32_WHITE, 6.0f, true, true});
}

// An empty text leaves its readout out; with both empty, the room under the minimap is not
// reserved either.
void minimap::set_readouts(std::string time_text, std::string position_text) {
    time_text_ = std::move(time_text);
    position_text_ = std::move(position_text);
}

// Shares ownership of the texture, so it stays alive while the minimap holds it. A null plan or an
// extent of 0 leaves the plain dark disc.
void minimap::set_plan(std::shared_ptr<orv::texture> plan, const glm::vec3& centre, float extent) {
    plan_ = std::move(plan);
    plan_centre_ = centre;
    plan_extent_ = extent;
}

void minimap::draw(const glm::vec3& hero, float facing, float span) {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x - 12.0f, viewport->WorkPos.y + 12.0f),
                            ImGuiCond_Always, ImVec2(1.0f, 0.0f));
    ImGui::SetNextWindowBgAlpha(0.0f);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoBackground |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
                                   ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;
    if (ImGui::Begin("##minimap", nullptr, flags)) {
        const ImVec2 p = ImGui::GetCursorScreenPos();
        // Claims the square in the layout. The corner p is read just before, as the button moves
        // the cursor on.
        ImGui::InvisibleButton("##plan", ImVec2(minimap_size, minimap_size));
        const ImVec2 c = add(p, ImVec2(half_minimap, half_minimap));
        ImDrawList* list = ImGui::GetWindowDrawList();
        list->AddCircleFilled(c, half_minimap, disc_colour, 64);
        if (plan_ && plan_extent_ > 0.0f) {
            const uv_rect uv = minimap_plan_uv(hero, plan_centre_, plan_extent_, span);
            // Rounding by half the side turns the square image into a circle that matches the disc
            // beneath.
            list->AddImageRounded(imgui_texture(plan_.get()), p, add(p, ImVec2(minimap_size, minimap_size)), uv.min,
                                  uv.max, IM_COL32_WHITE, half_minimap);
        }
        const ImU32 ring = ring_colour();
        list->AddCircle(c, half_minimap, ring, 64, 4.0f);

        // Derived from the same span as the plan's cut-out, so from a span of 1 up the markers lie
        // on the spot of the plan they belong to.
        const float scale = minimap_scale(span);
        for (const marker& m : markers_) {
            const minimap_placement at = place_minimap_marker(m.position, hero, scale, m.radius, m.show_at_rim, m.skull);
            const ImVec2 point = add(c, at.offset);
            switch (at.shape) {
            case minimap_shape::dot:
                list->AddCircleFilled(point, at.size, m.colour);
                break;
            case minimap_shape::ring:
                list->AddCircle(point, at.size, m.colour, 0, 1.5f);
                break;
            case minimap_shape::skull:
                ui::draw_skull(list, point, at.size);
                break;
            case minimap_shape::hidden:
                break;
            }
        }
        // The hero is the centre by definition, so the arrow needs no placement. It comes after
        // the markers and covers those close by.
        draw_arrow(list, facing_arrow(c, facing, 7.0f, 2.7f, 4.5f), arrow_edge, 1.0f);
        if (!time_text_.empty() || !position_text_.empty()) draw_readouts(list, p, c, ring);
    }
    ImGui::End();
}

// Draws the time plate across the lower part of the disc and the position text beneath. Both sit
// at fixed distances from p, so the order in which they are drawn does not move them.
void minimap::draw_readouts(ImDrawList* list, ImVec2 p, ImVec2 c, ImU32 ring) {
    // Adds 34 pixels under the plan, without which the auto-sized window would end above the
    // position text.
    ImGui::Dummy(ImVec2(minimap_size, 34.0f));
    const ImVec2 mouse = ImGui::GetIO().MousePos;
    // The readouts are plain draw list shapes and not ImGui items, so hovering is the window's
    // test combined with the text's own rectangle.
    const bool hovered = ImGui::IsWindowHovered();
    if (!time_text_.empty()) {
        ImFont* font = ui::font_or_current(ui::fonts().button);
        const ImVec2 size = text_size(font, time_text_);
        const float y = p.y + 169.0f;
        // The extra 20 pixels on each side make room for the diamonds, which stand 9 pixels in
        // from the ends.
        const ImVec2 half(size.x / 2.0f + 20.0f, size.y / 2.0f + 4.0f);
        const ImVec2 min(c.x - half.x, y - half.y);
        const ImVec2 max(c.x + half.x, y + half.y);
        list->AddRectFilled(min, max, IM_COL32(14, 16, 20, 235), size.y / 2.0f + 4.0f);
        list->AddRect(min, max, ring, size.y / 2.0f + 4.0f, 0, 2.0f);
        // The inner line is inset by 3 pixels, and its corner radius is 3 smaller too, so the two
        // curves run parallel.
        list->AddRect(add(min, ImVec2(3, 3)), sub(max, ImVec2(3, 3)), ui::gold_dim(0.55f), size.y / 2.0f + 1.0f, 0,
                      1.0f);
        ui::draw_diamond(list, ImVec2(min.x + 9.0f, y), 3.0f, ui::gold(0.9f));
        ui::draw_diamond(list, ImVec2(max.x - 9.0f, y), 3.0f, ui::gold(0.9f));
        ui::draw_text_shadowed_centered(list, font, ImVec2(c.x, y - size.y / 2.0f), time_text_.c_str(),
                                        ui::gold_bright(1.0f));
        if (hovered && inside(mouse, min, max)) ui::tooltip("Server time");
    }
    if (!position_text_.empty()) {
        ImFont* font = ui::font_or_current(ui::fonts().small);
        const ImVec2 size = text_size(font, position_text_);
        // Anchored by its foot at 202 below p: a text 13 high starts at 189, and a larger font
        // grows upwards.
        const float top = p.y + 202.0f - size.y;
        ui::draw_text_shadowed_centered(list, font, ImVec2(c.x, top), position_text_.c_str(), ui::text_muted(0.95f));
        if (hovered && inside(mouse, ImVec2(c.x - size.x / 2.0f, top), ImVec2(c.x + size.x / 2.0f, p.y + 202.0f))) {
            ui::tooltip("Where you stand on the map");
        }
    }
}

// ---- whole map

void whole_map::set_plan(std::shared_ptr<orv::texture> plan, const glm::vec3& centre, float extent,
                         float bounds_radius, std::string title) {
    plan_ = std::move(plan);
    plan_centre_ = centre;
    plan_extent_ = extent;
    // A radius of 0 or less means no playable circle: whole_map_view_span() then uses the extent,
    // and draw() leaves out the darkened outside.
    bounds_radius_ = bounds_radius;
    title_ = std::move(title);
}

float whole_map_side(glm::vec2 size, float above_plan) {
    // A minimised window reports size 0; ImGui refuses an empty button, so keep one pixel.
    const float wanted = std::max(1.0f, std::floor(std::min(0.6f * size.x, 0.7f * size.y)));
    // The window is centred at 47 % of the height: its foot stays above the bar's row, whose
    // names lie over every window. What lies under the plan: two spacings, the legend, padding.
    const ImGuiStyle& style = ImGui::GetStyle();
    ImFont* font = ui::font_or_current(ui::fonts().small);
    // The tallest window whose foot stays 8 pixels above the bar's row. Being centred, it grows
    // both ways, hence the factor 2: at height 1000 with the row at 900 it is 2 * (900 - 8 - 470)
    // = 844.
    const float room = 2.0f * (hud::bar_row_top(size.y) - 8.0f - 0.47f * size.y);
    // The largest side that leaves room for the parts above and below the plan. It takes a side as
    // input because the legend's height depends on the width it wraps in.
    const auto fits = [&](float side) {
        const float below = 2.0f * style.ItemSpacing.y + 2.0f + legend_height(font, side) + style.WindowPadding.y;
        return std::floor(room - above_plan - below);
    };
    float side = std::min(wanted, fits(wanted));
    side = std::min(side, fits(std::max(1.0f, side)));  // a narrower plan may wrap the legend once more
    return std::max(1.0f, side);
}

// Layers from the bottom up: plan, darkened outside, frame, fixed markers, portals, party, hero. A
// later pass covers an earlier one where they meet.
void whole_map::draw(glm::vec2 size, const glm::vec3& hero, float facing, const std::vector<marker>& party) {
    if (!open_) return;
    ImGui::SetNextWindowPos(ImVec2(0.5f * size.x, 0.47f * size.y), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    const std::string name = whole_map_window_name(title_);
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings;
    if (ui::begin_window(name.c_str(), &open_, flags)) {
        // The layout's start position inside the window is the height used up above the plan,
        // which whole_map_side() has to subtract.
        const float side = whole_map_side(size, ImGui::GetCursorStartPos().y);
        const ImVec2 p = ImGui::GetCursorScreenPos();
        ImGui::InvisibleButton("##whole_plan", ImVec2(side, side));
        // Asks about the item just submitted, so it has to come directly after the button; the
        // legend adds further items below.
        const bool hovered = ImGui::IsItemHovered();
        const ImVec2 c = add(p, ImVec2(side / 2.0f, side / 2.0f));
        const ImVec2 end = add(p, ImVec2(side, side));
        const float span = whole_map_view_span(bounds_radius_, plan_extent_);
        // One view serves the markers, the party, the hero and the mouse search, so the tooltip
        // matches what is drawn. Its scale is pixels per world unit.
        const map_view view{c, plan_centre_, side / span};
        ImDrawList* list = ImGui::GetWindowDrawList();

        list->AddRectFilled(p, end, IM_COL32(14, 16, 20, 255));
        if (plan_ && plan_extent_ > 0.0f) {
            // The view shares the plan's centre, so the cut-out is symmetrical about 0.5: span 212
            // on extent 400 gives half 0.265 and runs from 0.235 to 0.765.
            const float half = span / (2.0f * plan_extent_);
            list->AddImage(imgui_texture(plan_.get()), p, end, ImVec2(0.5f - half, 0.5f - half),
                           ImVec2(0.5f + half, 0.5f + half), IM_COL32_WHITE);
        }
        if (bounds_radius_ > 0.0f) {
            const float r = bounds_radius_ * view.scale;
            // One thick ring from the playable circle out past the square's corners darkens the outside.
            list->PushClipRect(p, end, true);
            // 1.4143 is just over the square root of 2, so side / 2 times it reaches the corner; 2
            // pixels are added for overlap. With side 600 and r 283, t is about 143, and a stroke
            // centred at r + t / 2 covers 283 to 426, past the corner at 424. The clip rectangle
            // cuts off what leaves the square.
            const float t = (side / 2.0f) * 1.4143f - r + 2.0f;
            list->AddCircle(c, r + t / 2.0f, IM_COL32(10, 12, 16, 170), 160, t);
            list->PopClipRect();
            list->AddCircle(c, r, ui::gold_dim(0.7f), 160, 1.5f);
        }
        list->AddRect(p, end, ring_colour(), 0.0f, 0, 3.0f);
        list->AddRect(add(p, ImVec2(4, 4)), sub(end, ImVec2(4, 4)), ui::gold_dim(0.5f), 0.0f, 0, 1.0f);

        ui::draw_diamond(list, ImVec2(c.x, p.y + 14.0f), 5.0f, ui::gold(0.9f));
        ui::draw_text_shadowed_centered(list, ui::font_or_current(ui::fonts().button), ImVec2(c.x, p.y + 22.0f), "N",
                                        ui::gold_bright(1.0f));

        for (const marker& m : markers_) draw_fixed_marker(list, m, view.to_screen(m.position));
        ImFont* small = ui::font_or_current(ui::fonts().small);
        // A second pass, so that portals and their names lie over the other fixed markers;
        // draw_fixed_marker() draws nothing for them.
        for (const marker& m : markers_) {
            if (m.kind != portal) continue;
            const ImVec2 at = view.to_screen(m.position);
            ui::draw_diamond(list, at, 7.5f, IM_COL32(20, 20, 10, 220));
            ui::draw_diamond(list, at, 6.0f, portal_yellow);
            if (!m.label.empty()) {
                ui::draw_text_shadowed_centered(list, small, ImVec2(at.x, at.y + 7.0f), m.label.c_str(),
                                                ui::text_color(0.95f));
            }
        }
        for (const marker& m : party) {
            const ImVec2 at = view.to_screen(m.position);
            list->AddCircleFilled(at, 5.0f, map_party_colour);
            list->AddCircle(at, 5.0f, IM_COL32(10, 30, 10, 220), 0, 1.5f);
        }
        const ImVec2 h = view.to_screen(hero);
        list->AddCircle(h, 14.0f, ui::gold(0.55f), 32, 1.5f);
        draw_arrow(list, facing_arrow(h, facing, 11.0f, 4.2f, 7.0f), IM_COL32(30, 30, 30, 220), 1.5f);

        if (hovered) {
            // Markers without a label are not picked, so the tooltip has text whenever one is
            // found.
            if (const marker* picked = pick_map_marker(markers_, party, view, ImGui::GetIO().MousePos)) {
                ui::tooltip(picked->label);
            }
        }
        // Comes last because it continues the layout under the plan and takes the plan's side as
        // the width to wrap in, the same value whole_map_side() measured with.
        draw_legend(list, side);
    }
    ImGui::End();
}

}  // namespace quillmere
