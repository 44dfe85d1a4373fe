// The demo world's show-off options against the game's own client: with a guest, a second player
// joins the first level beside the entry and starts a cast, then releases it, every few seconds;
// with a skin, the account's hero owns it and wears it on entering the world.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

#include <gtest/gtest.h>

#include "game/net/client.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/demo_world.hpp"
#include "tools/sample_skins.hpp"

namespace {

namespace net = quillmere::net;
using namespace std::chrono_literals;
using quillmere::tools::demo_showcase;

TEST(demo_showcase, a_guest_casts_near_the_entry_and_the_hero_wears_the_skin) {
    quillmere::tools::demo_options options;
    options.guest = true;
    options.skin = quillmere::tools::sample_body_skin;
    options.turn_seconds = 0.1f;
    quillmere::tools::demo_world world(options);
    ASSERT_TRUE(world.listening());
    net::client client;
    std::vector<net::server_event> events;
    const auto pump = [&](const std::function<bool()>& done) {
        return qm_test::wait_until(
            [&] {
                client.update_from_server();
                for (auto& e : client.take_world_events()) events.push_back(e);
                return done();
            },
            20s);
    };
    client.connect("127.0.0.1", world.game_port());
    ASSERT_TRUE(pump([&] { return client.state() == net::connection_state::connected; }));
    client.send_login("demo", "demo");
    ASSERT_TRUE(pump([&] { return !client.characters().empty(); }));
    client.send_enter_world(client.characters()[0].id);
    ASSERT_TRUE(pump([&] { return client.state() == net::connection_state::playing && !client.players().empty(); }));

    const net::player_record& guest = client.players().front();
    EXPECT_EQ(guest.unit_id, demo_showcase::guest_id);
    EXPECT_EQ(guest.name, demo_showcase::guest_name);
    EXPECT_EQ(guest.calling, "magician");
    EXPECT_EQ(client.worn_skin(), quillmere::tools::sample_body_skin);
    EXPECT_EQ(client.skins_owned(), std::vector<std::string>{quillmere::tools::sample_body_skin});

    // A cast start with its cast time, then its release, both from the guest.
    const auto from_guest = [&](std::uint8_t kind) {
        return std::find_if(events.begin(), events.end(), [&](const net::server_event& e) {
            return e.kind == kind && e.source_id == demo_showcase::guest_id;
        });
    };
    ASSERT_TRUE(pump([&] { return from_guest(0) != events.end(); }));
    const auto started = from_guest(3);
    ASSERT_NE(started, events.end());
    EXPECT_LT(started, from_guest(0));
    EXPECT_EQ(started->text, demo_showcase::guest_spell);
    EXPECT_GT(started->amount, 0.0f);
    client.stop();
}

}  // namespace
