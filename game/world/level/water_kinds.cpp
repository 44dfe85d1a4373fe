/*
 * Holds one fixed table of water looks and turns kind ids and area shapes into level-file words
 * and back. Lookup by id and parsing both walk that table, while the naming functions spell the
 * words out again, so both sides must change together. Unknown ids fall back to lake, but unknown
 * words are refused.
 */
#include "game/world/level/water_kinds.hpp"

namespace quillmere {

const std::vector<water_kind>& water_kinds() {
    static const std::vector<water_kind> table{
        {water_kind_id::ice, "ice", {0.62f, 0.82f, 0.95f}, 0.72f, 0.0f},
        {water_kind_id::lake, "lake", {0.16f, 0.42f, 0.58f}, 0.55f, 0.2f},
        {water_kind_id::swamp, "swamp", {0.18f, 0.28f, 0.14f}, 0.82f, 0.06f},
        {water_kind_id::lava, "lava", {1.0f, 0.38f, 0.08f}, 0.95f, 0.12f},
    };
    return table;
}

const water_kind& find_water_kind(water_kind_id id) {
    const auto& table = water_kinds();
    for (const auto& row : table) {
        if (row.id == id) return row;
    }
    // Uses the enum value as a row index, so lake's value has to equal its position in the table;
    // reordering either one would change the fallback row.
    return table[static_cast<std::size_t>(water_kind_id::lake)];
}

bool parse_water_kind(const std::string& text, water_kind_id& out) {
    for (const auto& row : water_kinds()) {
        if (row.name == text) {
            out = row.id;
            return true;
        }
    }
    return false;
}

const char* water_kind_name(water_kind_id id) {
    switch (id) {
        case water_kind_id::ice: return "ice";
        case water_kind_id::swamp: return "swamp";
        case water_kind_id::lava: return "lava";
        default: return "lake";
    }
}

bool parse_area_shape(const std::string& text, area_shape& out) {
    if (text == "circle") {
        out = area_shape::circle;
    } else if (text == "rectangle") {
        out = area_shape::rectangle;
    } else {
        return false;
    }
    return true;
}

const char* area_shape_name(area_shape shape) { return shape == area_shape::rectangle ? "rectangle" : "circle"; }

}  // namespace quillmere
