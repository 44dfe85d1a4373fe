// The socket thread against a scripted game server and a scripted website on loopback: the
// hello, framing across reads, failures, server discovery, send order under back-pressure,
// bounded reading and stopping.
#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

#include "tests/game/net/client_fixture.hpp"
#include "tests/support/refused_port.hpp"
#include "tools/test_website.hpp"

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own count of live heap bytes (its public interface; GCC ships no header for it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using qm_test::payload;
using qm_test::wait_until;
using qm_test::website_answer;
namespace net = quillmere::net;
using net::connection_state;
using namespace std::chrono_literals;

// Puts the 4-byte length prefix in front of a payload. Tests that cut, join or spoil raw bytes
// need the prefix in place, while send_frame is handed the bare payload.
net::byte_vector frame_of(const net::byte_vector& p) { return net::frame_message(p); }

// The socket thread changes the state on its own time, so tests poll for it. A false result means
// the state was not seen within t, which callers must check.
bool wait_for_state(const net::client& c, connection_state s, std::chrono::milliseconds t = 5s) {
    return wait_until([&] { return c.state() == s; }, t);
}

// Decodes until `count` chat lines came; returns them.
std::vector<net::chat_line> chat_lines(net::client& c, std::size_t count) {
    // Gathers across polls, because each take_chat hands over only what was decoded since the last
    // one. The result can be shorter than `count` when the time runs out, or longer when one take
    // brings several lines, so callers check the size themselves.
    std::vector<net::chat_line> lines;
    wait_until([&] {
        c.update_from_server();
        for (auto& l : c.take_chat())
            lines.push_back(std::move(l));
        return lines.size() >= count;
    });
    return lines;
}

// A message of type 102 from "Bo". The tests look only at its text, which comes back as
// chat_line::text and so tells the frames apart.
net::byte_vector chat(const std::string& text) { return payload(102).u8(1).str("Bo").str(text).u8(0); }

TEST(client_socket, hello_with_no_files) {
    qm_test::scripted_game_server server;
    net::client c;
    c.connect(server.host(), server.port());
    const auto hello = server.next_frame();
    ASSERT_TRUE(hello.has_value());
    // Type byte 1, then 44 as a little-endian u32, then a u16 file count of 0: 1 + 4 + 2 = 7
    // bytes.
    EXPECT_EQ(*hello, (net::byte_vector{1, 44, 0, 0, 0, 0, 0}));
    EXPECT_EQ(c.state(), connection_state::connected);
}

TEST(client_socket, hello_carries_at_most_4096_file_pairs_in_order) {
    qm_test::scripted_game_server server;
    net::client c;
    std::vector<net::file_pair> files;
    // The names are all different: 0 gives 'A' and a zero byte, 255 gives 'A' and 0xff, 256 moves
    // on to 'B'. Zero bytes inside a name and the empty second string of even entries must both
    // survive, which works because strings travel with a count. The 4096 pairs take 4096 * 6 +
    // 2048 * 4 + 2048 * 5 = 43008 bytes, under the 65536 a frame may hold.
    for (int i = 0; i < 5000; ++i) {
        // Short names keep the hello inside one frame's limit.
        files.emplace_back(std::string{static_cast<char>('A' + i / 256 % 26), static_cast<char>(i % 256)},
                           i % 2 ? "d" : "");
    }
    c.set_file_list(files);
    c.connect(server.host(), server.port());
    const auto hello = server.next_frame();
    ASSERT_TRUE(hello.has_value());
    net::message_reader r(*hello);
    EXPECT_EQ(r.type(), 1);
    EXPECT_EQ(r.get_u32(), 44u);
    // 5000 pairs were offered, so the last 904 must be missing. The loop below relies on this
    // count, hence the assert.
    ASSERT_EQ(r.get_u16(), 4096);
    for (int i = 0; i < 4096; ++i) {
        ASSERT_EQ(r.get_string(), files[static_cast<std::size_t>(i)].name) << i;
        ASSERT_EQ(r.get_string(), files[static_cast<std::size_t>(i)].sha256) << i;
    }
    EXPECT_TRUE(r.ok());
    // Nothing may follow the last pair: the dropped files leave no bytes behind.
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(client_socket, hello_goes_first_even_behind_requests_queued_while_connecting) {
    qm_test::scripted_game_server server;
    qm_test::test_website site;
    // The delayed answer holds the client in the connecting state for 300 ms, long enough to queue
    // both requests before there is a socket to send them on.
    site.on("/game/server.json",
            website_answer::json(R"({"host":"127.0.0.1","port":)" + std::to_string(server.port()) + "}").after(300ms));
    net::client c;
    c.set_server_lookup_url(site.url("/game/server.json"));
    // Port 1 is only the configured fallback. The client reaches the scripted server through the
    // lookup's answer alone.
    c.connect("127.0.0.1", 1);
    ASSERT_EQ(c.state(), connection_state::connecting);
    c.send_login("ann", "pw");
    c.send_enter_world(3);
    const auto first = server.next_frame();
    ASSERT_TRUE(first.has_value());
    // The first payload byte is the message type: 1 is the hello, then 2 for the login and 6 for
    // entering the world, in the order they were queued.
    EXPECT_EQ(first->at(0), 1);
    EXPECT_EQ(server.next_frame()->at(0), 2);
    EXPECT_EQ(server.next_frame()->at(0), 6);
}

TEST(client_socket, frames_split_and_merged_across_reads) {
    qm_test::scripted_game_server server;
    net::client c;
    c.connect(server.host(), server.port());
    // Taking the hello off first makes sure the server has a client to send to.
    ASSERT_TRUE(server.next_frame().has_value());
    const auto a = frame_of(chat("one")), b = frame_of(chat("two")), d = frame_of(chat("three"));
    net::byte_vector merged = a;
    merged.insert(merged.end(), b.begin(), b.end());
    merged.insert(merged.end(), d.begin(), d.begin() + 2);  // half a length prefix
    net::byte_vector rest(d.begin() + 2, d.end());
    // The first chunk holds two whole frames and 2 bytes of the third's prefix. The second brings
    // the other 2 prefix bytes and 3 payload bytes, the third the rest. The pauses let the client
    // see the pieces in separate reads, so both a split prefix and a split payload are put
    // together again.
    server.send_chunks({merged, {rest.begin(), rest.begin() + 5}, {rest.begin() + 5, rest.end()}}, 30ms);
    const auto lines = chat_lines(c, 3);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].text, "one");
    EXPECT_EQ(lines[1].text, "two");
    EXPECT_EQ(lines[2].text, "three");
    EXPECT_EQ(c.state(), connection_state::connected);
}

