/*
 * Runs the store window and the purchases made in it, either through the Steam overlay or through
 * a page in the player's browser. draw() drives everything once a frame: it first moves a running
 * purchase along, even with the window closed, and then, if open, collects background answers and
 * draws the rows and the preview. pending_product_ is the lock both ways of buying share: while it
 * holds an id, no other purchase can start. A purchase ends with a new sign-in token, which is
 * checked against the signed-in account before it is saved or sent. Network waits happen off the
 * frame, so each step polls and returns at once when there is no answer.
 */
#include "game/ui/panels/store_panel.hpp"

#include <algorithm>
#include <string_view>
#include <system_error>
#include <utility>

#include <imgui.h>

#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "game/assets/game_data.hpp"
#include "game/net/client.hpp"
#include "game/net/password_sign_in.hpp"
#include "game/net/secret_address.hpp"
#include "game/net/sign_in_token.hpp"
#include "game/net/steam_session.hpp"
#include "game/net/website.hpp"
#include "game/ui/imgui_compat.hpp"
#include "game/ui/text.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/widgets.hpp"

namespace quillmere {

namespace {

constexpr float store_preview_width = 260.0f;
const ImVec4 green{0.45f, 0.85f, 0.5f, 1.0f};
constexpr const char* thank_you = "Thank you! It is yours.";

// Polls without waiting. valid() has to come first, because wait_for on a future without shared
// state is undefined.
template <typename T>
bool ready(const std::future<T>& f) {
    return f.valid() && f.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

// Kept on disk only for a player who chose to be remembered (a saved token exists). A save that
// fails leaves the older token, and says so.
void keep_if_remembered(const std::string& token) {
    if (net::load_token().empty()) return;
    try {
        net::save_token(token);
    } catch (const std::exception& e) {
        orv::log_error("quillmere-online:", orv::printable(e.what()));
    }
}

// The player may have logged out and signed in to another account while a website answer was on
// its way: a token for another account than the one signed in now is not this session's.
bool for_the_signed_in_account(const std::string& token, const net::client& client) {
    // Compares the accounts inside the tokens rather than the tokens themselves, since a renewed
    // token differs from the one it replaces.
    return net::token_subject(token) == net::token_subject(client.login_token());
}

}  // namespace

void store_panel::set_site(const std::string& address) {
    site_url_ = address;
    // The paths added later begin with their own slash, so closing slashes are removed here to
    // avoid doubling them.
    while (!site_url_.empty() && site_url_.back() == '/')
        site_url_.pop_back();
    steam_site_.set_site(address);
}

void store_panel::set_wearer(const std::string& calling, const std::string& side, const preview_look& look) {
    wearer_class_ = calling;
    wearer_side_ = side.empty() ? "humans" : side;
    wearer_look_ = look;
}

void store_panel::toggle() {
    open_ = !open_;
    // Each opening asks for the on-sale list again and allows one new token refresh; closing
    // leaves requests in flight alone.
    if (open_) {
        ask_what_is_on_sale();
        token_refreshed_ = false;
    }
}

void store_panel::ask_what_is_on_sale() {
    // A valid future is still running or holds an answer not yet taken. Overwriting a running one
    // would block the frame, as the destructor of a std::async future waits for its thread.
    if (on_sale_request_.valid()) return;
    try {
        on_sale_request_ = std::async(std::launch::async, [url = site_url_ + "/store/on-sale.json"] {
            return net::http_get(url, 5000);
        });
    } catch (const std::system_error&) {
        // No thread to spare: the store shows the catalogue as it stands.
    }
}

// Until the website has answered, every product counts as on sale.
bool store_panel::is_on_sale(const store_product& p) const { return !on_sale_ || on_sale_->contains(p.id); }

// A product can be listed without being on sale; its row then shows a waiting text instead of a
// Buy button. Without a separate list, the two questions have the same answer.
bool store_panel::is_listed(const store_product& p) const { return listed_ ? listed_->contains(p.id) : is_on_sale(p); }

// Also the null check for steam_: code that uses the pointer asks this first.
bool store_panel::through_steam() const { return steam_ && steam_->running(); }

void store_panel::load_catalogue() {
    // Set before reading, so a missing or faulty file leaves an empty store instead of being read
    // again every frame.
    catalogue_loaded_ = true;
    const auto text = read_game_data(asset_root + "/skins/catalog.json");
    products_ = text ? parse_store_catalogue(*text) : std::vector<store_product>{};
}

// ---- purchases

void store_panel::buy(const store_product& product, net::client& client) {
    if (!pending_product_.empty()) return;
    const std::string token = client.login_token();
    const std::string account = net::token_subject(token);
    if (account.empty()) return;
    // Taken before either way of buying begins; the early returns below must clear it again, or
    // every Buy button would stay disabled.
    pending_product_ = product.id;
    if (through_steam()) {
        status_ = "Asking Steam...";
        std::string language = steam_->game_language();
        if (language.empty()) language = "english";
        abandoned_buy_.reset();
        steam_site_.buy(token, product.id, language);
        return;
    }
    // Built from the configured site only; both outside parts are encoded so neither can add
    // query fields or leave the path.
    const std::string address =
        site_url_ + "/store/buy/" + url_component(product.id) + "?account=" + url_component(account);
    if (net::web_origin(address).empty()) {
        status_ = "The website address cannot be opened in a browser.";
        pending_product_.clear();
        return;
    }
    // The page takes a payment and hands back a sign-in token: https, or this machine for tests.
    if (!net::may_carry_secrets(address)) {
        status_ = "The website address is not secure (https), so nothing was sent.";
        pending_product_.clear();
        return;
    }
    status_ = "Finish in your browser.";
    // From here take_listener_outcome() watches for the token or the failure and releases
    // pending_product_.
    purchase_listener_.start(address);
}

void store_panel::cancel() {
    if (pending_product_.empty()) return;
    // What cancelling means depends on how far Steam has come. With an order number, the order is
    // set aside by number; with the buy call still in flight there is no number yet, so only the
    // product can be remembered.
    if (through_steam()) {
        // The overlay may still answer; that order is finished when it does.
        if (steam_order_ != 0) {
            abandoned_orders_[steam_order_] = pending_product_;
            steam_order_ = 0;
        } else if (steam_site_.busy() && !finishing_) {
            // When the buy call answers, pump_steam_purchase() files its order number under this
            // product in abandoned_orders_.
            abandoned_buy_ = pending_product_;
        } else {
            return;  // a finish call in flight ends by itself
        }
    } else {
        purchase_listener_.stop();
    }
    pending_product_.clear();
    status_.clear();
}

// Mirrors the branches of cancel(), so the button shows only when pressing it would do something.
// Change the two together.
bool store_panel::may_cancel() const {
    if (pending_product_.empty()) return false;
    if (!through_steam()) return true;
    return steam_order_ != 0 || (steam_site_.busy() && !finishing_);
}

// Tokens from both ways of buying come through here. One that belongs to another account is
// dropped before it can reach the disk or the client.
void store_panel::finish_purchase(const std::string& token, net::client& client) {
    if (!for_the_signed_in_account(token, client)) return;
    keep_if_remembered(token);
    client.send_token_refresh(token);
    // A refresh begun before this token would hand back one without the purchase.
    refresh_outdated_ = token_refresh_.valid();
}

// Moves a Steam purchase through its stages: the buy call returns an order number, the overlay
// approves or refuses that order, and the finish call returns the token. Between buy and overlay
// steam_order_ is set; during the finish call it is 0 and finishing_ is true.
void store_panel::pump_steam_purchase(net::client& client) {
    const auto now = std::chrono::steady_clock::now();
    // Takes results for as long as an order, current or abandoned, still waits for one. A result
    // whose number matches neither is discarded.
    while (steam_order_ != 0 || !abandoned_orders_.empty()) {
        const auto answer = steam_->pop_purchase_result();
        if (!answer) break;
        if (steam_order_ != 0 && answer->order_id == steam_order_) {
            // A refusal is sent to the website as well, with authorised false, so pending_product_
            // stays set until that call answers.
            finishing_ = true;
            steam_site_.finish(client.login_token(), steam_order_, answer->authorised);
            status_ = answer->authorised ? "Finishing the purchase..." : "Cancelled.";
            steam_order_ = 0;
            break;
        }
        const auto late = abandoned_orders_.find(answer->order_id);
        if (late != abandoned_orders_.end()) {
            // Queued rather than finished at once, because another purchase may be using
            // steam_site_. A late refusal is simply forgotten.
            if (answer->authorised) late_authorised_.emplace_back(late->first, late->second);
            abandoned_orders_.erase(late);
        }
    }
    // An order that ran out of time is set aside, not forgotten: if the overlay approves it later,
    // the loop above still recognises its number.
    if (steam_order_ != 0 && now >= steam_deadline_) {
        abandoned_orders_[steam_order_] = pending_product_;
        steam_order_ = 0;
        pending_product_.clear();
        status_ = "Steam did not answer, so the purchase was given up.";
    }
    // A late approval is still paid for: finish it once the store is free.
    if (!late_authorised_.empty() && pending_product_.empty() && !steam_site_.busy()) {
        // The binding holds a copy of the entry, so order and product outlive the pop_front below.
        auto [order, product] = late_authorised_.front();
        late_authorised_.pop_front();
        // The late order takes the lock like a fresh purchase, and finishing_ keeps it from being
        // cancelled.
        pending_product_ = product;
        finishing_ = true;
        status_ = "Finishing the purchase...";
        steam_site_.finish(client.login_token(), order, true);
    }

    const auto answer = steam_site_.poll();
    if (!answer) return;
    finishing_ = false;
    // This answers a buy the player cancelled while it was in flight. Its order is kept in case
    // the overlay still approves it, and the return leaves the current status and lock untouched.
    if (answer->kind == net::steam_site::answer::kind::buy && abandoned_buy_) {
        if (answer->ok && answer->order != 0) abandoned_orders_[answer->order] = *abandoned_buy_;
        abandoned_buy_.reset();
        return;
    }
    // An error at either stage ends the purchase and frees the lock.
    if (!answer->ok) {
        status_ = answer->error;
        pending_product_.clear();
        steam_order_ = 0;
        return;
    }
    if (answer->kind == net::steam_site::answer::kind::buy) {
        steam_order_ = answer->order;
        // The wait is counted from the arrival of the order number, so a slow buy call does not
        // use up the player's time in the overlay.
        steam_deadline_ = now + steam_wait_;
        status_ = "Confirm the purchase in the Steam overlay.";
        return;
    }
    if (!answer->token.empty()) finish_purchase(answer->token, client);
    // The wording follows `completed`, not the token, which may be empty.
    status_ = answer->completed ? thank_you : "Nothing was bought.";
    pending_product_.clear();
}

void store_panel::take_listener_outcome(net::client& client) {
    const std::int32_t state = purchase_listener_.state();
    if (state == net::browser_sign_in::token_ready) {
        const std::string token = purchase_listener_.take_token();
        if (!token.empty()) finish_purchase(token, client);
        status_ = thank_you;
        // A failure with no purchase pending is ignored, so it cannot overwrite a later status
        // text.
        pending_product_.clear();
    } else if (state == net::browser_sign_in::failed && !pending_product_.empty()) {
        status_ = purchase_listener_.error_text();
        pending_product_.clear();
    }
}

// Starts at most one refresh per opening and takes its answer on a later frame. An answer that
// arrives while the window is closed waits for the next opening; it is taken first, and a new
// refresh starts on the frame after.
void store_panel::refresh_token_step(net::client& client) {
    if (!token_refreshed_ && !token_refresh_.valid()) {
        const std::string token = client.login_token();
        if (!token.empty()) {
            // Set only once there is a token, so a player who signs in with the store open still
            // gets a refresh. It is set before the thread starts, so a failed start is not
            // repeated every frame.
            token_refreshed_ = true;
            try {
                token_refresh_ = std::async(std::launch::async, [site = site_url_, token] {
                    return net::refresh_token(site, token, 6000);
                });
            } catch (const std::system_error&) {
                // Skipped; the next opening tries again.
            }
        }
    }
    if (!ready(token_refresh_)) return;
    const std::string fresh = token_refresh_.get();
    // The exchange stands first so that the mark is cleared by whichever answer arrives, even an
    // empty one; otherwise it would wrongly discard the next refresh.
    if (std::exchange(refresh_outdated_, false) || fresh.empty() || !for_the_signed_in_account(fresh, client)) return;
    keep_if_remembered(fresh);
    client.send_token_refresh(fresh);
}

// ---- on-sale list and window

void store_panel::take_on_sale_answer() {
    if (!ready(on_sale_request_)) return;
    // get() leaves the future invalid, which lets ask_what_is_on_sale() send a new request.
    const auto body = on_sale_request_.get();
    // With no answer, or one that cannot be read, the lists from an earlier answer stay in force.
    if (!body) return;
    if (auto list = parse_on_sale(*body)) {
        on_sale_ = std::move(list->on_sale);
        listed_ = std::move(list->listed);
        waiting_ = std::move(list->waiting);
    }
    if (!selected_.empty()) {
        // is_listed() looks at nothing but the id, so a bare product is enough. A selection that
        // is no longer listed is cleared, and draw() picks a new one straight after.
        store_product probe;
        probe.id = selected_;
        if (!is_listed(probe)) selected_.clear();
    }
}

void store_panel::choose_default_selection() {
    if (!selected_.empty() || products_.empty()) return;
    // Searches from the end, so the last fitting skin wins. For a warrior, with skins A for every
    // calling, B for warriors and C for mages, C is passed over and B is selected.
    for (auto it = products_.rbegin(); it != products_.rend(); ++it) {
        if (it->is_skin() && is_listed(*it) && (it->class_name.empty() || it->class_name == wearer_class_)) {
            selected_ = it->id;
            return;
        }
    }
    // No listed skin fits the wearer, so the first listed one is taken, whatever its calling.
    for (const auto& p : products_) {
        if (p.is_skin() && is_listed(p)) {
            selected_ = p.id;
            return;
        }
    }
}

void store_panel::draw(const glm::vec2& screen, net::client& client) {
    (void)screen;  // placed on ImGui's main viewport, which is the screen
    // Both steps stand before the open_ test so that a purchase can finish after the window is
    // closed.
    if (through_steam()) pump_steam_purchase(client);
    take_listener_outcome(client);
    if (!open_) return;
    if (!catalogue_loaded_) load_catalogue();

    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(viewport->WorkPos.x + viewport->WorkSize.x * 0.5f,
                                   viewport->WorkPos.y + viewport->WorkSize.y * 0.45f),
                            ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(stage_ ? 780.0f : 520.0f, 460.0f), ImGuiCond_Appearing);
    bool keep_open = true;
    if (!ui::begin_window("Store", &keep_open, ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse)) {
        // ImGui requires End() even when the window reports nothing to draw.
        ImGui::End();
        open_ = keep_open;
        return;
    }

