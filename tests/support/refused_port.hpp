#pragma once
// A loopback port where every connection is refused, for as long as this lives. The port is bound
// but never listened on, so no other test or program can take it meanwhile: a port freed by
// stopping a server could be listened on again by anyone before the program under test connects.
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "platform/socket.hpp"

namespace qm_test {

class refused_port {
public:
    refused_port() : socket_(quillmere::platform::tcp_socket::open_ipv4()) {
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (socket_ && ::bind(socket_.fd(), reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
            socket_.close();
    }

    bool ok() const { return port() != 0; }
    std::uint16_t port() const { return socket_ ? socket_.local_port() : 0; }
    std::string url(const std::string& path = "") const {
        return "http://127.0.0.1:" + std::to_string(port()) + path;
    }

private:
    quillmere::platform::tcp_socket socket_;
};

}  // namespace qm_test