TEST(client_socket, server_hanging_up) {
    qm_test::scripted_game_server server;
    // Has to be set before connect, since it acts at the moment the client is accepted.
    server.hang_up_on_accept(true);
    net::client c;
    c.connect(server.host(), server.port());
    ASSERT_TRUE(wait_for_state(c, connection_state::failed));
    EXPECT_EQ(c.error_text(), "the server hung up");
}

TEST(client_socket, frames_before_a_hang_up_still_arrive) {
    qm_test::scripted_game_server server;
    net::client c;
    c.connect(server.host(), server.port());
    ASSERT_TRUE(server.next_frame().has_value());
    net::byte_vector both = frame_of(chat("a"));
    const auto second = frame_of(chat("b"));
    both.insert(both.end(), second.begin(), second.end());
    server.send_bytes(both);
    server.close_client();
    // Waits for the failure before anything is decoded, so the two lines counted below must have
    // been kept through the change of state.
    ASSERT_TRUE(wait_for_state(c, connection_state::failed));
    EXPECT_EQ(c.error_text(), "the server hung up");
    c.update_from_server();
    EXPECT_EQ(c.take_chat().size(), 2u);
}

TEST(client_socket, a_bad_length_fails_at_once_after_the_whole_frames) {
    // One below the shortest length, one above the longest, and the largest a u32 can hold. Adding
    // the 4 prefix bytes to the last in 32 bits would wrap round to 3, so it must be refused
    // before such a sum is made.
    for (const std::uint32_t bad : {0u, 65537u, 0xFFFFFFFFu}) {
        qm_test::scripted_game_server server;
        net::client c;
        c.connect(server.host(), server.port());
        ASSERT_TRUE(server.next_frame().has_value());
        net::byte_vector bytes = frame_of(chat("before"));
        net::put_u32(bytes, bad);  // nothing after it: noticed without waiting for more
        server.send_bytes(bytes);
        ASSERT_TRUE(wait_for_state(c, connection_state::failed, 2s)) << bad;
        EXPECT_EQ(c.error_text(), "the server sent nonsense");
        c.update_from_server();
        const auto lines = c.take_chat();
        ASSERT_EQ(lines.size(), 1u);
        // The good frame in front of the bad length is still delivered, although the state was
        // already failed when it was decoded.
        EXPECT_EQ(lines[0].text, "before");
    }
}

