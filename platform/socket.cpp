/*
 * Wraps IPv4 TCP over the POSIX socket calls: numeric and DNS lookup, listening, accepting,
 * connecting with or without a deadline, and byte transfer. A tcp_socket owns one descriptor, with
 * -1 for none, and moving it hands that ownership on. Failures come back as values, mostly errno
 * codes, while lookups report getaddrinfo's own codes. A server goes from listen_ipv4 to accept, a
 * client from resolve_ipv4 and open_ipv4 to connect, and both then use send, receive and the
 * poll-based waits.
 */
#include "platform/socket.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <utility>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quillmere::platform {

namespace {

// Endpoints hold address and port in host byte order; the swap to network order happens here. Port
// 80 goes out as the bytes 0, 80, and 0x7f000001 as 127, 0, 0, 1.
sockaddr_in to_sockaddr(const ipv4_endpoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(e.port);
    a.sin_addr.s_addr = htonl(e.address);
    return a;
}

bool set_int_option(int fd, int level, int name, int value) {
    return fd >= 0 && ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

// How long one wait of the stoppable connect lasts before it looks at the stop flag again.
constexpr int stop_check_ms = 10;

}  // namespace

// The setting is process-wide, not per socket.
void ignore_sigpipe() {
    // Cheap and idempotent, so done every time: something may have restored the default since.
    std::signal(SIGPIPE, SIG_IGN);
}

// The signal setting is the only preparation and reports no failure, so the result is always true.
bool start_networking() {
    ignore_sigpipe();
    return true;
}

std::string error_text(int code) {
    char buffer[256] = {};
    // GNU strerror_r returns the text, which may or may not live in the buffer.
    const char* text = ::strerror_r(code, buffer, sizeof buffer);
    // A code without a text of its own gives a uniform form: "Unknown error 9999" becomes "error
    // 9999".
    if (text == nullptr || *text == '\0' || std::strncmp(text, "Unknown error", 13) == 0)
        return "error " + std::to_string(code);
    return text;
}

std::optional<ipv4_endpoint> parse_ipv4(const std::string& host, std::uint16_t port) {
    in_addr a{};
    if (host.find('\0') != std::string::npos || ::inet_pton(AF_INET, host.c_str(), &a) != 1)
        return std::nullopt;
    return ipv4_endpoint{ntohl(a.s_addr), port};
}

resolve_result resolve_ipv4(const std::string& host, std::uint16_t port) {
    // A numeric address is answered without asking the resolver.
    if (auto e = parse_ipv4(host, port))
        return {e, 0};
    if (host.empty() || host.find('\0') != std::string::npos)
        return {std::nullopt, EAI_NONAME};
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Asking for one socket type keeps getaddrinfo from listing the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    const int rc = ::getaddrinfo(host.c_str(), nullptr, &hints, &list);
    if (rc != 0)
        return {std::nullopt, rc};
    resolve_result r{std::nullopt, EAI_NONAME};
    for (addrinfo* p = list; p != nullptr; p = p->ai_next) {
        if (p->ai_family == AF_INET && p->ai_addr != nullptr) {
            const auto* sa = reinterpret_cast<const sockaddr_in*>(p->ai_addr);
            // The first IPv4 address wins. The lookup was given no service, so the port comes from
            // the caller.
            r = {ipv4_endpoint{ntohl(sa->sin_addr.s_addr), port}, 0};
            break;
        }
    }
    ::freeaddrinfo(list);
    return r;
}

// Each test needs count > 0, so a time-out or a failed poll is neither readable, writable nor hung
// up.
bool poll_result::readable() const { return count > 0 && (revents & (POLLIN | POLLRDNORM | POLLRDBAND | POLLPRI)) != 0; }
bool poll_result::writable() const { return count > 0 && (revents & (POLLOUT | POLLWRNORM)) != 0; }
// poll reports these three conditions even when they were not asked for. They can come together
// with readable(), when the peer has gone but data is still waiting.
bool poll_result::hung_up() const { return count > 0 && (revents & (POLLHUP | POLLERR | POLLNVAL)) != 0; }

tcp_socket::~tcp_socket() { close(); }

tcp_socket::tcp_socket(tcp_socket&& other) noexcept : fd_(other.release()) {}

tcp_socket& tcp_socket::operator=(tcp_socket&& other) noexcept {
    // Without this test a self-assignment would close the socket's own descriptor.
    if (this != &other) {
        close();
        fd_ = other.release();
    }
    return *this;
}

// The caller becomes the owner and must close the descriptor; this object is left without one.
int tcp_socket::release() { return std::exchange(fd_, -1); }

void tcp_socket::close() {
    // The field is cleared along with the close, so a later close() or the destructor cannot hit a
    // descriptor number reused elsewhere.
    if (fd_ >= 0)
        ::close(std::exchange(fd_, -1));
}

tcp_socket tcp_socket::open_ipv4(int* error) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (error != nullptr)
        *error = fd < 0 ? errno : 0;
    return tcp_socket(fd);
}

