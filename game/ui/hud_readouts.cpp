// The HUD's ImGui layer: readouts over the 2D frames, effect rows and the action bar's texts.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "game/content/items.hpp"
#include "game/content/skills.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/icon_cache.hpp"
#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"
#include "game/world/player.hpp"

namespace quillmere {

namespace {

// For readouts that are only looked at: without mouse inputs, clicks and hovering pass through to
// whatever lies beneath.
constexpr ImGuiWindowFlags fixed_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                         ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMouseInputs |
                                         ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs |
                                         ImGuiWindowFlags_NoNavFocus;
// Unlike fixed_flags this leaves mouse input on, because the effect rows need hovering for their
// tooltips and double-clicks for taking an effect off.
constexpr ImGuiWindowFlags row_flags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize |
                                       ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
                                       ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNavInputs |
                                       ImGuiWindowFlags_NoNavFocus;
// Between the hero's name and the level and calling beside it.
constexpr float hero_name_gap = 10.0f;

// Position, size, a clear background and no border; the caller pops one colour and its variables.
void open_window(const char* id, ImVec2 at, ImVec2 size, ImGuiWindowFlags flags) {
    // Applied on every frame, so the window follows a changed screen or frame size instead of
    // keeping its first place.
    ImGui::SetNextWindowPos(at, ImGuiCond_Always, ImVec2(0, 0));
    ImGui::SetNextWindowSize(size, ImGuiCond_Always);
    // Both pushes come before Begin, which reads them. They stay on ImGui's stacks after this
    // returns, so each caller pops one colour, and one variable more than it pushed itself.
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin(id, nullptr, flags);
}

void add_text(ImDrawList* list, ImVec2 at, ImU32 colour, std::string_view text) {
    ui::add_text(list, nullptr, 0.0f, at, colour, text);
}

// The shadow goes first, one pixel right and down, so that the text itself covers it.
void add_shadowed(ImDrawList* list, ImVec2 at, ImU32 colour, ImU32 shadow, std::string_view text) {
    add_text(list, ImVec2(at.x + 1, at.y + 1), shadow, text);
    add_text(list, at, colour, text);
}

// Takes only red, green and blue from the colour; its own fourth value is ignored in favour of the
// alpha given.
ImU32 packed(const std::array<float, 4>& c, float alpha) {
    return ImGui::ColorConvertFloat4ToU32(ImVec4(c[0], c[1], c[2], alpha));
}

// The first name found wins: the effect's own display name, then the skill named by its visual (by
// its id when the visual is empty), then the item with its id, and last the name of its kind. The
// item lookup does not try the visual.
std::string effect_title(const status_effect& e) {
    if (!e.display_name.empty()) return e.display_name;
    if (const skill* s = find_skill(e.visual.empty() ? e.id : e.visual)) return s->name;
    if (const item_definition* item = find_item(e.id)) return item->name;
    return status_kind_name(e.kind);
}

// The format must take exactly one double. Results longer than 63 characters are cut, not overrun.
std::string number_text(const char* format, double value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// Rounds up, so a running effect never reads as 0: 0.4 seconds gives 1 second and 61 seconds gives
// 2 minutes. Minutes start at exactly 60; 59.5 still reads as 60 seconds.
std::string effect_time_text(float seconds_left) {
    if (seconds_left >= 60.0f) return number_text("%.0f minutes left", std::ceil(seconds_left / 60.0f));
    return number_text("%.0f seconds left", std::ceil(seconds_left));
}

// Puts the portrait, name, level and calling, and the health numbers at fixed screen coordinates.
// The draw list takes screen positions, not window ones, so moving the window means moving each of
// these numbers too; what falls outside the window, x 20 to 356 and y 20 to 104, is clipped.
void hud::draw_health_readout(const player& hero) {
    open_window("##health_readout", ImVec2(20, 20), ImVec2(336, 84), fixed_flags | ImGuiWindowFlags_NoBringToFrontOnFocus);
    ImDrawList* list = ImGui::GetWindowDrawList();
    if (portrait_ != 0) {
        // The V coordinate runs from 1 down to 0, which suits a texture whose first row is the
        // bottom of the picture.
        list->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(portrait_)), ImVec2(26, 26),
                       ImVec2(98, 98), ImVec2(0, 1), ImVec2(1, 0), IM_COL32(255, 255, 255, 255));
    }
    const character_class& calling = hero.character_class();
    char level_text[64];
    // A long calling name is cut to fit the buffer, and the width measured below is that of the
    // cut text.
    std::snprintf(level_text, sizeof level_text, "Lv %d %s", level_, calling.name.c_str());
    const ImVec2 level_size = ImGui::CalcTextSize(level_text);
    const float tw = level_size.x;

