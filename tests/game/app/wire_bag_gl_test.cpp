// The bag and the trading windows in the game's frame, with the client connected to the scripted
// game server: counter trades become buy and sell messages with their log lines, the altar's
// combine reports the inventory, the seams open and close the windows, and a whole world frame
// draws them all.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/frame_ui.hpp"
#include "game/app/wire_bag.hpp"
#include "game/content/shops.hpp"
#include "game/ui/panels/altar_panel.hpp"
#include "game/ui/panels/bag_panel.hpp"
#include "game/ui/panels/counter_panel.hpp"
#include "game/ui/panels/market_panel.hpp"
#include "tests/game/app/game_objects.hpp"
#include "tests/game/net/client_fixture.hpp"
#include "tests/game/panels/trade_fixtures.hpp"

namespace {

using namespace quillmere;
using qm_test::payload;
using qm_test::stack;

// Drives a real client against a scripted server and reads back the frames that server received.
// SetUp connects, takes the hello off the queue, feeds the client the messages that bring it to
// playing and then wires the four windows. The tests act through the wired seams or the trade and
// altar functions, then compare bytes from next_sent in sending order. Where nothing should have
// been sent, a test sends a guild leave: if its lone byte 35 is the next frame, nothing went out
// ahead of it.
class wired_bag : public app_test::frame_test {
protected:
    qm_test::panel_catalogue catalogue;
    qm_test::scripted_game_server server;
    bag_panel bag;
    market_panel market;
    counter_panel counter;
    altar_panel altar;
    std::vector<std::string> log;

    void SetUp() override {
        app_test::frame_test::SetUp();
        // A skip in the base SetUp only returns from that function, so it has to be checked again
        // here before objects is used.
        if (IsSkipped()) return;
        auto& client = objects->client;
        client.connect(server.host(), server.port());
        ASSERT_TRUE(qm_test::wait_until([&] { return client.state() == net::connection_state::connected; }));
        ASSERT_TRUE(server.next_frame().has_value());  // hello
        client.push_inbound(payload(66).u64(1).str("acct").u8(0));
        client.push_inbound(
            payload(68).u32(7).u64(99).str("Hero").str("humans").str("warrior").str("town").vec3(0, 0, 0).u8(0).u8(1));
        // The two messages were put straight into the client's inbound queue; they take effect
        // only in this call, which must come before the state is checked.
        client.update_from_server();
        ASSERT_EQ(client.state(), net::connection_state::playing);
        objects->seams.add_log_line = [this](const std::string& text, const glm::vec4&) { log.push_back(text); };
        wire_bag(objects->game, trade_windows{bag, market, counter, altar, nullptr});
    }
    // Waits at most two seconds. A message that never comes gives an empty vector, so the
    // comparison fails instead of hanging.
    net::byte_vector next_sent() {
        auto f = server.next_frame(std::chrono::seconds(2));
        return f ? *f : net::byte_vector{};
    }
};

TEST_F(wired_bag, counter_requests_become_one_message_per_line) {
    // A purchase names no cell, hence the -1, and its message carries only shop, item and amount.
    // It writes no log line here.
    send_trade_request(objects->game, {trade_kind::buy, "merchant", {{"potion", 0, 4, -1}}});
    EXPECT_EQ(next_sent(), net::byte_vector(payload(25).str("merchant").str("potion").u32(4)));
    EXPECT_TRUE(log.empty());

    // Two lines of the same item stay two messages, because each names its own cell: 5 ore from
    // cell 2, then 3 from cell 7. The cell goes before the amount.
    send_trade_request(objects->game,
                       {trade_kind::sell, "merchant", {{"ore", 1, 5, 2}, {"ore", 1, 3, 7}, {"mystery", 0, 1, 9}}});
    EXPECT_EQ(next_sent(), net::byte_vector(payload(26).str("merchant").str("ore").u8(2).u32(5)));
    EXPECT_EQ(next_sent(), net::byte_vector(payload(26).str("merchant").str("ore").u8(7).u32(3)));
    EXPECT_EQ(next_sent(), net::byte_vector(payload(26).str("merchant").str("mystery").u8(9).u32(1)));
    // A sale of something the catalogue does not know goes out but writes no line.
    EXPECT_EQ(log, (std::vector<std::string>{"sold 5 Ore", "sold 3 Ore"}));

    // A sale line without a cell of the bag is dropped, not sold from another cell.
    log.clear();
    // Cells -1 and 24 are both refused, so the single ore in cell 4 is the first and only sale the
    // server sees.
    send_trade_request(objects->game,
                       {trade_kind::sell, "merchant", {{"ore", 1, 5, -1}, {"ore", 1, 2, 24}, {"ore", 1, 1, 4}}});
    EXPECT_EQ(next_sent(), net::byte_vector(payload(26).str("merchant").str("ore").u8(4).u32(1)));
    EXPECT_EQ(log, (std::vector<std::string>{"sold 1 Ore"}));

    // A request without lines sends nothing, so the guild leave comes next.
    send_trade_request(objects->game, {});
    objects->client.send_guild_leave();
    EXPECT_EQ(next_sent(), (net::byte_vector{35}));
}

TEST_F(wired_bag, the_altar_combine_reports_the_inventory) {
    objects->inventory = qm_test::warrior_with({{0, stack("ore", 3)}});
    altar.lay_out("ore", 0);
    upgrade_at_altar(objects->game, altar);
    const int up = objects->inventory.count("ore", 1);
    const int left = objects->inventory.count("ore", 0);
    // Either outcome of the combine is accepted: success turns three ore into one of the next
    // grade, failure costs one and leaves two.
    EXPECT_TRUE((up == 1 && left == 0) || (up == 0 && left == 2)) << up << " " << left;
    const net::byte_vector report = next_sent();
    // Stops the test on a timeout, before the first byte is read from an empty vector.
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], 10);

    // Nothing laid out that can be combined: nothing changes and nothing is sent.
    altar.lay_out("potion", 0);
    upgrade_at_altar(objects->game, altar);
    objects->client.send_guild_leave();
    EXPECT_EQ(next_sent(), (net::byte_vector{35}));
}

