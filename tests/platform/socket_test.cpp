/*
 * Exercises tcp_socket and the address helpers on loopback, with a scripted game server, a
 * listener that never accepts or a refused port on the other side. Connects report 0 or an errno
 * value, while sends and receives report an io_status with a byte count or an error. Most tests
 * first bring the peer into a known state, wait until it is there, and only then look at the
 * client. Waiting is judged with a steady clock, with upper bounds well under the limits where
 * something must end early.
 */
#include "platform/socket.hpp"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <future>
#include <thread>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tests/support/refused_port.hpp"
#include "tools/scripted_game_server.hpp"

namespace {

using namespace std::chrono_literals;
using quillmere::platform::io_status;
using quillmere::platform::ipv4_endpoint;
using quillmere::platform::tcp_socket;
using clock_type = std::chrono::steady_clock;

// A listener whose accept queue is full and never drained: a further connect hangs in the
// handshake, which is what a far-away silent server looks like.
struct silent_listener {
    // Port 0 lets the system choose one, read back through local_port; the backlog of 0 keeps the
    // accept queue as short as it can be.
    tcp_socket listener = tcp_socket::listen_loopback(0, 0);
    std::vector<tcp_socket> fillers;

    silent_listener() {
        // Four attempts are meant to be more than the queue takes, so the later ones may run into
        // their 50 ms limit. Their results are therefore not looked at, and the sockets stay open
        // as long as the listener is needed.
        for (int i = 0; i < 4; ++i) {
            tcp_socket s = tcp_socket::open_ipv4();
            s.set_non_blocking(true);
            s.connect(ipv4_endpoint::loopback(listener.local_port()), 50);
            fillers.push_back(std::move(s));
        }
    }
    ipv4_endpoint endpoint() const { return ipv4_endpoint::loopback(listener.local_port()); }
};

// Connected, non-blocking client of `server`.
tcp_socket connect_to(const qm_test::scripted_game_server& server) {
    tcp_socket s = tcp_socket::open_ipv4();
    // EXPECT and not ASSERT: the fatal form returns without a value, which a function returning a
    // socket cannot do.
    EXPECT_EQ(s.connect(ipv4_endpoint::loopback(server.port()), 2000), 0);
    // The server must have its client before a test tells it to close, reset or send to it.
    EXPECT_TRUE(server.wait_for_client());
    s.set_non_blocking(true);
    return s;
}

// Sends until the socket would block; the number of bytes taken.
std::size_t fill_until_would_block(tcp_socket& s, std::vector<std::uint8_t>& sent) {
    std::vector<std::uint8_t> chunk(65536);
    // Stops at 256 MiB, so a peer that keeps reading cannot make this run forever.
    for (std::size_t total = 0; total < (256u << 20);) {
        // Each byte follows from its place in the stream, so lost, repeated or swapped stretches
        // show up. After a partial send of 1000 bytes the next chunk starts at (1000 * 7 + 1) mod
        // 256 = 89, just where the stream left off.
        for (std::size_t i = 0; i < chunk.size(); ++i)
            chunk[i] = static_cast<std::uint8_t>((total + i) * 7 + 1);
        const auto r = s.send(chunk.data(), chunk.size());
        if (r.status == io_status::would_block)
            return total;
        // An error gives 0, as does reaching the cap; the caller takes 0 as a failure.
        if (r.status != io_status::ok)
            return 0;
        // Only the part the socket took counts as sent; the rest of the chunk is built anew on the
        // next round.
        sent.insert(sent.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(r.bytes));
        total += r.bytes;
    }
    return 0;
}

TEST(socket_names, addresses_and_error_texts) {
    EXPECT_EQ(quillmere::platform::parse_ipv4("127.0.0.1", 80), (ipv4_endpoint{0x7F000001u, 80}));
    EXPECT_EQ(quillmere::platform::parse_ipv4("10.1.2.3", 1)->address, 0x0A010203u);
    for (const char* bad : {"", "localhost", "1.2.3", "256.1.1.1", "::1", "1.2.3.4 "})
        EXPECT_FALSE(quillmere::platform::parse_ipv4(bad, 1)) << bad;
    // The length of 8 takes in the zero byte after the seven characters. Parsing it as a C string
    // would stop there and accept the address.
    EXPECT_FALSE(quillmere::platform::parse_ipv4(std::string("1.2.3.4\0", 8), 1));

    // Dotted addresses need no resolver; "localhost" is in every hosts file.
    EXPECT_EQ(quillmere::platform::resolve_ipv4("192.0.2.7", 9).endpoint, (ipv4_endpoint{0xC0000207u, 9}));
    EXPECT_EQ(quillmere::platform::resolve_ipv4("localhost", 9).endpoint, ipv4_endpoint::loopback(9));
    EXPECT_FALSE(quillmere::platform::resolve_ipv4("", 9).endpoint);

    EXPECT_EQ(quillmere::platform::error_text(ECONNREFUSED), "Connection refused");
    // A number the system has no text for is shown as the number itself.
    EXPECT_EQ(quillmere::platform::error_text(987654), "error 987654");
    EXPECT_TRUE(quillmere::platform::start_networking());
}

TEST(socket_connect, closed_port_fails_fast_both_ways) {
    const qm_test::refused_port closed;
    ASSERT_TRUE(closed.ok());
    const auto to = ipv4_endpoint::loopback(closed.port());
    // Held: nothing else may listen there while a test counts on its refusal.
    EXPECT_FALSE(tcp_socket::listen_loopback(closed.port()));
    // One clock covers both forms, the plain connect and the one with a 5000 ms limit, so neither
    // may wait before reporting the refusal.
    const auto start = clock_type::now();
    tcp_socket a = tcp_socket::open_ipv4();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.connect(to), ECONNREFUSED);
    tcp_socket b = tcp_socket::open_ipv4();
    EXPECT_EQ(b.connect(to, 5000), ECONNREFUSED);
    EXPECT_LT(clock_type::now() - start, 1s);
    EXPECT_EQ(tcp_socket().connect(to), EBADF);
}

