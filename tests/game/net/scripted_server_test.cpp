// The scripted game server that the connection tests stand on: framing both ways, chunked
// sends, floods and the ways it hangs up.
#include "tools/scripted_game_server.hpp"

#include <algorithm>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "game/net/wire.hpp"
#include "platform/socket.hpp"

namespace {

using namespace std::chrono_literals;
using quillmere::platform::io_status;
using quillmere::platform::ipv4_endpoint;
using quillmere::platform::tcp_socket;
using qm_test::bytes;
namespace net = quillmere::net;

// Connects and then waits until the server has counted its nth connection, so that a test does not
// script a client the server has not accepted yet. The count runs over the server's whole life: a
// second client has to pass 2.
tcp_socket connect_to(const qm_test::scripted_game_server& server, std::size_t nth = 1) {
    tcp_socket s = tcp_socket::open_ipv4();
    EXPECT_EQ(s.connect(ipv4_endpoint::loopback(server.port()), 2000), 0);
    EXPECT_TRUE(server.wait_for_client(nth));
    return s;
}

// Repeats because one send may take just part of the bytes. It returns nothing because ASSERT_EQ
// leaves by a plain return, which a function with a result would not allow.
void send_all(tcp_socket& s, const bytes& b) {
    std::size_t at = 0;
    while (at < b.size()) {
        const auto r = s.send(b.data() + at, b.size() - at);
        ASSERT_EQ(r.status, io_status::ok);
        at += r.bytes;
    }
}

// Reads until `count` bytes came or the stream ended or failed; returns what came.
bytes read_bytes(tcp_socket& s, std::size_t count, io_status* end = nullptr) {
    bytes out;
    std::uint8_t buffer[65536];
    // A limit for the whole read, so a server that neither sends nor hangs up makes the test fail
    // instead of hang. The short waits in the loop let it look at the clock again.
    const auto until = std::chrono::steady_clock::now() + 5s;
    while (out.size() < count && std::chrono::steady_clock::now() < until) {
        if (!s.wait_readable(50).readable())
            continue;
        // Asks for no more than is still missing, so later bytes stay in the socket for the next
        // read.
        const auto r = s.receive(buffer, std::min(sizeof buffer, count - out.size()));
        if (r.status != io_status::ok) {
            // Written only when the stream ends or fails. When enough bytes came or the time ran
            // out it keeps its old value, so callers set it to ok first.
            if (end != nullptr)
                *end = r.status;
            break;
        }
        out.insert(out.end(), buffer, buffer + r.bytes);
    }
    return out;
}

bytes concat(std::initializer_list<bytes> parts) {
    bytes out;
    for (const bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(scripted_server, cuts_the_clients_stream_into_frames_however_it_arrives) {
    qm_test::scripted_game_server server;
    tcp_socket client = connect_to(server);
    const bytes hello = {1, 44, 0, 0, 0, 0, 0};
    const bytes move = {7, 1, 2, 3};
    const bytes big(5000, 0x2A);
    // Two frames in one send, then one frame in three sends.
    send_all(client, concat({net::frame_message(hello), net::frame_message(move)}));
    const bytes framed = net::frame_message(big);
    // Two bytes are less than the four-byte length in front of a frame, so the server has to wait
    // even to learn the size. The next cut falls inside the content.
    send_all(client, bytes(framed.begin(), framed.begin() + 2));
    std::this_thread::sleep_for(20ms);
    send_all(client, bytes(framed.begin() + 2, framed.begin() + 100));
    std::this_thread::sleep_for(20ms);
    send_all(client, bytes(framed.begin() + 100, framed.end()));

    EXPECT_EQ(server.next_frame(), hello);
    EXPECT_EQ(server.next_frame(), move);
    EXPECT_EQ(server.next_frame(), big);
    // Waits a moment for a fourth frame, to show that the pieces were not also reported as frames
    // of their own.
    EXPECT_FALSE(server.next_frame(50ms));
    // The list still holds frames that next_frame has already handed out.
    EXPECT_EQ(server.frames().size(), 3u);
    // Each frame counts with its four length bytes: 4 + 7 for hello, 4 + 4 for move, and framed
    // already includes its own.
    EXPECT_EQ(server.received().size(), 4 + hello.size() + 4 + move.size() + framed.size());
    EXPECT_FALSE(server.client_sent_nonsense());

    // A zero length can not be a frame.
    send_all(client, {0, 0, 0, 0, 9});
    // Polls for up to about half a second, because send_all returns before the server has
    // necessarily looked at the bytes.
    for (int i = 0; i < 100 && !server.client_sent_nonsense(); ++i)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(server.client_sent_nonsense());
}

TEST(scripted_server, sends_frames_and_chunks_in_order) {
    qm_test::scripted_game_server server;
    tcp_socket client = connect_to(server);
    const bytes welcome = {64, 1, 0};
    // Five bytes of content behind a four-byte length make 9, sent below as three pieces of 3. The
    // first cut falls inside the length, the second inside the content.
    const bytes framed = net::frame_message({71, 9, 9, 9, 9});
    server.send_frame(welcome);
    // A frame cut in three with pauses between: the client must join the pieces itself.
    server.send_chunks({bytes(framed.begin(), framed.begin() + 3), bytes(framed.begin() + 3, framed.begin() + 6),
                        bytes(framed.begin() + 6, framed.end())},
                       30ms);
    server.send_bytes({0xFF});
    ASSERT_TRUE(server.wait_until_sent());
    // 7 bytes for the welcome, 9 for the cut frame and 1 loose byte make 17. Comparing them as one
    // run also proves their order.
    const bytes expected = concat({net::frame_message(welcome), framed, {0xFF}});
    EXPECT_EQ(server.bytes_sent(), expected.size());
    EXPECT_EQ(read_bytes(client, expected.size()), expected);
}

TEST(scripted_server, floods_until_told_to_stop) {
    qm_test::scripted_game_server server;
    tcp_socket client = connect_to(server);
    const bytes frame = net::frame_message(bytes(1000, 0x55));
    server.flood(frame);
    ASSERT_TRUE(server.wait_until_sent()) << "an endless flood counts as under way";
    // Ends on a frame boundary, 50 times 1004 bytes, so the comparison below can step through
    // whole frames.
    const bytes got = read_bytes(client, 50 * frame.size());
    ASSERT_EQ(got.size(), 50 * frame.size());
    for (std::size_t i = 0; i < 50; ++i)
        ASSERT_TRUE(std::equal(frame.begin(), frame.end(), got.begin() + static_cast<std::ptrdiff_t>(i * frame.size())));
    server.stop_flood();
    // A marker that differs from the last byte of a flooded frame, 0x55, so the end of the flood
    // can be recognised.
    server.send_bytes({7});
    ASSERT_TRUE(server.wait_until_sent());
    // After the flood stopped, nothing but whole frames and then the marker byte.
    const std::size_t flooded = server.bytes_sent() - 1;
    EXPECT_EQ(flooded % frame.size(), 0u);
    // What is left is everything sent, marker included, less the 50 frames already read. Reading
    // exactly that much puts the marker last.
    const bytes rest = read_bytes(client, flooded + 1 - got.size());
    ASSERT_FALSE(rest.empty());
    EXPECT_EQ(rest.back(), 7);

    // A counted flood ends by itself.
    server.flood({1, 2, 3}, 4);
    ASSERT_TRUE(server.wait_until_sent());
    EXPECT_EQ(read_bytes(client, 12), (bytes{1, 2, 3, 1, 2, 3, 1, 2, 3, 1, 2, 3}));
}

TEST(scripted_server, hangs_up_in_order_even_with_the_clients_bytes_unread) {
    qm_test::scripted_game_server server;
    server.hang_up_on_accept(true);
    // Several rounds, since the client's bytes may reach the server before or after it hangs up
    // and the outcome must be the same.
    for (std::size_t i = 1; i <= 5; ++i) {
        tcp_socket client = connect_to(server, i);
        // The result is not checked, because the server may already have hung up by now.
        client.send("hello", 5);
        io_status end = io_status::ok;
        EXPECT_TRUE(read_bytes(client, 1, &end).empty());
        // Closed, not failed: closing a TCP socket with unread bytes in it commonly resets the
        // connection, and the client would then see an error instead of an orderly end.
        EXPECT_EQ(end, io_status::closed) << "connection " << i;
    }

    // The scripted close also ends the stream in order after the bytes sent before it.
    server.hang_up_on_accept(false);
    tcp_socket client = connect_to(server, 6);
    // Keeps the client's bytes unread on the server's side, so that the close further down meets
    // the same difficulty as above.
    server.stop_reading();
    client.send("unread", 6);
    server.send_bytes({1, 2});
    server.close_client();
    io_status end = io_status::ok;
    // Asks for more than the two bytes sent, so the read carries on to the end of the stream and
    // records how it ended.
    EXPECT_EQ(read_bytes(client, 10, &end), (bytes{1, 2}));
    EXPECT_EQ(end, io_status::closed);
}

TEST(scripted_server, a_new_connection_replaces_the_old_and_a_client_hang_up_is_seen) {
    qm_test::scripted_game_server server;
    tcp_socket first = connect_to(server);
    send_all(first, net::frame_message({1}));
    // The first client's frame must have been taken in before the second connects; otherwise the
    // empty list below would prove nothing.
    ASSERT_TRUE(server.next_frame());
    tcp_socket second = connect_to(server, 2);
    EXPECT_EQ(server.connection_count(), 2u);
    EXPECT_TRUE(server.frames().empty()) << "frames belong to the current connection";
    io_status end = io_status::ok;
    // Only the status matters here: the replaced client must find its stream closed in order.
    read_bytes(first, 1, &end);
    EXPECT_EQ(end, io_status::closed);

    send_all(second, net::frame_message({2}));
    EXPECT_EQ(server.next_frame(), bytes{2});
    EXPECT_TRUE(server.client_connected());
    second.close();
    // Waits for the server to notice the hang-up before asking for its state, which would
    // otherwise be a race.
    EXPECT_TRUE(server.wait_for_hangup());
    EXPECT_FALSE(server.client_connected());
}

}  // namespace