TEST_F(wired_bag, the_seams_open_the_windows_and_the_bag_follows_the_counter) {
    trade_windows_seam& seam = objects->seams.trade;
    window_controls& controls = objects->seams.windows;
    controls.toggle_counter("merchant");
    EXPECT_TRUE(counter.is_open());
    EXPECT_TRUE(bag.is_open());
    EXPECT_TRUE(controls.counter_open());
    EXPECT_EQ(seam.counter_shop(), "merchant");
    // Another shop's name switches the open counter over; the same name again closes it, and the
    // bag with it.
    controls.toggle_counter("outfitter");
    EXPECT_EQ(seam.counter_shop(), "outfitter");
    controls.toggle_counter("outfitter");
    EXPECT_FALSE(counter.is_open());
    EXPECT_FALSE(bag.is_open());
    EXPECT_EQ(seam.counter_shop(), "");
    controls.toggle_counter("merchant");
    // An unknown shop closes the counter that was open rather than leaving the old shop showing.
    controls.toggle_counter("no such shop");
    EXPECT_FALSE(counter.is_open());
    controls.toggle_counter("merchant");
    seam.close_counter();
    EXPECT_FALSE(counter.is_open() || bag.is_open());

    controls.toggle_altar("Homezon (altar)");
    EXPECT_TRUE(seam.altar_open());
    EXPECT_EQ(altar.title(), "Homezon altar");
    seam.close_altar();
    EXPECT_FALSE(altar.is_open());
    controls.market.toggle();
    EXPECT_TRUE(market.is_open());
    controls.bag.toggle();
    EXPECT_TRUE(bag.is_open());

    bag.set_combine_in_bag(true);
    // The step takes back the switch set just above, so the click on three ore is refused and the
    // bag says where combining is done.
    step(objects->seams.world, world_step::bag_combine_off)(0.016f);
    EXPECT_FALSE(bag.click_stack(objects->inventory, stack("ore", 3), true));
    EXPECT_EQ(bag.message(), "the Altar of Homezon, in Redodaz, does that");
}

TEST_F(wired_bag, a_world_frame_draws_every_open_window_and_the_market_asks_once) {
    use_front_screen();
    playing = true;
    enter_level();
    objects->inventory = qm_test::warrior_with({{0, stack("ore", 3)}, {1, stack("iron_sword", 1)}}, 40);
    objects->seams.windows.toggle_counter("merchant");
    objects->seams.windows.market.toggle();
    objects->seams.windows.toggle_altar("");
    for (int i = 0; i < 3; ++i) draw_frame_ui(objects->game);
    // Three frames were drawn with the market open, yet one request is followed directly by the
    // guild leave: the later frames did not ask again.
    EXPECT_EQ(next_sent(), (net::byte_vector{11, 0}));
    objects->client.send_guild_leave();
    EXPECT_EQ(next_sent(), (net::byte_vector{35}));
    EXPECT_FALSE(objects->state.report_inventory);
}

}  // namespace
