/*
 * Draws the skills window and the overlay on the HUD's action bar, and gathers the player's wishes
 * in pending_ until take_requests() empties it. The hero_sheet is only read: a bar change is made
 * on a copy of its bar, and points to spend are noted beside it. Window and overlay share the same
 * drag source and drop target code, with drag_from_ holding the bar entry a drag began at.
 * finish_bar_drag(), called from draw_bar_targets(), settles that entry, so the overlay has to be
 * drawn in the frame a drag ends even when the window is closed.
 */
#include "game/ui/panels/skills_panel.hpp"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <utility>

#include <imgui.h>

#include "game/content/game_rules.hpp"
#include "game/content/items.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/icon_cache.hpp"
#include "game/ui/text.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

const ImVec4 gold{0.95f, 0.80f, 0.10f, 1.0f};
const ImVec4 honour_colour{1.0f, 0.78f, 0.35f, 1.0f};
// Side in pixels of a square icon, shared by the window's bar, the skill tiles and the drag
// preview.
constexpr float tile = 44.0f;
// The overlays still take the mouse: the two navigation flags shut out keyboard and gamepad only,
// so buttons can be clicked and things dropped on the slots.
constexpr ImGuiWindowFlags overlay_flags =
    ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoScrollbar |
    ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoFocusOnAppearing |
    ImGuiWindowFlags_NoBringToFrontOnFocus | ImGuiWindowFlags_NoNavInputs | ImGuiWindowFlags_NoNavFocus;

// A row's number is also the index given to attributes::get() and spend_attribute(), so this order
// has to match theirs.
const char* const attribute_rows[] = {"health", "strength", "dexterity", "intelligence"};

void text_gold(const std::string& text) { ui::text_coloured(gold, text); }
ImU32 gold_packed() { return ImGui::ColorConvertFloat4ToU32(gold); }

// The format must hold exactly one %lld, because the value is passed as a long long whatever type
// the caller had. Anything beyond 63 characters is cut.
std::string number(const char* format, long long value) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string decimal(const char* format, float value) {
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return text;
}

// A piece of text as much of it as fits the rest of the line, cut with an ellipsis; where it is
// cut, hovering it shows `whole`.
void fitted_text(const std::string& text, const ImVec4& colour, const std::string& whole) {
    // The lower limit of 1 keeps a zero or negative width from reaching fit_text() when the line
    // is already full.
    const std::string shown = ui::fit_text(ImGui::GetFont(), ImGui::GetFontSize(), text,
                                           std::max(1.0f, ImGui::GetContentRegionAvail().x));
    ui::text_coloured(colour, shown);
    if (shown != text && ImGui::IsItemHovered()) ui::tooltip(whole);
}

// A further piece of a line: beside the last while it fits, else at the start of the next line,
// where it reads `alone`.
void next_piece(const std::string& beside, const std::string& alone, const ImVec4& colour, const std::string& whole) {
    // SameLine() comes first so that the room left is measured behind the last piece; NewLine()
    // then undoes it when `beside` does not fit. The honour, for instance, reads " -- 120 honour"
    // beside the calling but "120 honour" on a line of its own.
    ImGui::SameLine();
    if (ImGui::CalcTextSize(beside.data(), beside.data() + beside.size()).x <= ImGui::GetContentRegionAvail().x) {
        return fitted_text(beside, colour, whole);
    }
    ImGui::NewLine();
    fitted_text(alone, colour, whole);
}

// Whether the next item of the line would start right of what the window shows.
bool past_right_edge() { return ImGui::GetCursorScreenPos().x >= ImGui::GetWindowPos().x + ImGui::GetWindowWidth(); }

// The tooltip of the drag: the skill's picture and name, or an item's name.
void drag_preview(const std::string& id, icon_cache* icons) {
    if (const skill* known = find_skill(id)) {
        const ImTextureID picture = icons ? icons->icon_id(known->icon) : ImTextureID{};
        if (picture) ImGui::Image(picture, ImVec2(tile, tile));
        ui::text_unformatted(known->name);
    } else if (const item_definition* item = find_item(id)) {
        ui::text_unformatted(item->name);
    } else {
        // An id known neither as a skill nor as an item is shown as it stands, so the drag still
        // has a tooltip.
        ui::text_unformatted(id);
    }
}

