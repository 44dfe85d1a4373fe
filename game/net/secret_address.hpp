#pragma once
// Where passwords and tokens may be sent: https anywhere, plain http only to this machine (a
// loopback host, for local testing).
#include <string_view>

namespace quillmere::net {

// True for an https address, or an http address whose host is "localhost", an IPv4 address
// 127.x.y.z or [::1] (and that carries no user name part).
bool may_carry_secrets(std::string_view url);

// True for a plain http address that `may_carry_secrets` refuses: such a request is not made.
// (Addresses that are not web addresses at all simply fail as unreachable.)
bool insecure_for_secrets(std::string_view url);

}  // namespace quillmere::net
