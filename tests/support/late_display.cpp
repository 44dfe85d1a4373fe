/*
 * Listens as an X display of its own and relays each client's connection to the real server from
 * one thread. Client bytes go on at once; server bytes are queued with a due time taken from the
 * current delay and sent when it comes. The delay and the time of the last server bytes are
 * atomics, since the test's thread and the relay share them. The destructor wakes the thread
 * through a pipe and joins it before closing the descriptors it polls.
 */
#include "tests/support/late_display.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>

namespace qm_test {

namespace {

// X's sockets are in the abstract namespace on Linux, where Xlib looks first: none is left behind.
sockaddr_un x_socket(int number, socklen_t& length) {
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
    // A leading zero byte marks an abstract name, so the path starts at index 1. The length must
    // be exact, as trailing zeros would count as part of the name: "/tmp/.X11-unix/X1005" has 20
    // characters, so the length is 2 + 1 + 20 = 23.
    std::memcpy(a.sun_path + 1, path.data(), path.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + path.size());
    return a;
}

bool send_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        // send() may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a closed peer
        // into an error instead of a SIGPIPE that would end the test program.
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0) return false;
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// One client's connection and the server's for it, with what the server sent and is held back.
struct link {
    int client = -1;
    int server = -1;
    struct chunk {
        double due;
        std::vector<char> bytes;
    };
    std::deque<chunk> held;
    ~link() {
        if (client >= 0) ::close(client);
        if (server >= 0) ::close(server);
    }
};

}  // namespace

late_display::late_display(const std::string& server_name) {
    if (server_name.size() < 2 || server_name[0] != ':') return;
    const int server = std::stoi(server_name.substr(1));
    // A number already in use makes bind fail and the next is tried: for ":99" these are 1099 to
    // 1118.
    for (int n = server + 1000; n < server + 1020; ++n) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) return;
        socklen_t length = 0;
        const sockaddr_un a = x_socket(n, length);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&a), length) == 0 && ::listen(fd, 8) == 0) {
            listener_ = fd;
            name_ = ":" + std::to_string(n);
            break;
        }
        ::close(fd);
    }
    if (listener_ < 0 || ::pipe2(stop_, O_CLOEXEC) != 0) return;
    // Started last, because run() uses the listener and the pipe. The name is captured by value,
    // as the caller's string may be gone before the thread is.
    mover_ = std::thread([this, server_name] { run(server_name); });
}

late_display::~late_display() {
    if (stop_[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] const ssize_t n = ::write(stop_[1], &c, 1);
    }
    if (mover_.joinable()) mover_.join();
    for (const int fd : {listener_, stop_[0], stop_[1]})
        if (fd >= 0) ::close(fd);
}

void late_display::run(const std::string& server_name) {
    const int server = std::stoi(server_name.substr(1));
    std::vector<std::unique_ptr<link>> links;
    std::vector<char> buffer(1 << 16);
    for (;;) {
        std::vector<pollfd> watched{{stop_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        double next_due = -1.0;
        for (const auto& l : links) {
            watched.push_back({l->client, POLLIN, 0});
            watched.push_back({l->server, POLLIN, 0});
            // Each queue is ordered by due time, so looking at the fronts finds the earliest.
            if (!l->held.empty() && (next_due < 0 || l->held.front().due < next_due)) next_due = l->held.front().due;
        }
        int wait_ms = -1;
        // Rounded up by a millisecond so that poll does not wake just short of the due time: 30.4
        // ms left gives 31. With nothing held, the -1 waits for a descriptor alone.
        if (next_due >= 0) wait_ms = std::max(0, static_cast<int>((next_due - glfwGetTime()) * 1000.0) + 1);
        if (::poll(watched.data(), watched.size(), wait_ms) < 0) continue;
        if (watched[0].revents) return;
        if (watched[1].revents & POLLIN) {
            auto l = std::make_unique<link>();
            l->client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
            l->server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            socklen_t length = 0;
            const sockaddr_un a = x_socket(server, length);
            if (l->client >= 0 && l->server >= 0 &&
                ::connect(l->server, reinterpret_cast<const sockaddr*>(&a), length) == 0)
                links.push_back(std::move(l));
        }
        // glfwGetTime returns 0 until GLFW is initialised, so with a delay set nothing comes due
        // before then.
        const double now = glfwGetTime();
        std::vector<link*> ended;
        for (std::size_t i = 0; i < links.size(); ++i) {
            link& l = *links[i];
            const pollfd& from_client = watched[2 + 2 * i];
            const pollfd& from_server = watched[3 + 2 * i];
            bool open = true;
            if (from_client.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(l.client, buffer.data(), buffer.size(), 0);
                open = n > 0 && send_all(l.server, buffer.data(), static_cast<std::size_t>(n));
            }
            if (open && (from_server.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
                const ssize_t n = ::recv(l.server, buffer.data(), buffer.size(), 0);
                open = n > 0;
                if (open) {
                    last_from_server_.store(now);
                    // In order: nothing overtakes what is held already.
                    double due = now + delay_.load();
                    // With 0.3 s armed, bytes arriving at 10.0 are due at 10.3; if the delay is
                    // then set to 0, bytes arriving at 10.1 also wait until 10.3.
                    if (!l.held.empty()) due = std::max(due, l.held.back().due);
                    l.held.push_back({due, std::vector<char>(buffer.begin(), buffer.begin() + n)});
                }
            }
            // Without a delay, a chunk queued just above is due at `now` and leaves in this same
            // pass.
            while (open && !l.held.empty() && l.held.front().due <= now) {
                open = send_all(l.client, l.held.front().bytes.data(), l.held.front().bytes.size());
                l.held.pop_front();
            }
            if (!open) ended.push_back(&l);
        }
        // Erased after the loop, which walks by index; destroying a link closes both its sockets,
        // so either side's end reaches the other.
        std::erase_if(links, [&](const std::unique_ptr<link>& l) {
            return std::find(ended.begin(), ended.end(), l.get()) != ended.end();
        });
    }
}

}  // namespace qm_test
