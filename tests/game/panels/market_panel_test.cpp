// The marketplace against the scripted game server on loopback: it asks for a page only when the
// tab shown changes or the window opens, its buy, take-back and put-up requests reach the server
// as their messages, and the server's listings, names and result text are shown as sent.
#include <cstdint>
#include <limits>
#include <string>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "game/content/shops.hpp"
#include "game/net/client.hpp"
#include "game/ui/panels/market_panel.hpp"
#include "game/world/inventory.hpp"
#include "tests/game/net/client_fixture.hpp"
#include "tests/game/panels/trade_fixtures.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using namespace quillmere;
using qm_test::payload;
using qm_test::stack;

// The fields stand in the order serve_page writes them, so a test can spell a listing as one
// braced row. The message has one more 64-bit value after the price, which serve_page fills with
// zero and no test can set.
struct listing_spec {
    std::uint64_t id;
    const char* seller;
    const char* item;
    std::uint8_t level;
    std::uint32_t count;
    std::uint64_t price;
    bool sold, mine;
};

// Members are built in the order declared, so the catalogue exists before the panel and the
// inventory and outlives both. Tests act through the panel or simulated clicks, then read with
// next_sent() what the client sent. Messages come back in sending order, so a test must read the
// page request made on opening before it can check a later message.
class market : public qm_test::connected_client {
protected:
    qm_test::panel_catalogue catalogue;
    qm_test::imgui_harness ui{ImVec2(1000, 700)};
    market_panel panel;
    // Three kinds of stack for the sell form: ore can be sold, soul_gem is bound and must not be
    // offered, and mystery has no shop price to go by.
    inventory items = qm_test::warrior_with({{0, stack("ore", 6)}, {1, stack("soul_gem", 2)}, {2, stack("mystery", 3)}},
                                            120);

    void SetUp() override {
        qm_test::connected_client::SetUp();
        enter_world();
    }
    // The lambda holds the fixture, not copies, so a test that assigns a new inventory to items
    // sees the panel draw it from the next frame on.
    std::function<void()> body() {
        return [this] { panel.draw(glm::vec2(1000, 700), items, client); };
    }
    // The server sends a page; the client decodes it as in a frame.
    void serve_page(bool mine, std::initializer_list<listing_spec> listings) {
        // Message 75 is a page: a byte telling own listings (1) from those for sale (0), a 16-bit
        // count, then the listings one after another.
        payload p(75);
        p.u8(mine ? 1 : 0).u16(static_cast<std::uint32_t>(listings.size()));
        for (const listing_spec& l : listings) {
            p.u64(l.id).str(l.seller).str(l.item).u8(l.level).u32(l.count).u64(l.price).u64(0);
            p.u8(l.sold ? 1 : 0).u8(l.mine ? 1 : 0);
        }
        server.send_frame(p);
        // This loop updates the client but draws nothing, so callers run frames before they look
        // for the new rows. A failed ASSERT here ends this helper, not the test that called it.
        ASSERT_TRUE(qm_test::wait_until([&] {
            client.update_from_server();
            return client.take_market_page_changed();
        }));
    }
    // ImGui takes a window's id from the part starting at ###, so the lookup works whatever title
    // stands before it. The result is null until the window has been drawn once.
    ImGuiWindow* window() { return ImGui::FindWindowByName("###Marketplace"); }
    ImVec2 tab_centre(const char* label) {
        ImGuiWindow* w = window();
        // A tab bar is stored under the hash of its name seeded with the id of the window around
        // it, so the same hash is built here to reach it from outside the panel.
        ImGuiTabBar* bar = w ? GImGui->TabBars.GetByKey(ImHashStr("market", 0, w->ID)) : nullptr;
        if (!bar) return ImVec2(-1, -1);
        for (ImGuiTabItem& tab : bar->Tabs) {
            if (std::string(bar->GetTabName(&tab)) == label) {
                // Tab offsets count from the left edge of the bar, so the bar's own position is
                // added to get a point on the screen.
                return ImVec2(bar->BarRect.Min.x + tab.Offset + tab.Width / 2, (bar->BarRect.Min.y + bar->BarRect.Max.y) / 2);
            }
        }
        return ImVec2(-1, -1);
    }
    void show_tab(const char* label) {
        ui.frame(body());  // the tabs are laid out from their second frame on
        ui.click(tab_centre(label), body());
        ui.frame(body());  // the tab bar takes the new tab at its next layout
    }
    // The n-th button of the list's last column below its header, found by moving the mouse down
    // that column; (-1, -1) when the tab shows no list.
    ImVec2 button_in_last_column(int n) {
        ImGuiWindow* w = window();
        ImGuiWindow* list = nullptr;
        // ImGui keeps windows that are no longer drawn, so a list from a tab shown earlier may
        // still be here. The Active test drops those, and the last match wins.
        for (ImGuiWindow* child : GImGui->Windows) {
            if (child->ParentWindow == w && child->Active) list = child;
        }
        if (!list) return ImVec2(-1, -1);
        const float x = w->Pos.x + w->Size.x - w->WindowPadding.x - 52.0f;  // a few pixels into the column
        ImGuiID last = 0;
        // The scan starts one frame height down to pass the header and moves in steps of 3 pixels,
        // small enough not to jump over a button.
        for (float y = list->Pos.y + ImGui::GetFrameHeight(); y < list->Pos.y + list->Size.y; y += 3.0f) {
            ui.mouse_move(ImVec2(x, y));
            ImGuiID hovered = 0;
            ui.frame([&] {
                body()();
                hovered = GImGui->HoveredId;  // this frame's only, not the last frame's
            });
            // A button counts when the hovered id changes to a new one, and n drops only then.
            // With n = 1 the first button compares 1 and leaves 0, and the second compares 0 and
            // is returned. Rows without a button are not counted. The extra 2 pixels put the click
            // inside the button, not on its edge.
            if (hovered != 0 && hovered != last && n-- == 0) return ImVec2(x, y + 2.0f);
            last = hovered;
        }
        return ImVec2(-1, -1);
    }
};

