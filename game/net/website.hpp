#pragma once
// Requests to the game's website. Every call is one blocking exchange with its own connection,
// meant for a background thread; a failure is an absent result and is never logged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http.hpp"

namespace quillmere::net {

// Status as the website sent it (any value) and the body as received, at most 65,536 bytes.
using http_response = platform::http_response;

inline constexpr std::size_t website_body_limit = 65536;

// One exchange: method "GET" or "POST", an absolute http(s) URL, a body (may be empty) and a
// content type (empty: no Content-Type header). `timeout_ms` limits the connect and each silence
// while sending and receiving. Absent when the exchange did not complete or the body was longer
// than 65,536 bytes.
std::optional<http_response> http_request(std::string_view method, const std::string& url, const std::string& body,
                                          const std::string& content_type, std::int32_t timeout_ms);

// The body of a GET, only when the website answered 200.
std::optional<std::string> http_get(const std::string& url, std::int32_t timeout_ms);

// POST of a JSON text; the answer whatever its status (websites word their errors in the body).
// A POST follows no redirect: its body carries a secret, and a 3xx is simply the answer.
std::optional<http_response> http_post_json(const std::string& url, const std::string& body, std::int32_t timeout_ms);

}  // namespace quillmere::net
