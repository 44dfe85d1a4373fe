#pragma once
// The "Marketplace" window, where players sell stacks to each other through the game server:
// everybody's listings with a buy button, the hero's own with a take-back button, and a form that
// puts a bag stack up for a price. Unlike the counter it calls the client's senders itself; it
// shows the page and the result text the client last decoded and never waits.
#include <cstdint>
#include <set>
#include <string>

#include <glm/vec2.hpp>

#include "game/world/item_stack.hpp"

namespace quillmere {

class inventory;
namespace net {
class client;
struct market_listing;
}  // namespace net

// What a stack is proposed for: the merchant's buying price at its level times the count, or 10
// a piece when there is no merchant or the item is unknown; held within 1..the 32-bit limit.
std::int32_t proposed_market_price(const item_stack& stack);
// "name" or "name xN" for two pieces or more.
std::string market_listing_text(const net::market_listing& listing);

class market_panel {
public:
    void set_open(bool open);
    void toggle();
    bool is_open() const { return open_; }
    void draw(glm::vec2 screen_size, const inventory& items, net::client& client);
    void set_result_text(std::string text) { result_text_ = std::move(text); }

    // The form's choice and its "put it up", as the "sell" tab does them.
    void choose(const inventory& items, std::int32_t slot);
    void put_up(const inventory& items, net::client& client);

    std::uint8_t page_shown() const { return page_shown_; }
    bool page_asked() const { return page_asked_; }
    std::int32_t chosen_slot() const { return chosen_slot_; }
    std::int32_t how_many() const { return how_many_; }
    std::int32_t price() const { return price_; }
    const std::string& result_text() const { return result_text_; }

private:
    // A buy or take-back of the listing, unless one is already waiting for its answer.
    void ask_once(net::client& client, std::uint64_t listing_id, bool buy);
    void ask_page(net::client& client, std::uint8_t page);
    void draw_for_sale(const inventory& items, net::client& client);
    void draw_yours(const inventory& items, net::client& client);
    void draw_form(const inventory& items, net::client& client);

    bool open_ = false;
    std::uint8_t page_shown_ = 0;
    bool page_asked_ = false;
    std::int32_t chosen_slot_ = -1;
    std::int32_t how_many_ = 0;
    std::int32_t price_ = 1;
    std::string result_text_;
    // Listings whose buy or take-back is on its way: one request each until the server answers.
    std::set<std::uint64_t> asked_;
};

}  // namespace quillmere
