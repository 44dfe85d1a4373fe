#pragma once
// An https website on loopback with a fresh self-signed certificate (OpenSSL as the test's
// server side). Every request gets "200 ok". A client that checks certificates must refuse it;
// one that does not would get the answer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include "platform/socket.hpp"

namespace qm_test {

class tls_test_site {
public:
    // The certificate names `host_name` (DNS and, for a dotted address, IP).
    explicit tls_test_site(const std::string& host_name = "127.0.0.1");
    ~tls_test_site();
    tls_test_site(const tls_test_site&) = delete;
    tls_test_site& operator=(const tls_test_site&) = delete;

    bool ok() const { return ctx_ != nullptr && listener_.valid(); }
    std::uint16_t port() const { return port_; }
    std::string url(std::string_view path = "/") const;
    // TLS handshakes that completed, and answers sent after them.
    std::size_t handshakes() const { return handshakes_.load(); }
    std::size_t answers() const { return answers_.load(); }

private:
    void run();

    void* ctx_ = nullptr;  // SSL_CTX
    quillmere::platform::tcp_socket listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<std::size_t> handshakes_{0};
    std::atomic<std::size_t> answers_{0};
    std::thread thread_;
};

}  // namespace qm_test
