/*
 * Turns each Steam-related request into a JSON POST and the website's reply into one `answer`. The
 * request methods build a compact body and hand it to `ask`, which starts `exchange` on a
 * background task; the UI thread collects the result through `poll`. The future `pending` is the
 * only link between the two threads, because `exchange` is static and works on copies of its
 * arguments. Failures come back as text in `error` with `ok` false, so a caller has to check `ok`
 * before using the token or the order.
 */
#include "engine/core/json_depth.hpp"
#include "game/net/steam_site.hpp"

#include <chrono>

#include <nlohmann/json.hpp>

#include "game/net/secret_address.hpp"
#include "game/net/website.hpp"

namespace quillmere::net {

namespace {

using json = nlohmann::json;

// Counts separately for connecting and for each silence, so a slow but steady exchange may last
// longer than 15 seconds, and `ask` or the destructor may block for as long.
constexpr std::int32_t timeout_ms = 15000;

const char* const unreachable = "The website could not be reached.";
const char* const unexpected = "The website answered with something unexpected.";
const char* const refused = "The website refused.";
const char* const no_purchase = "The website named no purchase.";
const char* const not_secure = "The website address is not secure (https), so nothing was sent.";

// Bytes that are not valid UTF-8, say in a persona name, become the replacement character; the
// strict handler would throw here, on the caller's thread.
std::string one_line(const json& body) { return body.dump(-1, ' ', false, json::error_handler_t::replace); }

// Like reading an unsigned 64-bit number from the start of a text: white space, one sign (a '-'
// negates modulo 2^64), digits up to the first other character. Empty when there are no digits
// or the number does not fit.
std::optional<std::uint64_t> read_order(const std::string& text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::uint64_t value = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const auto d = static_cast<std::uint64_t>(text[i] - '0');
        // Tested before multiplying, so the product cannot wrap: after 1844674407370955161 a digit
        // 5 still fits and gives the 64-bit maximum, while a 6 is refused.
        if (value > (UINT64_MAX - d) / 10)
            return std::nullopt;
        value = value * 10 + d;
        digits = true;
    }
    if (!digits)
        return std::nullopt;
    // Two's complement by hand: "-1" becomes ~1 + 1, the largest 64-bit value.
    return negative ? (~value + 1) : value;
}

// A member that must be text when present: absent, or its text; `bad` when it has another kind.
struct text_member {
    bool present = false;
    bool bad = false;
    std::string text;
};

text_member member_text(const json& object, const char* name) {
    text_member m;
    const auto it = object.find(name);
    if (it == object.end())
        return m;
    m.present = true;
    if (!it->is_string())
        m.bad = true;
    else
        m.text = it->get_ref<const std::string&>();
    return m;
}

}  // namespace

steam_site::~steam_site() {
    if (pending.valid())
        pending.wait();
}

void steam_site::set_site(const std::string& address) {
    site_ = address;
    // The paths given to `ask` begin with '/', so a slash kept here would be doubled in the URL.
    while (!site_.empty() && site_.back() == '/')
        site_.pop_back();
}

void steam_site::sign_in(const std::string& ticket, const std::string& persona) {
    ask(answer::kind::sign_in, "/game/steam/sign-in", one_line(json{{"persona", persona}, {"ticket", ticket}}));
}

void steam_site::link(const std::string& token, const std::string& ticket) {
    ask(answer::kind::link, "/game/steam/link", one_line(json{{"ticket", ticket}, {"token", token}}));
}

void steam_site::buy(const std::string& token, const std::string& product, const std::string& language) {
    ask(answer::kind::buy, "/game/steam/buy",
        one_line(json{{"language", language}, {"product", product}, {"token", token}}));
}

void steam_site::finish(const std::string& token, std::uint64_t order, bool authorised) {
    // The order travels as decimal text, the form `exchange` also expects back, so no JSON reader
    // can round a large 64-bit number.
    ask(answer::kind::finish, "/game/steam/finish",
        one_line(json{{"authorised", authorised}, {"order", std::to_string(order)}, {"token", token}}));
}

void steam_site::ask(enum answer::kind kind, const std::string& path, const std::string& body) {
    if (pending.valid()) {
        pending.wait();
        pending = {};
    }
    // The launch policy matters: a deferred task would never report ready to `wait_for`, and
    // `poll` would stay empty forever.
    pending = std::async(std::launch::async, &steam_site::exchange, kind, site_ + path, body);
}

std::optional<steam_site::answer> steam_site::poll() {
    if (!pending.valid() || pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return std::nullopt;
    // Taking the future out leaves `pending` invalid, which is what makes the answer come only
    // once.
    std::future<answer> done = std::move(pending);
    pending = {};
    try {
        return done.get();
    } catch (...) {
        // The task itself never throws; only running out of memory could end up here.
        answer a;
        a.error = unexpected;
        return a;
    }
}

bool steam_site::busy() const {
    return pending.valid() && pending.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
}

steam_site::answer steam_site::exchange(enum answer::kind kind, const std::string& url, const std::string& body) {
    answer a;
    a.kind = kind;
    try {
        if (insecure_for_secrets(url)) {
            a.error = not_secure;
            return a;
        }
        // An address that may not carry secrets is not contacted at all and reads as unreachable.
        const auto response = may_carry_secrets(url) ? http_post_json(url, body, timeout_ms) : std::nullopt;
        if (!response) {
            a.error = unreachable;
            return a;
        }
        // Parsed before the status is looked at, since a refusal carries its wording in the body;
        // an error page that is not a JSON object ends as `unexpected`.
        const json doc = orv::parse_json(response->body, false);
        if (doc.is_discarded() || !doc.is_object()) {
            a.error = unexpected;
            return a;
        }
        if (response->status != 200) {
            const text_member error = member_text(doc, "error");
            a.error = error.bad ? unexpected : error.present ? error.text : refused;
            return a;
        }
        const text_member token = member_text(doc, "token");
        const text_member state = member_text(doc, "state");
        if (token.bad || state.bad) {
            a.error = unexpected;
            return a;
        }
        a.ok = true;
        a.token = token.text;
        if (const auto it = doc.find("order"); it != doc.end()) {
            // Only text that begins with a number counts: "42" and "42x" both give 42, while the
            // JSON number 42 or the text "x" turns the whole reply into a failure.
            const std::optional<std::uint64_t> order =
                it->is_string() ? read_order(it->get_ref<const std::string&>()) : std::nullopt;
            if (order) {
                a.order = *order;
            } else {
                a.ok = false;
                a.error = no_purchase;
            }
        }
        a.completed = state.present && state.text == "completed";
        return a;
    } catch (...) {
        // Starts from a fresh answer so that an `ok` or token set before the exception does not
        // survive into the failure.
        answer failed;
        failed.kind = kind;
        failed.error = unexpected;
        return failed;
    }
}

}  // namespace quillmere::net
