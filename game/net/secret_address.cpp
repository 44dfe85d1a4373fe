/*
 * Decides from the text of an address alone, without any name lookup, whether a secret may be sent
 * there. may_carry_secrets screens the characters, accepts https, and for http isolates the host
 * and compares it with the loopback forms. insecure_for_secrets builds on that answer to single
 * out refused http addresses.
 */
#include "game/net/secret_address.hpp"

#include <string>

#include "engine/core/ascii.hpp"

namespace quillmere::net {

namespace {

// Four decimal parts of at most three digits, each up to 255, the first 127.
bool is_loopback_ipv4(std::string_view host) {
    int parts = 0;
    std::size_t at = 0;
    while (true) {
        std::size_t end = host.find('.', at);
        if (end == std::string_view::npos)
            end = host.size();
        const std::string_view part = host.substr(at, end - at);
        // Three digits at most also keep `value` below 1000, so it cannot overflow.
        if (part.empty() || part.size() > 3)
            return false;
        int value = 0;
        for (const char c : part) {
            if (c < '0' || c > '9')
                return false;
            value = value * 10 + (c - '0');
        }
        if (value > 255 || (parts == 0 && value != 127))
            return false;
        ++parts;
        if (end == host.size())
            break;
        at = end + 1;
    }
    return parts == 4;
}

}  // namespace

bool may_carry_secrets(std::string_view url) {
    for (const char ch : url) {
        const auto c = static_cast<unsigned char>(ch);
        // Programs differ in how they read blanks, control characters and backslashes in an
        // address, so the host found here might not be the host contacted.
        if (c <= 0x20 || c == 0x7F || ch == '\\')
            return false;
    }
    const std::string low = orv::ascii_lower(url);
    // The prefix is 8 characters long, so something must follow it.
    if (low.starts_with("https://"))
        return low.size() > 8;
    if (!low.starts_with("http://"))
        return false;
    const std::size_t begin = 7;
    std::size_t end = low.find_first_of("/?#", begin);
    if (end == std::string::npos)
        end = low.size();
    const std::string_view authority = std::string_view(low).substr(begin, end - begin);
    if (authority.find('@') != std::string_view::npos)
        return false;
    std::string_view host = authority;
    // An IPv6 host holds colons itself, so it is cut at its bracket; only a port may follow.
    if (host.starts_with("[")) {
        const std::size_t close = host.find(']');
        if (close == std::string_view::npos)
            return false;
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && rest.front() != ':')
            return false;
        return host.substr(0, close + 1) == "[::1]";
    }
    if (const std::size_t colon = host.find(':'); colon != std::string_view::npos)
        host = host.substr(0, colon);
    // The whole host must match: "localhost:8080" passes once its port is cut, "localhost.example"
    // does not.
    return host == "localhost" || is_loopback_ipv4(host);
}

bool insecure_for_secrets(std::string_view url) {
    return orv::ascii_lower(url.substr(0, 7)) == "http://" && !may_carry_secrets(url);
}

}  // namespace quillmere::net