// A drag counts as over once the button is up or a target took it: the end-of-drag rule must
// see the release frame, where a drop on an entry has just set the bar.
bool drag_in_progress() {
    const ImGuiPayload* payload = ImGui::GetDragDropPayload();
    return payload && !payload->Delivery && ImGui::IsMouseDown(ImGuiMouseButton_Left);
}

// A view into ImGui's own payload buffer, not a copy, so it must not be kept past the drop; the
// callers here copy the id out at once. A negative size is read as empty.
std::span<const std::uint8_t> bytes_of(const ImGuiPayload* payload) {
    return {static_cast<const std::uint8_t*>(payload->Data), static_cast<std::size_t>(std::max(payload->DataSize, 0))};
}

}  // namespace

// A drink counts when it restores health or mana, or gives a status that lasts longer than 0
// seconds. An unknown id does not count.
bool is_drinkable(const std::string& item_id) {
    const item_definition* item = find_item(item_id);
    if (!item) return false;
    const item_drink& d = item->drink;
    return d.health > 0.0f || d.mana > 0.0f || (d.has_status && d.seconds > 0.0f);
}

std::string bag_payload_item(std::span<const std::uint8_t> payload) {
    // Only the exact size is accepted before anything is read at the item's offset. Other payloads
    // give an empty string, which put_drink_on_bar() turns down.
    if (payload.size() != bag_payload_size) return {};
    const auto* id = reinterpret_cast<const char*>(payload.data() + bag_payload_item_offset);
    // The bag writes a NUL; a payload without one is read to the end of its field only.
    return std::string(id, strnlen(id, bag_payload_size - bag_payload_item_offset));
}

// ---- requests

void skills_panel::start_bar_change(const hero_sheet& sheet) {
    // A change starts from the sheet's bar and not from one already pending, so of two changes
    // before take_requests() only the later one survives. The resize fills a short bar with empty
    // entries up to bar_slot_count before a slot is set, swapped or cleared.
    pending_.bar = sheet.bar;
    pending_.bar.resize(bar_slot_count);
    pending_.bar_changed = true;
}

void skills_panel::put_on_bar(const hero_sheet& sheet, std::size_t entry, const std::string& id) {
    start_bar_change(sheet);
    // Works on the pending copy; the slots go on showing the old bar until the caller passes a
    // sheet with the new one.
    set_bar_slot(pending_.bar, entry, id);
}

void skills_panel::swap_on_bar(const hero_sheet& sheet, std::size_t entry, std::size_t other) {
    start_bar_change(sheet);
    swap_bar_slots(pending_.bar, entry, other);
}

void skills_panel::empty_bar_entry(const hero_sheet& sheet, std::size_t entry) {
    start_bar_change(sheet);
    clear_bar_slot(pending_.bar, entry);
}

bool skills_panel::put_drink_on_bar(const hero_sheet& sheet, std::size_t entry, std::span<const std::uint8_t> payload) {
    const std::string item = bag_payload_item(payload);
    // Turned down before put_on_bar(), so a bag item that is no drink leaves both the bar and a
    // change already pending as they were.
    if (item.empty() || !is_drinkable(item)) return false;
    put_on_bar(sheet, entry, item);
    return true;
}

// There is room for one index only, so a second press before take_requests() replaces the first
// instead of adding to it. The same holds for spend_school_point() and its school.
void skills_panel::spend_attribute(std::uint8_t index) {
    pending_.spend_attribute = true;
    pending_.attribute = index;
}

void skills_panel::spend_school_point(const std::string& school_id) {
    pending_.spend_school_point = true;
    pending_.school = school_id;
}

