// What the skills window's requests become on the wire, read by the scripted game server on
// loopback: the spend-point message in its four kinds and the whole bar joined by commas.
#include <string>

#include <gtest/gtest.h>

#include "game/app/wire_menu.hpp"
#include "game/net/message_ids.hpp"
#include "tests/game/net/client_fixture.hpp"

namespace {

using qm_test::payload;
namespace net = quillmere::net;

// Hands filled request records to send_skills_requests and compares what the scripted server
// reads, byte for byte. next_sent() takes one message at a time, so the expectations must stand in
// sending order, and nothing_sent_before_marker() then shows that no further message was queued.
// The hero has to enter the world first, which one test leaves out on purpose.
class skills_requests_sent : public qm_test::connected_client {};

TEST_F(skills_requests_sent, every_request_of_a_frame_goes_out_once_in_order) {
    enter_world();
    quillmere::skills_requests requests;
    requests.spend_attribute = true;
    requests.attribute = 1;
    requests.spend_school_point = true;
    requests.school = "blades";
    requests.bar_changed = true;
    requests.bar = quillmere::bar_slots(32);
    requests.bar[0] = "strike";
    requests.bar[9] = "potion";
    requests.reset_stats = true;
    requests.reset_skills = true;
    quillmere::send_skills_requests(client, requests);

    const auto spend = static_cast<std::uint8_t>(net::message_id::spend_point);
    std::string bar_text = "strike,,,,,,,,,potion";
    // The bar has 32 entries and so 31 commas: 9 lead from entry 0 to entry 9, and these 22 stand
    // for the empty entries 10 to 31.
    bar_text += std::string(22, ',');
    // The attribute travels by name, not by number: index 1 in the record becomes "strength".
    EXPECT_EQ(next_sent(), net::byte_vector(payload(spend).u8(0).str("strength")));
    EXPECT_EQ(next_sent(), net::byte_vector(payload(spend).u8(1).str("blades")));
    EXPECT_EQ(next_sent(),
              net::byte_vector(payload(static_cast<std::uint8_t>(net::message_id::set_action_bar)).str(bar_text)));
    // Both resets reuse the spend-point message and differ in the kind byte, 2 for stats and 3 for
    // skills.
    EXPECT_EQ(next_sent(), net::byte_vector(payload(spend).u8(2).str("")));
    EXPECT_EQ(next_sent(), net::byte_vector(payload(spend).u8(3).str("")));
    EXPECT_TRUE(nothing_sent_before_marker());

    // An empty record sends nothing.
    quillmere::send_skills_requests(client, {});
    EXPECT_TRUE(nothing_sent_before_marker());
}

TEST_F(skills_requests_sent, nothing_goes_out_before_the_hero_is_in_the_world) {
    quillmere::skills_requests requests;
    requests.spend_attribute = true;
    requests.bar_changed = true;
    quillmere::send_skills_requests(client, requests);
    EXPECT_TRUE(nothing_sent_before_marker());
}

}  // namespace
