#pragma once
// The very small HTTP/1.1 server pieces of the browser sign-in listener: reading a header of a
// request head and a field of a form body, writing one whole answer to a connected socket, and
// the page shown in the browser. No state; no chunked bodies, no keep-alive.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quillmere::net {

// The value of the first header line named `name` (ASCII case ignored), leading spaces removed;
// empty text when there is none.
std::string header_value(std::string_view head, std::string_view name);

// The decoded value of the first field `name` of a form-encoded body ('+' is a space, "%hh" a
// byte; a '%' not followed by two hex digits stays as it is); empty text when there is none.
std::string form_value(std::string_view body, std::string_view name);

// "name: value\r\n", or empty text when the name or value could break the answer's head (a
// carriage return, line feed or NUL in either, or a name that is not a plain token).
std::string header_line(std::string_view name, std::string_view value);

// A Content-Length value: decimal digits only (spaces and tabs around allowed, as HTTP lets a
// header value have), at most 32 bits; empty when it is anything else.
std::optional<std::uint32_t> parse_content_length(std::string_view text);

// Sends "HTTP/1.1 <status> <reason>", the content type, length, caching and connection lines,
// `extra_headers` and the body, until all of it has gone or a send fails (the rest is dropped).
// Extra header lines that are not all complete "name: value\r\n" lines are left out. The socket
// stays open.
void send_http_response(std::int64_t socket, std::int32_t status, const std::string& extra_headers,
                        const std::string& body);

// A small complete HTML page showing `title` as title and heading and `text` below it.
std::string sign_in_page(const std::string& title, const std::string& text);

}  // namespace quillmere::net
