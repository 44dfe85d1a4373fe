/*
 * Sets up a complete scene and hands it back with the objects a caller may need to reach directly.
 * The boxes are instances of one mesh that carries the texture, and the figures are instances of
 * one model. That model is generated in memory, written to a temporary file and loaded from there,
 * once per call.
 */
#include "tools/busy_scene.hpp"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/render/texture.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "tools/gltf_maker.hpp"
#include "tools/render_fixtures.hpp"
#include "tools/rig_maker.hpp"

namespace qm_tools {

namespace {

// A box figure with a walk-like clip, through a file because the model reads files.
std::shared_ptr<orv::model_gltf> make_figure() {
    namespace tools = quillmere::tools;
    const tools::made_rig rig = tools::make_humanoid_rig();
    // The clip's name must match the one given to `play` in `make_busy_scene`.
    const auto clip = tools::make_swing_clip(rig, "walk");
    const std::string bytes = tools::make_figure_model(rig, {clip}, glm::vec4(0.8f, 0.5f, 0.3f, 1.0f)).glb();
    const auto path = std::filesystem::temp_directory_path() /
                      ("qm-busy-figure-" + std::to_string(::getpid()) + ".glb");
    {
        // The inner block closes the stream, so all bytes are in the file before the model opens
        // it. The process id in the name keeps programs running at the same time apart.
        std::ofstream out(path, std::ios::binary);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    auto model = std::make_shared<orv::model_gltf>(path.string());
    // The model must have read all it needs by the end of its constructor, as the file is gone
    // from here on.
    std::filesystem::remove(path);
    return model;
}

}  // namespace

busy_scene make_busy_scene(const std::string& source_dir, int cubes, int figures) {
    busy_scene out;
    const std::string shaders = source_dir + "/shader/";
    out.program = load_shader_pair(shaders + "default_vert.glsl", shaders + "default_frag.glsl");
    out.depth_program = load_shader_pair(shaders + "depth_vert.glsl", shaders + "depth_frag.glsl");
    out.scene = std::make_shared<orv::scene_3d>();
    out.scene->set_shader(out.program);
    out.scene->light()->set_rotation(glm::vec3(-40.0f, 60.0f, 0.0f));
    out.scene->camera()->set_position(glm::vec3(0.0f, 30.0f, 60.0f));
    out.scene->camera()->set_rotation(glm::vec3(-25.0f, 0.0f, 0.0f));

    auto ground = std::make_shared<orv::mesh_instance_3d>(make_quad_mesh());
    ground->set_rotation(glm::vec3(-90.0f, 0.0f, 0.0f));
    ground->set_scale(glm::vec3(200.0f));
    out.scene->add_child(ground);

    const std::uint8_t checker[16] = {255, 255, 255, 255, 90, 90, 90, 255, 90, 90, 90, 255, 255, 255, 255, 255};
    auto cube = make_cube_mesh();
    cube->set_texture(std::make_shared<orv::texture>(checker, 2, 2, 4));
    // Side of the smallest square that holds the cubes: 10 cubes have a root of about 3.16, so
    // side is 4 and the rows hold 4, 4 and 2.
    const int side = std::max(1, static_cast<int>(std::ceil(std::sqrt(static_cast<double>(cubes)))));
    for (int i = 0; i < cubes; ++i) {
        auto box = std::make_shared<orv::mesh_instance_3d>(cube);
        // Columns are centred by whole steps and rows run away from the camera: with side 4, cube
        // 5 is in column 1, row 1, so x is (1 - 2) * 2 = -2 and z is -2.
        box->set_position(glm::vec3(static_cast<float>(i % side - side / 2) * 2.0f, 0.5f,
                                    -static_cast<float>(i / side) * 2.0f));
        out.scene->add_child(box);
    }

    // Without figures no model is made and `out.figure` stays null.
    if (figures > 0) {
        out.figure = make_figure();
    }
    for (int i = 0; i < figures; ++i) {
        auto figure = out.figure->make_gltf_instance();
        // A row between the cubes and the camera, 3 apart from x = -15: figure 5 stands at x = 0.
        figure->set_position(glm::vec3(static_cast<float>(i) * 3.0f - 15.0f, 0.0f, 10.0f));
        figure->animator()->play("walk", true);
        out.scene->add_child(figure);
        out.figures.push_back(figure);
    }
    return out;
}

}  // namespace qm_tools
