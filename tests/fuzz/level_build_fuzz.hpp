#pragma once
// Fuzz entry point past the level reader: a level file read as the game reads it, then built on
// the CPU side the way the world builder builds it, with no GL context: the terrain (heights from
// noise or samples, its mesh lists, the levelling under the wall), the horizon wall's faces, the
// portal bands, the water surfaces and the map image the game bakes at 1024; then the lists the
// game scans again and again (blockers, music regions, monster slots). The builder's bounds are
// what keep any input inside the fuzzer's time and memory limits; the checks here are on what
// comes out.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/render/mesh_3d.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/app/creatures.hpp"
#include "game/app/music_zones.hpp"
#include "game/world/builder/horizon_wall.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/builder/level_water.hpp"
#include "game/world/level/level_loading.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tests/fuzz/memory_files.hpp"
#include "tools/sample_content.hpp"
#include "tools/sample_level.hpp"

namespace qm_fuzz {

inline const char* level_build_path = "levels/fuzz.json";

// Every index names a vertex of its own list.
inline bool indices_fit(const std::vector<orv::vertex>& vertices, const std::vector<std::uint32_t>& indices) {
    for (const std::uint32_t i : indices) {
        if (i >= vertices.size()) return false;
    }
    return indices.size() % 3 == 0;
}

// The builder's lines go to the console; a run keeps them to itself.
class quiet_console {
public:
    quiet_console() : old_(std::cout.rdbuf(lines_.rdbuf())) {}
    ~quiet_console() { std::cout.rdbuf(old_); }
    quiet_console(const quiet_console&) = delete;
    quiet_console& operator=(const quiet_console&) = delete;

private:
    std::ostringstream lines_;
    std::streambuf* old_;
};

inline const char* level_build_one(const std::uint8_t* data, std::size_t size) {
    quiet_console quiet;
    installed_files installed(std::map<std::string, std::string>{{level_build_path, std::string(bytes_of(data, size))}});
    quillmere::level lv;
    try {
        lv = quillmere::load_level(level_build_path);
    } catch (const std::runtime_error& e) {
        return std::string(e.what()).rfind("could not parse level ", 0) == 0 ? nullptr : "unexpected load error";
    }

    // The terrain step, as level_scene::build_terrain runs it, on a terrain that stays on the CPU.
    const float terrain_size = quillmere::bounded_terrain_size(lv.terrain.size);
    const auto terrain = std::make_shared<orv::terrain_3d>(
        terrain_size, quillmere::bounded_terrain_resolution(lv.terrain.resolution), orv::cpu_only);
    quillmere::shape_level_terrain(*terrain, lv.terrain, nullptr, [] {});
    quillmere::level_ground_under_wall(lv.horizon_wall, *terrain);
    if (terrain->resolution() > quillmere::max_terrain_resolution) return "a terrain past its bound";
    const auto ground = terrain->mesh();
    if (!ground || !indices_fit(ground->vertices(), ground->indices())) return "a terrain mesh index out of range";
    if (terrain->has_heights() && terrain->heights().size() != static_cast<std::size_t>(terrain->samples()) *
                                                                  static_cast<std::size_t>(terrain->samples())) {
        return "a height grid that does not fill the terrain";
    }

    for (const auto& side : quillmere::horizon_wall_geometry(lv.horizon_wall, *terrain, terrain_size)) {
        if (!indices_fit(side.lit.vertices(), side.lit.indices()) || !indices_fit(side.glow.vertices(), side.glow.indices()))
            return "a wall index out of range";
    }
    const auto bands = quillmere::portal_bands(lv.portals);
    if (bands.size() > quillmere::max_level_portals) return "portals past their bound";
    for (const auto& band : bands) {
        if (!indices_fit(band.vertices, band.indices)) return "a portal band index out of range";
    }
    const auto surfaces = quillmere::water_surfaces(lv.water);
    if (surfaces.size() > quillmere::max_level_water) return "water areas past their bound";
    for (const auto& surface : surfaces) {
        if (!indices_fit(surface.vertices, surface.indices)) return "a water surface index out of range";
    }
    if (quillmere::bake_map_image(*terrain, 1024, lv.water).size() != 1024u * 1024u * 4u) return "a map image of another size";

    // The lists the game scans every frame: blockers (pushed against and cast at once here) and
    // music regions; monster slots are looked up per creature the server spawns.
    quillmere::level_scene builder(std::make_shared<orv::scene_3d>(), "assets");
    builder.add_blockers(lv.blockers);
    if (builder.blocker_boxes().size() > quillmere::max_level_blockers) return "blockers past their bound";
    const glm::vec3 pushed = builder.push_out_of_blockers(glm::vec3(0.0f), 0.5f);
    float distance = 0.0f;
    (void)builder.ray_hits_blocker(orv::ray{glm::vec3(0.0f, 1.0f, -20.0f), glm::vec3(0.0f, 0.0f, 1.0f)}, 40.0f, distance);
    if (!(distance <= 40.0f) || pushed.y != 0.0f) return "a blocker query out of range";
    quillmere::music_zones zones;
    zones.set_regions(lv, "assets");
    (void)zones.region_at(glm::vec3(0.0f));
    (void)quillmere::find_monster_slot(lv, "armabee", "");
    return nullptr;
}

// The sample and stress levels, every level of the sample content, their broken forms, and the
// small files that once asked for hours or gigabytes.
inline std::vector<std::string> level_build_seeds() {
    std::vector<std::string> seeds = {
        quillmere::tools::sample_level_text(quillmere::tools::make_sample_level("stone")),
        quillmere::tools::sample_level_text(quillmere::tools::make_sample_level("palisade")),
        quillmere::tools::sample_level_text(quillmere::tools::make_stress_level()),
        R"({"terrain":{"noise":{"octaves":100000000}}})",
        R"({"terrain":{"size":100000},"horizon_wall":{"style":"palisade"}})",
        R"({"terrain":{"resolution":100000,"noise":{"frequency":1e30,"lacunarity":1e30}}})",
        R"({"water":[{"radius":1e9},{"shape":"rectangle","size":[1e9,1e9]},{"radius":1e9},{"radius":1e9}]})",
        R"({"portals":[{},{},{},{},{},{},{},{}],"terrain":{"layers":[{"height":0},{"height":1},{"height":2}]}})",
        R"({"blockers":[{},{"size":[1e9,1,1e9],"yaw":1e30},{"position":[0,0,-1]}],"music":[{"radius":0},{}],)"
        R"("monster_slots":[{},{"kind":"armabee","name":"x"}]})",
    };
    for (const auto& [path, bytes] : quillmere::tools::make_sample_content()) {
        if (path.rfind("levels/", 0) == 0) seeds.push_back(bytes);
    }
    for (const auto& [name, text] : quillmere::tools::malformed_sample_levels()) seeds.push_back(text);
    return seeds;
}

inline const target level_build_target{"level_build", level_build_one, level_build_seeds};

}  // namespace qm_fuzz