TEST_F(market, asks_for_a_page_only_when_the_tab_or_the_opening_changes) {
    panel.set_open(true);
    ui.frames(3, body());
    // Message 11 asks for a page; its second byte is 0 for the listings on sale and 1 for the
    // player's own. Three frames were drawn, yet one request is expected.
    EXPECT_EQ(next_sent(), (net::byte_vector{11, 0}));
    EXPECT_TRUE(nothing_sent_before_marker());

    show_tab("yours");
    EXPECT_EQ(next_sent(), (net::byte_vector{11, 1}));
    ui.frames(3, body());
    show_tab("for sale");
    EXPECT_EQ(next_sent(), (net::byte_vector{11, 0}));
    show_tab("sell");
    ui.frames(2, body());
    EXPECT_TRUE(nothing_sent_before_marker());

    // The sell tab has no page of its own, so page 0 is still the last one asked for and coming
    // back to it sends nothing.
    show_tab("for sale");
    EXPECT_TRUE(nothing_sent_before_marker());
    panel.toggle();
    // A frame is drawn while the window is closed. Opening it again must then ask for page 0 anew,
    // although the tab has not changed.
    ui.frame(body());
    panel.toggle();
    ui.frames(2, body());
    EXPECT_EQ(next_sent(), (net::byte_vector{11, 0}));
    EXPECT_TRUE(nothing_sent_before_marker());
}

TEST_F(market, the_buy_and_take_back_buttons_reach_the_server) {
    panel.set_open(true);
    ui.frame(body());
    ASSERT_EQ(next_sent(), (net::byte_vector{11, 0}));
    // The first listing is the player's own and gets no buy button, so button 0 belongs to listing
    // 77. The seller's name holds format signs and ImGui's ## mark, which must not upset the row
    // or its button.
    serve_page(false, {{0x1122334455667788ull, "Ayla", "ore", 0, 1, 40, false, true},
                       {77, "Bo%s%n##x", "iron_sword", 2, 2, 900, false, false}});
    ui.frames(2, body());
    ui.click(button_in_last_column(0), body());
    EXPECT_EQ(next_sent(), net::byte_vector(payload(13).u64(77)));

    show_tab("yours");
    ASSERT_EQ(next_sent(), (net::byte_vector{11, 1}));
    // Listing 5 is sold and cannot be taken back, so the first button found is that of listing 6.
    serve_page(true, {{5, "me", "ore", 0, 3, 30, true, true}, {6, "me", "ore", 1, 1, 50, false, true}});
    ui.frames(2, body());
    ui.click(button_in_last_column(0), body());
    EXPECT_EQ(next_sent(), net::byte_vector(payload(14).u64(6)));
}

