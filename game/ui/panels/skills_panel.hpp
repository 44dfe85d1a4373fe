#pragma once
// The hero's "skills and stats" window and the drag-and-drop layer over the HUD's action bar.
// The panel never changes the hero: it gathers requests that the frame code takes once a frame
// and turns into messages (or, offline, into its own bar).
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <glm/vec2.hpp>

#include "game/content/action_bar.hpp"
#include "game/content/attributes.hpp"
#include "game/content/skills.hpp"
#include "game/ui/panels/bag_panel.hpp"

namespace quillmere {

class icon_cache;

// The hero as the window shows it, built by the frame code every frame.
struct hero_sheet {
    std::string name;
    std::string calling;
    std::int32_t level = 1;
    std::int64_t experience = 0;
    std::int64_t experience_needed = 0;  // <= 0: nothing to show
    std::int32_t attribute_points = 0;
    std::int32_t skill_points = 0;
    std::int64_t honour = 0;
    attributes spent_attributes;
    school_points_map school_points;
    bool may_reset = false;  // a mentor is within reach
    float attack = 0.0f;
    float defence = 0.0f;
    float mana = 0.0f;
    float max_mana = 0.0f;
    bar_slots bar = bar_slots(bar_slot_count);
    std::uint32_t bar_page = 0;  // above 3 counts as 3
};

struct skills_requests {
    bool spend_attribute = false;
    std::uint8_t attribute = 0;  // 0 health, 1 strength, 2 dexterity, 3 intelligence
    bool spend_school_point = false;
    std::string school;  // the school's catalogue key
    bool bar_changed = false;
    bar_slots bar;  // with bar_changed: the whole new bar, 32 entries; else empty (no allocation)
    bool reset_stats = false;
    bool reset_skills = false;
};

// Drag-and-drop payload types; the bag's own is bag_slot_payload_type.
inline constexpr const char* skill_payload_type = "skill";
inline constexpr const char* bar_slot_payload_type = "bar_slot";
// The bag's payload: the bag index (8 bytes), then the item id NUL-terminated in 64 bytes.
inline constexpr std::size_t bag_payload_size = 72;
inline constexpr std::size_t bag_payload_item_offset = 8;

// The catalogue's item is worth a bar slot: drinking it heals, restores mana or gives a status.
bool is_drinkable(const std::string& item_id);
// The item id of a "bag_slot" payload; empty for a payload of another size.
std::string bag_payload_item(std::span<const std::uint8_t> payload);

class skills_panel {
public:
    skills_panel() = default;
    skills_panel(const skills_panel&) = delete;
    skills_panel& operator=(const skills_panel&) = delete;

    void set_open(bool value) { open_ = value; }
    void toggle() { open_ = !open_; }
    bool is_open() const { return open_; }
    bool is_bar_locked() const { return bar_locked_; }
    void set_bar_locked(bool value) { bar_locked_ = value; }
    std::int32_t drag_from() const { return drag_from_; }

    // The window, while open. `icons` may be null (no pictures).
    void draw(glm::vec2 display, const hero_sheet& sheet, icon_cache* icons);
    // The lock button and the drop targets over the HUD's bar; settles ended drags.
    void draw_bar_targets(glm::vec2 display, const hero_sheet& sheet, icon_cache* icons);
    skills_requests take_requests();

    // The requests the controls make; every bar change starts again from the sheet's bar.
    void put_on_bar(const hero_sheet& sheet, std::size_t entry, const std::string& id);
    void swap_on_bar(const hero_sheet& sheet, std::size_t entry, std::size_t other);
    void empty_bar_entry(const hero_sheet& sheet, std::size_t entry);
    // Puts the bag payload's item on the entry when it is drinkable; false leaves all as it was.
    bool put_drink_on_bar(const hero_sheet& sheet, std::size_t entry, std::span<const std::uint8_t> payload);
    void spend_attribute(std::uint8_t index);
    void spend_school_point(const std::string& school_id);
    void ask_reset_stats() { pending_.reset_stats = true; }
    void ask_reset_skills() { pending_.reset_skills = true; }
    // A drag from a bar entry that ended (`dragging` false) without landing on an entry this
    // frame takes the entry off the bar.
    void finish_bar_drag(const hero_sheet& sheet, bool dragging);
    void start_bar_drag(std::size_t entry) { drag_from_ = static_cast<std::int32_t>(entry); }

private:
    void draw_bar_section(const hero_sheet& sheet, icon_cache* icons);
    void draw_bar_page(const hero_sheet& sheet, std::size_t page, icon_cache* icons);
    void draw_traits(const hero_sheet& sheet);
    void draw_skills(const hero_sheet& sheet, icon_cache* icons);
    void draw_skill_tile(const skill& shown, bool known, bool next, std::int32_t level, icon_cache* icons);
    void bar_slot_drag_source(const hero_sheet& sheet, std::size_t entry, icon_cache* icons);
    void bar_slot_drop_target(const hero_sheet& sheet, std::size_t entry);
    void start_bar_change(const hero_sheet& sheet);

    bool open_ = false;
    bool bar_locked_ = true;
    std::int32_t drag_from_ = -1;
    skills_requests pending_;
};

}  // namespace quillmere
