/*
 * Checks the Steam layer with no Steam client: the absent API must report failure or nothing on
 * the calls tried, and two readers must decode hand-built records. Each record is then offered
 * again with its size, id or data pointer changed to reach the refusals.
 */
#include "platform/steam_api.hpp"

#include <cstring>
#include <vector>

#include <gtest/gtest.h>

namespace {

namespace platform = quillmere::platform;

TEST(steam_api, no_client_library_here) {
    EXPECT_EQ(platform::load_steam_api(), nullptr);
    const auto absent = platform::absent_steam_api();
    std::vector<char> message(platform::steam_error_message_size, 0);
    EXPECT_NE(absent->init_flat(message.data()), 0);
    EXPECT_EQ(absent->auth_ticket_for_web_api("x"), 0u);
    platform::steam_callback c;
    EXPECT_FALSE(absent->next_callback(0, c));
    EXPECT_EQ(absent->persona_name(), nullptr);
}

TEST(steam_api, records_are_read_by_offset_within_their_size) {
    // The order id fills bytes 4 to 11 and the flag is byte 12.
    std::vector<std::uint8_t> txn(16, 0);
    const std::uint64_t order = 0x0102030405060708ull;
    std::memcpy(txn.data() + 4, &order, 8);
    txn[12] = 2;
    platform::steam_callback c{1, 152, txn.data(), 16};
    auto m = platform::read_micro_txn(c);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->order_id, order);
    EXPECT_TRUE(m->authorised);
    // Twelve bytes end just before the flag, so the record is refused although the buffer goes on.
    c.size = 12;
    EXPECT_FALSE(platform::read_micro_txn(c));
    c.size = -1;
    EXPECT_FALSE(platform::read_micro_txn(c));
    c = {1, 168, txn.data(), 16};
    EXPECT_FALSE(platform::read_micro_txn(c)) << "another id";

    std::vector<std::uint8_t> ticket(12 + 4, 0);
    const std::uint32_t handle = 9;
    const std::int32_t result = 1, length = 4;
    std::memcpy(ticket.data(), &handle, 4);
    std::memcpy(ticket.data() + 4, &result, 4);
    std::memcpy(ticket.data() + 8, &length, 4);
    platform::steam_callback t{1, 168, ticket.data(), 16};
    auto w = platform::read_web_ticket(t);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->handle, 9u);
    EXPECT_EQ(w->result, 1);
    EXPECT_TRUE(w->length_valid);
    EXPECT_EQ(w->length, 4u);
    // Points into the record, so it is valid only while the ticket buffer lives.
    EXPECT_EQ(w->bytes, ticket.data() + 12);
    // 15 - 12 leaves 3 bytes for a declared 4.
    t.size = 15;
    w = platform::read_web_ticket(t);
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->length_valid) << "more bytes declared than the record holds";
    EXPECT_EQ(w->length, 0u);
    t.size = 11;
    EXPECT_FALSE(platform::read_web_ticket(t));
    t = {1, 168, nullptr, 16};
    EXPECT_FALSE(platform::read_web_ticket(t));
}

}  // namespace