TEST_F(market, a_double_click_buys_or_takes_back_once_until_the_server_answers) {
    panel.set_open(true);
    ui.frame(body());
    ASSERT_EQ(next_sent(), (net::byte_vector{11, 0}));
    // The result text is emptied first, so that text appearing again proves this answer arrived.
    // The wait must draw frames as well as update the client, because the panel picks up the
    // result while drawing.
    const auto answer = [&] {
        panel.set_result_text("");
        server.send_frame(payload(76).u8(0).u8(1).u64(0));
        return qm_test::wait_until([&] {
            client.update_from_server();
            ui.frame(body());
            return !panel.result_text().empty();
        });
    };
    struct row {
        const char* tab;
        bool mine;
        std::uint8_t message;
    };
    for (const row& r : {row{"for sale", false, 13}, row{"yours", true, 14}}) {
        SCOPED_TRACE(r.tab);
        show_tab(r.tab);
        // The window opens on the sale tab and that request was read above, so only the change to
        // the player's own tab sends another.
        if (r.mine) {
            ASSERT_EQ(next_sent(), (net::byte_vector{11, 1}));
        }
        serve_page(r.mine, {{77, "Bo", "iron_sword", 2, 2, 900, false, r.mine}});
        ui.frames(2, body());
        const ImVec2 button = button_in_last_column(0);
        ui.click(button, body());
        ui.click(button, body());
        EXPECT_EQ(next_sent(), net::byte_vector(payload(r.message).u64(77)));
        EXPECT_TRUE(nothing_sent_before_marker()) << "the second click waits for the answer";

        ASSERT_TRUE(answer());
        ui.click(button, body());
        EXPECT_EQ(next_sent(), net::byte_vector(payload(r.message).u64(77))) << "answered: asked again";
        // The second request is answered too, so the next pass, which uses the same id 77, does
        // not begin with one outstanding.
        ASSERT_TRUE(answer());
    }
}

// Here the block on repeated requests must take hold within the frame of the first press; one that
// began with the next frame would let both rows send.
TEST_F(market, two_presses_of_one_listing_in_the_same_frame_ask_once) {
    panel.set_open(true);
    ui.frame(body());
    ASSERT_EQ(next_sent(), (net::byte_vector{11, 0}));
    // A page that names one listing twice: both rows' buttons are one widget to ImGui, and the
    // keyboard's activation presses every widget of its id in the same frame.
    const listing_spec sword{77, "Bo", "iron_sword", 2, 2, 900, false, false};
    serve_page(false, {sword, sword});
    ui.frames(2, body());
    ui.click(button_in_last_column(0), body());
    ASSERT_EQ(next_sent(), net::byte_vector(payload(13).u64(77)));
    server.send_frame(payload(76).u8(0).u8(1).u64(0));  // answered: the listing may be asked for again
    ASSERT_TRUE(qm_test::wait_until([&] {
        client.update_from_server();
        ui.frame(body());
        return !panel.result_text().empty();
    }));
    // The keyboard takes over at the button the mouse pressed: down to the next row's, then Space.
    for (const int key : {GLFW_KEY_DOWN, GLFW_KEY_SPACE}) {
        // The key stays down for one whole frame so ImGui sees the press, and the frames after the
        // release let the focus move or the button act before the next key.
        ui.key_down(key);
        ui.frame(body());
        ui.key_up(key);
        ui.frames(2, body());
    }
    EXPECT_EQ(next_sent(), net::byte_vector(payload(13).u64(77)));
    EXPECT_TRUE(nothing_sent_before_marker()) << "one listing, one request";
}

TEST_F(market, the_sell_form_offers_only_unbound_stacks_and_follows_a_shrinking_stack) {
    panel.set_open(true);
    ui.frame(body());
    ASSERT_EQ(next_sent(), (net::byte_vector{11, 0}));
    show_tab("sell");
    ui.frames(2, body());
    // The closed chooser reads "nothing" while no stack is picked. Clicking it opens the list,
    // which takes a further frame to be drawn.
    const auto preview = qm_test::find_drawn("nothing");
    ASSERT_TRUE(preview);
    ui.click(preview->centre(), body());
    ui.frame(body());
    const auto ore = qm_test::find_drawn("Ore");
    ASSERT_TRUE(ore) << qm_test::drawn_text_dump();
    EXPECT_FALSE(qm_test::was_drawn("Soul Gem")) << "a bound stack is not offered";
    ui.click(ore->centre(), body());
    ASSERT_EQ(panel.chosen_slot(), 0);
    EXPECT_EQ(panel.how_many(), 6);

    // The server takes four of the six away: the form asks for no more than the two left.
    items = qm_test::warrior_with({{0, stack("ore", 2)}, {1, stack("soul_gem", 2)}}, 120);
    // This frame must come before the click: it is where the form meets the smaller stack and
    // lowers its count from 6 to 2.
    ui.frame(body());
    const auto put_up = qm_test::find_drawn("put it up");
    ASSERT_TRUE(put_up);
    ui.click(put_up->centre(), body());
    EXPECT_EQ(next_sent(),
              net::byte_vector(payload(12).str("ore").u8(0).u32(2).u64(static_cast<std::uint64_t>(panel.price()))));
}