// Empties the entry a drag began at when the drag ended without changing the bar. Entry 3 dropped
// on entry 5 has set bar_changed through the swap and is left alone; released over open ground, it
// is cleared. take_requests() must therefore not run between a drop and this call, or the flag is
// gone and the entry is cleared after all.
void skills_panel::finish_bar_drag(const hero_sheet& sheet, bool dragging) {
    if (drag_from_ < 0 || dragging) return;
    const auto entry = static_cast<std::size_t>(drag_from_);
    // Reset before anything else is decided, so one drag is settled once; -1 means there is none
    // to settle.
    drag_from_ = -1;
    // The sheet may have changed while the drag went on, so the entry is checked against its
    // present bar again.
    if (!pending_.bar_changed && entry < sheet.bar.size()) empty_bar_entry(sheet, entry);
}

skills_requests skills_panel::take_requests() { return std::exchange(pending_, skills_requests{}); }

// ---- drag and drop

void skills_panel::bar_slot_drag_source(const hero_sheet& sheet, std::size_t entry, icon_cache* icons) {
    // Empty slots cannot be dragged, nor can entries beyond the sheet's bar, which may be shorter
    // than bar_slot_count.
    if (entry >= bar_slot_count || entry >= sheet.bar.size() || sheet.bar[entry].empty()) return;
    // The window's slots are images or dummies without an ImGui id, and BeginDragDropSource()
    // takes such items only with this flag.
    if (!ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) return;
    // A fixed 64-bit number, since bar_slot_drop_target() accepts a payload of exactly that size.
    // ImGui copies the bytes, so a local is enough.
    const std::uint64_t number = entry;
    ImGui::SetDragDropPayload(bar_slot_payload_type, &number, sizeof number);
    drag_from_ = static_cast<std::int32_t>(entry);
    drag_preview(sheet.bar[entry], icons);
    ImGui::EndDragDropSource();
}

void skills_panel::bar_slot_drop_target(const hero_sheet& sheet, std::size_t entry) {
    // Applies to the item submitted last, so the call has to follow its slot directly. The accept
    // calls below return a payload only in the frame the button is released, so one drop makes one
    // change.
    if (!ImGui::BeginDragDropTarget()) return;
    if (const ImGuiPayload* p = ImGui::AcceptDragDropPayload(skill_payload_type)) {
        const auto data = bytes_of(p);
        const auto* text = reinterpret_cast<const char*>(data.data());
        // The tile sends the id with its closing NUL; strnlen() stops there, or at the payload's
        // end if there is none.
        put_on_bar(sheet, entry, std::string(text, strnlen(text, data.size())));
    } else if (const ImGuiPayload* s = ImGui::AcceptDragDropPayload(bar_slot_payload_type)) {
        if (s->DataSize == static_cast<int>(sizeof(std::uint64_t))) {
            std::uint64_t other = 0;
            std::memcpy(&other, s->Data, sizeof other);
            // Out of range stays out of range through the cast: the swap then ignores it.
            swap_on_bar(sheet, entry, static_cast<std::size_t>(std::min<std::uint64_t>(other, SIZE_MAX)));
        }
    } else if (const ImGuiPayload* b = ImGui::AcceptDragDropPayload(bag_slot_payload_type)) {
        put_drink_on_bar(sheet, entry, bytes_of(b));
    }
    ImGui::EndDragDropTarget();
}

// ---- the window