    // Names come from the server: drawn as they stand, cut short of the level and calling.
    const std::string& whole = display_name_.empty() ? hero.name() : display_name_;
    // The level text ends at x 346 and the name starts at 108. With a level text 90 pixels wide,
    // the name may take 346 - 90 - 10 - 108 = 138 pixels.
    const std::string name =
        ui::fit_text(ImGui::GetFont(), ImGui::GetFontSize(), whole, 346 - tw - hero_name_gap - 108);
    add_shadowed(list, ImVec2(108, 26), IM_COL32(240, 226, 190, 255), IM_COL32(0, 0, 0, 220), name);
    const ImVec2 name_size = ui::text_size(nullptr, 0.0f, name);
    ui::note_place("##hero_name", ImVec2(108, 26), ImVec2(108 + name_size.x, 26 + name_size.y));

    const glm::vec3 c = calling.colour;
    // Clamped before scaling, because IM_COL32 only shifts its arguments together and a value
    // above 255 would spill into the next channel. 0.5 becomes 127.
    const auto byte = [](float v) { return static_cast<int>(std::clamp(v, 0.0f, 1.0f) * 255.0f); };
    add_shadowed(list, ImVec2(346 - tw, 26), IM_COL32(byte(c.r), byte(c.g), byte(c.b), 255), IM_COL32(0, 0, 0, 220),
                 level_text);
    ui::note_place("##hero_level", ImVec2(346 - tw, 26), ImVec2(346, 26 + level_size.y));