TEST(client_socket, a_length_of_65536_is_a_frame) {
    qm_test::scripted_game_server server;
    net::client c;
    c.connect(server.host(), server.port());
    ASSERT_TRUE(server.next_frame().has_value());
    // The length counts the type byte, so this payload is 65536 in all, the longest that is
    // accepted; 65537 fails in the test above.
    net::byte_vector big(65536, 0);
    big[0] = 200;  // a type the decoder skips
    server.send_frame(big);
    server.send_frame(chat("after"));
    // The chat line arriving shows that the reader found the right start of the next frame after
    // the big one.
    EXPECT_EQ(chat_lines(c, 1).size(), 1u);
    EXPECT_EQ(c.state(), connection_state::connected);
}

TEST(client_socket, unresolvable_hosts) {
    // Names that fail without asking any name server.
    for (const std::string& host : {std::string(), std::string("bad\0host", 8)}) {
        net::client c;
        c.connect(host, 4000);
        ASSERT_TRUE(wait_for_state(c, connection_state::failed));
        // The host comes back whole in the text, with its zero byte. The explicit length of 8 in
        // the list above keeps that byte in the string; without it the host would end after "bad".
        EXPECT_EQ(c.error_text(), "no such host: " + host);
    }
}

TEST(client_socket, refused_connection) {
    const qm_test::refused_port closed;
    net::client c;
    c.connect("127.0.0.1", closed.port());
    ASSERT_TRUE(wait_for_state(c, connection_state::failed));
    // Only the start is compared, because what follows is the system's own wording of the reason.
    EXPECT_EQ(c.error_text().rfind("could not reach the server: ", 0), 0u) << c.error_text();
}

