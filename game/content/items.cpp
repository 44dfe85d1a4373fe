/*
 * Builds the item catalogue from JSON text, or from the .glb files under items/ when the JSON
 * yields no item. Text passes through parse_game_data, item_list_of and read_item_list into a
 * fresh list, which then replaces the catalogue and is sorted. A type error anywhere in that
 * reading discards the whole list. The catalogue and its id index are shared static state: writers
 * go through item_catalogue(), which touches the index, while find_item and all_items read without
 * touching it.
 */
#include "game/content/items.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/log.hpp"
#include "engine/core/printable.hpp"
#include "game/assets/game_data.hpp"
#include "game/content/id_index.hpp"
#include "game/content/item_rules.hpp"

namespace quillmere {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;

// A JSON number into an integer type, fractions cut toward zero, saturating at the type's ends.
template <typename Int>
Int number_to(const json& value) {
    // Unsigned is tested first because the library also counts unsigned numbers as integers, and a
    // value above the signed 64-bit range would turn negative in the second branch. 3000000000
    // read into an int32 takes this first branch and gives 2147483647.
    constexpr auto low = std::numeric_limits<Int>::min();
    constexpr auto high = std::numeric_limits<Int>::max();
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(high) ? high : static_cast<Int>(v);
    }
    // The clamp is done in 64 bits before narrowing, so -5000000000 becomes -2147483648 for an
    // int32 instead of wrapping.
    if (value.is_number_integer()) {
        return static_cast<Int>(std::clamp<std::int64_t>(value.get<std::int64_t>(), low, high));
    }
    // A text, a boolean or anything else raises the library's type error.
    const double v = value.get<double>();
    return static_cast<Int>(std::clamp<std::int64_t>(saturate_to_int64(v), low, high));
}

// A missing key leaves the field alone, so whatever the caller put there is the default. A key
// that is present with the wrong type throws, and null counts as a wrong type.
template <typename T>
void read_key(const json& entry, const char* key, T& field) {
    const auto found = entry.find(key);
    if (found != entry.end()) field = found->template get<T>();
}

// Overload resolution prefers this plain function to the template for float fields, so they are
// read as doubles and saturated.
void read_key(const json& entry, const char* key, float& field) {
    const auto found = entry.find(key);
    if (found != entry.end()) field = saturate_to_float(found->get<double>());
}

template <typename Int>
void read_integer_key(const json& entry, const char* key, Int& field) {
    const auto found = entry.find(key);
    if (found != entry.end()) field = number_to<Int>(*found);
}

// A missing key or a list of another length keeps the present values; a non-array or a non-number
// element throws.
void read_triple(const json& hold, const char* key, std::array<float, 3>& field) {
    const auto found = hold.find(key);
    if (found == hold.end()) return;
    const json& list = *found;
    // Tested before the size, because size() is 1 for a string and the length check would then
    // pass over the wrong type without an error.
    if (!list.is_array()) {
        throw json::type_error::create(302, std::string("type must be array, but is ") + list.type_name(), &list);
    }
    if (list.size() != 3) return;
    for (std::size_t i = 0; i < 3; ++i) field[i] = saturate_to_float(list[i].get<double>());
}

// An unknown status is reported but does not reject the item: health and mana are already stored,
// has_status stays false, and magnitude and seconds are not read.
void read_drink(const std::string& id, const json& value, item_drink& drink) {
    if (!value.is_object()) return;
    read_key(value, "health", drink.health);
    drink.health = std::clamp(drink.health, 0.0f, 1.0f);
    read_key(value, "mana", drink.mana);
    drink.mana = std::clamp(drink.mana, 0.0f, 1.0f);
    std::string status;
    read_key(value, "status", status);
    if (status.empty()) return;
    if (!parse_status_kind(status, drink.status)) {
        // The item file is outside text: printable, and one write so no other line lands inside it.
        orv::say_line(std::cerr, "items: ", orv::printable(id), " leaves ", orv::printable(status),
                      " behind, which is not an effect the game has");
        return;
    }
    drink.has_status = true;
    read_key(value, "magnitude", drink.magnitude);
    read_key(value, "seconds", drink.seconds);
}

void read_hold(const json& value, item_hold& hold) {
    if (!value.is_object()) return;
    read_triple(value, "offset", hold.offset);
    read_triple(value, "rotation", hold.rotation);
    read_key(value, "scale", hold.scale);
    read_key(value, "tip", hold.tip);
}

