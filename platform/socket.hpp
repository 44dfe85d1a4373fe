#pragma once
// TCP sockets over POSIX: the few operations the game-server connection, the browser sign-in
// listener and the test peers use. Errors come back as errno codes; `error_text` words them.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace quillmere::platform {

// Makes sure a peer hanging up never kills the process: SIGPIPE is ignored, process-wide.
// Safe to call from any thread, any number of times.
void ignore_sigpipe();

// Start of the process's networking before the first socket (here: ignoring SIGPIPE).
// Thread-safe, repeatable, always true on POSIX; kept so callers have one place that can fail.
bool start_networking();

// The system's text for an errno code, or "error " and the number when the system has none.
std::string error_text(int code);

// An IPv4 address and port, both in host byte order.
struct ipv4_endpoint {
    std::uint32_t address = 0;
    std::uint16_t port = 0;

    static ipv4_endpoint loopback(std::uint16_t port) { return {0x7F000001u, port}; }
    bool operator==(const ipv4_endpoint&) const = default;
};

// A dotted IPv4 address ("127.0.0.1"); no name resolution.
std::optional<ipv4_endpoint> parse_ipv4(const std::string& host, std::uint16_t port);

// Result of `resolve_ipv4`: the endpoint, or why there is none (`error` holds a getaddrinfo code).
struct resolve_result {
    std::optional<ipv4_endpoint> endpoint;
    int error = 0;
};

// A dotted address as it is, else the first IPv4 address the resolver gives for the name.
resolve_result resolve_ipv4(const std::string& host, std::uint16_t port);

enum class io_status {
    ok,           // `bytes` moved (always more than 0)
    would_block,  // non-blocking socket: try again later
    interrupted,  // a signal came first: repeat the same call
    closed,       // receive: the peer closed its side in order; send: nothing was sent
    failed,       // any other error, in `error`
};

struct io_result {
    io_status status = io_status::failed;
    std::size_t bytes = 0;
    int error = 0;
};

struct poll_result {
    int count = 0;         // >0 ready, 0 timed out, <0 poll failed
    short revents = 0;     // the poll events reported for the socket
    int error = 0;         // errno when `count` < 0
    bool readable() const;  // normal or priority data, or end of stream, can be read
    bool writable() const;
    bool hung_up() const;   // the peer hung up or the socket has an error pending
};

// Owner of one socket descriptor; closes it on destruction. Move-only.
class tcp_socket {
public:
    tcp_socket() = default;
    explicit tcp_socket(int fd) : fd_(fd) {}
    ~tcp_socket();
    tcp_socket(tcp_socket&& other) noexcept;
    tcp_socket& operator=(tcp_socket&& other) noexcept;
    tcp_socket(const tcp_socket&) = delete;
    tcp_socket& operator=(const tcp_socket&) = delete;

    // A fresh IPv4 stream socket (close-on-exec); invalid on failure, with errno in `*error`.
    static tcp_socket open_ipv4(int* error = nullptr);
    // Bound to 127.0.0.1 at `port` (0: the system picks one) and listening.
    static tcp_socket listen_loopback(std::uint16_t port = 0, int backlog = 4, int* error = nullptr);
    // Bound to `at` (port 0: the system picks one) and listening.
    static tcp_socket listen_ipv4(const ipv4_endpoint& at, int backlog = 4, int* error = nullptr);

    bool valid() const { return fd_ >= 0; }
    explicit operator bool() const { return valid(); }
    int fd() const { return fd_; }
    int release();
    void close();

    // Blocking connect with the system's own time-out. 0 on success, else errno.
    int connect(const ipv4_endpoint& to);
    // Connect that gives up after `timeout_ms` (ETIMEDOUT) or as soon as `*stop` is set
    // (ECANCELED; looked at every few milliseconds). 0 on success, else errno. The socket's
    // blocking mode is the same afterwards as before.
    int connect(const ipv4_endpoint& to, int timeout_ms, const std::atomic<bool>* stop = nullptr);

    bool set_no_delay(bool on);
    bool set_non_blocking(bool on);
    bool non_blocking() const;
    // SO_KEEPALIVE with the first probe after `idle_s` idle seconds, then every `interval_s`,
    // giving up after `count` unanswered probes.
    bool set_keep_alive(bool on, int idle_s = 60, int interval_s = 10, int count = 5);
    // Send buffer size (the system may round it); used by tests to reach a full buffer quickly.
    bool set_send_buffer(int bytes);
    bool set_receive_buffer(int bytes);

    // Never raises SIGPIPE: a peer that has gone gives `failed` with EPIPE or ECONNRESET.
    io_result send(const void* data, std::size_t size);
    io_result receive(void* buffer, std::size_t size);
    // poll(2) on this socket alone; `timeout_ms` < 0 waits for ever.
    poll_result poll(short events, int timeout_ms) const;
    poll_result wait_readable(int timeout_ms) const;
    poll_result wait_writable(int timeout_ms) const;

    // Takes one pending connection of a listening socket; invalid on failure.
    tcp_socket accept(int* error = nullptr);
    // Port this socket is bound to (host order), 0 when unknown.
    std::uint16_t local_port() const;
    // Closes our sending side (FIN) and keeps reading possible.
    bool shutdown_send();
    // Makes the next close send a reset instead of an orderly close.
    bool set_reset_on_close();

private:
    int fd_ = -1;
};

}  // namespace quillmere::platform
