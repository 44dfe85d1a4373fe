#pragma once
// What the panel tests share: a user folder of their own (the token file), a skins catalogue in
// an asset folder, the test website, an unconnected game client fed decoded messages, a recorder
// in place of the browser and a browser that posts a token back to the loopback listener.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/net/client.hpp"
#include "game/net/message_ids.hpp"
#include "game/net/wire.hpp"
#include "platform/socket.hpp"
#include "platform/web_page.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/base64.hpp"
#include "tools/test_website.hpp"

namespace qm_test {

// A compact token whose subject is `subject`; `tag` tells tokens of one subject apart.
inline std::string token_for(const std::string& subject, const std::string& tag) {
    using quillmere::tools::base64url;
    return base64url(R"({"alg":"none"})") + "." + base64url(R"({"sub":")" + subject + R"(","n":")" + tag + R"("})") +
           ".sig";
}

// A field of an address's query, empty when it has none of that name.
inline std::string query_field(const std::string& address, const std::string& name) {
    const std::string key = name + "=";
    for (std::size_t at = address.find('?'); at != std::string::npos; at = address.find('&', at)) {
        ++at;
        if (address.compare(at, key.size(), key) == 0)
            return address.substr(at + key.size(), address.find('&', at) - at - key.size());
    }
    return {};
}

// The website's page (of origin `site`) in the browser posting `token` to the listener named in
// `page`; true when the listener took it (answered 200).
inline bool browser_posts_token(const std::string& site, const std::string& page, const std::string& token) {
    const std::string port_text = query_field(page, "port");
    if (port_text.empty()) return false;
    const auto port = static_cast<std::uint16_t>(std::stoi(port_text));
    const std::string body = "token=" + token + "&state=" + query_field(page, "state");
    const std::string request = "POST /signed-in HTTP/1.1\r\nHost: 127.0.0.1:" + port_text + "\r\nOrigin: " + site +
                                "\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    namespace platform = quillmere::platform;
    platform::tcp_socket s = platform::tcp_socket::open_ipv4();
    if (!s || s.connect(platform::ipv4_endpoint::loopback(port)) != 0) return false;
    for (std::size_t sent = 0; sent < request.size();) {
        const auto r = s.send(request.data() + sent, request.size() - sent);
        if (r.status != platform::io_status::ok) return false;
        sent += r.bytes;
    }
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        if (s.wait_readable(100).count <= 0) continue;
        const auto r = s.receive(buf, sizeof buf);
        if (r.status != platform::io_status::ok || r.bytes == 0) break;
        answer.append(buf, r.bytes);
    }
    return answer.starts_with("HTTP/1.1 200");
}

class panel_env : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* old = std::getenv("APPDATA")) saved_appdata_ = old;
        ::setenv("APPDATA", (folder_.str() + "/user").c_str(), 1);
        previous_opener_ = quillmere::platform::set_web_page_opener([this](const std::string& address) {
            std::lock_guard lock(mutex_);
            opened_.push_back(address);
            return true;
        });
    }
    void TearDown() override {
        quillmere::platform::set_web_page_opener(std::move(previous_opener_));
        if (saved_appdata_) ::setenv("APPDATA", saved_appdata_->c_str(), 1); else ::unsetenv("APPDATA");
    }

    std::string assets_root() const { return folder_.str() + "/assets"; }
    void write_catalogue(const std::string& text) const { folder_.write("assets/skins/catalog.json", text); }

    static std::string token_for(const std::string& subject, const std::string& tag) {
        return qm_test::token_for(subject, tag);
    }
    void sign_in(const std::string& subject) { client.send_login_token(token_for(subject, "")); }

    // Messages as the game server sends them, decoded as in a frame.
    void own_skins(const std::vector<std::string>& skins) {
        quillmere::net::byte_vector m{static_cast<std::uint8_t>(quillmere::net::message_id::skins_owned),
                                      static_cast<std::uint8_t>(skins.size())};
        for (const auto& s : skins) quillmere::net::put_string(m, s);
        client.push_inbound(m);
        client.update_from_server();
    }
    void wear(const std::string& skin) {
        quillmere::net::byte_vector m{static_cast<std::uint8_t>(quillmere::net::message_id::skin_worn)};
        quillmere::net::put_string(m, skin);
        client.push_inbound(m);
        client.update_from_server();
    }

    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::size_t count_requests(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& r : site.requests()) n += r.path == path;
        return n;
    }

    bool browser_posts_token(const std::string& page, const std::string& token) const {
        return qm_test::browser_posts_token(site.url(), page, token);
    }

    temp_folder folder_;
    test_website site;
    quillmere::net::client client;

private:
    std::optional<std::string> saved_appdata_;
    quillmere::platform::web_page_opener previous_opener_;
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
};

}  // namespace qm_test