    char health_text[48];
    std::snprintf(health_text, sizeof health_text, "%.0f / %.0f", static_cast<double>(hero.health()),
                  static_cast<double>(hero.max_health()));
    const ImVec2 ts = ImGui::CalcTextSize(health_text);
    // Centres the numbers in a box 238 by 20 pixels at (108, 50): text of 78 by 14 starts at (188,
    // 53).
    const ImVec2 at(108 + (238 - ts.x) / 2, 50 + (20 - ts.y) / 2);
    add_shadowed(list, at, IM_COL32(255, 255, 255, 235), IM_COL32(0, 0, 0, 220), health_text);
    ImGui::End();
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

// Sorts the effects into two rows by whether their kind is harmful. The rows hold indices into the
// hero's effect list rather than copies, so they are good only while that list stays unchanged, as
// it does within this call. The helpful row allows taking off; the harmful one, 38 pixels lower,
// carries the pity badge.
void hud::draw_effects(const unit& hero, icon_cache* icons) {
    std::vector<std::size_t> given;
    std::vector<std::size_t> done;
    const auto& effects = hero.statuses().effects();
    for (std::size_t i = 0; i < effects.size(); ++i) (is_harmful_status(effects[i].kind) ? done : given).push_back(i);
    draw_effect_row(hero, given, "##what_you_were_given", 20, 110, true, false, icons);
    draw_effect_row(hero, done, "##what_was_done_to_you", 20, 110 + 36 + 2, false, pity_, icons);
}

void hud::draw_effect_row(const unit& hero, const std::vector<std::size_t>& indices, const char* window_id, float x,
                          float y, bool take_off_allowed, bool badge, icon_cache* icons) {
    const auto& effects = hero.statuses().effects();
    // The badge takes up a square of its own, so a row can open for the badge alone.
    const float n = static_cast<float>(indices.size() + (badge ? 1 : 0));
    // Leaves before anything is pushed or begun, so ImGui's stacks stay balanced.
    if (n == 0) return;
    const ImVec2 square(28, 28);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(4, 4));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
    // Squares, the gaps between them and 4 pixels of padding at both ends: three squares need 84 +
    // 8 + 8 = 100. The height is 28 + 8 = 36. These figures must match the two style variables
    // above.
    open_window(window_id, ImVec2(x, y), ImVec2(28 * n + 4 * (n - 1) + 8, 36), row_flags);
    ImDrawList* list = ImGui::GetWindowDrawList();
    bool first = true;
    for (const std::size_t j : indices) {
        if (j >= effects.size()) continue;
        const status_effect& e = effects[j];
        if (!first) ImGui::SameLine();
        first = false;
        ImGui::PushID(static_cast<int>(j));
        const auto tint = status_kind_color(e.kind);
        // Read before the square is submitted, since that moves the cursor on. The border, strip
        // and numbers are all placed from this corner.
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const ImVec2 q(p.x + 28, p.y + 28);
        const ImTextureID picture = icons ? icons->status_icon_id(e) : ImTextureID{};
        if (picture) {
            ImGui::Image(picture, square);
        } else {
            // Takes the same room as a picture would and gives the hover test below an item to ask
            // about; the rectangle alone is only paint.
            ImGui::Dummy(square);
            list->AddRectFilled(p, q, packed(tint, 0.85f), 3.0f);
        }
        // Asks about the last submitted item, so no other item may come between the square and
        // this line. Draw list calls do not count as items.
        const bool hovered = ImGui::IsItemHovered();
        list->AddRect(p, q, packed(tint, 1.0f), 3.0f, 0, 2.0f);
        // The strip along the foot is full at 30 seconds or more and shrinks after that: 15
        // seconds left gives 14 of the 28 pixels.
        const float f = std::clamp(e.time_left / 30.0f, 0.0f, 1.0f);
        list->AddRectFilled(ImVec2(p.x, p.y + 25), ImVec2(p.x + 28 * f, p.y + 28), IM_COL32(255, 255, 255, 220));
        if (e.kind == status_kind::ward && e.power > 0.0f) {
            const std::string amount = number_text("%.0f", e.power);
            const ImVec2 ts = ImGui::CalcTextSize(amount.c_str());
            // The amount ends 3 pixels above the square's foot, just clear of the time strip.
            add_shadowed(list, ImVec2(q.x - ts.x - 1, q.y - ts.y - 3), IM_COL32(255, 255, 255, 240),
                         IM_COL32(0, 0, 0, 200), amount);
        }
        if (hovered) {
            const std::string title = effect_title(e);
            ImGui::BeginTooltip();
            ui::text_unformatted(title);
            ui::text_disabled(effect_time_text(e.time_left));
            if (e.kind == status_kind::ward) ui::text_disabled(number_text("%.0f left to soak", e.power));
            if (take_off_allowed) ui::text_disabled("double-click to take off");
            ImGui::EndTooltip();
            if (take_off_allowed && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
                // An effect without an id is asked for by the title shown in its tooltip, so
                // whoever reads this field must accept either.
                effect_to_remove_ = e.id.empty() ? title : e.id;
            }
        }
        ImGui::PopID();
    }
    if (badge) {
        // Joins the badge to the row only if a square was drawn before it; otherwise it is the
        // first item on its line.
        if (!first) ImGui::SameLine();
        const ImVec2 p = ImGui::GetCursorScreenPos();
        const ImVec2 q(p.x + 28, p.y + 28);
        ImGui::Dummy(square);
        list->AddRectFilled(p, q, IM_COL32(70, 60, 75, 230), 3.0f);
        list->AddRect(p, q, IM_COL32(175, 150, 190, 255), 3.0f, 0, 2.0f);
        const ImVec2 ts = ImGui::CalcTextSize("P");
        list->AddText(ImVec2(p.x + (28 - ts.x) / 2, p.y + (28 - ts.y) / 2), IM_COL32(230, 215, 240, 255), "P");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            ui::text_unformatted("Pity");
            ImGui::TextDisabled("Under %lld honour: killing you is worth nothing,", 100LL);
            ImGui::TextDisabled("and your kills are worth half (%lld instead of %lld).", 10LL, 20LL);
            ImGui::TextDisabled("It lifts when you reach %lld.", 100LL);
            ImGui::EndTooltip();
        }
    }
    ImGui::End();
    // The padding and spacing pushed here, and the border size pushed by open_window.
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
}

// Writes the hero's level at the foot of the screen, just left of a centred span 458 pixels wide.
// Nothing is shown while experience_needed_ is zero or less.
void hud::draw_level_readout(const glm::vec2& screen) {
    if (experience_needed_ <= 0) return;
    // The theme's padding would clip the number's right end (it ends 40 pixels in) and push it
    // past the window's foot: no padding, and the line centred in the 26 pixels. ImGui's least
    // window height (32) would carry the window past the screen's foot.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowMinSize, ImVec2(1, 1));
    // On a screen 1280 wide the span starts at 411 and the window covers 365 to 409, leaving 2
    // pixels between them. Its foot stays one pixel above the screen's.
    open_window("##level_readout", ImVec2((screen.x - 458) / 2 - 46, screen.y - 27), ImVec2(44, 26), fixed_flags);
    const std::string text = std::to_string(level_);
    const ImVec2 size = ImGui::CalcTextSize(text.c_str());
    // Right-aligned to end 40 pixels in: a number 16 wide starts at 24. The height is floored to a
    // whole pixel, so 13-pixel text starts at 6, not 6.5.
    ImGui::SetCursorPos(ImVec2(std::max(0.0f, 40 - size.x), std::floor(std::max(0.0f, (26 - size.y) / 2))));
    ui::text_coloured(ImVec4(1, 0.86f, 0.45f, 1), text);
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
}

