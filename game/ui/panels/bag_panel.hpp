#pragma once
// The "Bag" window: the six worn slots as a paper doll, the hero's figures, the 24 bag cells, a
// message line and a footer. Every wear, take-off, move and combine is applied to the inventory
// at once; `draw` only tells the caller that the inventory changed, and the caller reports it.
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include <glm/vec2.hpp>
#include <imgui.h>

#include "game/world/item_stack.hpp"

namespace quillmere {

class inventory;
class icon_cache;

// The "bag_slot" drag-and-drop payload, exactly 72 bytes: the dragged cell's bag index, then the
// item id cut to 63 characters and zero-filled. Acceptors ignore a payload of any other size.
struct bag_slot_payload {
    std::uint64_t index = 0;
    char item_id[64] = {};
};
static_assert(sizeof(bag_slot_payload) == 72, "the payload's size is what acceptors check");

inline constexpr const char* bag_slot_payload_type = "bag_slot";

// A cell's rectangle on screen.
struct screen_box {
    ImVec2 min{0, 0};
    ImVec2 max{0, 0};
    ImVec2 centre() const { return ImVec2((min.x + max.x) / 2, (min.y + max.y) / 2); }
};

bag_slot_payload make_bag_slot_payload(std::uint64_t index, const std::string& item_id);
// False, `out` untouched, for no payload or one whose size is not 72.
bool read_bag_slot_payload(const ImGuiPayload* payload, bag_slot_payload& out);

class bag_panel {
public:
    void set_open(bool open) { open_ = open; }
    void toggle() { open_ = !open_; }
    bool is_open() const { return open_; }
    void set_combine_in_bag(bool on) { combine_in_bag_ = on; }

    // Once per frame; false while closed. True when the inventory changed this frame.
    bool draw(glm::vec2 screen_size, inventory& items, icon_cache* icons);
    // The left edge of the HUD's column at the right (the minimap over the log), which the bag
    // keeps clear of where that leaves a trade counter room beside it; 0 when unknown.
    void keep_clear_of_column(float left) { column_left_ = left; }
    // The bag's left edge as last drawn.
    float left() const { return left_; }
    std::string take_item_to_use();
    void show_message(std::string text);

    // What a click on a bag cell does (the click action of `draw`); true when the inventory changed.
    bool click_stack(inventory& items, const item_stack& clicked, bool shift);
    // What a "bag_slot" drop on a worn slot does; true when the frame counts as a change.
    bool drop_on_worn(inventory& items, const bag_slot_payload& payload);

    const std::string& message() const { return message_; }
    float message_time_left() const { return message_time_left_; }
    std::int32_t hovered_slot() const { return hovered_slot_; }
    // Screen rectangle of a bag cell (0..23) or worn slot (1..6) as last drawn; zero before.
    screen_box cell_rect(int index) const;
    screen_box worn_rect(int slot) const;

    // The roll of combining in the bag, uniform in [0, 1); empty: the inventory's own generator.
    void set_combine_roll(std::function<float()> roll) { combine_roll_ = std::move(roll); }

private:
    float place(glm::vec2 screen_size) const;
    bool draw_worn_slots(inventory& items, icon_cache* icons);
    bool draw_worn_slot(inventory& items, icon_cache* icons, int slot);
    void draw_stat_lines(const inventory& items);
    bool draw_bag_cell(inventory& items, icon_cache* icons, int index, float size);
    void draw_footer(const inventory& items);
    int combine(inventory& items, const item_stack& stack);

    std::string item_to_use_;
    bool open_ = false;
    std::int32_t hovered_slot_ = -1;
    bool move_pending_ = false;
    std::uint64_t move_from_ = 0;
    std::uint64_t move_to_ = 0;
    bool combine_in_bag_ = false;
    std::string message_;
    float message_time_left_ = 0.0f;

    std::function<float()> combine_roll_;
    std::array<screen_box, 24> cell_rects_{};
    std::array<screen_box, 7> worn_rects_{};
    float column_left_ = 0.0f;
    float left_ = 0.0f;
};

}  // namespace quillmere