void skills_panel::draw(glm::vec2 display, const hero_sheet& sheet, icon_cache* icons) {
    if (!open_) return;
    ImGui::SetNextWindowPos(ImVec2(24, 60));
    // Down to 80 pixels above the screen's bottom, or clear of the action bar's row (whose labels
    // lie over every window) where it reaches under the window.
    const float bottom = hud::bar_row_left(display.x) < 24.0f + 490.0f ? hud::bar_row_top(display.y) - 8.0f
                                                                      : display.y - 80.0f;
    // On a display 720 high with the row clear of the window, bottom is 640 and the height 580. On
    // a very low display the height stops at 200, even if that reaches past bottom.
    ImGui::SetNextWindowSize(ImVec2(490, std::max(200.0f, bottom - 60.0f)));
    bool keep_open = true;
    if (ui::begin_window("skills and stats", &keep_open,
                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_AlwaysVerticalScrollbar)) {
        // Name, calling and level, honour: one line while the window is wide enough, else
        // wrapped between the pieces.
        const ImVec4 plain = ImGui::GetStyleColorVec4(ImGuiCol_Text);
        const ImVec4 greyed = ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled);
        const std::string calling = sheet.calling + number(", level %lld", sheet.level);
        std::string honour = number("%lld honour", sheet.honour);
        // Below 100 the honour carries this remark and is greyed; from 100 on it stands alone in
        // its own colour.
        if (sheet.honour < 100) honour += number(" (worth nothing to kill under %lld)", 100);
        const std::string whole = sheet.name + "  " + calling + " -- " + honour;
        fitted_text(sheet.name, plain, whole);
        next_piece(calling, calling, greyed, whole);
        next_piece(" -- " + honour, honour, sheet.honour >= 100 ? honour_colour : greyed, whole);

        // Also guards the division for the bar's fraction below.
        if (sheet.experience_needed > 0) {
            char overlay[64];
            std::snprintf(overlay, sizeof overlay, "%lld / %lld", static_cast<long long>(sheet.experience),
                          static_cast<long long>(sheet.experience_needed));
            // The toolkit's bar fits its label to the bar's 14 pixels; ImGui's would cut the text.
            const ImVec2 at = ImGui::GetCursorScreenPos();
            const float width = ImGui::GetContentRegionAvail().x;
            // Reserves the bar's room in the layout, as drawing to the list moves nothing; `at`
            // was read before because this call moves the cursor past the bar.
            ImGui::Dummy(ImVec2(width, 14.0f));
            ui::draw_progress_bar(ImGui::GetWindowDrawList(), at, ImVec2(at.x + width, at.y + 14.0f),
                                  static_cast<float>(sheet.experience) / static_cast<float>(sheet.experience_needed),
                                  ImGui::GetColorU32(ImGuiCol_PlotHistogram), overlay);
            ui::text_disabled(number("about %lld more of your own size", kills_for_level(sheet.level)));
        } else if (sheet.level < level_cap) {
            // Nothing needed below the level cap is taken to mean that no server has filled in the
            // sheet; at the cap it means there is no further level.
            ui::text_disabled("no server, so nothing has been earned yet");
        } else {
            ui::text_disabled("as far as anyone goes");
        }

        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        draw_bar_section(sheet, icons);
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        draw_traits(sheet);
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        draw_skills(sheet, icons);
    }
    ImGui::End();
    if (!keep_open) open_ = false;
}

void skills_panel::draw_bar_section(const hero_sheet& sheet, icon_cache* icons) {
    ui::text_disabled("your bar");
    ImGui::SameLine();
    ui::text_disabled("-- drag a skill onto a slot; right-click a slot to empty it");
    for (std::size_t page = 0; page < bar_pages; ++page) {
        ui::text_disabled(number("F%lld", static_cast<long long>(page + 1)));
        ImGui::SameLine();
        draw_bar_page(sheet, page, icons);
    }
}

