#pragma once
// The browser's side of a sign-in through it, for tests: the pages the game opens are recorded
// instead of starting a browser, and the website's answer is posted to the game's loopback
// listener as the browser would.
//
//   qm_test::opener_recorder opener;
//   ... the game opens its sign-in page ...
//   const std::string page = opener.last();
//   qm_test::exchange(qm_test::port_of(page), {qm_test::post(qm_test::port_of(page),
//                     "token=T&state=" + qm_test::query_field(page, "state"))});
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/socket.hpp"
#include "platform/web_page.hpp"

namespace qm_test {

// Records the pages the game opens instead of starting a browser.
class opener_recorder {
public:
    explicit opener_recorder(bool succeeds = true) : succeeds_(succeeds) {
        previous_ = quillmere::platform::set_web_page_opener([this](const std::string& address) {
            std::lock_guard lock(mutex_);
            opened_.push_back(address);
            return succeeds_;
        });
    }
    ~opener_recorder() { quillmere::platform::set_web_page_opener(std::move(previous_)); }
    opener_recorder(const opener_recorder&) = delete;
    opener_recorder& operator=(const opener_recorder&) = delete;

    std::vector<std::string> opened() const {
        std::lock_guard lock(mutex_);
        return opened_;
    }
    std::string last() const {
        std::lock_guard lock(mutex_);
        return opened_.empty() ? std::string{} : opened_.back();
    }

private:
    bool succeeds_;
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    quillmere::platform::web_page_opener previous_;
};

inline std::string query_field(const std::string& address, const std::string& name) {
    const std::size_t q = address.find('?');
    std::size_t at = address.find(name + "=", q);
    while (at != std::string::npos && address[at - 1] != '?' && address[at - 1] != '&')
        at = address.find(name + "=", at + 1);
    if (at == std::string::npos)
        return {};
    at += name.size() + 1;
    return address.substr(at, address.find('&', at) - at);
}

inline std::uint16_t port_of(const std::string& address) {
    return static_cast<std::uint16_t>(std::stoi(query_field(address, "port")));
}

// Sends the pieces (with a pause between them) and reads the answer until the listener closes.
inline std::optional<std::string> exchange(std::uint16_t port, const std::vector<std::string>& pieces,
                                           std::chrono::milliseconds gap = std::chrono::milliseconds(0)) {
    quillmere::platform::tcp_socket s = quillmere::platform::tcp_socket::open_ipv4();
    if (!s || s.connect(quillmere::platform::ipv4_endpoint::loopback(port)) != 0)
        return std::nullopt;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0)
            std::this_thread::sleep_for(gap);
        std::size_t sent = 0;
        while (sent < pieces[i].size()) {
            const auto r = s.send(pieces[i].data() + sent, pieces[i].size() - sent);
            if (r.status != quillmere::platform::io_status::ok)
                break;
            sent += r.bytes;
        }
    }
    std::string answer;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    char buf[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        if (s.wait_readable(100).count <= 0)
            continue;
        const auto r = s.receive(buf, sizeof buf);
        if (r.status != quillmere::platform::io_status::ok)
            break;
        answer.append(buf, r.bytes);
    }
    return answer;
}

inline std::string post(std::uint16_t port, const std::string& body, const std::string& origin = "https://q.example",
                        const std::string& request_line = "POST /signed-in HTTP/1.1") {
    std::string head = request_line + "\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    if (!origin.empty())
        head += "Origin: " + origin + "\r\n";
    head += "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: " + std::to_string(body.size()) +
            "\r\n\r\n";
    return head + body;
}

}  // namespace qm_test
