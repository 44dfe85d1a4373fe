/*
 * Feeds the loopback server's HTTP helpers fixed input and compares exact output. The parsing and
 * formatting helpers are called directly on strings, with an empty result standing for a missing
 * value or a refused line. The response writer needs a socket, so answer_of gives it one end of a
 * local pair and collects what arrives at the other. One case chains two helpers, passing a value
 * found by header_value on to parse_content_length, because the first leaves whitespace that the
 * second has to accept.
 */
#include "game/net/loopback_http.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

namespace net = quillmere::net;

TEST(loopback_http, header_value_table) {
    // The awkward parts are deliberate: a name in capitals, a header whose value contains
    // "origin:", the same header twice, an empty value and a space before a colon. Changing one
    // alters what the rows below prove.
    const std::string head =
        "POST /signed-in HTTP/1.1\r\nHost: 127.0.0.1:5000\r\nCONTENT-LENGTH:    42  \r\n"
        "X-Note: origin: hidden\r\nOrigin: https://Quillmere.Example\r\nEmpty:\r\nSpaced : no\r\n"
        "Origin: https://second.example\r\n";
    struct row {
        const char* name;
        const char* value;
    };
    // Names match whatever their case, and the first Origin wins over the second. Spaces before a
    // value are dropped but those after it stay, hence "42  ". A name has to fill everything from
    // the line's start to the colon, so "Note" does not match inside X-Note and "Spaced" fails on
    // its extra space. The name with a line break in it must not match across the request line and
    // Host.
    for (const row r : {row{"Content-Length", "42  "}, row{"content-length", "42  "}, row{"HOST", "127.0.0.1:5000"},
                        row{"Origin", "https://Quillmere.Example"}, row{"origin", "https://Quillmere.Example"},
                        row{"POST /signed-in HTTP/1.1\r\nHost", ""}, row{"Empty", ""}, row{"Spaced", ""},
                        row{"Missing", ""}, row{"POST", ""}, row{"Note", ""}}) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(net::header_value(head, r.name), r.value);
    }
    // The last header of a head without its final line break runs to the end.
    EXPECT_EQ(net::header_value("GET / HTTP/1.1\r\nHost: a:1", "host"), "a:1");
    // A lone line feed does not end a header line, and does not start one either.
    EXPECT_EQ(net::header_value("GET / HTTP/1.1\nHost: a\r\n", "host"), "");
}

TEST(loopback_http, form_value_table) {
    struct row {
        const char* body;
        const char* name;
        // A std::string rather than a char pointer, because the last row expects a zero byte at
        // the front, which would end a C string at once.
        std::string value;
    };
    // The first pair with an equals sign wins, so a bare "token" is passed over and "second" is
    // found. The value runs past further equals signs, up to the next ampersand. A percent sign
    // without two hex digits after it stays as written. Names are compared undecoded and by case,
    // so "t%20" does not answer to "t ".
    const row rows[] = {
        {"token=a+b%21&state=x", "token", "a b!"},
        {"token&token=second", "token", "second"},
        {"token=first&token=second", "token", "first"},
        {"a=1&&b=2&", "b", "2"},
        {"t=abc%", "t", "abc%"},
        {"t=abc%4", "t", "abc%4"},
        {"t=%zz%4g", "t", "%zz%4g"},
        {"t=%41%6a%4A", "t", "AjJ"},
        {"t=x=y", "t", "x=y"},
        {"T=upper", "t", ""},
        {"t%20=encoded-name", "t ", ""},
        {"", "t", ""},
        {"t=%00nul", "t", std::string("\0nul", 4)},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.body);
        EXPECT_EQ(net::form_value(r.body, r.name), r.value);
    }
}

TEST(loopback_http, header_line_refuses_anything_that_could_split_the_head) {
    EXPECT_EQ(net::header_line("Location", "https://q.example/game/signed-in"),
              "Location: https://q.example/game/signed-in\r\n");
    // The whole line is refused instead of being cut at the break, so the caller gets either a
    // complete line with its line end or nothing.
    EXPECT_EQ(net::header_line("Location", "x\r\nSet-Cookie: a=b"), "");
    EXPECT_EQ(net::header_line("Location", "x\ny"), "");
    EXPECT_EQ(net::header_line("Location", "x\ry"), "");
    // The length is passed explicitly; built from the literal alone, the string would stop at the
    // zero byte and be a harmless "x".
    EXPECT_EQ(net::header_line("Location", std::string("x\0y", 3)), "");
    EXPECT_EQ(net::header_line("Bad Name", "v"), "");
    EXPECT_EQ(net::header_line("", "v"), "");
}