void skills_panel::draw_bar_page(const hero_sheet& sheet, std::size_t page, icon_cache* icons) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    for (std::size_t i = 0; i < bar_page_slots; ++i) {
        // The slot's number within the whole bar, not within its page: the first slot of page 1 is
        // entry bar_page_slots.
        const std::size_t entry = page * bar_page_slots + i;
        // Declared outside the expression below so that the reference `id` has something lasting
        // to refer to when the sheet's bar is too short; such a slot then acts as an empty one.
        const std::string none;
        const std::string& id = entry < sheet.bar.size() ? sheet.bar[entry] : none;
        if (i > 0) ImGui::SameLine();
        ImGui::PushID(static_cast<int>(entry));
        // An id that is no skill, such as a drink's, gets neither picture nor tooltip here, but
        // the gold frame still marks the slot as filled.
        const skill* known = id.empty() ? nullptr : find_skill(id);
        const ImTextureID picture = known && icons ? icons->icon_id(known->icon) : ImTextureID{};
        const ImVec2 at = ImGui::GetCursorScreenPos();
        if (picture) {
            ImGui::Image(picture, ImVec2(tile, tile));
        } else {
            ImGui::Dummy(ImVec2(tile, tile));
        }
        // Source, target and hover test all refer to the last item, so nothing else may be
        // submitted between the tile above and these calls.
        bar_slot_drag_source(sheet, entry, icons);
        bar_slot_drop_target(sheet, entry);
        const bool hovered = ImGui::IsItemHovered();
        if (hovered && !id.empty() && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) empty_bar_entry(sheet, entry);
        const ImVec2 end(at.x + tile, at.y + tile);
        if (!id.empty()) {
            list->AddRect(at, end, gold_packed(), 2.0f, 0, 2.0f);
        } else {
            list->AddRect(at, end, IM_COL32(255, 255, 255, 64), 2.0f, 0, 1.0f);
        }
        if (hovered && known) ui::tooltip(known->name);
        ImGui::PopID();
    }
}

void skills_panel::draw_traits(const hero_sheet& sheet) {
    ui::text_disabled("what you are");
    if (ImGui::BeginTable("##worth", 3, ImGuiTableFlags_SizingStretchProp)) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ui::text_disabled("attack");
        ImGui::SameLine();
        ui::text_unformatted(decimal("%.0f", sheet.attack));
        ImGui::TableNextColumn();
        ui::text_disabled("defence");
        ImGui::SameLine();
        ui::text_unformatted(decimal("%.0f", sheet.defence));
        ImGui::TableNextColumn();
        ui::text_disabled("mana");
        ImGui::SameLine();
        char mana[64];
        std::snprintf(mana, sizeof mana, "%.0f / %.0f", static_cast<double>(sheet.mana),
                      static_cast<double>(sheet.max_mana));
        ui::text_unformatted(mana);
        ImGui::EndTable();
    }
    ImGui::Spacing();
    if (sheet.attribute_points > 0) {
        ImGui::SameLine();
        text_gold(number("-- %lld to spend", sheet.attribute_points));
    }
    const attributes& spent = sheet.spent_attributes;
    // Offered only when the sheet allows a reset and there is at least one spent point to give
    // back.
    if (sheet.may_reset && !spent.empty()) {
        ImGui::SameLine(380);
        if (ImGui::SmallButton("reset stats")) ask_reset_stats();
        if (ImGui::IsItemHovered()) ui::tooltip("every attribute point back, to spend again");
    }
    ImGui::Spacing();

    // The value column shows this result, worked out from calling, level and spent points
    // together; the spent column shows the player's own share alone.
    const attributes have = effective_attributes(sheet.calling, sheet.level, spent);
    // EndTable() may only follow a BeginTable() that returned true, hence the return when the
    // table is not visible.
    if (!ImGui::BeginTable("##traits", 4, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp)) return;
    ImGui::TableSetupColumn("trait", ImGuiTableColumnFlags_WidthStretch, 0.46f);
    ImGui::TableSetupColumn("value", ImGuiTableColumnFlags_WidthStretch, 0.18f);
    ImGui::TableSetupColumn("spent", ImGuiTableColumnFlags_WidthStretch, 0.22f);
    ImGui::TableSetupColumn("add", ImGuiTableColumnFlags_WidthStretch, 0.14f);
    for (int index = 0; index < 4; ++index) {
        ImGui::PushID(index);
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ui::text_unformatted(attribute_rows[index]);
        ImGui::TableNextColumn();
        const std::int32_t value = have.get(index);
        ui::text_unformatted(std::to_string(value));
        ImGui::TableNextColumn();
        if (const std::int32_t points = spent.get(index); points != 0) {
            text_gold(number("+%lld", points));
        } else {
            ui::text_disabled("--");
        }
        ImGui::TableNextColumn();
        // At 63 a point can still be spent, which makes 64; from 64 on, or without points, the
        // button is greyed.
        ImGui::BeginDisabled(!(sheet.attribute_points > 0 && value <= 63));
        if (ImGui::SmallButton("+")) spend_attribute(static_cast<std::uint8_t>(index));
        ImGui::EndDisabled();
        // ImGui reports no hover on a disabled item unless asked to, and the button is always
        // disabled when this tooltip is due.
        if (value > 63 && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
            ui::tooltip("already as high as it goes");
        }
        ImGui::PopID();
    }
    ImGui::EndTable();
}