// Relies on the defaults of item_definition for absent keys, and lets type errors pass up to
// read_item_text. Order matters where a default is derived from an earlier field, as with name and
// upgradeable.
item_definition read_item(const json& entry, std::string id) {
    item_definition item;
    item.id = std::move(id);
    item.name = item.id;
    // The fallback name comes from the id, so "iron_sword" shows as "iron sword" unless a "name"
    // key replaces it.
    std::replace(item.name.begin(), item.name.end(), '_', ' ');
    read_key(entry, "name", item.name);
    read_key(entry, "model", item.model);
    read_key(entry, "icon", item.icon);
    std::string text = "misc";
    read_key(entry, "type", text);
    item.kind = parse_item_kind(text);
    // text is set again before each read, since read_key leaves it unchanged on a missing key and
    // the item type would otherwise be parsed as a rarity.
    text = "common";
    read_key(entry, "rarity", text);
    item.rarity = parse_item_rarity(text);
    read_key(entry, "look", item.look);
    read_integer_key(entry, "defence", item.defence);
    item.defence = std::max(item.defence, 0);
    text = "none";
    read_key(entry, "element", text);
    item.element = parse_element(text);
    read_key(entry, "two_handed", item.two_handed);
    read_integer_key(entry, "value", item.value);
    read_integer_key(entry, "stack_max", item.stack_max);
    item.stack_max = std::max(item.stack_max, 1);
    if (const auto found = entry.find("drink"); found != entry.end()) read_drink(item.id, *found, item.drink);
    if (const auto found = entry.find("requires"); found != entry.end()) item.requires_ = attributes_from_json(*found);
    if (const auto found = entry.find("grants"); found != entry.end()) item.grants = attributes_from_json(*found);
    if (const auto found = entry.find("hold"); found != entry.end()) read_hold(*found, item.hold);
    // The default needs the final kind and stack_max: an item that maps to an equipment slot and
    // does not stack starts as upgradeable. The key read next can override it either way.
    item.upgradeable = equipment_slot_of_kind(item.kind) != equipment_slot::none && item.stack_max == 1;
    read_key(entry, "upgradeable", item.upgradeable);
    read_key(entry, "bound", item.bound);
    read_key(entry, "junk", item.junk);
    read_key(entry, "retired", item.retired);
    if (const auto found = entry.find("classes"); found != entry.end() && found->is_array()) {
        for (const json& name : *found) {
            // Entries that are not text are skipped here rather than raising an error.
            if (name.is_string()) item.classes.push_back(name.get<std::string>());
        }
    }
    return item;
}

// The item list of a document: the document itself when it is an array, else its "items".
const json* item_list_of(const json& document) {
    if (document.is_array()) return &document;
    if (document.is_object()) {
        const auto found = document.find("items");
        // Returned whatever its type, so the caller still has to check for an array. The pointer
        // refers into the document and must not outlive it.
        if (found != document.end()) return &*found;
    }
    return nullptr;
}

void report_wrong_type(const std::string& source, const std::exception& error) {
    orv::say_line(std::cerr, "\033[31mitems: ", source, " holds a value of the wrong type and is not used - ",
                  error.what(), "\033[0m");
}

// Reads the text into a fresh list; empty on any fault, never half-filled.
std::vector<item_definition> read_item_text(const std::string& text, const std::string& source) {
    std::vector<item_definition> items;
    const json document = parse_game_data(text, false);
    if (document.is_discarded()) return items;
    const json* list = item_list_of(document);
    if (list == nullptr || !list->is_array()) return items;
    try {
        read_item_list(*list, items);
    } catch (const json::exception& error) {
        report_wrong_type(source, error);
        // read_item_list appends as it goes, so an error in the third entry would leave two items
        // behind without this.
        items.clear();
    }
    return items;
}

}  // namespace

namespace {

// Access that leaves the index alone; lookups use it so that they do not force a rebuild
// themselves.
std::vector<item_definition>& catalogue_storage() {
    static std::vector<item_definition> catalogue;
    return catalogue;
}

id_index<item_definition>& item_ids() {
    static id_index<item_definition> index;
    return index;
}

}  // namespace

std::vector<item_definition>& item_catalogue() {
    // The touch happens when the reference is handed out, not at the write. Fetch the reference
    // again before changing the catalogue after a lookup.
    item_ids().touch();
    return catalogue_storage();
}

const std::vector<item_definition>& all_items() { return catalogue_storage(); }

// The result points into the catalogue, so a reload, an append or a sort can leave it dangling or
// on another item.
const item_definition* find_item(const std::string& id) { return item_ids().find(catalogue_storage(), id); }

// More lenient than the other readers: unknown attribute names and members that are not numbers
// are skipped without an error. Fractions are cut, so 7.9 is stored as 7.
attributes attributes_from_json(const json& value) {
    attributes result;
    if (!value.is_object()) return result;
    for (const auto& [key, member] : value.items()) {
        bool ok = false;
        const int index = parse_attribute_name(key, ok);
        if (!ok || !member.is_number()) continue;
        result.set(index, number_to<std::int32_t>(member));
    }
    return result;
}