TEST(socket_connect, timed_connect_gives_up_after_its_time) {
    silent_listener silent;
    tcp_socket s = tcp_socket::open_ipv4();
    const auto start = clock_type::now();
    EXPECT_EQ(s.connect(silent.endpoint(), 200), ETIMEDOUT);
    const auto took = clock_type::now() - start;
    // 10 ms of slack below the 200 ms asked for; returning much earlier would mean the connect had
    // not really waited.
    EXPECT_GE(took, 190ms);
    EXPECT_LT(took, 1500ms);
    EXPECT_FALSE(s.non_blocking()) << "the blocking mode is restored";
}

TEST(socket_connect, timed_connect_watches_the_stop_flag) {
    silent_listener silent;
    std::atomic<bool> stop{false};
    tcp_socket s = tcp_socket::open_ipv4();
    // The call borrows s, silent and stop. The future is declared last and so destroyed first, and
    // its destructor waits for the call to end.
    auto result = std::async(std::launch::async, [&] { return s.connect(silent.endpoint(), 30000, &stop); });
    // Still having no result after 150 ms shows that the connect hangs, so the flag below
    // interrupts a wait under way.
    EXPECT_EQ(result.wait_for(150ms), std::future_status::timeout) << "still waiting for the handshake";
    const auto stopped = clock_type::now();
    stop = true;
    ASSERT_EQ(result.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(result.get(), ECANCELED);
    EXPECT_LT(clock_type::now() - stopped, 500ms);

    // A flag set before the call: nothing is attempted.
    tcp_socket t = tcp_socket::open_ipv4();
    // stop is still true from above, and silent would otherwise keep this connect waiting for up
    // to 30 s.
    EXPECT_EQ(t.connect(silent.endpoint(), 30000, &stop), ECANCELED);
}

TEST(socket_options, no_delay_keep_alive_and_non_blocking) {
    qm_test::scripted_game_server server;
    tcp_socket s = tcp_socket::open_ipv4();
    ASSERT_EQ(s.connect(ipv4_endpoint::loopback(server.port()), 2000, nullptr), 0);
    // Asks the kernel through the raw descriptor, so the checks do not rest on what tcp_socket
    // believes it has set. The -1 stays if the call fails.
    const auto option = [&](int level, int name) {
        int v = -1;
        socklen_t len = sizeof v;
        ::getsockopt(s.fd(), level, name, &v, &len);
        return v;
    };
    EXPECT_TRUE(s.set_no_delay(true));
    EXPECT_NE(option(IPPROTO_TCP, TCP_NODELAY), 0);
    // Idle time, interval and probe count, as read back below: a silent connection is probed after
    // 30 s and given up after three unanswered probes 5 s apart, about 45 s in all.
    EXPECT_TRUE(s.set_keep_alive(true, 30, 5, 3));
    EXPECT_NE(option(SOL_SOCKET, SO_KEEPALIVE), 0);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPIDLE), 30);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPINTVL), 5);
    EXPECT_EQ(option(IPPROTO_TCP, TCP_KEEPCNT), 3);
    EXPECT_TRUE(s.set_non_blocking(true));
    EXPECT_TRUE(s.non_blocking());

    // Nothing to read yet: would block, and the poll times out.
    std::uint8_t b[16];
    EXPECT_EQ(s.receive(b, sizeof b).status, io_status::would_block);
    // A count of 0 means the time ran out with nothing ready.
    EXPECT_EQ(s.wait_readable(20).count, 0);
    // Nothing has been sent, so the send buffer has room and this returns without using its 20 ms.
    EXPECT_TRUE(s.wait_writable(20).writable());
}

