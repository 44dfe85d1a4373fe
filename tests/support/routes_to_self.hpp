#pragma once
// Ways to reach this machine by a host text that is not loopback by name: "0.0.0.0" (which the
// system connects to this machine), the machine's own host name when it resolves, and the IPv4
// address of each interface other than loopback. Each comes with the address a listener must be
// bound to for the connection to arrive there. Callers check that each really arrives (with a
// client that applies no rule) before relying on it.
#include <string>
#include <vector>

#include "platform/socket.hpp"

namespace qm_test {

struct route_to_self {
    std::string host;                          // as written in an address
    quillmere::platform::ipv4_endpoint bind;   // its port is 0
};

std::vector<route_to_self> routes_to_self();

}  // namespace qm_test