TEST(client_socket, server_discovery_through_the_website) {
    qm_test::scripted_game_server server;
    const std::string port = std::to_string(server.port());
    // Good answers lead to the scripted server although the configured port is wrong.
    for (const std::string& body : {R"({"host":"127.0.0.1","port":)" + port + "}",
                                   R"({"port":)" + port + R"(,"host":"127.0.0.1","extra":[1,2]})"}) {
        qm_test::test_website site;
        site.on("/game/server.json", website_answer::json(body));
        net::client c;
        c.set_server_lookup_url(site.url("/game/server.json"));
        // Nothing but the website's answer names the scripted server's port, so being connected
        // proves the answer was used. Key order and extra keys must not matter.
        c.connect("127.0.0.1", 1);
        EXPECT_TRUE(wait_for_state(c, connection_state::connected)) << body << " " << c.error_text();
    }
    // The website may send the question on to another address: the lookup follows.
    {
        qm_test::test_website site;
        // The Location is a bare path, so the lookup has to resolve it against the address it
        // asked first.
        site.on("/game/server.json", website_answer::with_status(302).header("Location", "/game/where.json"));
        site.on("/game/where.json", website_answer::json(R"({"host":"127.0.0.1","port":)" + port + "}"));
        net::client c;
        c.set_server_lookup_url(site.url("/game/server.json"));
        c.connect("127.0.0.1", 1);
        EXPECT_TRUE(wait_for_state(c, connection_state::connected)) << c.error_text();
    }
    // Unusable answers keep the configured server, without an error text.
    const std::vector<website_answer> bad = {
        website_answer::json(R"({"host":"","port":4000})"),
        website_answer::json(R"({"host":"127.0.0.9","port":0})"),
        website_answer::json(R"({"host":"127.0.0.9","port":-5})"),
        website_answer::json(R"({"host":"127.0.0.9","port":70000})"),
        website_answer::json(R"({"host":"127.0.0.9","port":"4000"})"),
        website_answer::json(R"({"host":7,"port":4000})"),
        website_answer::json(R"({"host":"127.0.0.9"})"),
        website_answer::json(R"([{"host":"127.0.0.9","port":4000}])"),
        website_answer::json(R"({"host":"127.0.0.9","port":4000} trailing)"),
        website_answer::json(R"({"host":"127.0.0.9", /* no */ "port":4000})"),
        website_answer::text("not json"),
        website_answer::json(R"({"host":"127.0.0.9","port":4000})", 500),
        // Longer than a host name can be: one past the most, and a body near the answer's budget.
        website_answer::json(R"({"host":")" + std::string(254, 'a') + R"(","port":4000})"),
        website_answer::json(R"({"host":")" + std::string(60000, 'a') + R"(","port":4000})"),
    };
    // Here the configured server is the live one and most answers name another host. Were such an
    // answer taken, the client would not end up connected to the scripted server.
    for (std::size_t i = 0; i < bad.size(); ++i) {
        qm_test::test_website site;
        site.on("/game/server.json", bad[i]);
        net::client c;
        c.set_server_lookup_url(site.url("/game/server.json"));
        c.connect(server.host(), server.port());
        // Without this a client that skipped the lookup would pass as well, since the configured
        // server works on its own.
        ASSERT_TRUE(site.wait_for_requests(1)) << i;
        EXPECT_TRUE(wait_for_state(c, connection_state::connected)) << i << " " << c.error_text();
        EXPECT_EQ(c.error_text(), "") << i;
    }
    // A host of the most characters a host name has is taken and tried (one label of them names
    // nothing, so it is not found, without asking anyone).
    {
        // The configured server is live, so falling back to it would end in the connected state.
        // Failing with this host in the text shows that the answer was accepted and used, as
        // opposed to the 254 characters above.
        const std::string longest(net::host_name_most, 'a');
        qm_test::test_website site;
        site.on("/game/server.json", website_answer::json(R"({"host":")" + longest + R"(","port":4000})"));
        net::client c;
        c.set_server_lookup_url(site.url("/game/server.json"));
        c.connect(server.host(), server.port());
        EXPECT_TRUE(wait_for_state(c, connection_state::failed)) << c.error_text();
        EXPECT_EQ(c.error_text(), "no such host: " + longest);
    }
}

TEST(client_socket, no_lookup_without_a_url) {
    qm_test::test_website site;
    qm_test::scripted_game_server server;
    net::client c;
    // The website is running but the client was never given its address, so it must go straight to
    // the configured server.
    c.connect(server.host(), server.port());
    ASSERT_TRUE(wait_for_state(c, connection_state::connected));
    EXPECT_EQ(site.request_count(), 0u);
}

TEST(client_socket, a_silent_website_is_given_up_after_five_seconds) {
    qm_test::scripted_game_server server;
    qm_test::test_website site;
    site.on("/game/server.json", website_answer::never());
    net::client c;
    c.set_server_lookup_url(site.url("/game/server.json"));
    const auto start = std::chrono::steady_clock::now();
    c.connect(server.host(), server.port());
    // The wait is longer than the upper bound checked below, so a slow client is reported by its
    // time and not only as a missing state.
    ASSERT_TRUE(wait_for_state(c, connection_state::connected, 10s));
    const auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the client really waited for the website, the upper one that it
    // gave up near five seconds with room for a busy machine.
    EXPECT_GE(took, 4500ms);
    EXPECT_LT(took, 8000ms);
}

TEST(client_socket, stop_during_the_lookup_does_not_wait_for_it) {
    qm_test::test_website site;
    site.on("/game/server.json", website_answer::never());
    net::client c;
    c.set_server_lookup_url(site.url("/game/server.json"));
    c.connect("127.0.0.1", 1);
    // Makes sure the lookup is under way. A stop before the request went out would not test being
    // interrupted in it.
    ASSERT_TRUE(site.wait_for_requests(1));
    const auto start = std::chrono::steady_clock::now();
    c.stop();
    // Well under the five seconds the lookup would otherwise take, so stop must have cut it short.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
    EXPECT_EQ(c.state(), connection_state::offline);
}

