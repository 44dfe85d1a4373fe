#pragma once
// The in-game store: skins and boosts from the skins catalogue, what the website has on sale,
// a preview of the chosen skin on the hero, and purchases through the Steam overlay or the
// player's browser. draw runs every frame, open or not, because the purchase steps run in it;
// nothing here ever waits on the website.
#include <chrono>
#include <cstdint>
#include <deque>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "game/net/browser_sign_in.hpp"
#include "game/net/steam_site.hpp"
#include "game/ui/panels/preview_stage.hpp"
#include "game/ui/panels/store_catalogue.hpp"

namespace quillmere {

class steam_session;
namespace net {
class client;
}

class store_panel {
public:
    // Longest wait for the Steam overlay's answer before the store gives the purchase up (a late
    // answer for the order is still finished).
    static constexpr std::chrono::minutes steam_wait{10};

    store_panel() = default;
    store_panel(const store_panel&) = delete;
    store_panel& operator=(const store_panel&) = delete;

    std::string asset_root;  // folder of "skins/catalog.json"

    void set_site(const std::string& address);
    void set_steam(steam_session* steam) { steam_ = steam; }
    void set_stage(preview_stage* stage) { stage_ = stage; }
    void set_wearer(const std::string& calling, const std::string& side, const preview_look& look);

    void draw(const glm::vec2& screen, net::client& client);
    bool is_open() const { return open_; }
    void toggle();
    void ask_what_is_on_sale();

    bool is_on_sale(const store_product& p) const;
    bool is_listed(const store_product& p) const;
    bool through_steam() const;
    void load_catalogue();

    // The row buttons' actions, public for the frame code's tests.
    void buy(const store_product& product, net::client& client);
    void cancel();

    const std::vector<store_product>& products() const { return products_; }
    const std::string& status() const { return status_; }
    const std::string& pending_product() const { return pending_product_; }
    const std::string& selected() const { return selected_; }
    std::uint64_t steam_order() const { return steam_order_; }
    bool asking_on_sale() const { return on_sale_request_.valid(); }
    bool refreshing() const { return token_refresh_.valid(); }
    // Shorter listener waits for tests.
    void set_listener_limits(net::browser_sign_in::limits l) { purchase_listener_.set_limits(l); }
    void set_steam_wait(std::chrono::milliseconds wait) { steam_wait_ = wait; }

private:
    void pump_steam_purchase(net::client& client);
    void take_listener_outcome(net::client& client);
    void refresh_token_step(net::client& client);
    void take_on_sale_answer();
    void choose_default_selection();
    void draw_row(const store_product& p, net::client& client, const std::string& account,
                  const std::set<std::string>& owned, const std::string& worn,
                  const std::vector<std::string>& boost_names, const std::vector<std::int32_t>& boost_counts);
    void draw_preview(float width);
    // While a purchase waits for a browser that would not open: its address, to open by hand.
    void draw_unopened_address();
    void finish_purchase(const std::string& token, net::client& client);
    bool may_cancel() const;

    std::string site_url_;
    std::vector<store_product> products_;
    bool catalogue_loaded_ = false;
    bool open_ = false;
    std::string pending_product_;
    steam_session* steam_ = nullptr;
    std::uint64_t steam_order_ = 0;
    std::string status_;
    preview_stage* stage_ = nullptr;
    std::string wearer_class_;
    std::string wearer_side_;
    preview_look wearer_look_;
    std::string selected_;
    std::optional<std::set<std::string>> on_sale_;
    std::optional<std::set<std::string>> listed_;
    std::map<std::string, std::string> waiting_;
    bool token_refreshed_ = false;
    bool refresh_outdated_ = false;  // a purchase token came after the running refresh began
    // Orders given up on while the overlay was silent, and their late answers waiting for the
    // website to be free.
    std::map<std::uint64_t, std::string> abandoned_orders_;  // order to product
    std::deque<std::pair<std::uint64_t, std::string>> late_authorised_;
    std::optional<std::string> abandoned_buy_;  // product of a buy call cancelled in flight
    bool finishing_ = false;      // the call in flight is a finish call
    std::chrono::steady_clock::time_point steam_deadline_{};
    std::chrono::milliseconds steam_wait_ = steam_wait;
    // Declared last: destroyed first, so running tasks end before the state they never touch.
    net::steam_site steam_site_;
    net::browser_sign_in purchase_listener_;
    std::future<std::optional<std::string>> on_sale_request_;
    std::future<std::string> token_refresh_;
};

}  // namespace quillmere
