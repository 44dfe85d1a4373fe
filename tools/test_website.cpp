/*
 * Serves scripted HTTP/1.1 answers from background threads. accept_loop hands each accepted
 * connection to a new thread running serve, which reads one request, asks answer_for what to send,
 * records the request, sends the answer and ends the connection. The scripts and the recorded
 * requests are shared between the caller and the serving threads under mutex_, and changed_ wakes
 * waiters after a request or on a stop. Socket waits are cut into short polls and delays wait on
 * changed_, so the threads notice a stop soon and can be joined.
 */
#include "tools/test_website.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace qm_test {

using quillmere::platform::io_status;
using quillmere::platform::tcp_socket;

namespace {

constexpr std::size_t max_head_bytes = 1 << 20;
constexpr std::size_t max_body_bytes = 16 << 20;
constexpr int poll_slice_ms = 20;

bool same_name(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

const char* reason_phrase(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 409: return "Conflict";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

bool has_header(const header_list& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); });
}

// Parses the head (request line and header lines, without the blank line).
bool parse_head(std::string_view head, recorded_request& r) {
    std::size_t eol = head.find("\r\n");
    const std::string_view line = head.substr(0, eol);
    const std::size_t s1 = line.find(' ');
    // Needs two spaces. "GET /a?x=1 HTTP/1.1" has them at 3 and 10, which gives target /a?x=1,
    // then path /a and query x=1.
    const std::size_t s2 = s1 == std::string_view::npos ? s1 : line.find(' ', s1 + 1);
    if (s2 == std::string_view::npos)
        return false;
    r.method = std::string(line.substr(0, s1));
    r.target = std::string(line.substr(s1 + 1, s2 - s1 - 1));
    r.version = std::string(line.substr(s2 + 1));
    const std::size_t q = r.target.find('?');
    r.path = r.target.substr(0, q);
    r.query = q == std::string::npos ? std::string() : r.target.substr(q + 1);
    // Each round starts just past the last CRLF. A head of one line skips the loop, and the last
    // header has no CRLF of its own, so it runs to the end of the head.
    while (eol != std::string_view::npos) {
        const std::size_t start = eol + 2;
        eol = head.find("\r\n", start);
        const std::string_view h = head.substr(start, eol == std::string_view::npos ? std::string_view::npos : eol - start);
        if (h.empty())
            continue;
        const std::size_t colon = h.find(':');
        if (colon == std::string_view::npos)
            return false;
        // Only the first colon splits, so a value such as localhost:80 stays whole. Repeated names
        // are kept in order of arrival, which header_count relies on.
        r.headers.emplace_back(std::string(trim(h.substr(0, colon))), std::string(trim(h.substr(colon + 1))));
    }
    return true;
}

}  // namespace

website_answer website_answer::with_status(int status, std::string body) {
    website_answer a;
    a.status = status;
    a.body = std::move(body);
    return a;
}

website_answer website_answer::json(std::string body, int status) {
    website_answer a = with_status(status, std::move(body));
    a.headers.emplace_back("Content-Type", "application/json");
    return a;
}

website_answer website_answer::text(std::string body, int status) {
    website_answer a = with_status(status, std::move(body));
    a.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    return a;
}

website_answer website_answer::never() {
    website_answer a;
    a.silent = true;
    return a;
}

website_answer website_answer::bytes(std::string raw) {
    website_answer a;
    a.raw = std::move(raw);
    return a;
}

// Works on temporaries, so calls chain: text(...).after(...).paced(...). The result refers to that
// same temporary, so store it by value and not by reference.
website_answer&& website_answer::after(std::chrono::milliseconds wait) && {
    delay = wait;
    return std::move(*this);
}

website_answer&& website_answer::header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
}

website_answer&& website_answer::paced(std::size_t bytes, std::chrono::milliseconds gap) && {
    piece_bytes = bytes;
    piece_gap = gap;
    return std::move(*this);
}

std::optional<std::string> recorded_request::header(std::string_view name) const {
    for (const auto& [n, v] : headers)
        if (same_name(n, name))
            return v;
    return std::nullopt;
}

std::size_t recorded_request::header_count(std::string_view name) const {
    return static_cast<std::size_t>(
        std::count_if(headers.begin(), headers.end(), [&](const auto& h) { return same_name(h.first, name); }));
}

test_website::test_website(std::uint16_t port) : test_website(quillmere::platform::ipv4_endpoint::loopback(port)) {}

test_website::test_website(const quillmere::platform::ipv4_endpoint& at) {
    listener_ = tcp_socket::listen_ipv4(at, 64);
    port_ = listener_.local_port();
    address_ = std::to_string(at.address >> 24) + "." + std::to_string((at.address >> 16) & 0xFF) + "." +
               std::to_string((at.address >> 8) & 0xFF) + "." + std::to_string(at.address & 0xFF);
    // With no listener no thread starts; stop still works then, since it joins only joinable
    // threads.
    if (listener_.valid())
        acceptor_ = std::thread([this] { accept_loop(); });
}

