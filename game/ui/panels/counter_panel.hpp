#pragma once
// The counter of a shop keeper: the shop's wares ("for sale"), the hero's stacks the shop would
// take ("yours"), a quantity dialog for one purchase or sale and a button that sells every ticked
// stack. The counter never changes the inventory and never speaks to the server: a confirmed
// trade becomes a request that the frame code takes once per frame and sends.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "game/content/shops.hpp"
#include "game/world/item_stack.hpp"

namespace quillmere {

class inventory;
class icon_cache;

enum class trade_kind : std::int32_t { none = 0, buy = 1, sell = 2 };

struct trade_line {
    std::string item_id;
    std::uint8_t level = 0;
    std::int32_t count = 0;
    std::int32_t bag_index = -1;  // the sold stack's cell; -1 for a purchase
};

struct trade_request {
    trade_kind kind = trade_kind::none;
    std::string shop_id;
    std::vector<trade_line> lines;
};

enum class quantity_mode : std::int32_t { closed = 0, choose = 1, confirm = 2 };

struct quantity_dialog {
    quantity_mode mode = quantity_mode::closed;
    bool buying = true;
    std::string item_id;
    std::uint8_t level = 0;
    std::int32_t count = 1;
    std::int32_t most = 1;
    std::int32_t bag_index = -1;  // the cell a sale comes from
};

// Empty for things nobody wears; else "needs 12 strength, 8 dexterity" for base attributes below
// the requirements, or "not for a <class>" when the owner's calling may not use it.
std::string why_not_usable(const item_definition& item, const inventory& items);
// How many pieces the hero may buy at once: 1 when the price is below 1, else what the coins
// pay for, at least 1, at most 5000 for stacking items and 1 for the rest.
std::int32_t most_to_buy(const item_definition& item, std::int64_t coins, std::int64_t price);

class counter_panel {
public:
    void open(const quillmere::shop* shop);
    void close();
    void toggle(const quillmere::shop* shop);
    const quillmere::shop* shop() const { return open_ ? shop_ : nullptr; }
    bool is_open() const { return open_; }

    void ask_quantity(bool buying, const std::string& item_id, std::uint8_t level, std::int32_t most,
                      std::int32_t bag_index = -1);
    // Once per frame, also while closed.
    void draw(const inventory& items, icon_cache* icons);
    // The counter lies left of this x (the bag's edge while the bag is open beside it); it is set
    // every frame before `draw`.
    void keep_left_of(float x) { right_limit_ = x; }
    // The request confirmed this frame, taken once; kind none when there is none.
    trade_request request();

    // The pieces of `draw` that decide something, for the frame and for tests.
    void set_ticked(std::uint64_t index, bool ticked);
    // Drops ticks whose cell no longer qualifies; returns what the shop pays for the rest.
    std::int64_t prune_ticks(const inventory& items);
    void sell_ticked(const inventory& items);
    // Buy, Sell: the dialog's trade becomes the request; the dialog rests either way.
    void confirm_dialog();
    void cancel_dialog();
    void set_dialog_count(std::int32_t count);

    const quantity_dialog& dialog() const { return dialog_; }
    const std::set<std::uint64_t>& ticked() const { return ticked_; }

private:
    void draw_for_sale(const inventory& items, icon_cache* icons);
    void draw_yours(const inventory& items, icon_cache* icons);
    void draw_dialog(const inventory& items, icon_cache* icons);
    // Whether a bag cell may be offered for sale here.
    bool sellable(const item_stack& stack) const;

    const quillmere::shop* shop_ = nullptr;
    float right_limit_ = 0.0f;  // 0: the screen's edge
    bool open_ = false;
    trade_request request_;
    quantity_dialog dialog_;
    std::set<std::uint64_t> ticked_;
    // The dialog's ImGui popup while ImGui holds it open; a counter closed from outside its
    // window closes it at its next draw, so that no unseen modal keeps the mouse.
    unsigned int popup_id_ = 0;
    // What the window holds below its table, as last drawn: the table leaves it the room.
    float footer_height_ = 0.0f;
};

}  // namespace quillmere