tcp_socket tcp_socket::listen_loopback(std::uint16_t port, int backlog, int* error) {
    return listen_ipv4(ipv4_endpoint::loopback(port), backlog, error);
}

tcp_socket tcp_socket::listen_ipv4(const ipv4_endpoint& at, int backlog, int* error) {
    int code = 0;
    tcp_socket s = open_ipv4(&code);
    if (s.valid()) {
        const sockaddr_in a = to_sockaddr(at);
        if (::bind(s.fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0 || ::listen(s.fd_, backlog) != 0) {
            // Saved before close(), which may overwrite errno.
            code = errno;
            s.close();
        }
    }
    if (error != nullptr)
        *error = code;
    return s;
}

// Waits as long as the system does. On a non-blocking socket EINPROGRESS is returned as it is,
// with no wait for the outcome.
int tcp_socket::connect(const ipv4_endpoint& to) {
    if (fd_ < 0)
        return EBADF;
    const sockaddr_in a = to_sockaddr(to);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return 0;
    if (errno != EINTR)
        return errno;
    // An interrupted connect goes on in the background; wait for its outcome.
    for (;;) {
        const poll_result p = wait_writable(-1);
        if (p.count < 0 && p.error != EINTR)
            return p.error;
        if (p.count > 0) {
            // Writable only means the attempt has ended; SO_ERROR tells how, with 0 for connected.
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
            return err;
        }
    }
}

// Starts the connect in non-blocking mode, then waits in slices until it ends, the deadline passes
// or `stop` is set. After ETIMEDOUT or ECANCELED the attempt may still be under way in the kernel
// until the socket is closed.
int tcp_socket::connect(const ipv4_endpoint& to, int timeout_ms, const std::atomic<bool>* stop) {
    if (fd_ < 0)
        return EBADF;
    const bool was_non_blocking = non_blocking();
    if (!was_non_blocking && !set_non_blocking(true))
        return errno;
    // Each later exit passes through here, so the socket gets back the mode it came with. The
    // result is passed by value, so the fcntl calls cannot change an errno already read.
    const auto restore = [&](int result) {
        if (!was_non_blocking)
            set_non_blocking(false);
        return result;
    };
    if (stop != nullptr && stop->load())
        return restore(ECANCELED);
    const sockaddr_in a = to_sockaddr(to);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0)
        return restore(0);
    if (errno != EINPROGRESS && errno != EINTR)
        return restore(errno);
    using clock = std::chrono::steady_clock;
    // A fixed end on the steady clock, so interrupted waits do not extend the limit. A negative
    // time-out counts as 0: only a connect that completes at once succeeds.
    const auto deadline = clock::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    for (;;) {
        if (stop != nullptr && stop->load())
            return restore(ECANCELED);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now()).count();
        if (left <= 0)
            return restore(ETIMEDOUT);
        // With a 25 ms limit and a stop flag, uninterrupted waits last at most 10, 10 and 5 ms;
        // without a flag one wait covers all that is left.
        const int slice = stop != nullptr ? static_cast<int>(std::min<long long>(left, stop_check_ms)) : static_cast<int>(left);
        const poll_result p = wait_writable(slice);
        if (p.count < 0 && p.error != EINTR)
            return restore(p.error);
        if (p.count > 0) {
            int err = 0;
            socklen_t len = sizeof err;
            if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len) != 0)
                err = errno;
            return restore(err);
        }
    }
}

bool tcp_socket::set_no_delay(bool on) { return set_int_option(fd_, IPPROTO_TCP, TCP_NODELAY, on ? 1 : 0); }

bool tcp_socket::set_non_blocking(bool on) {
    if (fd_ < 0)
        return false;
    // The current flags are read first so that only O_NONBLOCK changes.
    const int flags = ::fcntl(fd_, F_GETFL, 0);
    if (flags < 0)
        return false;
    return ::fcntl(fd_, F_SETFL, on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK) == 0;
}

