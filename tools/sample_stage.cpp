/*
 * Makes the launcher's two background levels and the three box models they show, returned as a map
 * from file path to contents. Both levels come from one function whose flag changes only the name
 * and the colours, so ground, props and lamp stay alike in both. The props name their models below
 * "assets/", so a path changed in the level must change in the map as well.
 */
#include "tools/sample_stage.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "game/world/level/level.hpp"
#include "game/world/level/level_writer.hpp"
#include "tools/gltf_maker.hpp"

namespace quillmere::tools {

namespace {

// Boxes of one colour as one model.
std::string box_model(const std::string& name, const std::vector<std::pair<glm::vec3, glm::vec3>>& boxes, const glm::vec4& colour) {
    // The builder hands out an index at each step and the next step refers to it: material, mesh,
    // node, scene. Each box becomes a part of its own, and all of them share the one material.
    gltf_builder b;
    std::vector<gltf_mesh_data> parts;
    const int material = b.add_material(name, colour, 0.0f, 0.9f);
    for (const auto& [centre, half] : boxes) {
        parts.push_back(box_mesh(centre, half));
        parts.back().material = material;
    }
    const int mesh = b.add_mesh(name, parts);
    const int node = b.add_node({{"name", name}, {"mesh", mesh}});
    b.add_scene(name, {node});
    return b.glb();
}

level_prop stage_prop(const char* model, glm::vec3 at, float yaw, float scale = 1.0f) {
    level_prop p;
    // The id is the model and the whole part of x and z, as in "props/stage_tree.glb@-14,-30". The
    // cast drops fractions, so two props of one model within the same whole numbers would get the
    // same id.
    p.id = std::string(model) + "@" + std::to_string(static_cast<int>(at.x)) + "," + std::to_string(static_cast<int>(at.z));
    p.model = model;
    p.position = at;
    p.rotation = glm::vec3(0.0f, yaw, 0.0f);
    p.scale = glm::vec3(scale);
    return p;
}

level stage_level(bool winter) {
    level lv;
    lv.name = winter ? "launcher_winter" : "launcher";
    lv.display_name = "Launcher";
    lv.terrain.size = 160.0f;
    lv.terrain.resolution = 48;
    lv.terrain.noise.seed = 11;
    lv.terrain.noise.amplitude = 5.0f;
    lv.terrain.noise.flat_radius = 30.0f;
    lv.terrain.noise.edge_falloff = 0.0f;
    const glm::vec3 low = winter ? glm::vec3(0.86f, 0.9f, 0.95f) : glm::vec3(0.3f, 0.5f, 0.22f);
    const glm::vec3 high = winter ? glm::vec3(0.95f, 0.97f, 1.0f) : glm::vec3(0.45f, 0.48f, 0.3f);
    lv.terrain.layers = {{0.0f, low}, {4.0f, high}};
    lv.sky.zenith = winter ? glm::vec3(0.42f, 0.5f, 0.62f) : glm::vec3(0.2f, 0.34f, 0.6f);
    lv.sky.horizon = winter ? glm::vec3(0.78f, 0.82f, 0.88f) : glm::vec3(0.86f, 0.7f, 0.5f);
    // Takes the horizon colour set just above, so distant ground fades into the sky; it must come
    // after that line.
    lv.fog = {true, 40.0f, 170.0f, lv.sky.horizon, true};
    // A low sun above the ground (a positive pitch would shine from below), behind the camera.
    lv.lighting.sun_rotation = glm::vec3(-20.0f, -40.0f, 0.0f);
    lv.lighting.sun_color = winter ? glm::vec3(0.8f, 0.85f, 0.95f) : glm::vec3(1.0f, 0.8f, 0.6f);
    lv.spawns = {level_spawn{}};
    // The camera looks at (-3, 3, -40) from near (1, 3.6, 3).
    lv.props = {
        stage_prop("buildings/stage_hall.glb", {-3.0f, 0.0f, -42.0f}, 15.0f),
        stage_prop("props/stage_tree.glb", {-14.0f, 0.0f, -30.0f}, 0.0f),
        stage_prop("props/stage_tree.glb", {9.0f, 0.0f, -34.0f}, 40.0f, 1.3f),
        stage_prop("props/stage_tree.glb", {-20.0f, 0.0f, -48.0f}, 80.0f, 1.2f),
        stage_prop("props/stage_tree.glb", {14.0f, 0.0f, -50.0f}, 10.0f),
        stage_prop("props/stage_stone.glb", {-6.0f, 0.0f, -22.0f}, 30.0f),
        stage_prop("props/stage_stone.glb", {4.0f, 0.0f, -26.0f}, 75.0f, 0.7f),
    };
    level_light lamp;
    lamp.id = "hall_lamp";
    // The hall's centre is at z -42, so the lamp is 5.5 in front of it, beyond the 4.0 half depth
    // of the walls and the 4.5 of the roof.
    lamp.position = glm::vec3(-3.0f, 2.5f, -36.5f);
    lamp.flame = 0.4f;
    lv.lights = {lamp};
    return lv;
}

}  // namespace

std::map<std::string, std::string> sample_stage_files() {
    std::map<std::string, std::string> files;
    // Each box is a centre and half sizes. The walls span y 0 to 5 and the roof 5 to 7, reaching
    // 0.5 past them on every side.
    files["assets/buildings/stage_hall.glb"] =
        box_model("hall", {{{0.0f, 2.5f, 0.0f}, {6.0f, 2.5f, 4.0f}}, {{0.0f, 6.0f, 0.0f}, {6.5f, 1.0f, 4.5f}}},
                  glm::vec4(0.55f, 0.42f, 0.3f, 1.0f));
    // The trunk spans y 0 to 3 and the crown 2.5 to 6.5; the overlap leaves no gap between them.
    files["assets/props/stage_tree.glb"] =
        box_model("tree", {{{0.0f, 1.5f, 0.0f}, {0.3f, 1.5f, 0.3f}}, {{0.0f, 4.5f, 0.0f}, {1.8f, 2.0f, 1.8f}}},
                  glm::vec4(0.2f, 0.42f, 0.2f, 1.0f));
    // Spans y -0.1 to 1.1, so the stone is sunk a little into the ground.
    files["assets/props/stage_stone.glb"] =
        box_model("stone", {{{0.0f, 0.5f, 0.0f}, {1.0f, 0.6f, 0.8f}}}, glm::vec4(0.5f, 0.5f, 0.52f, 1.0f));
    // The file's stem repeats the name stage_level gives the level; change the two together.
    for (const bool winter : {false, true})
        files[std::string("levels/stages/") + (winter ? "launcher_winter" : "launcher") + ".json"] =
            level_to_json(stage_level(winter)).dump(2);
    return files;
}

}  // namespace quillmere::tools
