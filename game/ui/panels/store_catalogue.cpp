/*
 * Turns two outside JSON texts into plain rows and sets for the store window, and encodes text for
 * its addresses. The catalogue reader is strict: boosts and skins pass through the same entry
 * walker into one list, and a fault in either throws the whole list away. The on-sale reader
 * insists on its products array alone and passes over stray values elsewhere. No state is kept
 * between calls, so they may come in any order.
 */
#include "game/ui/panels/store_catalogue.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

#include "engine/core/json_depth.hpp"
#include "game/assets/game_data.hpp"

namespace quillmere {

namespace {

using json = nlohmann::json;

// A string field: absent is empty; present and not a string fails the whole catalogue.
bool text_field(const json& entry, const char* key, std::string& out) {
    const auto it = entry.find(key);
    if (it == entry.end()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// Absent leaves `out` as it was, 0 in a fresh product; a string or null fails the catalogue. True
// counts as 1, 2.9 is cut to 2, and 0.5 becomes 0, which makes the row a skin.
bool level_field(const json& entry, std::int32_t& out) {
    const auto it = entry.find("level");
    if (it == entry.end()) return true;
    if (it->is_boolean()) {
        out = it->get<bool>() ? 1 : 0;
        return true;
    }
    if (it->is_number_integer()) {
        // Clamped in wide arithmetic: a huge level is still a boost, never a wrapped skin.
        if (it->is_number_unsigned()) {
            out = static_cast<std::int32_t>(std::min<std::uint64_t>(it->get<std::uint64_t>(), INT32_MAX));
        } else {
            const std::int64_t v = it->get<std::int64_t>();
            out = static_cast<std::int32_t>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX));
        }
        return true;
    }
    if (it->is_number_float()) {
        const double v = std::trunc(it->get<double>());
        if (!std::isfinite(v)) return false;
        // Both limits are exact in a double, so 1e12 becomes INT32_MAX first; casting it unclamped
        // would be undefined.
        out = static_cast<std::int32_t>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
        return true;
    }
    return false;
}

// Elements of an array, or the values of an object, in order.
bool each_entry(const json& list, std::vector<store_product>& out, bool boosts) {
    if (!list.is_array() && !list.is_object()) return false;
    for (const auto& entry : list) {
        if (!entry.is_object()) return false;
        store_product p;
        if (!text_field(entry, "id", p.id) || !text_field(entry, "name", p.name) ||
            !text_field(entry, "description", p.description))
            return false;
        // A skin's level is not read, so its row stays at 0 and is_skin() holds; a boost's class
        // is ignored likewise.
        if (boosts) {
            if (!level_field(entry, p.level)) return false;
        } else if (!text_field(entry, "class", p.class_name)) {
            return false;
        }
        out.push_back(std::move(p));
    }
    return true;
}

std::set<std::string> strings_of(const json& list) {
    std::set<std::string> out;
    for (const auto& e : list)
        if (e.is_string()) out.insert(e.get<std::string>());
    return out;
}

}  // namespace

std::vector<store_product> parse_store_catalogue(std::string_view text) {
    const json doc = parse_game_data(text, false);
    if (doc.is_discarded() || !doc.is_object()) return {};
    std::vector<store_product> products;
    if (const auto boosts = doc.find("boosts"); boosts != doc.end() && !each_entry(*boosts, products, true)) return {};
    // Boosts may be absent but skins may not: when they fail, the boost rows already gathered are
    // dropped too.
    const auto skins = doc.find("skins");
    if (skins == doc.end() || !each_entry(*skins, products, false)) return {};
    return products;
}

std::optional<on_sale_list> parse_on_sale(std::string_view text) {
    const json doc = orv::parse_json(text, false);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto products = doc.find("products");
    if (products == doc.end() || !products->is_array()) return std::nullopt;
    on_sale_list out;
    out.on_sale = strings_of(*products);
    // Absent and empty differ: without this list the store shows what is on sale, with an empty
    // one it shows no product.
    if (const auto listed = doc.find("listed"); listed != doc.end() && listed->is_array())
        out.listed = strings_of(*listed);
    if (const auto waiting = doc.find("waiting"); waiting != doc.end() && waiting->is_object()) {
        for (const auto& [key, value] : waiting->items())
            if (value.is_string()) out.waiting.emplace(key, value.get<std::string>());
    }
    return out;
}

std::string url_component(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    // Unsigned, since a negative char would index the hex table below zero. Byte 0xC3 gives %C3:
    // 12 picks C, 3 picks 3.
    for (const unsigned char c : text) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                           c == '.' || c == '_' || c == '~';
        if (plain) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace quillmere
