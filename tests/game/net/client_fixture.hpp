#pragma once
// Shared by the client tests: a message builder for server payloads and a client connected to
// the scripted game server on loopback.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "game/net/client.hpp"
#include "game/net/wire.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/scripted_game_server.hpp"

namespace qm_test {

namespace net = quillmere::net;
using namespace std::chrono_literals;

// Builds one payload field by field; `cut` drops bytes from the end to make a short message.
struct payload {
    net::byte_vector b;
    explicit payload(std::uint8_t type) : b(net::start_message(type)) {}
    payload& u8(std::uint32_t v) { net::put_u8(b, v); return *this; }
    payload& u16(std::uint32_t v) { net::put_u16(b, v); return *this; }
    payload& u32(std::uint32_t v) { net::put_u32(b, v); return *this; }
    payload& u64(std::uint64_t v) { net::put_u64(b, v); return *this; }
    payload& f32(float v) { net::put_f32(b, v); return *this; }
    payload& vec3(float x, float y, float z) { net::put_vec3(b, x, y, z); return *this; }
    payload& str(const std::string& s) { net::put_string(b, s); return *this; }
    payload& raw(std::initializer_list<std::uint8_t> bytes) { b.insert(b.end(), bytes); return *this; }
    net::byte_vector cut(std::size_t n) const { return net::byte_vector(b.begin(), b.end() - static_cast<long>(n)); }
    operator net::byte_vector() const { return b; }
};

// A client connected to a scripted server, its hello already taken.
class connected_client : public ::testing::Test {
protected:
    scripted_game_server server;
    net::client client;

    void SetUp() override {
        client.connect(server.host(), server.port());
        ASSERT_TRUE(wait_until([&] { return client.state() == net::connection_state::connected; }));
        const auto hello = server.next_frame();
        ASSERT_TRUE(hello.has_value());
        ASSERT_EQ(hello->at(0), 1);
    }

    void feed(const net::byte_vector& message) {
        client.push_inbound(message);
        client.update_from_server();
    }

    // Logged in and in the world as unit 7.
    void enter_world() {
        feed(payload(66).u64(1).str("acct").u8(0));
        feed(payload(68).u32(7).u64(99).str("Hero").str("humans").str("rogue").str("town").vec3(0, 0, 0).u8(0).u8(1));
        ASSERT_EQ(client.state(), net::connection_state::playing);
        ASSERT_TRUE(client.take_entered_world());
    }

    // The next frame the server got from the client; empty when none came in time.
    net::byte_vector next_sent(std::chrono::milliseconds timeout = 2s) {
        auto f = server.next_frame(timeout);
        return f ? *f : net::byte_vector{};
    }

    // Sends an unconditional marker (guild leave) and tells whether it is the very next frame,
    // that is, whether nothing else was queued before it.
    bool nothing_sent_before_marker() {
        client.send_guild_leave();
        return next_sent() == net::byte_vector{35};
    }
};

}  // namespace qm_test