bool tcp_socket::non_blocking() const {
    if (fd_ < 0)
        return false;
    const int flags = ::fcntl(fd_, F_GETFL, 0);
    return flags >= 0 && (flags & O_NONBLOCK) != 0;
}

bool tcp_socket::set_keep_alive(bool on, int idle_s, int interval_s, int count) {
    if (!set_int_option(fd_, SOL_SOCKET, SO_KEEPALIVE, on ? 1 : 0))
        return false;
    if (!on)
        return true;
    // After idle_s seconds of silence, probes go out every interval_s seconds. With 30, 5 and 3 a
    // vanished peer is noticed after about 30 + 3 * 5 = 45 seconds.
    return set_int_option(fd_, IPPROTO_TCP, TCP_KEEPIDLE, idle_s) &&
           set_int_option(fd_, IPPROTO_TCP, TCP_KEEPINTVL, interval_s) &&
           set_int_option(fd_, IPPROTO_TCP, TCP_KEEPCNT, count);
}

bool tcp_socket::set_send_buffer(int bytes) { return set_int_option(fd_, SOL_SOCKET, SO_SNDBUF, bytes); }
bool tcp_socket::set_receive_buffer(int bytes) { return set_int_option(fd_, SOL_SOCKET, SO_RCVBUF, bytes); }

io_result tcp_socket::send(const void* data, std::size_t size) {
    if (fd_ < 0)
        return {io_status::failed, 0, EBADF};
    // MSG_NOSIGNAL turns a write to a closed connection into EPIPE instead of a signal. Fewer
    // bytes than asked may be taken; the caller sends the rest.
    const ssize_t n = ::send(fd_, data, size, MSG_NOSIGNAL);
    if (n > 0)
        return {io_status::ok, static_cast<std::size_t>(n), 0};
    if (n == 0)
        return {io_status::closed, 0, 0};
    const int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK)
        return {io_status::would_block, 0, e};
    if (e == EINTR)
        return {io_status::interrupted, 0, e};
    return {io_status::failed, 0, e};
}

io_result tcp_socket::receive(void* buffer, std::size_t size) {
    if (fd_ < 0)
        return {io_status::failed, 0, EBADF};
    const ssize_t n = ::recv(fd_, buffer, size, 0);
    if (n > 0)
        return {io_status::ok, static_cast<std::size_t>(n), 0};
    // Zero bytes mean the peer has finished sending, except when none were asked for.
    if (n == 0)
        return {size == 0 ? io_status::ok : io_status::closed, 0, 0};
    const int e = errno;
    if (e == EAGAIN || e == EWOULDBLOCK)
        return {io_status::would_block, 0, e};
    if (e == EINTR)
        return {io_status::interrupted, 0, e};
    return {io_status::failed, 0, e};
}

poll_result tcp_socket::poll(short events, int timeout_ms) const {
    pollfd p{fd_, events, 0};
    const int n = ::poll(&p, 1, timeout_ms);
    if (n < 0)
        return {n, 0, errno};
    return {n, n > 0 ? p.revents : short{0}, 0};
}

poll_result tcp_socket::wait_readable(int timeout_ms) const { return poll(POLLIN | POLLPRI, timeout_ms); }
poll_result tcp_socket::wait_writable(int timeout_ms) const { return poll(POLLOUT, timeout_ms); }

tcp_socket tcp_socket::accept(int* error) {
    // Accepted sockets start in blocking mode, whatever the listener's mode, since only
    // SOCK_CLOEXEC is passed.
    const int fd = fd_ < 0 ? -1 : ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (error != nullptr)
        *error = fd < 0 ? (fd_ < 0 ? EBADF : errno) : 0;
    return tcp_socket(fd);
}

std::uint16_t tcp_socket::local_port() const {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    // After binding to port 0 this gives the port the system chose; 0 means it could not be read.
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0 || a.sin_family != AF_INET)
        return 0;
    return ntohs(a.sin_port);
}

// The peer sees the end of the stream, while receiving here still works.
bool tcp_socket::shutdown_send() { return fd_ >= 0 && ::shutdown(fd_, SHUT_WR) == 0; }

bool tcp_socket::set_reset_on_close() {
    if (fd_ < 0)
        return false;
    // Lingering on with a time of 0 makes close drop unsent data and reset the connection.
    linger l{1, 0};
    return ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0;
}

}  // namespace quillmere::platform
