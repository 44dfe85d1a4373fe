/*
 * Runs a TCP server on a loopback port whose behaviour a test scripts from its own thread. The
 * test queues sends, pauses, closes and floods, and one server thread carries them out in order
 * while it accepts clients and records what they send. The sockets, the frame assembler and the
 * progress of the current command belong to that thread, while the queue, the records and the
 * counters are shared under one mutex, with a condition variable to wake the waiting calls. One
 * client is served at a time, and a new one replaces the last and clears its records.
 */
#include "tools/scripted_game_server.hpp"

#include <algorithm>

#include <poll.h>

namespace qm_test {

using quillmere::platform::io_status;
using quillmere::platform::tcp_socket;

namespace {

// Queueing a command does not wake poll, so this bounds how long a new command, the end of a pause
// or a stop request goes unnoticed by an idle loop.
constexpr int idle_poll_ms = 5;

// FIN first, then whatever the client has already sent is read away, so that closing does not
// turn into a reset that could overtake the end of the stream.
void close_in_order(tcp_socket& s) {
    s.shutdown_send();
    std::uint8_t buffer[65536];
    io_status st;
    // Ends at would_block as well as at the end of the stream or an error, so on a non-blocking
    // socket it never waits for the client.
    do
        st = s.receive(buffer, sizeof buffer).status;
    while (st == io_status::ok || st == io_status::interrupted);
    s.close();
}

}  // namespace

scripted_game_server::scripted_game_server(std::uint16_t port) {
    listener_ = tcp_socket::listen_loopback(port, 16);
    listener_.set_non_blocking(true);
    port_ = listener_.local_port();
    // Started last, once the listener and port are set. If listening failed there is no thread,
    // and queued commands stay where they are.
    if (listener_.valid())
        thread_ = std::thread([this] { run(); });
}

scripted_game_server::~scripted_game_server() { stop(); }

// The thread uses both sockets without a lock, so it is joined before they are closed. Commands
// still queued are not waited for. The joinable check lets the destructor call this again after an
// explicit stop.
void scripted_game_server::stop() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    client_.close();
    listener_.close();
    std::lock_guard lock(mutex_);
    connected_ = false;
    changed_.notify_all();
}

// ---- what the client did

bool scripted_game_server::wait_for_client(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Counts connections over the server's whole life, those hung up on at accept included, so
    // waiting for a reconnect means asking for 2, not 1.
    return changed_.wait_for(lock, timeout, [&] { return connections_ >= count; });
}

std::size_t scripted_game_server::connection_count() const {
    std::lock_guard lock(mutex_);
    return connections_;
}

bool scripted_game_server::client_connected() const {
    std::lock_guard lock(mutex_);
    return connected_;
}

bool scripted_game_server::wait_for_hangup(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // True only once a read has found the stream ended or failed. It is not seen while reading is
    // stopped, closing from this side does not set it, and the next client clears it.
    return changed_.wait_for(lock, timeout, [&] { return hung_up_; });
}

std::optional<bytes> scripted_game_server::next_frame(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!changed_.wait_for(lock, timeout, [&] { return frames_.size() > frames_taken_; }))
        return std::nullopt;
    if (history_)
        return frames_[frames_taken_++];
    // Without history the frames up to and including this one are dropped. If history was on for
    // three takes and then switched off, frame 3 is moved out, frames 0 to 3 are erased and the
    // count restarts at 0.
    bytes frame = std::move(frames_[frames_taken_]);
    frames_.erase(frames_.begin(), frames_.begin() + static_cast<std::ptrdiff_t>(frames_taken_) + 1);
    frames_taken_ = 0;
    return frame;
}

std::vector<bytes> scripted_game_server::frames() const {
    std::lock_guard lock(mutex_);
    return frames_;
}

bytes scripted_game_server::received() const {
    std::lock_guard lock(mutex_);
    return received_;
}

bool scripted_game_server::wait_for_bytes(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // Raw bytes are kept only while history is on; without it any count above zero runs into the
    // timeout.
    return changed_.wait_for(lock, timeout, [&] { return received_.size() >= count; });
}

bool scripted_game_server::client_sent_nonsense() const {
    std::lock_guard lock(mutex_);
    return nonsense_;
}

// ---- scripted behaviour

