/*
 * Trades credentials for a token in one JSON request, and turns each outcome into a value instead
 * of an exception. Both functions build the address first, ask the address rules whether it may
 * carry a secret, and only then post; the reply is read through string_member, which accepts
 * nothing but a string inside an object. password_sign_in explains a failure in words for the
 * player, while refresh_token answers every failure with the same empty text.
 */
#include "engine/core/json_depth.hpp"
#include "game/net/password_sign_in.hpp"

#include <nlohmann/json.hpp>

#include "game/net/secret_address.hpp"
#include "game/net/website.hpp"

namespace quillmere::net {

namespace {

using json = nlohmann::json;

// Compact, members in name order, UTF-8 kept; broken UTF-8 becomes replacement characters.
std::string compact(const json& body) { return body.dump(-1, ' ', false, json::error_handler_t::replace); }

// The pointer leads into `body`, so it is good only while that object lives unchanged; both
// callers copy the text before their `body` goes away.
const std::string* string_member(const json& body, const char* name) {
    if (!body.is_object())
        return nullptr;
    const auto it = body.find(name);
    if (it == body.end() || !it->is_string())
        return nullptr;
    return &it->get_ref<const std::string&>();
}

}  // namespace

password_answer password_sign_in(const std::string& site, const std::string& login, const std::string& password,
                                 std::int32_t timeout_ms) {
    password_answer answer;
    try {
        const std::string url = site + "/game/password-sign-in";
        // This case gets its own message because the player can act on it; other refused addresses
        // end up in the "Could not reach" branch through the empty response.
        if (insecure_for_secrets(url)) {
            answer.error = "The website address is not secure (https), so the password was not sent.";
            return answer;
        }
        // Anything else that may not carry the password is no website at all.
        const auto response = may_carry_secrets(url)
                                  ? http_post_json(url, compact(json{{"login", login}, {"password", password}}),
                                                   timeout_ms)
                                  : std::nullopt;
        if (!response) {
            answer.error = std::string("Could not reach ") + website_name + ".";
            return answer;
        }
        const json body = orv::parse_json(response->body, false);
        // A 200 without a string "token" does not count as success and goes on to the error texts
        // below.
        if (response->status == 200) {
            if (const std::string* t = string_member(body, "token")) {
                answer.token = *t;
                return answer;
            }
        }
        // The website's own words come first, with the general sentence only as a fallback, so
        // `error` is filled from one of the two.
        if (const std::string* e = string_member(body, "error"))
            answer.error = *e;
        else
            answer.error = std::string(website_name) + " could not sign you in just now.";
        if (body.is_object()) {
            const auto it = body.find("browser");
            // Only a real JSON true sets this; a 1 or the text "true" leaves it false.
            answer.browser = it != body.end() && it->is_boolean() && it->get<bool>();
        }
        return answer;
    } catch (...) {
        // Only running out of memory gets here.
        answer = {};
        answer.error = std::string(website_name) + " could not sign you in just now.";
        return answer;
    }
}

std::string refresh_token(const std::string& site, const std::string& token, std::int32_t timeout_ms) {
    if (site.empty() || token.empty())
        return {};
    try {
        const std::string url = site + "/game/token/refresh";
        if (!may_carry_secrets(url))
            return {};
        const auto response = http_post_json(url, compact(json{{"token", token}}), timeout_ms);
        // A token in a reply with another status is ignored. The caller cannot tell a refusal from
        // an unreachable website.
        if (!response || response->status != 200)
            return {};
        const json body = orv::parse_json(response->body, false);
        if (const std::string* t = string_member(body, "token"))
            return *t;
        return {};
    } catch (...) {
        return {};
    }
}

}  // namespace quillmere::net