    const std::string token = client.login_token();
    const std::string account = net::token_subject(token);
    const std::vector<std::string> owned_list = client.skins_owned();
    const std::set<std::string> owned(owned_list.begin(), owned_list.end());
    const std::string worn = client.worn_skin();
    std::vector<std::string> boost_names;
    std::vector<std::int32_t> boost_counts;
    for (const auto& b : client.boosts_owned()) {
        boost_names.push_back(b.name);
        boost_counts.push_back(b.count);
    }

    // The order matters: a new on-sale list can clear the selection, and the default is then
    // chosen from that list before any row is drawn.
    refresh_token_step(client);
    take_on_sale_answer();
    choose_default_selection();

    // The list takes the width left over by the preview and an 8 pixel gap; without a stage it
    // fills the window.
    if (stage_) ui::begin_child("##list", ImVec2(ImGui::GetContentRegionAvail().x - store_preview_width - 8.0f, 0.0f));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ui::text_wrapped("Skins change how you look and nothing else. A boost takes one character up.");
    ImGui::PopStyleColor();
    ImGui::Separator();
    if (products_.empty()) ui::text_wrapped("Nothing for sale yet.");
    for (const auto& p : products_)
        if (is_listed(p)) draw_row(p, client, account, owned, worn, boost_names, boost_counts);
    if (account.empty()) {
        ui::text_wrapped(through_steam() ? "The store needs you signed in through Steam."
                                         : "The store needs you signed in through the website.");
    }
    if (may_cancel() && ImGui::SmallButton("cancel")) cancel();
    if (!status_.empty()) ui::text_wrapped(status_);
    draw_unopened_address();
    if (stage_) {
        ImGui::EndChild();
        ImGui::SameLine(0.0f, -1.0f);
        ui::begin_child("##picture", ImVec2(store_preview_width, 0.0f));
        draw_preview(store_preview_width);
        ImGui::EndChild();
    }
    ImGui::End();
    open_ = keep_open;
}

void store_panel::draw_unopened_address() {
    // Applies only to a browser purchase still waiting for its token.
    if (pending_product_.empty() || through_steam() || purchase_listener_.state() != net::browser_sign_in::waiting)
        return;
    const std::string address = purchase_listener_.unopened_address();
    if (address.empty()) return;
    ImGui::PushStyleColor(ImGuiCol_Text, ui::warning_color(1.0f));
    ui::text_wrapped("No browser would open. Open this address in one:");
    ImGui::PopStyleColor();
    ui::address_line("##purchase_address", address);
}

void store_panel::draw_row(const store_product& p, net::client& client, const std::string& account,
                           const std::set<std::string>& owned, const std::string& worn,
                           const std::vector<std::string>& boost_names, const std::vector<std::int32_t>& boost_counts) {
    // Rows share button labels such as Buy and Wear; the product id on the ID stack keeps them
    // apart for ImGui.
    ImGui::PushID(p.id.c_str());
    if (p.is_skin()) {
        const std::string label = ui::cut_for_display(p.name) + "##skin";
        // Sized to the visible name, without the part after ##, so the calling fits beside it on
        // the same line.
        const ImVec2 size(ImGui::CalcTextSize(label.c_str(), nullptr, true).x, 0.0f);
        if (ImGui::Selectable(label.c_str(), selected_ == p.id, 0, size)) selected_ = p.id;
    } else {
        ui::text_unformatted(p.name);
    }
    if (!p.class_name.empty()) {
        ImGui::SameLine(0.0f, -1.0f);
        ui::text_disabled("(" + p.class_name + ")");
    }
    // Keeps the description clear of the 100 pixel button at the right edge.
    ImGui::PushTextWrapPos(ImGui::GetContentRegionAvail().x - 110.0f);
    ui::text_disabled(p.description);
    if (p.level >= 1) {
        // The server names owned boosts by product id (or by level); each entry carries its count.
        const std::string level_text = std::to_string(p.level);
        // Summed in 64 bits, with negative counts taken as 0. For a level 10 boost, 2 under its
        // product id and 1 under "10" show as 3 waiting; the display stops at 9999.
        std::int64_t count = 0;
        for (std::size_t i = 0; i < boost_names.size(); ++i)
            if (boost_names[i] == p.id || boost_names[i] == level_text) count += std::max(boost_counts[i], 0);
        if (count >= 1)
            ImGui::TextColored(green, "%d waiting to be spent", static_cast<int>(std::min<std::int64_t>(count, 9999)));
    }
    ImGui::PopTextWrapPos();
    ImGui::SameLine(ImGui::GetContentRegionAvail().x - 100.0f, -1.0f);

    // The first case that fits wins: an owned skin can still be worn after it has left the sale,
    // and only a product on sale can reach the Buy button.
    if (p.is_skin() && owned.contains(p.id)) {
        const std::string& calling = client.my_character().calling;
        // Without a known character, or with a skin made for another calling, there is nothing to
        // put on, so only the label is shown.
        if (calling.empty() || (!p.class_name.empty() && p.class_name != calling)) {
            ui::text_coloured(green, "owned");
        } else if (worn == p.id) {
            if (ImGui::Button("Take off", ImVec2(100.0f, 0.0f))) client.send_wear_skin("");
        } else if (ImGui::Button("Wear", ImVec2(100.0f, 0.0f))) {
            client.send_wear_skin(p.id);
        }
    } else if (!is_on_sale(p)) {
        const auto it = waiting_.find(p.id);
        ImGui::PushTextWrapPos(0.0f);
        ui::text_disabled(it != waiting_.end() ? std::string_view(it->second) : std::string_view("coming soon"));
        ImGui::PopTextWrapPos();
    } else if (pending_product_ == p.id) {
        ui::text_disabled(through_steam() ? "with Steam..." : "in browser...");
    } else {
        // Disabled without an account or during any purchase, the same two conditions on which
        // buy() returns without acting.
        ImGui::BeginDisabled(account.empty() || !pending_product_.empty());
        if (ImGui::Button("Buy", ImVec2(100.0f, 0.0f))) buy(p, client);
        ImGui::EndDisabled();
    }
    ImGui::Separator();
    ImGui::PopID();
}

// Needs stage_ to be set, which draw() checks before calling.
void store_panel::draw_preview(float width) {
    const store_product* skin = nullptr;
    if (!selected_.empty()) {
        for (const auto& p : products_)
            if (p.id == selected_ && p.is_skin()) skin = &p;
    }
    const bool fits = skin && !wearer_class_.empty() && (skin->class_name.empty() || skin->class_name == wearer_class_);
    std::string calling = wearer_class_;
    preview_look look = wearer_look_;
    if (skin) {
        look.skin = skin->id;
        // A skin that does not fit is shown on its own calling with a default look. A warrior
        // choosing a mage skin sees a mage in that skin, without the warrior's own look.
        if (!fits) {
            if (!skin->class_name.empty()) calling = skin->class_name;
            look = preview_look{};
            look.skin = skin->id;
        }
    }
    if (calling.empty()) calling = "warrior";

    if (stage_->show_character) stage_->show_character(calling, wearer_side_, look);
    // The 46 pixels left below hold the skin's name and the hint line.
    const ImVec2 size(width, ImGui::GetContentRegionAvail().y - 46.0f);
    if (stage_->draw_preview) {
        stage_->draw_preview(size);
    } else {
        // Takes up the same space, so the text below stays in place without a picture.
        ImGui::Dummy(size);
    }
    if (skin) {
        ui::text_centered(skin->name.c_str(), ui::fonts().button, ui::gold(1.0f));
        if (fits) {
            ui::text_disabled("on you -- drag to turn");
        } else {
            ui::text_disabled("on a " + calling + " -- drag to turn");
        }
    } else {
        ui::text_disabled("pick a skin to see it on you");
    }
}

}  // namespace quillmere
