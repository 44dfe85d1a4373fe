#pragma once
// The look of each water kind and the words that name kinds and area shapes in level files.
#include <string>
#include <vector>

#include <glm/glm.hpp>

#include "game/world/level/level.hpp"

namespace quillmere {

struct water_kind {
    water_kind_id id = water_kind_id::lake;
    std::string name;
    glm::vec3 color{0.0f};
    float opacity = 1.0f;
    float waves = 0.0f;  // above 0: the builder gives the surface a finer mesh
};

// ice, lake, swamp, lava in that order; built once, lives for the run.
const std::vector<water_kind>& water_kinds();
// The row of that id; the lake row for any value outside the table.
const water_kind& find_water_kind(water_kind_id id);
// Exact, case-sensitive; `out` is left alone on false.
bool parse_water_kind(const std::string& text, water_kind_id& out);
const char* water_kind_name(water_kind_id id);
bool parse_area_shape(const std::string& text, area_shape& out);
const char* area_shape_name(area_shape shape);

}  // namespace quillmere