TEST_F(market, a_page_of_the_other_tab_reads_asking) {
    panel.set_open(true);
    ui.frame(body());
    // The page of own listings arrives while the sale tab is showing, so it must not be drawn
    // there as if it were for sale. Once the other tab is shown, the same page appears without
    // being served again.
    serve_page(true, {{5, "me", "ore", 0, 3, 30, false, true}});
    ui.frames(2, body());
    EXPECT_EQ(button_in_last_column(0).x, -1.0f);  // "asking...": no table, no button
    show_tab("yours");
    ui.frames(2, body());
    EXPECT_NE(button_in_last_column(0).x, -1.0f);
}

TEST_F(market, putting_up_sends_the_stack_and_empties_the_form) {
    panel.set_open(true);
    ui.frame(body());
    ASSERT_EQ(next_sent(), (net::byte_vector{11, 0}));
    show_tab("sell");
    panel.choose(items, 0);
    EXPECT_EQ(panel.chosen_slot(), 0);
    EXPECT_EQ(panel.how_many(), 6);
    // The proposed price is the merchant's price for one piece at level 0 times the six in the
    // stack.
    EXPECT_EQ(panel.price(), find_shop("merchant")->buy_price(*find_item("ore"), 0) * 6);
    panel.put_up(items, client);
    EXPECT_EQ(next_sent(), net::byte_vector(payload(12).str("ore").u8(0).u32(6).u64(
                               static_cast<std::uint64_t>(panel.price()))));
    EXPECT_EQ(panel.chosen_slot(), -1);
    // Putting up moves the panel to the player's own page and marks it as already asked for, which
    // is why showing that tab below sends no message 11.
    EXPECT_EQ(panel.page_shown(), 1);
    EXPECT_TRUE(panel.page_asked());
    show_tab("yours");
    ui.frames(2, body());
    EXPECT_TRUE(nothing_sent_before_marker());

    // Offline nothing goes out.
    client.send_leave_world();
    ASSERT_EQ(next_sent(), (net::byte_vector{8}));  // leave world
    panel.choose(items, 0);
    panel.put_up(items, client);
    EXPECT_TRUE(nothing_sent_before_marker());
}

TEST_F(market, the_result_text_is_taken_and_kept_until_a_newer_one) {
    panel.set_open(true);
    server.send_frame(payload(76).u8(0).u8(1).u64(0));
    ASSERT_TRUE(qm_test::wait_until([&] {
        client.update_from_server();
        ui.frame(body());
        return !panel.result_text().empty();
    }));
    // Searching backwards from position 0 can match only at the start, so this checks the prefix
    // and leaves the rest of the wording free.
    EXPECT_EQ(panel.result_text().rfind("refused: ", 0), 0u);
    ui.frames(3, body());
    EXPECT_EQ(panel.result_text().rfind("refused: ", 0), 0u);
}

TEST(market_price, the_proposal_falls_back_to_ten_a_piece_and_never_overflows) {
    // The lookups below are dereferenced at once, so the catalogue must be in place before them.
    qm_test::panel_catalogue catalogue;
    const std::int64_t ore = find_shop("merchant")->buy_price(*find_item("ore"), 2);
    EXPECT_EQ(proposed_market_price(stack("ore", 4, 2)), ore * 4);
    EXPECT_EQ(proposed_market_price(stack("mystery", 4)), 40);
    // An empty stack would come to 0, but the proposal is never below 1. The crowns on the next
    // line would pass the 32-bit limit and are held at it.
    EXPECT_EQ(proposed_market_price(stack("ore", 0)), 1);
    EXPECT_EQ(proposed_market_price(stack("crown", 20)), std::numeric_limits<std::int32_t>::max());
}

TEST(market_text, one_piece_shows_the_bare_name_and_more_a_count) {
    qm_test::panel_catalogue catalogue;
    net::market_listing l;
    l.item = "iron_sword";
    l.item_level = 2;
    l.count = 1;
    EXPECT_EQ(market_listing_text(l), "Iron Sword +2");
    l.count = 2;
    EXPECT_EQ(market_listing_text(l), "Iron Sword +2 x2");
    // An item the catalogue does not know shows its id unchanged, percent sign included, and level
    // 0 adds no "+0". The largest 32-bit count must print as unsigned.
    l.item = "gone%s";
    l.item_level = 0;
    l.count = std::numeric_limits<std::uint32_t>::max();
    EXPECT_EQ(market_listing_text(l), "gone%s x4294967295");
}

}  // namespace