void scripted_game_server::push(command c) {
    std::lock_guard lock(mutex_);
    commands_.push_back(std::move(c));
}

void scripted_game_server::send_bytes(bytes chunk) { push({command::kind::send, std::move(chunk)}); }

// Adds the message framing; send_bytes sends its chunk as it stands, so a script can cut or spoil
// a frame.
void scripted_game_server::send_frame(const bytes& payload) { send_bytes(quillmere::net::frame_message(payload)); }

void scripted_game_server::send_chunks(const std::vector<bytes>& chunks, std::chrono::milliseconds gap) {
    for (std::size_t i = 0; i < chunks.size(); ++i) {
        // Gaps go between chunks only: three chunks queue send, pause, send, pause, send.
        if (i > 0)
            pause(gap);
        send_bytes(chunks[i]);
    }
}

void scripted_game_server::pause(std::chrono::milliseconds d) { push({command::kind::pause, {}, 0, d}); }
void scripted_game_server::close_client() { push({command::kind::close, {}}); }
void scripted_game_server::reset_client() { push({command::kind::reset, {}}); }

void scripted_game_server::flood(bytes chunk, std::size_t times) {
    if (chunk.empty())
        return;
    // Clears a stop request left from before, which would otherwise end this flood before its
    // first chunk.
    flood_stop_ = false;
    push({command::kind::flood, std::move(chunk), times});
}

bool scripted_game_server::wait_until_sent(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] {
        // A flood with times 0 has no end of its own, so if it is all that remains, everything
        // before it counts as sent.
        return commands_.empty() ||
               (commands_.size() == 1 && commands_.front().what == command::kind::flood && commands_.front().times == 0);
    });
}

std::size_t scripted_game_server::bytes_sent() const {
    std::lock_guard lock(mutex_);
    return sent_;
}

// ---- immediate switches

void scripted_game_server::stop_reading() { reading_ = false; }
void scripted_game_server::resume_reading() { reading_ = true; }
void scripted_game_server::stop_flood() { flood_stop_ = true; }
void scripted_game_server::hang_up_on_accept(bool on) { hang_up_on_accept_ = on; }
void scripted_game_server::set_receive_buffer(int size) { receive_buffer_ = size; }
void scripted_game_server::keep_history(bool on) { history_ = on; }

// ---- server thread

void scripted_game_server::run() {
    while (!stopping_) {
        std::vector<pollfd> fds;
        fds.push_back({listener_.fd(), POLLIN, 0});
        short events = 0;
        if (client_ && reading_)
            events |= POLLIN;
        if (client_ && want_write_)
            events |= POLLOUT;
        // poll skips a negative descriptor. With the real one it would report a hang-up even with
        // no events asked for, and the loop would spin while reading is stopped.
        fds.push_back({events != 0 ? client_.fd() : -1, events, 0});
        ::poll(fds.data(), fds.size(), idle_poll_ms);

        if (fds[0].revents & POLLIN)
            accept_client();
        if (client_ && reading_)
            read_client();
        do_commands();
    }
}

void scripted_game_server::accept_client() {
    for (;;) {
        tcp_socket c = listener_.accept();
        if (!c)
            return;
        if (const int size = receive_buffer_; size > 0)
            c.set_receive_buffer(size);
        // Must come before any close_in_order, whose read loop would wait on a blocking socket.
        c.set_non_blocking(true);
        if (hang_up_on_accept_) {
            close_in_order(c);
            std::lock_guard lock(mutex_);
            ++connections_;
            changed_.notify_all();
            continue;
        }
        if (client_)
            close_in_order(client_);
        client_ = std::move(c);
        assembler_ = {};
        // A chunk half sent to the former client starts again from its first byte for the new one.
        offset_ = 0;
        flood_done_ = 0;
        want_write_ = false;
        std::lock_guard lock(mutex_);
        ++connections_;
        connected_ = true;
        hung_up_ = false;
        received_.clear();
        frames_.clear();
        frames_taken_ = 0;
        nonsense_ = false;
        changed_.notify_all();
    }
}