test_website::~test_website() { stop(); }

// May be called again, as the destructor does. A handler must not call it: it would wait for its
// own thread.
void test_website::stop() {
    {
        // Taking the lock keeps a sleeper from testing stopping_ just before it is set and then
        // missing the notification.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (acceptor_.joinable())
        acceptor_.join();
    // The acceptor has ended, so no handler is added any more.
    for (auto& h : handlers_)
        if (h.thread.joinable())
            h.thread.join();
    listener_.close();
}

std::string test_website::url(std::string_view path) const {
    return "http://" + address_ + ":" + std::to_string(port_) + std::string(path);
}

void test_website::on(const std::string& path, website_answer answer) {
    std::lock_guard lock(mutex_);
    by_path_[path] = std::move(answer);
}

void test_website::on(const std::string& method, const std::string& path, website_answer answer) {
    std::lock_guard lock(mutex_);
    by_method_path_[{method, path}] = std::move(answer);
}

void test_website::on(const std::string& method, const std::string& path, website_handler handler) {
    std::lock_guard lock(mutex_);
    computed_[{method, path}] = std::move(handler);
}

void test_website::keep_history(bool on) { history_ = on; }

void test_website::otherwise(website_answer answer) {
    std::lock_guard lock(mutex_);
    fallback_ = std::move(answer);
}

std::vector<recorded_request> test_website::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::size_t test_website::request_count() const {
    std::lock_guard lock(mutex_);
    return requests_.size();
}

std::optional<recorded_request> test_website::last_request() const {
    std::lock_guard lock(mutex_);
    if (requests_.empty())
        return std::nullopt;
    return requests_.back();
}

bool test_website::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // False on timeout. While history is off nothing is added, so a count not yet reached waits
    // out the whole timeout.
    return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

website_answer test_website::answer_for(const recorded_request& r) const {
    website_handler handler;
    {
        std::lock_guard lock(mutex_);
        if (auto it = computed_.find({r.method, r.path}); it != computed_.end())
            handler = it->second;
    }
    // Outside the lock: a handler may take its time or read the site.
    if (handler)
        return handler(r);
    std::lock_guard lock(mutex_);
    if (auto it = by_method_path_.find({r.method, r.path}); it != by_method_path_.end())
        return it->second;
    if (auto it = by_path_.find(r.path); it != by_path_.end())
        return it->second;
    return fallback_;
}

bool test_website::sleep_for(std::chrono::milliseconds d) {
    std::unique_lock lock(mutex_);
    // wait_for returns the predicate's value, so a stop, even an earlier one, gives false and the
    // full time gives true.
    return !changed_.wait_for(lock, d, [&] { return stopping_.load(); });
}

void test_website::accept_loop() {
    while (!stopping_) {
        if (!listener_.wait_readable(poll_slice_ms).readable())
            continue;
        tcp_socket client = listener_.accept();
        if (!client)
            continue;
        ++connections_;
        // Joins the threads that are finished. The join has to come before the erase, since
        // destroying a joinable std::thread ends the program. handlers_ needs no lock: stop
        // touches it only after this loop has ended.
        std::erase_if(handlers_, [](handler_thread& h) {
            if (!h.done->load())
                return false;
            h.thread.join();
            return true;
        });
        auto done = std::make_unique<std::atomic<bool>>(false);
        // The lambda owns the socket and holds a plain pointer to the flag. The flag is set last,
        // so a join after it hardly waits.
        std::thread thread([this, flag = done.get(), c = std::move(client)]() mutable {
            serve(std::move(c));
            flag->store(true);
        });
        handlers_.push_back({std::move(thread), std::move(done)});
    }
}

void test_website::serve(tcp_socket client) {
    // Reads more bytes into `in`; false when the client left, the read failed or the site stops.
    std::string in;
    const auto read_more = [&]() {
        char buffer[16384];
        while (!stopping_) {
            if (!client.wait_readable(poll_slice_ms).readable())
                continue;
            const auto r = client.receive(buffer, sizeof buffer);
            if (r.status == io_status::ok) {
                in.append(buffer, r.bytes);
                return true;
            }
            if (r.status != io_status::interrupted && r.status != io_status::would_block)
                return false;
        }
        return false;
    };
    const auto send_all = [&](std::string_view out) {
        while (!out.empty() && !stopping_) {
            // A send may take just part of the bytes, so the rest goes round again. The result is
            // true only when all of them went out, which makes a stop halfway count as failure.
            const auto r = client.send(out.data(), out.size());
            if (r.status == io_status::ok)
                out.remove_prefix(r.bytes);
            else if (r.status == io_status::would_block)
                client.wait_writable(poll_slice_ms);
            else if (r.status != io_status::interrupted)
                return false;
        }
        return out.empty();
    };

    std::size_t head_end;
    // The whole buffer is searched each time because the blank line may be split between two
    // reads. The size is tested before a read, so the head can pass the limit by up to one buffer.
    while ((head_end = in.find("\r\n\r\n")) == std::string::npos) {
        if (in.size() > max_head_bytes || !read_more())
            return;
    }
    recorded_request r;
    if (!parse_head(std::string_view(in).substr(0, head_end), r)) {
        send_all("HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        return;
    }
    in.erase(0, head_end + 4);

    // Must go out before the body is read: such a client may hold the body back until it gets this
    // line.
    if (const auto expect = r.header("Expect"); expect && same_name(*expect, "100-continue"))
        send_all("HTTP/1.1 100 Continue\r\n\r\n");
    const auto te = r.header("Transfer-Encoding");
    if (te && same_name(*te, "chunked")) {
        // Chunk sizes in hex, each chunk followed by CRLF, ended by a zero-size chunk.
        for (;;) {
            std::size_t eol;
            while ((eol = in.find("\r\n")) == std::string::npos)
                if (!read_more())
                    return;
            std::size_t size = 0;
            // Parsing stops at the first character that is not hex, so an extension is skipped:
            // "1a;x" gives 26.
            const auto [p, ec] = std::from_chars(in.data(), in.data() + eol, size, 16);
            // size is checked alone first, so that the sum cannot overflow.
            if (ec != std::errc() || size > max_body_bytes || r.body.size() + size > max_body_bytes)
                return;
            (void)p;
            // Size line, its CRLF, the data and the CRLF after it: "5\r\nhello\r\n" needs 1 + 2 +
            // 5 + 2 = 10 bytes.
            while (in.size() < eol + 2 + size + 2)
                if (!read_more())
                    return;
            r.body.append(in, eol + 2, size);
            in.erase(0, eol + 2 + size + 2);
            if (size == 0)
                break;
        }
    } else if (const auto length = r.header("Content-Length")) {
        std::size_t size = 0;
        const auto [p, ec] = std::from_chars(length->data(), length->data() + length->size(), size);
        // Here the number must fill the whole value; "12x" ends the connection without an answer.
        if (ec != std::errc() || p != length->data() + length->size() || size > max_body_bytes)
            return;
        while (in.size() < size)
            if (!read_more())
                return;
        r.body = in.substr(0, size);
    }

    // Asked before the request is recorded, so a handler that reads requests() does not find its
    // own request there yet. r may be moved from below and must not be used after that.
    const website_answer a = answer_for(r);
    {
        std::lock_guard lock(mutex_);
        if (history_)
            requests_.push_back(std::move(r));
    }
    // Waiters wake before the delay and the sending, so wait_for_requests may return while the
    // client is still waiting for its answer.
    changed_.notify_all();

    if (a.delay.count() > 0 && !sleep_for(a.delay))
        return;
    if (a.silent) {
        // Hold the connection open until the client gives up or the site stops.
        while (read_more())
            in.clear();
        return;
    }
    // Returns right after the bytes, without the half-close and the draining that a formatted
    // answer gets.
    if (a.raw) {
        send_all(*a.raw);
        return;
    }
    std::string out = "HTTP/1.1 " + std::to_string(a.status) + " " + reason_phrase(a.status) + "\r\n";
    for (const auto& [name, value] : a.headers)
        out += name + ": " + value + "\r\n";
    // A scripted length wins, so an answer can announce a length that differs from its body.
    if (!has_header(a.headers, "Content-Length"))
        out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
    if (!has_header(a.headers, "Connection"))
        out += "Connection: close\r\n";
    out += "\r\n";
    bool sent = send_all(out);
    if (a.piece_bytes == 0) {
        sent = sent && send_all(a.body);
    } else {
        // A body of 10 bytes in pieces of 4 goes out as 4, 4 and 2 with two gaps; substr shortens
        // the last one.
        for (std::size_t at = 0; sent && at < a.body.size(); at += a.piece_bytes) {
            if (at > 0 && !sleep_for(a.piece_gap))
                return;
            sent = send_all(std::string_view(a.body).substr(at, a.piece_bytes));
        }
    }
    // Ends the sending side but keeps reading, because closing a socket with unread input can
    // reset the connection and lose answer bytes on their way.
    if (sent)
        client.shutdown_send();
    // Let the client read everything before the socket goes away.
    while (read_more())
        in.clear();
}

}  // namespace qm_test