TEST(socket_listen, loopback_listener_accepts_and_moves_bytes_both_ways) {
    tcp_socket listener = tcp_socket::listen_loopback();
    ASSERT_TRUE(listener);
    ASSERT_NE(listener.local_port(), 0);
    EXPECT_EQ(listener.wait_readable(10).count, 0) << "no one has connected";

    tcp_socket client = tcp_socket::open_ipv4();
    // The kernel completes the handshake while the connection sits in the listener's queue, so
    // connect returns before accept is called and one thread can play both sides.
    ASSERT_EQ(client.connect(ipv4_endpoint::loopback(listener.local_port())), 0);
    ASSERT_TRUE(listener.wait_readable(1000).readable());
    tcp_socket server = listener.accept();
    ASSERT_TRUE(server);

    ASSERT_EQ(client.send("ping", 4).bytes, 4u);
    char in[8] = {};
    ASSERT_TRUE(server.wait_readable(1000).readable());
    EXPECT_EQ(server.receive(in, sizeof in).bytes, 4u);
    EXPECT_EQ(std::string(in, 4), "ping");

    // Our orderly close reads as the end of the stream on the other side.
    server.shutdown_send();
    ASSERT_TRUE(client.wait_readable(1000).readable());
    EXPECT_EQ(client.receive(in, sizeof in).status, io_status::closed);

    // A second listener on the same port is refused with the reason.
    int error = 0;
    // The first listener is still alive here, which is what makes its port taken.
    EXPECT_FALSE(tcp_socket::listen_loopback(listener.local_port(), 4, &error));
    EXPECT_EQ(error, EADDRINUSE);
}

TEST(socket_io, send_would_block_while_the_peer_stops_reading_and_nothing_is_lost) {
    qm_test::scripted_game_server server;
    // Must come before the filling: a peer that reads would keep making room, and the socket might
    // never block.
    server.stop_reading();
    tcp_socket s = connect_to(server);
    std::vector<std::uint8_t> sent;
    // What was taken now sits in the buffers of the two sides, since the peer reads none of it.
    const std::size_t taken = fill_until_would_block(s, sent);
    ASSERT_GT(taken, 0u) << "the send buffer never filled";
    EXPECT_EQ(s.wait_writable(50).writable(), false);

    server.resume_reading();
    ASSERT_TRUE(server.wait_for_bytes(taken, 10s));
    // Compares every byte in order, not just the number that arrived.
    EXPECT_EQ(server.received(), sent);
    // Room again once the peer reads.
    EXPECT_TRUE(s.wait_writable(2000).writable());
}