void scripted_game_server::read_client() {
    std::uint8_t buffer[65536];
    for (;;) {
        const auto r = client_.receive(buffer, sizeof buffer);
        if (r.status == io_status::interrupted)
            continue;
        if (r.status == io_status::would_block)
            return;
        // Covers the client's orderly end as well as errors; both count as a hang-up.
        if (r.status != io_status::ok) {
            client_.close();
            want_write_ = false;
            std::lock_guard lock(mutex_);
            hung_up_ = true;
            connected_ = false;
            changed_.notify_all();
            return;
        }
        assembler_.append(buffer, r.bytes);
        std::vector<bytes> got;
        bytes frame;
        // One read may hold several frames or part of one; the assembler keeps the remainder for
        // the next read.
        while (assembler_.pop(frame))
            got.push_back(frame);
        std::lock_guard lock(mutex_);
        if (history_)
            received_.insert(received_.end(), buffer, buffer + r.bytes);
        frames_.insert(frames_.end(), std::make_move_iterator(got.begin()), std::make_move_iterator(got.end()));
        nonsense_ = assembler_.broken();
        changed_.notify_all();
    }
}

void scripted_game_server::drop_client(bool reset) {
    want_write_ = false;
    if (client_) {
        if (reset) {
            client_.set_reset_on_close();
            client_.close();
        } else {
            close_in_order(client_);
        }
    }
    std::lock_guard lock(mutex_);
    connected_ = false;
    changed_.notify_all();
}

void scripted_game_server::do_commands() {
    want_write_ = false;
    // Bytes per turn, so a fast reader of a flood does not keep the loop from accepting and reading.
    std::size_t budget = 1 << 20;
    for (;;) {
        command* c = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (commands_.empty())
                return;
            // Used after the lock is released, so sending does not hold up the test's calls. Only
            // this thread removes commands.
            c = &commands_.front();  // stays valid: others only push at the back
        }
        bool done = false;
        switch (c->what) {
        case command::kind::pause:
            if (!pausing_) {
                pausing_ = true;
                // The time runs from when the pause reaches the front, not from when it was
                // queued. Returning instead of sleeping keeps accepting and reading alive.
                pause_end_ = std::chrono::steady_clock::now() + c->wait;
            }
            if (std::chrono::steady_clock::now() < pause_end_)
                return;
            pausing_ = false;
            done = true;
            break;
        case command::kind::close:
            drop_client(false);
            done = true;
            break;
        case command::kind::reset:
            drop_client(true);
            done = true;
            break;
        case command::kind::send:
        case command::kind::flood: {
            const bool is_flood = c->what == command::kind::flood;
            // A flood stops between whole chunks only, so frames are never cut.
            if (is_flood && offset_ == 0 && flood_stop_.exchange(false)) {
                done = true;
                break;
            }
            // With no client the data is dropped rather than kept for the next one, so a script
            // should wait for its client before it queues a send.
            if (!client_) {
                done = true;
                break;
            }
            const auto r = client_.send(c->data.data() + offset_, c->data.size() - offset_);
            if (r.status == io_status::would_block) {
                // Makes run() poll for room to write; offset_ keeps the place in the chunk until
                // then.
                want_write_ = true;
                return;
            }
            if (r.status == io_status::interrupted)
                continue;
            if (r.status != io_status::ok) {
                drop_client(true);
                done = true;
                break;
            }
            {
                std::lock_guard lock(mutex_);
                sent_ += r.bytes;
            }
            offset_ += r.bytes;
            // Stops at zero instead of wrapping round. A flood of 65,536-byte chunks taken whole
            // gets 16 of them into a turn, then returns with the command still at the front.
            budget = r.bytes >= budget ? 0 : budget - r.bytes;
            if (offset_ < c->data.size()) {
                if (budget == 0)
                    return;
                continue;
            }
            offset_ = 0;
            if (!is_flood) {
                done = true;
            } else if (c->times != 0 && ++flood_done_ >= c->times) {
                flood_done_ = 0;
                done = true;
            } else if (stopping_ || budget == 0) {
                return;
            }
            break;
        }
        }
        if (done) {
            // Needed when a lost client cut the chunk short, so that the next command starts at
            // its first byte.
            offset_ = 0;
            std::lock_guard lock(mutex_);
            // Removed only when finished, so wait_until_sent cannot succeed while a chunk is
            // partly sent.
            commands_.pop_front();
            changed_.notify_all();
        }
    }
}

}  // namespace qm_test