void skills_panel::draw_skills(const hero_sheet& sheet, icon_cache* icons) {
    ui::text_disabled("what you know");
    if (sheet.skill_points > 0) {
        ImGui::SameLine();
        text_gold(number("-- %lld to spend", sheet.skill_points));
    }
    const std::int64_t total = total_school_points(sheet.school_points);
    if (sheet.may_reset) {
        if (total > 0) {
            ImGui::SameLine(372);
            if (ImGui::SmallButton("reset skills")) ask_reset_skills();
            if (ImGui::IsItemHovered()) ui::tooltip("every skill point back -- your attributes stay as they are");
        }
    } else if (total > 0) {
        ui::text_disabled("a mentor in the shared city can reset this");
    }
    ImGui::Spacing();

    const std::vector<const school*> schools = schools_of_class(sheet.calling);
    // A calling without schools stops here, so its basics are not listed either.
    if (schools.empty()) {
        ui::text_disabled("no schools for a " + sheet.calling + " yet");
        return;
    }
    const std::vector<std::string>& basics = basics_of_class(sheet.calling);
    if (!basics.empty()) {
        ui::text_disabled("what you are");
        ImGui::SameLine();
        ui::text_disabled("-- yours from the first day, and not bought");
        ImGui::PushID("##basics");
        // Tracks the first tile really drawn and not index 0: ids without a skill are skipped, and
        // a SameLine() before the first tile would pull it up onto the heading's line.
        bool first = true;
        for (std::size_t i = 0; i < basics.size(); ++i) {
            const skill* known = find_skill(basics[i]);
            if (!known) continue;
            if (!first) ImGui::SameLine();
            // One row that never wraps: past the window's right edge nothing more can be seen.
            if (!first && past_right_edge()) break;
            first = false;
            ImGui::PushID(static_cast<int>(i));
            // Level 0 means there is none to show, so a basic skill has no badge and no "learned
            // at level" line.
            draw_skill_tile(*known, true, false, 0, icons);
            ImGui::PopID();
        }
        ImGui::PopID();
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
    }

    for (const school* each : schools) {
        ImGui::PushID(each->id.c_str());
        const std::int32_t p = school_points(sheet.school_points, *each);
        // The cap keeps five times n within 32 bits.
        const auto n = static_cast<std::int32_t>(std::min<std::size_t>(each->ladder.size(), INT32_MAX / 5));
        // Held to the ladder's length, so once the whole school is open no tile's index equals
        // `opened` and none is marked as next.
        const std::int32_t opened = std::min(skills_unlocked_by_points(p), n);
        const std::int32_t needed = points_for_whole_school(n);
        ui::text_unformatted(each->name);
        ImGui::SameLine();
        ui::text_disabled(std::to_string(p) + " / " + std::to_string(needed));
        ImGui::SameLine(400);
        ImGui::BeginDisabled(sheet.skill_points <= 0 || p >= needed);
        if (ImGui::SmallButton("+")) spend_school_point(each->id);
        ImGui::EndDisabled();
        if (p < needed) {
            // Shows the progress within the current five points: 7 points leave 2 of 5, a bar at
            // 0.4. A negative count is taken as 0, since its remainder would be negative. The
            // empty label keeps ImGui from writing a percentage.
            ImGui::ProgressBar(static_cast<float>(std::max(p, 0) % 5) / 5.0f, ImVec2(-FLT_MIN, 6), "");
        } else {
            ui::text_disabled("the whole school");
        }
        bool first = true;
        for (std::int32_t i = 0; i < n; ++i) {
            const skill* known = find_skill(each->ladder[static_cast<std::size_t>(i)]);
            if (!known) continue;
            if (!first) ImGui::SameLine();
            if (!first && past_right_edge()) break;
            first = false;
            ImGui::PushID(i);
            // With opened at 3, tiles 0 to 2 are known, tile 3 is framed as the next one and the
            // rest are dimmed. The index is the rung on the ladder, so a skipped id does not shift
            // the others.
            draw_skill_tile(*known, i < opened, i == opened, level_for_school_skill(i), icons);
            ImGui::PopID();
        }
        ImGui::Spacing();
        ImGui::Separator();
        ImGui::Spacing();
        ImGui::PopID();
    }
}

