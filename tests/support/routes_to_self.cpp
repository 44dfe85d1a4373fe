/*
 * Builds a list of host texts, each paired with the address a listener binds to, from three
 * sources in turn: the wildcard text, the host name, then the network interfaces. A source that
 * fails is skipped silently, so the first entry may be the only one. Duplicates are kept.
 */
#include "tests/support/routes_to_self.hpp"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <climits>

namespace qm_test {

std::vector<route_to_self> routes_to_self() {
    std::vector<route_to_self> routes;
    routes.push_back({"0.0.0.0", quillmere::platform::ipv4_endpoint::loopback(0)});

    // The last byte is never offered to gethostname, so even a name that fills the rest stays
    // terminated.
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) == 0 && name[0] != '\0' && std::string(name) != "localhost") {
        addrinfo hints{};
        hints.ai_family = AF_INET;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        if (::getaddrinfo(name, nullptr, &hints, &found) == 0 && found != nullptr) {
            const auto* a = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
            routes.push_back({name, {ntohl(a->sin_addr.s_addr), 0}});
        }
        if (found != nullptr) ::freeaddrinfo(found);
    }

    ifaddrs* interfaces = nullptr;
    if (::getifaddrs(&interfaces) == 0) {
        for (const ifaddrs* i = interfaces; i != nullptr; i = i->ifa_next) {
            if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
            const std::uint32_t address = ntohl(reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr);
            if ((address >> 24) == 127) continue;
            char text[INET_ADDRSTRLEN] = {};
            const in_addr raw{htonl(address)};
            if (::inet_ntop(AF_INET, &raw, text, sizeof text) != nullptr) routes.push_back({text, {address, 0}});
        }
        ::freeifaddrs(interfaces);
    }
    return routes;
}

}  // namespace qm_test
