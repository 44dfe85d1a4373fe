#pragma once
// The store's two readings of outside text: its product rows from the skins catalogue file and
// the website's list of what is on sale. Both take hostile text and never throw.
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quillmere {

// One product of the store; level 0 makes it a skin, any other level a boost.
struct store_product {
    std::string id;
    std::string name;
    std::string class_name;  // the calling a skin is made for; empty: every calling
    std::string description;
    std::int32_t level = 0;

    bool is_skin() const { return level == 0; }
};

// All boosts in file order, then all skins in file order; empty on any fault in the text.
std::vector<store_product> parse_store_catalogue(std::string_view text);

// The website's answer to "/store/on-sale.json"; absent when it has no "products" array.
struct on_sale_list {
    std::set<std::string> on_sale;
    std::optional<std::set<std::string>> listed;
    std::map<std::string, std::string> waiting;
};
std::optional<on_sale_list> parse_on_sale(std::string_view text);

// Percent-encodes everything but RFC 3986's unreserved characters, for a query or path part.
std::string url_component(std::string_view text);

}  // namespace quillmere