// A known skill is drawn in full and can be dragged; an unknown one is faded, with a gold frame if
// it comes next and a dark one otherwise. A level above 0 adds the badge while the skill is
// unknown, and a line in the tooltip either way.
void skills_panel::draw_skill_tile(const skill& shown, bool known, bool next, std::int32_t level, icon_cache* icons) {
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 end(at.x + tile, at.y + tile);
    const ImTextureID picture = icons ? icons->icon_id(shown.icon) : ImTextureID{};
    if (picture) {
        ImGui::Image(picture, ImVec2(tile, tile), ImVec2(0, 0), ImVec2(1, 1), ImVec4(1, 1, 1, known ? 1.0f : 0.28f));
    } else {
        ImGui::Dummy(ImVec2(tile, tile));
    }
    // Read while the tile is still the last item, before the drag preview can submit its own
    // picture and text.
    const bool hovered = ImGui::IsItemHovered();
    if (next) {
        list->AddRect(at, end, gold_packed(), 2.0f, 0, 2.0f);
    } else if (!known) {
        list->AddRect(at, end, IM_COL32(0, 0, 0, 153), 2.0f, 0, 1.0f);
    }
    if (!known && level > 0) {
        const std::string badge = std::to_string(level);
        const ImVec2 size = ImGui::CalcTextSize(badge.c_str());
        // Measured back from the tile's lower right corner, leaving 3 pixels at either side of the
        // digits and 1 above and below: text of 14 by 13 gives a box of 20 by 15.
        const ImVec2 box(end.x - size.x - 6.0f, end.y - size.y - 2.0f);
        list->AddRectFilled(box, end, IM_COL32(10, 10, 14, 220), 3.0f);
        const ImU32 colour = next ? gold_packed() : ImGui::ColorConvertFloat4ToU32(ImVec4(0.85f, 0.85f, 0.85f, 1.0f));
        list->AddText(ImVec2(box.x + 3.0f, box.y + 1.0f), colour, badge.c_str());
    }
    if (known && ImGui::BeginDragDropSource(ImGuiDragDropFlags_SourceAllowNullID)) {
        // The extra byte sends the closing NUL along, where the drop target ends its reading.
        ImGui::SetDragDropPayload(skill_payload_type, shown.id.c_str(), shown.id.size() + 1);
        drag_preview(shown.id, icons);
        ImGui::EndDragDropSource();
    }
    // While anything is being dragged the drag's own preview is the tooltip, so this one stays
    // away.
    if (!hovered || ImGui::GetDragDropPayload()) return;
    ImGui::SetNextWindowSize(ImVec2(300, 0));
    ImGui::BeginTooltip();
    // The wrap position counts from the window's left edge, so the text ends one padding short of
    // the width of 300: at 292 with a padding of 8.
    ImGui::PushTextWrapPos(300.0f - ImGui::GetStyle().WindowPadding.x);
    ui::text_unformatted(shown.name);
    if (!shown.description.empty()) ui::text_disabled(shown.description);
    const ImVec4 light{0.7f, 0.7f, 0.7f, 1.0f};
    if (level > 0) ui::text_coloured(known ? light : gold, number("learned at level %lld", level));
    if (!known) {
        text_gold("not learned yet");
    } else {
        ui::text_disabled(shown.spell.present ? "drag onto a slot to put it there" : "no spell for this one yet");
    }
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
}

