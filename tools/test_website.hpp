#pragma once
// A small website on loopback for the network tests and the local demo world: its own HTTP/1.1
// server on a thread, on a port the system picks (or a given one). Answers are scripted per path,
// or computed from the request; every request is recorded unless history is off.
//
//   qm_test::test_website site;
//   site.on("/game/server.json", qm_test::website_answer::json(R"({"host":"127.0.0.1"})"));
//   auto body = quillmere::net::http_get(site.url("/game/server.json"), 2000);
//   EXPECT_EQ(site.last_request()->header("User-Agent"), "Quillmere/1");
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/socket.hpp"

namespace qm_test {

using header_list = std::vector<std::pair<std::string, std::string>>;

// What the website does with one request.
struct website_answer {
    int status = 200;
    std::string body;
    // Extra header lines. Content-Length and "Connection: close" are added unless given here.
    header_list headers;
    // Wait before anything of the answer is sent.
    std::chrono::milliseconds delay{0};
    // Read the request and never answer (until the client leaves or the site stops).
    bool silent = false;
    // When not 0, the body goes out in pieces of this many bytes with `piece_gap` between them.
    std::size_t piece_bytes = 0;
    std::chrono::milliseconds piece_gap{0};
    // Sent verbatim in place of a formatted answer (broken status lines, early closes).
    std::optional<std::string> raw;

    static website_answer with_status(int status, std::string body = {});
    static website_answer json(std::string body, int status = 200);
    static website_answer text(std::string body, int status = 200);
    static website_answer never();
    static website_answer bytes(std::string raw);
    website_answer&& after(std::chrono::milliseconds wait) &&;
    website_answer&& header(std::string name, std::string value) &&;
    website_answer&& paced(std::size_t bytes, std::chrono::milliseconds gap) &&;
};

struct recorded_request {
    std::string method;
    std::string target;  // as sent: path and query
    std::string path;    // target without its query
    std::string query;   // after '?', empty when none
    std::string version;
    header_list headers;
    std::string body;

    // First header of that name (case-insensitive), absent when there is none.
    std::optional<std::string> header(std::string_view name) const;
    std::size_t header_count(std::string_view name) const;
};

// Computes the answer from the request (called on the request's own thread).
using website_handler = std::function<website_answer(const recorded_request&)>;

class test_website {
public:
    // Port 0 lets the system pick one; see `port()` and `listening()`.
    explicit test_website(std::uint16_t port = 0);
    // Listening on another address of this machine (its port 0: the system picks one).
    explicit test_website(const quillmere::platform::ipv4_endpoint& at);
    ~test_website();
    test_website(const test_website&) = delete;
    test_website& operator=(const test_website&) = delete;

    std::uint16_t port() const { return port_; }
    bool listening() const { return listener_.valid(); }
    // Off: requests are no longer recorded, so a long-running site does not grow.
    void keep_history(bool on);
    // "http://<address>:<port>" followed by `path` (127.0.0.1 unless made for another address).
    std::string url(std::string_view path = "") const;

    // The answer for every request to `path` (query ignored), any method, until replaced.
    void on(const std::string& path, website_answer answer);
    // The answer for requests with that method only; takes precedence over `on(path, ...)`.
    void on(const std::string& method, const std::string& path, website_answer answer);
    // The answer computed for requests with that method; takes precedence over the fixed answers.
    void on(const std::string& method, const std::string& path, website_handler handler);
    // The answer for unscripted paths; a 404 with body "not found" until set.
    void otherwise(website_answer answer);

    std::vector<recorded_request> requests() const;
    std::size_t request_count() const;
    std::optional<recorded_request> last_request() const;
    bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
    // Connections accepted so far (also those that never sent a whole request).
    std::size_t connection_count() const { return connections_.load(); }

    // Stops serving and joins every thread; also done by the destructor.
    void stop();

private:
    void accept_loop();
    void serve(quillmere::platform::tcp_socket client);
    website_answer answer_for(const recorded_request& r) const;
    // Waits up to `d` or until the site stops; true when the full time passed.
    bool sleep_for(std::chrono::milliseconds d);

    quillmere::platform::tcp_socket listener_;
    std::string address_ = "127.0.0.1";
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> connections_{0};
    std::atomic<bool> history_{true};
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::map<std::string, website_answer> by_path_;
    std::map<std::pair<std::string, std::string>, website_answer> by_method_path_;
    std::map<std::pair<std::string, std::string>, website_handler> computed_;
    website_answer fallback_ = website_answer::text("not found", 404);
    std::vector<recorded_request> requests_;
    // One per accepted connection; the acceptor joins those whose `done` is set, so a long-running
    // site does not keep every finished thread.
    struct handler_thread {
        std::thread thread;
        std::unique_ptr<std::atomic<bool>> done;  // heap, so the thread's pointer outlives moves
    };
    std::vector<handler_thread> handlers_;
    std::thread acceptor_;
};

}  // namespace qm_test
