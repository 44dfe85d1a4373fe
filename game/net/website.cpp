#include "game/net/website.hpp"

namespace quillmere::net {

std::optional<http_response> http_request(std::string_view method, const std::string& url, const std::string& body,
                                          const std::string& content_type, std::int32_t timeout_ms) {
    platform::http_options o;
    o.method = std::string(method);
    o.url = url;
    o.body = body;
    o.content_type = content_type;
    o.user_agent = "Quillmere/1";
    o.connect_timeout_ms = timeout_ms;
    o.idle_timeout_ms = timeout_ms;
    o.body_limit = website_body_limit;
    // A GET carries nothing secret and may follow the website elsewhere. Every POST carries a
    // password, token or ticket: it goes to the address it was checked for and nowhere else.
    o.follow_redirects = o.method == "GET";
    return platform::http_request(o);
}

std::optional<std::string> http_get(const std::string& url, std::int32_t timeout_ms) {
    auto r = http_request("GET", url, {}, {}, timeout_ms);
    if (!r || r->status != 200)
        return std::nullopt;
    return std::move(r->body);
}

std::optional<http_response> http_post_json(const std::string& url, const std::string& body, std::int32_t timeout_ms) {
    return http_request("POST", url, body, "application/json", timeout_ms);
}

}  // namespace quillmere::net