// ---- over the HUD's bar

void skills_panel::draw_bar_targets(glm::vec2 display, const hero_sheet& sheet, icon_cache* icons) {
    const glm::vec2 slot0 = hud::bar_slot_position(display, 0);
    const glm::vec2 slot7 = hud::bar_slot_position(display, 7);
    const glm::vec2 slot = hud::bar_slot_size();
    // Slots 0 and 7 are the two ends of the row; this is the right edge of the last one, used to
    // place the lock button and to size the targets window.
    const float right = slot7.x + slot.x;

    // One pixel of padding around the button of 22 fills the window of 24 exactly.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(1, 1));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::SetNextWindowPos(ImVec2(right + 6.0f, slot0.y + (slot.y - 22.0f) / 2.0f));
    ImGui::SetNextWindowSize(ImVec2(24, 24));
    if (ImGui::Begin("##bar_catch", nullptr, overlay_flags)) {
        if (ImGui::Button(bar_locked_ ? "L" : "U", ImVec2(22, 22))) bar_locked_ = !bar_locked_;
        if (ImGui::IsItemHovered()) {
            ui::tooltip(bar_locked_ ? "the bar is locked: things can be put on it, not taken off -- click to rearrange it"
                                    : "the bar can be rearranged -- click to lock it");
        }
    }
    ImGui::End();
    ImGui::PopStyleVar(2);

    // A drag that ended while the locked bar showed no targets is settled all the same, so an
    // entry dragged off the window's bar rows leaves the bar as it would over an open bar.
    if (bar_locked_ && !ImGui::GetDragDropPayload()) {
        // No payload is left at this point, so the drag is over and false can be passed outright.
        // Returning here means a locked bar has its targets window only while something is
        // dragged, and otherwise takes no clicks on its slots.
        finish_bar_drag(sheet, false);
        return;
    }

    // Without padding, border or spacing the invisible buttons cover the slots exactly.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0, 0));
    ImGui::SetNextWindowPos(ImVec2(slot0.x, slot0.y));
    ImGui::SetNextWindowSize(ImVec2(right - slot0.x, slot.y));
    if (ImGui::Begin("##bar_targets", nullptr, overlay_flags)) {
        ImDrawList* list = ImGui::GetWindowDrawList();
        // A page number beyond the last shows the last page, which keeps the entries below within
        // the bar.
        const std::size_t page = std::min<std::size_t>(sheet.bar_page, bar_pages - 1);
        for (std::int32_t i = 0; i < static_cast<std::int32_t>(bar_page_slots); ++i) {
            const std::size_t entry = page * bar_page_slots + static_cast<std::size_t>(i);
            const glm::vec2 at = hud::bar_slot_position(display, i);
            ImGui::PushID(1000 + i);
            // Each button is placed by the HUD's own slot position and not by ImGui's layout, so
            // the targets lie where the HUD has its slots.
            ImGui::SetCursorScreenPos(ImVec2(at.x, at.y));
            ImGui::InvisibleButton("##slot", ImVec2(slot.x, slot.y));
            // A locked bar is a target but no source: things can be put on it, not dragged off it.
            if (!bar_locked_) bar_slot_drag_source(sheet, entry, icons);
            bar_slot_drop_target(sheet, entry);
            // During a drag the item it began at stays active and would block hovering elsewhere;
            // the flag lets the slot under the pointer light up all the same.
            if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem)) {
                list->AddRect(ImVec2(at.x, at.y), ImVec2(at.x + slot.x, at.y + slot.y), gold_packed(), 2.0f, 0, 2.0f);
                const bool holds = entry < sheet.bar.size() && !sheet.bar[entry].empty();
                if (!bar_locked_ && holds && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) empty_bar_entry(sheet, entry);
            }
            ImGui::PopID();
        }
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    // Comes after the slots have had their chance at the release, so a drop on one has already set
    // bar_changed and its source entry is not cleared.
    finish_bar_drag(sheet, drag_in_progress());
}

}  // namespace quillmere