// Writes the target's name centred in its frame, with a mark in front for an elite. An empty name
// means there is nothing to show. The frame's position and size are read from the members, so they
// have to be set before this runs.
void hud::draw_target_readout() {
    if (target_name_.empty()) return;
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(8, 3));
    open_window("##target_readout", ImVec2(target_frame_position_.x, target_frame_position_.y + 2),
                ImVec2(target_frame_size_.x, target_frame_size_.y - 18), fixed_flags);
    std::string text = target_name_;
    glm::vec4 colour{1.0f};
    // A level of zero or less counts as unknown here: the name then stands alone in white, without
    // a level or a band colour.
    if (target_level_ > 0) {
        text = "Lv " + std::to_string(target_level_) + "  " + target_name_;
        colour = target_band_colour(target_band_);
    }
    const ImVec4 ink(colour.r, colour.g, colour.b, colour.a);
    const float font = ImGui::GetFontSize();
    // The skull is as wide as the font is high, plus the 4-pixel gap that SameLine leaves below.
    // Counting it in centres mark and name as one: a 13-pixel font and 100-pixel text in a
    // 200-pixel frame start at (200 - 117) / 2 = 41.5.
    const float mark = target_elite_ ? font + 4 : 0.0f;
    const float tw = ImGui::CalcTextSize(text.data(), text.data() + text.size()).x;
    ImGui::SetCursorPosX(std::max(0.0f, (target_frame_size_.x - (tw + mark)) / 2));
    if (target_elite_) {
        // With no icon cache or no picture, red exclamation marks take the skull's place, so an
        // elite is still marked.
        const ImTextureID skull = icons_ ? icons_->icon_id("items/icons/skull_cracked.png") : ImTextureID{};
        if (skull) {
            ImGui::Image(skull, ImVec2(font, font));
        } else {
            ImGui::TextColored(ImVec4(1, 0.25f, 0.2f, 1), "!!");
        }
        ImGui::SameLine(0, 4);
    }
    // Taken after the mark, so the shadow lies under the name only. The shadow is painted on the
    // draw list and leaves the cursor alone; the text after it is the real item.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    add_text(ImGui::GetWindowDrawList(), ImVec2(p.x + 1, p.y + 1), IM_COL32(0, 0, 0, 220), text);
    ui::text_coloured(ink, text);
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
}

// Writes the key and name of each action bar slot straight onto the foreground list, with no
// window of its own. All keys are drawn before the first name, so where they overlap the names lie
// on top.
void hud::draw_bar_labels() {
    // Where a test finds the names: they lie over every window.
    static constexpr const char* name_places[8] = {"##bar_name_1", "##bar_name_2", "##bar_name_3", "##bar_name_4",
                                                   "##bar_name_5", "##bar_name_6", "##bar_name_7", "##bar_name_8"};
    ImDrawList* list = ImGui::GetForegroundDrawList();
    for (const bar_label& label : bar_labels_) {
        if (label.key_label.empty()) continue;
        add_shadowed(list, ImVec2(label.key_position.x + 4, label.key_position.y + 2), IM_COL32(250, 236, 190, 255),
                     IM_COL32(0, 0, 0, 230), label.key_label);
    }
    for (std::size_t i = 0; i < bar_labels_.size(); ++i) {
        const bar_label& label = bar_labels_[i];
        if (label.name.empty()) continue;
        // Cut between letters, never inside one, and ending in an ellipsis.
        const std::string t = ui::fit_text(ImGui::GetFont(), ImGui::GetFontSize(), label.name, 56.0f);
        const ImVec2 size = ImGui::CalcTextSize(t.data(), t.data() + t.size());
        const float tw = size.x;
        // name_position.x is the middle of the name, not its left edge, so it is measured after
        // cutting.
        const ImVec2 at(label.name_position.x - tw / 2, label.name_position.y);
        // Only eight place names exist; the check keeps a longer bar inside the array, and its
        // further labels are still drawn.
        if (i < 8) ui::note_place(name_places[i], at, ImVec2(at.x + tw, at.y + size.y));
        add_shadowed(list, at, label.usable ? IM_COL32(235, 230, 210, 255) : IM_COL32(140, 135, 125, 255),
                     IM_COL32(0, 0, 0, 200), t);
    }
}

}  // namespace quillmere
