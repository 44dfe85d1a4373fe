// The socket thread: finds the server, connects, says hello, then sends what the main thread
// queued and cuts what arrives into frames until it is stopped or the connection fails.
#include <cmath>
#include <optional>
#include <thread>

#include <poll.h>

#include <nlohmann/json.hpp>

#include "engine/core/json_depth.hpp"
#include "engine/core/log.hpp"
#include "game/net/client.hpp"
#include "platform/http.hpp"
#include "platform/socket.hpp"

namespace quillmere::net {

namespace {

constexpr int poll_ms = 16;
constexpr std::size_t socket_chunk = 4096;
// Probes start after a minute of silence; a peer gone without a word is noticed about two
// minutes later.
constexpr int keep_alive_idle_s = 60;
constexpr int keep_alive_interval_s = 10;
constexpr int keep_alive_probes = 5;

struct server_address {
    std::string host;
    std::uint16_t port = 0;
};

// The website's answer names the server; anything unusable leaves the configured one.
std::optional<server_address> parse_lookup_answer(const std::string& body) {
    const auto json = orv::parse_json(body, false);
    if (json.is_discarded() || !json.is_object())
        return std::nullopt;
    std::string host;
    std::int64_t port = 0;
    if (const auto h = json.find("host"); h != json.end()) {
        if (!h->is_string())
            return std::nullopt;
        host = h->get<std::string>();
    }
    if (const auto p = json.find("port"); p != json.end()) {
        if (p->is_number_integer()) {
            if (p->is_number_unsigned())
                port = p->get<std::uint64_t>() > 65535u ? 0 : static_cast<std::int64_t>(p->get<std::uint64_t>());
            else
                port = p->get<std::int64_t>();
        } else if (p->is_number_float()) {
            const double d = p->get<double>();
            port = std::isfinite(d) && d >= 1.0 && d < 65536.0 ? static_cast<std::int64_t>(d) : 0;
        } else {
            return std::nullopt;
        }
    }
    if (host.size() > host_name_most) {
        orv::log_warning("quillmere-online: the website named a server host", host.size(),
                         "characters long, more than a host name's", host_name_most, "-- keeping the configured server");
        return std::nullopt;
    }
    if (host.empty() || port < 1 || port > 65535)
        return std::nullopt;
    return server_address{host, static_cast<std::uint16_t>(port)};
}

}  // namespace

void client::fail(const std::string& text) {
    std::lock_guard lock(mutex_);
    error_ = text;
    state_.exchange(static_cast<std::int32_t>(connection_state::failed));
}

void client::run() {
    server_address where;
    std::string lookup_url;
    {
        std::lock_guard lock(mutex_);
        where = {host_, port_};
        lookup_url = server_lookup_url_;
    }

    if (!lookup_url.empty()) {
        platform::http_options o;
        o.url = lookup_url;
        o.connect_timeout_ms = server_lookup_timeout_ms;
        o.idle_timeout_ms = server_lookup_timeout_ms;
        o.cancel = &stop_requested_;
        o.follow_redirects = true;  // nothing secret in the question
        if (const auto answer = platform::http_request(o); answer && answer->status == 200) {
            if (auto found = parse_lookup_answer(answer->body))
                where = std::move(*found);
        }
    }
    if (stop_requested_.load())
        return;

    if (!platform::start_networking()) {
        fail("this computer's networking could not be started");
        return;
    }
    int error = 0;
    platform::tcp_socket socket = platform::tcp_socket::open_ipv4(&error);
    if (!socket) {
        fail("socket: " + windows_error_text(error));
        return;
    }
    const platform::resolve_result resolved = platform::resolve_ipv4(where.host, where.port);
    if (!resolved.endpoint) {
        fail("no such host: " + where.host);
        return;
    }
    error = socket.connect(*resolved.endpoint, connect_timeout_ms, &stop_requested_);
    if (stop_requested_.load())
        return;
    if (error != 0) {
        fail("could not reach the server: " + windows_error_text(error));
        return;
    }
    socket.set_no_delay(true);
    socket.set_non_blocking(true);
    socket.set_keep_alive(true, keep_alive_idle_s, keep_alive_interval_s, keep_alive_probes);

    {
        auto hello = start_message(message_id::hello);
        put_u32(hello, protocol_number);
        std::vector<file_pair> files;
        {
            std::lock_guard lock(mutex_);
            files = file_list_;
        }
        const std::size_t n = std::min(files.size(), max_hello_files);
        put_u16(hello, static_cast<std::uint32_t>(n));
        for (std::size_t i = 0; i < n; ++i) {
            put_string(hello, files[i].name);
            put_string(hello, files[i].sha256);
        }
        const byte_vector frame = frame_message(hello);
        // Ahead of whatever was queued while connecting: the server expects the hello first.
        std::lock_guard lock(mutex_);
        outbound_.insert(outbound_.begin(), frame.begin(), frame.end());
    }
    advance_state(connection_state::connected);

    frame_assembler assembler;
    byte_vector pending;  // taken from outbound_, not yet on the wire; older than outbound_
    std::size_t pending_sent = 0;
    std::uint8_t chunk[socket_chunk];
    byte_vector frames;  // whole frames of this pass, length prefixes included

    while (!stop_requested_.load()) {
        bool backlog_full = false;
        {
            std::lock_guard lock(mutex_);
            if (pending_sent == pending.size()) {
                pending.clear();
                pending.swap(outbound_);
                pending_sent = 0;
            }
            backlog_full = inbound_.size() >= max_inbound_bytes;
        }

        while (pending_sent < pending.size()) {
            const auto r = socket.send(pending.data() + pending_sent, pending.size() - pending_sent);
            if (r.status == platform::io_status::ok) {
                pending_sent += r.bytes;
            } else if (r.status == platform::io_status::interrupted) {
                continue;
            } else if (r.status == platform::io_status::would_block) {
                break;
            } else {
                fail("the connection was lost");
                return;
            }
        }

        short events = backlog_full ? 0 : static_cast<short>(POLLIN | POLLPRI);
        if (pending_sent < pending.size())
            events = static_cast<short>(events | POLLOUT);
        if (events == 0) {
            // The decoder is behind: leave the bytes with TCP until it catches up.
            std::this_thread::sleep_for(std::chrono::milliseconds(poll_ms));
            continue;
        }
        const platform::poll_result ready = socket.poll(events, poll_ms);
        if (backlog_full || !(ready.readable() || ready.hung_up()))
            continue;

        const char* failure = nullptr;
        std::size_t taken = 0;
        while (taken < max_read_per_pass) {
            const auto r = socket.receive(chunk, sizeof chunk);
            if (r.status == platform::io_status::ok) {
                assembler.append(chunk, r.bytes);
                taken += r.bytes;
            } else if (r.status == platform::io_status::interrupted) {
                continue;
            } else if (r.status == platform::io_status::would_block) {
                break;
            } else {
                failure = r.status == platform::io_status::closed ? "the server hung up" : "the connection was lost";
                break;
            }
        }

        // Whole frames that came before a fault still reach the decoder.
        if (assembler.pop_all(frames) > 0) {
            std::lock_guard lock(mutex_);
            // Handed over whole when the decoder has taken everything; the empty buffer that
            // comes back keeps its room for the next pass.
            if (inbound_.empty())
                inbound_.swap(frames);
            else
                inbound_.insert(inbound_.end(), frames.begin(), frames.end());
        }
        frames.clear();
        if (assembler.broken()) {
            fail("the server sent nonsense");
            return;
        }
        if (failure != nullptr) {
            fail(failure);
            return;
        }
    }
}

}  // namespace quillmere::net