TEST(loopback_http, content_length_is_read_without_surprises) {
    EXPECT_EQ(net::parse_content_length("0"), 0u);
    EXPECT_EQ(net::parse_content_length(" 42 "), 42u);
    // header_value leaves a leading tab and trailing whitespace; HTTP's optional whitespace is
    // both spaces and tabs.
    EXPECT_EQ(net::parse_content_length("\t66661166\t"), 66661166u);
    // The first line has the right name but no colon, so the value has to come from the second. It
    // arrives with its trailing tab, which the parser must then drop.
    EXPECT_EQ(net::parse_content_length(net::header_value("Origin\r\norigin:\t\t66661166\t", "Origin")), 66661166u);
    // This is the largest value 32 unsigned bits can hold; the first long number in the refused
    // list below is one higher.
    EXPECT_EQ(net::parse_content_length("4294967295"), 4294967295u);
    // Whitespace is accepted around the number but not inside it, and a vertical tab does not
    // count as whitespace. Signs, exponents and hex prefixes are refused too, rather than read up
    // to the first odd character.
    for (const char* bad : {"", " ", "4294967296", "99999999999999999999999", "-1", "+1", "1e3", "12a", "0x10", "4\t2", "\v42"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(net::parse_content_length(bad));
    }
}

// Returns everything send_http_response writes. Nothing reads until the sending is over, so the
// answers have to fit in the socket's buffer. Closing the sending end first is what lets the read
// loop finish: read returns 0 only once no writer is left.
std::string answer_of(int status, const std::string& extra, const std::string& body) {
    int pair[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    net::send_http_response(pair[0], status, extra, body);
    ::close(pair[0]);
    std::string got;
    char buf[4096];
    for (ssize_t n; (n = ::read(pair[1], buf, sizeof buf)) > 0;)
        got.append(buf, static_cast<std::size_t>(n));
    ::close(pair[1]);
    return got;
}

TEST(loopback_http, answers_are_complete_and_their_head_cannot_be_split) {
    EXPECT_EQ(answer_of(204, "A: 1\r\nB: 2\r\n", ""),
              "HTTP/1.1 204 No Content\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 0\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\nA: 1\r\nB: 2\r\n\r\n");
    // The length counts bytes, not letters: "héllo" has five letters, but é takes two bytes in
    // UTF-8, which makes 6.
    EXPECT_EQ(answer_of(200, "", "héllo"),
              "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 6\r\n"
              "Cache-Control: no-store\r\nConnection: close\r\n\r\nhéllo");
    struct row {
        int status;
        const char* line;
    };
    for (const row r : {row{303, "HTTP/1.1 303 See Other\r\n"}, row{400, "HTTP/1.1 400 Bad Request\r\n"},
                        row{403, "HTTP/1.1 403 Forbidden\r\n"}, row{404, "HTTP/1.1 404 Not Found\r\n"},
                        row{500, "HTTP/1.1 500 Not Found\r\n"}}) {
        EXPECT_TRUE(answer_of(r.status, "", "").starts_with(r.line)) << r.status;
    }
    // Extra lines that would smuggle a header or end the head early are left out altogether.
    for (const char* bad : {"Location: x\r\nSet-Cookie: a\nb\r\n", "Location: x", "Location: x\r\n\r\nbody",
                            "no colon\r\n", ": empty name\r\n"}) {
        SCOPED_TRACE(bad);
        const std::string got = answer_of(303, bad, "");
        // The first bad value starts with a well-formed Location line, and that has to go as well:
        // one bad line discards the whole extra text.
        EXPECT_EQ(got.find("Location"), std::string::npos);
        // The last two bad values contain no Location, so this is the check that shows they were
        // dropped. It also shows that the head is still closed by its blank line.
        EXPECT_TRUE(got.ends_with("Connection: close\r\n\r\n"));
    }
    // A closed peer or a bad socket is not an error anyone hears about.
    net::send_http_response(-1, 200, "", "x");
}

TEST(loopback_http, sign_in_page_shows_the_title_twice_and_the_text_once) {
    const std::string page = net::sign_in_page("T1", "Body text");
    EXPECT_TRUE(page.starts_with("<!doctype html><html><head><meta charset=utf-8><title>T1</title><style>"));
    EXPECT_TRUE(page.ends_with("<h1>T1</h1><p>Body text</p></div></body></html>"));
}

}  // namespace