TEST(socket_io, peer_closing_and_resetting_are_told_apart) {
    struct row {
        const char* name;
        bool reset;
        io_status receive;
        int error;
    };
    for (const row& r : {row{"orderly close", false, io_status::closed, 0},
                         row{"reset", true, io_status::failed, ECONNRESET}}) {
        SCOPED_TRACE(r.name);
        qm_test::scripted_game_server server;
        tcp_socket s = connect_to(server);
        server.send_bytes({1, 2, 3});
        r.reset ? server.reset_client() : server.close_client();
        // Makes sure the bytes and the close or reset have been carried out before the client
        // starts to read.
        ASSERT_TRUE(server.wait_until_sent());
        std::uint8_t in[16];
        std::size_t got = 0;
        quillmere::platform::io_result last;
        // Reads until something other than data or would_block comes, for 2 s at most. A receive
        // may bring the three bytes or the end of the stream, so the bytes are added up and the
        // last status is kept.
        for (auto until = clock_type::now() + 2s; clock_type::now() < until;) {
            s.wait_readable(100);
            last = s.receive(in + got, sizeof in - got);
            if (last.status == io_status::ok)
                got += last.bytes;
            else if (last.status != io_status::would_block)
                break;
        }
        EXPECT_EQ(last.status, r.receive);
        EXPECT_EQ(last.error, r.error);
        // A reset may throw away bytes not yet read, so the count is only certain after an orderly
        // close.
        if (!r.reset) {
            EXPECT_EQ(got, 3u) << "bytes before the close arrive";
        }
    }
}

// A peer that has gone must never kill the process: our sends carry MSG_NOSIGNAL, and
// ignore_sigpipe covers plain writes. Each case runs in a child with SIGPIPE at its default.
TEST(socket_io_death_test, peer_hang_up_gives_an_error_not_sigpipe) {
    // This style runs the test binary afresh for the child instead of carrying on from a fork,
    // which matters where other threads may be running.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto send_after_hang_up = [](bool plain_send) {
        // With the default action a SIGPIPE ends the child by signal, which ExitedWithCode(0) does
        // not accept. This has to precede ignore_sigpipe, or it would undo it.
        std::signal(SIGPIPE, SIG_DFL);
        if (plain_send)
            quillmere::platform::ignore_sigpipe();
        qm_test::scripted_game_server server;
        tcp_socket s = connect_to(server);
        server.close_client();
        server.wait_until_sent();
        std::uint8_t chunk[4096] = {};
        // The first sends after the hang-up can still succeed, because the error only appears once
        // the peer's reset has come back. Hence up to 1000 tries, 1 ms apart.
        for (int i = 0; i < 1000; ++i) {
            if (plain_send) {
                // Flags of 0 leave out MSG_NOSIGNAL, so here only ignore_sigpipe stands between
                // the write and the signal. Other errors, such as a full buffer on this
                // non-blocking socket, just lead to another try.
                if (::send(s.fd(), chunk, sizeof chunk, 0) < 0 && (errno == EPIPE || errno == ECONNRESET))
                    std::_Exit(0);
            } else {
                const auto r = s.send(chunk, sizeof chunk);
                if (r.status == io_status::failed && (r.error == EPIPE || r.error == ECONNRESET))
                    std::_Exit(0);
            }
            std::this_thread::sleep_for(1ms);
        }
        // A code of its own, so running out of tries is not mistaken for success.
        std::_Exit(3);  // the hang-up was never reported
    };
    EXPECT_EXIT(send_after_hang_up(false), testing::ExitedWithCode(0), "");
    EXPECT_EXIT(send_after_hang_up(true), testing::ExitedWithCode(0), "");
}

TEST(socket_lifetime, moves_hand_over_the_descriptor_and_close_once) {
    tcp_socket a = tcp_socket::open_ipv4();
    const int fd = a.fd();
    ASSERT_GE(fd, 0);
    tcp_socket b = std::move(a);
    EXPECT_FALSE(a.valid());
    EXPECT_EQ(b.fd(), fd);
    tcp_socket c;
    c = std::move(b);
    EXPECT_EQ(c.fd(), fd);
    // release gives the descriptor up without closing it, so the test has to close it; the 0 from
    // close shows that it was still open.
    const int raw = c.release();
    EXPECT_FALSE(c.valid());
    EXPECT_EQ(::close(raw), 0);
    // Operations on no socket fail cleanly.
    char x = 0;
    // c holds nothing after release, and its calls report EBADF without touching the number it
    // used to own.
    EXPECT_EQ(c.send(&x, 1).error, EBADF);
    EXPECT_EQ(c.receive(&x, 1).error, EBADF);
    EXPECT_EQ(c.local_port(), 0);
}

}  // namespace