TEST(client_socket, stop_during_a_connect_that_hangs) {
    // A listener that never accepts, its queue filled: further connects wait for an answer.
    using quillmere::platform::tcp_socket;
    // Port 0 lets the system choose a free port, which is why it is asked for on the next line.
    tcp_socket listener = tcp_socket::listen_loopback(0, 0);
    const std::uint16_t port = listener.local_port();
    // The fillers stay alive until the end of the test. If they were closed, the queue might no
    // longer hold the client's connect back.
    std::vector<tcp_socket> fillers;
    for (int i = 0; i < 4; ++i) {
        fillers.push_back(tcp_socket::open_ipv4());
        fillers.back().set_non_blocking(true);
        fillers.back().connect(quillmere::platform::ipv4_endpoint::loopback(port), 50);
    }
    net::client c;
    c.connect("127.0.0.1", port);
    // Gives the connect time to be answered, if this system does so. Only a client still
    // connecting after that is really hanging; otherwise there is nothing to test and it is
    // skipped.
    std::this_thread::sleep_for(300ms);
    if (c.state() != connection_state::connecting)
        GTEST_SKIP() << "this system answered the queued connect: " << net::connection_state_name(c.state());
    const auto start = std::chrono::steady_clock::now();
    c.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1000ms);
    EXPECT_EQ(c.state(), connection_state::offline);
}

TEST(client_socket, stop_ends_the_thread_within_one_pass) {
    qm_test::scripted_game_server server;
    net::client c;
    c.connect(server.host(), server.port());
    ASSERT_TRUE(wait_for_state(c, connection_state::connected));
    // Keeps incoming data ready at all times, so the thread must notice the stop while it is busy
    // reading and not just when it is idle.
    server.flood(frame_of(chat(std::string(1000, 'x'))));
    std::this_thread::sleep_for(100ms);
    const auto start = std::chrono::steady_clock::now();
    c.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 500ms);
    EXPECT_EQ(c.state(), connection_state::offline);
    // Stopping on request is no failure, so it leaves no error text.
    EXPECT_EQ(c.error_text(), "");
    server.stop_flood();
}

TEST(client_socket, outbound_order_is_kept_while_the_server_stops_reading) {
    qm_test::scripted_game_server server;
    net::client c;
    c.connect(server.host(), server.port());
    ASSERT_TRUE(server.next_frame().has_value());
    server.stop_reading();
    constexpr std::uint32_t count = 10000;
    const std::string filler(1000, 'f');
    for (std::uint32_t i = 0; i < count; ++i) {
        // The u32 is a running number, checked on arrival. The filler makes each payload 1 + 4 + 4
        // + 1000 = 1009 bytes, about 10 MB in all, more than the sockets are expected to take in.
        c.send(payload(200).u32(i).str(filler));
        if (i == count / 2)
            std::this_thread::sleep_for(200ms);  // let the socket fill and the thread meet would-block
    }
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(c.state(), connection_state::connected) << c.error_text();
    // Far from all of it went out: the client's sends met a full socket.
    EXPECT_LT(server.received().size(), std::size_t{count} * 1000u / 2u);
    server.resume_reading();
    std::uint32_t expected = 0;
    while (expected < count) {
        const auto f = server.next_frame(10s);
        ASSERT_TRUE(f.has_value()) << "stopped at " << expected;
        net::message_reader r(*f);
        // The message reader has already taken the type byte, so the first field is the running
        // number. Equality at each step rules out lost, doubled and swapped frames.
        ASSERT_EQ(r.get_u32(), expected);
        ++expected;
    }
    // Sends that a full socket took only in part must have gone on at the right byte, or the
    // server would have met a broken frame.
    EXPECT_FALSE(server.client_sent_nonsense());
}

