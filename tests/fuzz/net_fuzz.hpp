#pragma once
// Fuzz entry points for what the network side reads: the server's messages through the client's
// decoder, the sign-in token file, the loopback HTTP pieces, the browser sign-in listener and
// the website's JSON replies (the last two over real loopback sockets).
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "game/net/browser_sign_in.hpp"
#include "game/net/client.hpp"
#include "game/net/loopback_http.hpp"
#include "game/net/password_sign_in.hpp"
#include "game/net/sign_in_token.hpp"
#include "game/net/steam_site.hpp"
#include "game/net/wire.hpp"
#include "platform/socket.hpp"
#include "platform/web_page.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tests/fuzz/memory_files.hpp"
#include "tests/fuzz/snapshot_fuzz.hpp"
#include "tools/test_website.hpp"

namespace qm_fuzz {

// ---- the client's decoder

// Messages as the input holds them: each a 16-bit little-endian length, then that many bytes
// (type byte first); a length past the end takes the rest.
inline std::vector<quillmere::net::byte_vector> split_messages(const std::uint8_t* data, std::size_t size) {
    std::vector<quillmere::net::byte_vector> out;
    std::size_t at = 0;
    while (size - at >= 2) {
        std::size_t n = static_cast<std::size_t>(data[at]) | (static_cast<std::size_t>(data[at + 1]) << 8);
        at += 2;
        n = std::min(n, size - at);
        if (n > 0) out.emplace_back(data + at, data + at + n);
        at += n;
    }
    return out;
}

inline std::string joined_messages(const std::vector<quillmere::net::byte_vector>& messages) {
    std::string out;
    for (const auto& m : messages) {
        out += static_cast<char>(m.size() & 0xFF);
        out += static_cast<char>(m.size() >> 8);
        out.append(m.begin(), m.end());
    }
    return out;
}

// Every message through a fresh client's decoder, then every accessor the game reads.
inline const char* client_decoder_one(const std::uint8_t* data, std::size_t size) {
    quillmere::net::client client;
    for (auto& message : split_messages(data, size)) client.push_inbound(std::move(message));
    client.update_from_server();
    client.tick(0.1f);
    (void)client.error_text();
    (void)client.login_token();
    (void)client.worn_skin();
    (void)client.skins_owned();
    (void)client.boosts_owned();
    (void)client.level_access();
    (void)client.guild();
    (void)client.guild_invitation();
    (void)client.take_guild_news();
    (void)client.notice_text();
    float value = 0;
    (void)client.take_announcement(value);
    (void)client.take_monster_events();
    (void)client.take_chat();
    (void)client.take_world_events();
    (void)client.take_area_effects();
    (void)client.take_loot_events();
    (void)client.take_gm_lines();
    (void)client.take_travel_target();
    (void)client.take_market_result();
    std::uint64_t gained = 0, total = 0;
    client.take_experience(gained, total);
    glm::vec3 start{};
    (void)client.take_start_position(start);
    std::int64_t seconds = 0;
    (void)client.server_time(seconds);
    if (client.my_health() != client.my_health() || client.my_health_max() != client.my_health_max())
        return "health is not a number";
    for (const auto& p : client.players()) {
        if (p.target_position != p.target_position) return "a player's position is not a number";
    }
    const auto& bag = client.inventory().bag();
    if (!bag.empty() && bag.size() != 24) return "the bag is not 24 stacks";
    return nullptr;
}

inline std::vector<std::string> client_decoder_seeds() {
    using quillmere::net::byte_vector;
    auto message = [](std::uint8_t type, auto&& fill) {
        byte_vector p = quillmere::net::start_message(type);
        fill(p);
        return p;
    };
    namespace net = quillmere::net;
    const byte_vector logged_in = message(66, [](byte_vector& p) {
        net::put_u64(p, 1);
        net::put_string(p, "acct");
        net::put_u8(p, 0);
    });
    const byte_vector entered = message(68, [](byte_vector& p) {
        net::put_u32(p, 7);
        net::put_u64(p, 99);
        for (const char* s : {"Hero", "humans", "rogue", "town"}) net::put_string(p, s);
        net::put_vec3(p, 0, 0, 0);
        net::put_u8(p, 0);
        net::put_u8(p, 1);
    });
    const byte_vector welcome = message(64, [](byte_vector& p) {
        net::put_u32(p, 1);
        net::put_u64(p, 1000);
        net::put_u64(p, 2);
    });
    const byte_vector joined = message(69, [](byte_vector& p) {
        net::put_u32(p, 8);
        for (const char* s : {"Pal", "smorcs"}) net::put_string(p, s);
        net::put_vec3(p, 1, 2, 3);
        for (float f : {10.0f, 50.0f, 80.0f}) net::put_f32(p, f);
        for (const char* s : {"warrior", "axe"}) net::put_string(p, s);
        net::put_u8(p, 2);
    });
    quillmere::inventory items;
    items.set_owner("warrior", quillmere::attributes{3, 4, 5, 6});
    items.add("potion", 5);
    const byte_vector snapshot = snapshot_bytes(items);
    return {joined_messages({welcome}), joined_messages({welcome, logged_in, entered, joined}),
            joined_messages({logged_in, entered, snapshot}),
            joined_messages({message(92, [](byte_vector& p) { net::put_string(p, "flood"); })})};
}

inline const target client_decoder_target{"client_decoder", client_decoder_one, client_decoder_seeds,
                                          load_fuzz_items};

// ---- the sign-in token file

inline bool use_scratch_settings() {
    // The token lives in the user folder: point it at the scratch folder.
    return ::setenv("APPDATA", scratch_folder().str().c_str(), 1) == 0;
}

// The token file as saved by the game, then what is read from it and its claims.
inline const char* sign_in_token_one(const std::uint8_t* data, std::size_t size) {
    const std::string path = quillmere::net::token_path();
    if (path.empty() || path.rfind(scratch_folder().str(), 0) != 0) return "the token is not in the scratch folder";
    scratch_folder().write(path.substr(scratch_folder().str().size() + 1), bytes_of(data, size));
    const std::string token = quillmere::net::load_token();
    if (token.find('\n') != std::string::npos) return "a token holds a line feed";
    (void)quillmere::net::token_subject(token);
    (void)quillmere::net::token_expiry(token);
    return nullptr;
}

inline std::vector<std::string> sign_in_token_seeds() {
    // {"sub":"hero","exp":1700000000}
    return {"eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJoZXJvIiwiZXhwIjoxNzAwMDAwMDAwfQ.c2ln\n",
            "eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiJoZXJvIiwiZXhwIjoxNzAwMDAwMDAwfQ.c2ln\r\n", "a.b.c", ""};
}

inline const target sign_in_token_target{"sign_in_token", sign_in_token_one, sign_in_token_seeds,
                                         use_scratch_settings};

// ---- the loopback HTTP pieces

// The input is a request head and a form body split at the first blank line; the first line of
// the head also names a header and a form field to look up.
inline const char* loopback_http_one(const std::uint8_t* data, std::size_t size) {
    const std::string text(bytes_of(data, size));
    const std::size_t blank = text.find("\r\n\r\n");
    const std::string head = text.substr(0, blank);
    const std::string body = blank == std::string::npos ? std::string() : text.substr(blank + 4);
    const std::string first = head.substr(0, head.find("\r\n"));
    const std::string name = first.substr(0, first.find(' '));
    const std::string value = quillmere::net::header_value(head, name);
    if (value.find("\r\n") != std::string::npos) return "a header value runs over its line";
    (void)quillmere::net::header_value(head, "Content-Length");
    (void)quillmere::net::form_value(body, name);
    (void)quillmere::net::form_value(body, "token");
    if (quillmere::net::parse_content_length(value).has_value() &&
        value.find_first_not_of(" \t0123456789") != std::string::npos)
        return "a length with other characters";
    const std::string line = quillmere::net::header_line(name, value);
    if (!line.empty() && line.find_first_of("\r\n") != line.size() - 2) return "a header line breaks the head";
    return nullptr;
}

inline std::vector<std::string> loopback_http_seeds() {
    return {"Origin https://q.example\r\nHost: 127.0.0.1:5000\r\nOrigin:  https://q.example\r\n"
            "Content-Length: 33\r\n\r\nstate=abc&token=a%2Bb+c%zz&Origin=1",
            "Content-Length x\r\ncontent-length:  0042 \r\n\r\n"};
}

inline const target loopback_http_target{"loopback_http", loopback_http_one, loopback_http_seeds};

// ---- the browser sign-in listener

// The address the listener asked the browser to open (no browser is started).
inline std::string& last_opened() {
    static std::string address;
    return address;
}

inline bool record_opened_pages() {
    quillmere::platform::set_web_page_opener([](const std::string& address) {
        last_opened() = address;
        return true;
    });
    return true;
}

// One request per input, sent to a fresh listener; "{port}" and "{state}" in the input become
// the listener's own, so seeds can be requests it accepts.
inline const char* browser_listener_one(const std::uint8_t* data, std::size_t size) {
    namespace platform = quillmere::platform;
    last_opened().clear();
    // The game's own wait limits: a request is sent whole and then closed, so reading it never
    // waits them out.
    quillmere::net::browser_sign_in listener;
    listener.start("https://q.example/game/sign-in");
    const std::string opened = last_opened();
    auto field = [&opened](const std::string& name) {
        const std::size_t at = opened.find(name + "=");
        if (at == std::string::npos) return std::string();
        const std::size_t from = at + name.size() + 1;
        return opened.substr(from, opened.find('&', from) - from);
    };
    const std::string port = field("port");
    if (port.empty()) return "the listener opened no address with its port";
    std::string request(bytes_of(data, size));
    for (const auto& [placeholder, value] : {std::pair<std::string, std::string>{"{port}", port}, {"{state}", field("state")}}) {
        for (std::size_t at = request.find(placeholder); at != std::string::npos; at = request.find(placeholder, at + value.size()))
            request.replace(at, placeholder.size(), value);
    }
    platform::tcp_socket s = platform::tcp_socket::open_ipv4();
    if (!s || s.connect(platform::ipv4_endpoint::loopback(static_cast<std::uint16_t>(std::atoi(port.c_str())))) != 0)
        return "the listener does not accept";
    for (std::size_t sent = 0; sent < request.size();) {
        const auto r = s.send(request.data() + sent, request.size() - sent);
        if (r.status != platform::io_status::ok) break;
        sent += r.bytes;
    }
    ::shutdown(s.fd(), SHUT_WR);
    // Until the listener answers and closes (or its one-request limit passes).
    char buffer[4096];
    for (int waited = 0; waited < 40; ++waited) {
        if (s.wait_readable(50).count <= 0) continue;
        const auto r = s.receive(buffer, sizeof buffer);
        if (r.status != platform::io_status::ok) break;
    }
    if (listener.state() == quillmere::net::browser_sign_in::token_ready && listener.take_token().empty())
        return "a token was delivered empty";
    listener.stop();
    return nullptr;
}

inline std::vector<std::string> browser_listener_seeds() {
    auto post = [](const std::string& body, const std::string& origin) {
        return "POST /signed-in HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: " + origin +
               "\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    };
    return {post("state={state}&token=abc.def.ghi", "https://q.example"), post("state=wrong&token=x", "https://q.example"),
            post("state={state}&token=abc", "https://evil.example"),
            "OPTIONS /signed-in HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\nOrigin: https://q.example\r\n\r\n",
            "GET /signed-in?state={state}&token=abc HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n"};
}

inline const target browser_listener_target{"browser_listener", browser_listener_one, browser_listener_seeds,
                                             record_opened_pages};

// ---- the website's JSON replies

inline qm_test::test_website& fuzz_website() {
    static qm_test::test_website site;
    return site;
}

inline bool start_fuzz_website() {
    (void)fuzz_website();
    return use_scratch_settings();
}

// The first byte picks the call (password sign-in, refresh, each Steam call, the server lookup)
// and the status; the rest is the body the website answers with.
inline const char* website_replies_one(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return nullptr;
    const int which = data[0] % 7;
    const int status = (data[0] & 0x80) ? 400 + (data[0] >> 3 & 7) : 200;
    auto& site = fuzz_website();
    site.otherwise(qm_test::website_answer::json(std::string(bytes_of(data + 1, size - 1)), status));
    const std::string root = site.url();
    namespace net = quillmere::net;
    switch (which) {
        case 0: {
            const auto answer = net::password_sign_in(root, "hero", "secret", 2000);
            if (!answer.token.empty() && !answer.error.empty()) return "a token and an error at once";
            break;
        }
        case 1:
            (void)net::refresh_token(root, "old.token.here", 2000);
            break;
        case 2:
        case 3:
        case 4:
        case 5: {
            const auto kind = static_cast<enum net::steam_site::answer::kind>(which - 2);
            const auto answer = net::steam_site::exchange(kind, root + "/steam", R"({"ticket": "00ff"})");
            if (answer.ok && !answer.error.empty()) return "a Steam answer both ok and failed";
            break;
        }
        default: {
            // The lookup names the game server the client then connects to.
            net::client client;
            client.set_server_lookup_url(root + "/game/server.json");
            client.connect("127.0.0.1", 1);
            for (int i = 0; i < 400; ++i) {
                const auto state = client.state();
                if (state != net::connection_state::connecting && state != net::connection_state::offline) break;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
            client.stop();
            break;
        }
    }
    return nullptr;
}

inline std::vector<std::string> website_replies_seeds() {
    return {std::string("\0", 1) + R"({"token": "a.b.c"})", std::string("\0", 1) + R"({"browser": true})",
            std::string("\x80", 1) + R"({"error": "Wrong password"})", std::string("\1", 1) + R"({"token": "n.e.w"})",
            std::string("\2", 1) + R"({"token": "t", "ok": true})", std::string("\4", 1) + R"({"order": 12345})",
            std::string("\5", 1) + R"({"completed": true})",
            std::string("\6", 1) + R"({"host": "127.0.0.1", "port": 1})"};
}

inline const target website_replies_target{"website_replies", website_replies_one, website_replies_seeds,
                                           start_fuzz_website};

}  // namespace qm_fuzz