// Entries without an id, or with an empty one, are skipped, but an id that is not text throws.
// Duplicate ids are all kept.
void read_item_list(const json& list, std::vector<item_definition>& out) {
    if (!list.is_array()) return;
    for (const json& entry : list) {
        if (!entry.is_object()) continue;
        const auto id = entry.find("id");
        if (id == entry.end()) continue;
        std::string text = id->get<std::string>();
        if (text.empty()) continue;
        out.push_back(read_item(entry, std::move(text)));
    }
}

// Appends without clearing. "Iron_Sword.glb" becomes id "iron_sword", name "Iron Sword" and model
// "items/Iron_Sword.glb"; the kind stays misc, as a file name says nothing about it.
void scan_item_models(const std::string& data_root) {
    const fs::path folder = fs::path(data_root) / "items";
    const std::string folder_text = folder.generic_string();
    for (const std::string& listed : list_asset_folder(folder_text)) {
        const fs::path path(listed);
        const std::string file_name = path.filename().string();
        const std::size_t dot = file_name.rfind('.');
        // Compares from the last dot and by exact case: "axe.v2.glb" passes with the stem
        // "axe.v2", while "axe.GLB" is skipped.
        if (dot == std::string::npos || file_name.compare(dot, std::string::npos, ".glb") != 0) continue;
        // Keeps only files lying directly in the folder; for items/old/axe.glb the relative parent
        // is "old", not ".".
        if (path.parent_path().lexically_relative(folder) != fs::path(".")) continue;
        const std::string stem = file_name.substr(0, dot);
        if (stem.empty()) continue;

        item_definition item;
        item.id = stem;
        for (char& c : item.id) {
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        item.name = stem;
        std::replace(item.name.begin(), item.name.end(), '_', ' ');
        item.model = "items/" + file_name;
        // Looked up by the stem in its original case, not by the lowered id. Without a file the
        // icon stays empty and item_icon_path supplies the placeholder.
        if (asset_exists((folder / "icons" / (stem + ".png")).generic_string())) {
            item.icon = "items/icons/" + stem + ".png";
        }
        item_catalogue().push_back(std::move(item));
    }
}

// Slots sort by enum value, so items without a slot come first, then weapons. Within a slot the
// higher rarity leads, and names compare by byte. Equal items compare false both ways, as
// std::sort requires.
bool item_sort_before(const item_definition& a, const item_definition& b) {
    const auto slot_a = static_cast<int>(equipment_slot_of_kind(a.kind));
    const auto slot_b = static_cast<int>(equipment_slot_of_kind(b.kind));
    if (slot_a != slot_b) return slot_a < slot_b;
    if (a.rarity != b.rarity) return a.rarity > b.rarity;
    return a.name < b.name;
}

void sort_items() {
    auto& catalogue = item_catalogue();
    // Not a stable sort: items equal in slot, rarity and name may land in any order, which can
    // decide which of two duplicate ids find_item returns.
    std::sort(catalogue.begin(), catalogue.end(), item_sort_before);
}

void load_items(const std::string& data_root) {
    auto& catalogue = item_catalogue();
    catalogue.clear();
    const std::string path = (fs::path(data_root) / "items/items.json").string();
    if (const auto text = read_game_data(path)) catalogue = read_item_text(*text, path);
    // Reached with an empty list when the file is absent, malformed, wrongly typed or without a
    // usable entry, so the scan covers all of these.
    if (catalogue.empty()) scan_item_models(data_root);
    sort_items();
}

bool load_items_from_text(const std::string& text) {
    std::vector<item_definition> items = read_item_text(text, "the item text");
    if (items.empty()) return false;
    // Swapped only once the new list is known to hold items. The old definitions die with the
    // local list on return, and pointers to them with it.
    item_catalogue().swap(items);
    sort_items();
    return true;
}

std::string item_icon_path(const std::string& root, const item_definition& item) {
    const std::string icon = item.icon.empty() ? std::string("items/icons/_placeholder.png") : item.icon;
    const fs::path icon_path(icon);
    // Puts "small" before the file name: "items/icons/axe.png" is tried as
    // "items/icons/small/axe.png". The full-size path is returned without checking that it exists.
    const std::string small = (icon_path.parent_path() / "small" / icon_path.filename()).generic_string();
    if (asset_exists((fs::path(root) / small).generic_string())) return root + "/" + small;
    return root + "/" + icon;
}

float number_of(const nlohmann::json& value) {
    // Handled first because the library's get<double>() throws on a boolean.
    if (value.is_boolean()) return value.get<bool>() ? 1.0f : 0.0f;
    return saturate_to_float(value.get<double>());
}

}  // namespace quillmere