TEST(client_socket, a_decoder_that_falls_behind_holds_the_server_back) {
    qm_test::scripted_game_server server;
    net::client c;
    c.connect(server.host(), server.port());
    ASSERT_TRUE(wait_for_state(c, connection_state::connected));
    server.flood(frame_of(chat(std::string(4000, 'x'))));
    // Nothing is decoded for a while: the client stops reading near its limit, and the server's
    // sends stall once the socket buffers between them are full too.
    std::size_t held = 0;
    // Stalled means that the server's count did not move for 300 ms. `held` keeps the last sample
    // and serves as the mark for the checks below.
    const bool stalled = wait_until(
        [&] {
            held = server.bytes_sent();
            std::this_thread::sleep_for(300ms);
            return server.bytes_sent() == held;
        },
        20s);
    ASSERT_TRUE(stalled) << "the client kept reading: " << server.bytes_sent();
    // The 40 MiB on top of the client's own limit allow for what the socket buffers on both sides
    // hold.
    EXPECT_LT(held, net::max_inbound_bytes + (40u << 20));
    // Decoding makes room again.
    c.update_from_server();
    c.take_chat();
    // More than 1 MiB beyond the stall mark, so the client must be reading again and not just a
    // few last bytes trickling through.
    EXPECT_TRUE(wait_until([&] { return server.bytes_sent() > held + (1u << 20); }));
    server.stop_flood();
    EXPECT_EQ(c.state(), connection_state::connected);
}

// What the process really holds on the heap (small blocks and mapped ones). Under
// AddressSanitizer malloc is the sanitizer's, which glibc's mallinfo2 does not see.
std::size_t heap_in_use() {
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 m = mallinfo2();
    // Large blocks are mapped on their own and counted in hblkhd, so uordblks alone would miss big
    // buffers.
    return m.uordblks + m.hblkhd;
#endif
}

TEST(client_socket, a_flood_of_tiny_frames_is_held_by_its_real_cost) {
    // 1- to 8-byte frames of a type the client skips, 64 KiB of them per chunk: the frame count,
    // not the payload bytes, is what costs memory here.
    net::byte_vector chunk;
    // Lengths run 1 to 8 and start over, so eight frames take 8 * 4 + 36 = 68 bytes. The loop ends
    // at 65540 bytes with 7711 frames.
    for (std::uint32_t i = 0; chunk.size() < (64u << 10); ++i) {
        const std::uint32_t length = 1 + i % 8;
        net::put_u32(chunk, length);
        chunk.push_back(200);
        // The type byte is part of the length, so a frame of length 1 has no filler at all.
        chunk.insert(chunk.end(), length - 1, 0x5a);
    }
    constexpr std::size_t memory_cap = 64u << 20;
    qm_test::scripted_game_server server;
    net::client c;
    c.connect(server.host(), server.port());
    ASSERT_TRUE(wait_for_state(c, connection_state::connected));
    // Taken once the client is connected, so that the peak counts only what the flood adds.
    const std::size_t before = heap_in_use();
    server.flood(chunk);
    // Nothing is decoded: the client must stop reading, and what it holds must stay under the cap.
    std::size_t held = 0;
    std::size_t peak = 0;
    const bool stalled = wait_until(
        [&] {
            held = server.bytes_sent();
            // The 30 pauses of 10 ms are both the 300 ms in which the server's count must stand
            // still and the times at which the heap is sampled.
            for (int i = 0; i < 30; ++i) {
                std::this_thread::sleep_for(10ms);
                peak = std::max(peak, heap_in_use() - std::min(before, heap_in_use()));
                if (peak > memory_cap)
                    return true;  // no need to watch it grow further
            }
            return server.bytes_sent() == held;
        },
        30s);
    // Checked before the stall so that a breach of the cap is reported even if the next line ends
    // the test. The assert further down then stops before the flood is decoded.
    EXPECT_LT(peak, memory_cap);
    ASSERT_TRUE(stalled) << "the client kept reading: " << server.bytes_sent();
    ASSERT_LT(peak, memory_cap);
    // The limit may be overshot by what one pass reads and by one unfinished frame, which is the
    // largest payload and its 4-byte prefix.
    EXPECT_LE(c.inbound_bytes(), net::max_inbound_bytes + net::max_read_per_pass + net::max_payload_bytes + 4);
    // Decoding makes room and reading resumes.
    EXPECT_TRUE(wait_until(
        [&] {
            c.update_from_server();
            return server.bytes_sent() > held + (4u << 20);
        },
        20s));
    server.stop_flood();
    EXPECT_EQ(c.state(), connection_state::connected);
}

}  // namespace
