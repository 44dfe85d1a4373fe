#pragma once
// The upgrade altar, where three pieces of one item at one level become one of the next: the
// rules, how upgrades look, a bench with the laid-out kind and its preview, and the list of what
// the hero has three of. The altar changes nothing itself: `draw` returns true on the frame
// "combine" is pressed and the frame code combines and passes the outcome back.
#include <cstdint>
#include <string>
#include <vector>

#include <imgui.h>

namespace quillmere {

class inventory;
class icon_cache;
struct item_definition;
struct item_stack;

// The preview of upgrading a kind at `level`: "N +L  becomes  N +L+1", the chance line, then one
// line per attribute granted at the next level and one for defence when the item has any.
std::vector<std::string> altar_preview(const item_definition& item, std::uint8_t level);

// An NPC's display name as the altar's title: every "(" and ")" removed.
std::string altar_title_from_npc_name(const std::string& name);

class altar_panel {
public:
    void open() { open_ = true; }
    void close() { open_ = false; }
    void toggle() { open_ = !open_; }
    bool is_open() const { return open_; }
    // An empty name gives "Altar".
    void set_title(const std::string& name);
    const std::string& title() const { return title_; }

    const std::string& chosen_item() const { return chosen_id_; }
    std::uint8_t chosen_level() const { return chosen_level_; }
    // Lays out a kind, as a row's "lay out" does.
    void lay_out(const std::string& item_id, std::uint8_t level);

    // The list's rows: bag stacks of known kinds the hero has three of, in bag order, apart from
    // the laid-out kind.
    std::vector<item_stack> choices(const inventory& items) const;

    bool draw(const inventory& items, icon_cache* icons);
    void show_result(bool success);

private:
    void clear_chosen();
    bool can_upgrade(const inventory& items) const;
    void draw_altar_slot(icon_cache* icons, const std::string& item_id, bool lit);
    void draw_upgrade_looks(icon_cache* icons);
    // The three slots and the result, the preview and "combine"; true on the frame it is pressed.
    bool draw_bench(const inventory& items, icon_cache* icons);
    void draw_preview(bool ok);
    void draw_list(const inventory& items, bool ok);

    bool open_ = false;
    std::string title_ = "Altar";
    std::string chosen_id_;
    std::uint8_t chosen_level_ = 0;
    double result_time_ = -1.0;
    bool result_success_ = true;
};

}  // namespace quillmere
