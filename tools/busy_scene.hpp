#pragma once
// The scene the frame's cost is measured on, shared by the allocation test and the benchmarks:
// a grid of textured cubes (one shared texture) and skinned glTF figures playing a swing clip,
// on a ground under a sun, seen from above. Needs the GL context; shaders come from the tree.
#include <memory>
#include <string>
#include <vector>

namespace orv {
class gltf_instance_3d;
class model_gltf;
class scene_3d;
class shader;
}  // namespace orv

namespace qm_tools {

struct busy_scene {
    std::shared_ptr<orv::scene_3d> scene;
    std::shared_ptr<orv::shader> program;       // the default program, set on the scene
    std::shared_ptr<orv::shader> depth_program;  // for a renderer's shadow pass
    std::shared_ptr<orv::model_gltf> figure;
    std::vector<std::shared_ptr<orv::gltf_instance_3d>> figures;
};

// `source_dir` is the tree holding shader/; cubes stand on a square grid in front of the camera.
busy_scene make_busy_scene(const std::string& source_dir, int cubes, int figures);

}  // namespace qm_tools
