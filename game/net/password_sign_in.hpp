#pragma once
// Two website requests that end in a sign-in token: a login name and password, or a still valid
// token, traded for a (fresh) token. Each is one blocking request for a background task; neither
// throws nor logs. Passwords and tokens go only over https (or plain http to this machine).
#include <cstdint>
#include <string>

namespace quillmere::net {

// The website's name in the texts shown to the player.
inline constexpr const char* website_name = "quillmere.online";

struct password_answer {
    std::string token;     // the sign-in token; empty unless signed in
    std::string error;     // for the player; empty on success
    bool browser = false;  // the website wants this account to sign in through the browser
};

// POST {"login","password"} to <site>/game/password-sign-in.
password_answer password_sign_in(const std::string& site, const std::string& login, const std::string& password,
                                 std::int32_t timeout_ms);

// POST {"token"} to <site>/game/token/refresh: the fresh token, or empty text.
std::string refresh_token(const std::string& site, const std::string& token, std::int32_t timeout_ms);

}  // namespace quillmere::net
