#pragma once
// A scripted game server on loopback, for the network tests and the local demo world. It accepts
// one client at a time (a new connection replaces the old), cuts what the client sends into
// frames, and sends and misbehaves on command. Commands are queued and carried out in order on
// the server's own thread.
//
//   qm_test::scripted_game_server server;
//   client.connect(server.host(), server.port());
//   auto hello = server.next_frame();               // payload, type byte first
//   server.send_frame(welcome_payload);
//   server.send_bytes({0x05, 0x00});                // any chunk, e.g. half a length prefix
//   server.close_client();                          // or reset_client(), stop_reading(), flood(...)
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "game/net/wire.hpp"
#include "platform/socket.hpp"

namespace qm_test {

using bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

class scripted_game_server {
public:
    // Port 0 lets the system pick one; see `port()` and `listening()`.
    explicit scripted_game_server(std::uint16_t port = 0);
    ~scripted_game_server();
    scripted_game_server(const scripted_game_server&) = delete;
    scripted_game_server& operator=(const scripted_game_server&) = delete;

    std::string host() const { return "127.0.0.1"; }
    std::uint16_t port() const { return port_; }
    bool listening() const { return listener_.valid(); }
    // Off: received bytes are not kept and taken frames are dropped, so a long-running peer does
    // not grow (`received()` and `frames()` then tell nothing).
    void keep_history(bool on);

    // ---- what the client did
    // True once `count` connections have been accepted since the start.
    bool wait_for_client(std::size_t count = 1, std::chrono::milliseconds timeout = 5s) const;
    std::size_t connection_count() const;
    bool client_connected() const;
    // True once the current client has closed its side (or its connection failed).
    bool wait_for_hangup(std::chrono::milliseconds timeout = 5s) const;
    // Next frame of the current connection not yet taken: the payload, type byte first.
    std::optional<bytes> next_frame(std::chrono::milliseconds timeout = 5s);
    // Every frame received on the current connection, taken or not.
    std::vector<bytes> frames() const;
    // Every byte received on the current connection.
    bytes received() const;
    bool wait_for_bytes(std::size_t count, std::chrono::milliseconds timeout = 5s) const;
    // The client sent a frame length outside 1..65536.
    bool client_sent_nonsense() const;

    // ---- scripted behaviour, queued in order
    void send_bytes(bytes chunk);
    void send_frame(const bytes& payload);
    // Several chunks, each sent on its own with `gap` between them.
    void send_chunks(const std::vector<bytes>& chunks, std::chrono::milliseconds gap = 20ms);
    void pause(std::chrono::milliseconds d);
    // Orderly close: the end of the stream goes out first, so the client reads it before any
    // reset that its later sends provoke.
    void close_client();
    // Close with a reset (the client's next send or receive fails).
    void reset_client();
    // Sends `chunk` `times` times as fast as the client takes it; 0 means until stop_flood, the
    // client's going or the end of the server (commands queued after it wait until then). A flood
    // stops only between whole chunks.
    void flood(bytes chunk, std::size_t times = 0);
    // Waits until every queued command is done (a running endless flood counts as done).
    bool wait_until_sent(std::chrono::milliseconds timeout = 5s) const;
    std::size_t bytes_sent() const;

    // ---- immediate switches
    // Stop and resume reading from the client, so its sends back up and would block.
    void stop_reading();
    void resume_reading();
    void stop_flood();
    // Every new client is closed right after it is accepted.
    void hang_up_on_accept(bool on);
    // Shrinks the receive buffer of later clients (bytes), to fill them quickly.
    void set_receive_buffer(int size);

    void stop();

private:
    struct command {
        enum class kind { send, pause, close, reset, flood } what;
        bytes data;
        std::size_t times = 0;
        std::chrono::milliseconds wait{0};
    };

    void run();
    void accept_client();
    void read_client();
    void do_commands();
    void drop_client(bool reset);
    void push(command c);

    quillmere::platform::tcp_socket listener_;
    quillmere::platform::tcp_socket client_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> reading_{true};
    std::atomic<bool> flood_stop_{false};
    std::atomic<bool> hang_up_on_accept_{false};
    std::atomic<int> receive_buffer_{0};
    std::atomic<bool> history_{true};

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    // Guarded by mutex_.
    std::size_t connections_ = 0;
    bool connected_ = false;
    bool hung_up_ = false;
    bytes received_;
    std::vector<bytes> frames_;
    std::size_t frames_taken_ = 0;
    bool nonsense_ = false;
    std::deque<command> commands_;
    std::size_t sent_ = 0;

    // Server thread only.
    quillmere::net::frame_assembler assembler_;
    std::size_t offset_ = 0;          // bytes of the front send or flood chunk already sent
    std::size_t flood_done_ = 0;      // whole chunks of the front flood sent
    std::chrono::steady_clock::time_point pause_end_{};
    bool pausing_ = false;
    bool want_write_ = false;         // the front send waits for room in the socket
    std::thread thread_;
};

}  // namespace qm_test
