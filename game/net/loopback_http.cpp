/*
 * Cuts request text into values and puts one answer together from values. On the way in,
 * header_value picks a line out of the head, parse_content_length turns such a value into a
 * number, and form_value finds a body field and decodes it. On the way out, header_line makes
 * single lines that can be joined into the extra headers of send_http_response, which checks the
 * joined block again by the same name and character rules before sending. Bad input comes back as
 * empty text or an empty optional, and a failed send is not reported.
 */
#include "game/net/loopback_http.hpp"

#include <sys/socket.h>

#include <cerrno>

#include "engine/core/ascii.hpp"

namespace quillmere::net {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

std::string decode_form(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '+') {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < raw.size()) {
            // Both digits exist here, since i + 2 lies inside the text; a "%4" at the very end
            // takes the plain branch below instead. "%41" gives 4 * 16 + 1 = 65, the letter A.
            const int hi = hex_digit(raw[i + 1]);
            const int lo = hex_digit(raw[i + 2]);
            if (hi < 0 || lo < 0) {
                out.push_back(c);  // not an escape: kept as written
                continue;
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            // Together with the loop's own step this passes the whole escape, so a decoded byte is
            // not looked at again: "%2B" ends as a plus sign, not as a space.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// Colon, space and control characters are outside this set, so a name that passes ends without
// doubt at the first colon of its line.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
        return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Zero or more lines "name: value\r\n" with no other carriage return or line feed.
bool well_formed_header_lines(std::string_view lines) {
    // Empty text passes, which lets an answer go out without extra headers.
    std::size_t at = 0;
    while (at < lines.size()) {
        const std::size_t end = lines.find("\r\n", at);
        if (end == std::string_view::npos)
            return false;
        const std::string_view line = lines.substr(at, end - at);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0)
            return false;
        for (std::size_t i = 0; i < colon; ++i)
            if (!is_token_char(line[i]))
                return false;
        // The line was cut at the first "\r\n", so this finds a lone carriage return or line feed,
        // or a NUL. The explicit length 3 keeps the NUL in the set; a view made from the bare
        // literal would stop before it.
        if (line.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
            return false;
        at = end + 2;
    }
    return true;
}

// A status without its own case shares the 404 text, which also fits the number three_digits falls
// back to.
const char* reason_phrase(std::int32_t status) {
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 303:
        return "See Other";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    default:
        return "Not Found";
    }
}

// The status line needs exactly three digits. A status of 7 becomes 404, and reason_phrase, given
// the same 7, answers "Not Found", so the two still agree.
std::string three_digits(std::int32_t status) {
    if (status < 100 || status > 999)
        status = 404;
    return std::to_string(status);
}

}  // namespace

std::string header_value(std::string_view head, std::string_view name) {
    // The search runs on a lowered copy but the value is cut from the original, so its case is
    // kept. This relies on lowering leaving every position unchanged.
    const std::string low_head = orv::ascii_lower(head);
    // The line break in front ties the match to the start of a line: "Host" is not found inside
    // "X-Host", and the request line itself cannot match.
    const std::string needle = "\r\n" + orv::ascii_lower(name) + ":";
    const std::size_t at = low_head.find(needle);
    if (at == std::string::npos)
        return {};
    std::size_t begin = at + needle.size();
    std::size_t end = head.find("\r\n", begin);
    if (end == std::string_view::npos)
        end = head.size();
    while (begin < end && head[begin] == ' ')
        ++begin;
    return std::string(head.substr(begin, end - begin));
}

std::string form_value(std::string_view body, std::string_view name) {
    std::size_t at = 0;
    while (at < body.size()) {
        std::size_t end = body.find('&', at);
        if (end == std::string_view::npos)
            end = body.size();
        // Fields are split before decoding, so "%26" inside a value does not end it. The name is
        // compared as it stands in the body, undecoded, and only the first '=' divides: "t=a=b"
        // gives "a=b" for t.
        const std::string_view piece = body.substr(at, end - at);
        const std::size_t eq = piece.find('=');
        if (eq != std::string_view::npos && piece.substr(0, eq) == name)
            return decode_form(piece.substr(eq + 1));
        at = end + 1;
    }
    return {};
}

std::string header_line(std::string_view name, std::string_view value) {
    if (name.empty())
        return {};
    for (const char c : name)
        if (!is_token_char(c))
            return {};
    if (value.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos)
        return {};
    std::string line;
    line.reserve(name.size() + value.size() + 4);
    line.append(name).append(": ").append(value).append("\r\n");
    return line;
}

std::optional<std::uint32_t> parse_content_length(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && (text[begin] == ' ' || text[begin] == '\t'))
        ++begin;
    while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\t'))
        --end;
    // Nothing but blanks is no number, rather than a length of 0.
    if (begin == end)
        return std::nullopt;
    std::uint64_t value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
        // Checking after each digit keeps the value within 32 bits before the next multiplication,
        // so the 64-bit sum cannot wrap however many digits come. 4294967295 passes; 4294967296 is
        // refused at its last digit.
        if (value > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(value);
}

void send_http_response(std::int64_t socket, std::int32_t status, const std::string& extra_headers,
                        const std::string& body) {
    std::string answer;
    answer.reserve(160 + extra_headers.size() + body.size());
    answer += "HTTP/1.1 ";
    answer += three_digits(status);
    answer += ' ';
    answer += reason_phrase(status);
    answer += "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: ";
    answer += std::to_string(body.size());
    answer += "\r\nCache-Control: no-store\r\nConnection: close\r\n";
    // One bad line drops the whole block. The check matters because a stray blank line in it would
    // end the head early and turn the rest into body.
    if (well_formed_header_lines(extra_headers))
        answer += extra_headers;
    answer += "\r\n";
    answer += body;

    // The range check comes before the cast, so the number that reaches send is the one the caller
    // gave.
    if (socket < 0 || socket > 0x7FFFFFFF)
        return;
    const int fd = static_cast<int>(socket);
    std::size_t sent = 0;
    while (sent < answer.size()) {
        // Without MSG_NOSIGNAL, writing to a browser that has already closed the connection would
        // raise SIGPIPE, which by default ends the process. A send may take only part of the
        // bytes, so the loop goes on from `sent`.
        const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        sent += static_cast<std::size_t>(n);
    }
}

std::string sign_in_page(const std::string& title, const std::string& text) {
    std::string page = "<!doctype html><html><head><meta charset=utf-8><title>";
    page += title;
    // The styles sit inside the page, so showing it needs no further request for a stylesheet.
    page +=
        "</title><style>body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
        "background:#120d09;color:#eadfc8;font:20px Georgia,serif}div{text-align:center;padding:40px 48px;"
        "border:1px solid #6b4c24;border-radius:6px;background:#1b140e}h1{color:#f6d98f;font-weight:600;"
        "margin:0 0 12px}</style></head><body><div><h1>";
    page += title;
    page += "</h1><p>";
    page += text;
    page += "</p></div></body></html>";
    return page;
}

}  // namespace quillmere::net
