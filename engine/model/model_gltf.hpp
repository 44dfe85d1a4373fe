#pragma once
// A glTF 2.0 model (".gltf" or ".glb") read through the engine file layer: a skeleton with one
// joint per node, one GPU mesh per triangle primitive of every node with a mesh, and one clip
// per animation. Loaded once, shared by shared pointer, shown through gltf_instance_3d.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/animation_clip.hpp"
#include "engine/model/model.hpp"
#include "engine/model/skeleton.hpp"

namespace orv {

class mesh_3d;
class gltf_instance_3d;
struct rest_pose;

class model_gltf : public model {
public:
    struct primitive {
        std::shared_ptr<mesh_3d> mesh;
        int32_t node = -1;  // joint that carries the mesh
        int32_t skin = -1;  // skin that deforms it, -1 for none
    };

    // Loads at once (needs the GL context); throws std::runtime_error when the file cannot be
    // read, parsed or trusted, so no half-made model exists.
    explicit model_gltf(const std::string& path);
    ~model_gltf() override;

    void load(const std::string& path) override;
    std::shared_ptr<object_3d> make_instance() override;
    // The same instance with its full type (the caller needs its animator).
    std::shared_ptr<gltf_instance_3d> make_gltf_instance();

    std::vector<primitive>& primitives() { return primitives_; }
    const std::vector<primitive>& primitives() const { return primitives_; }
    // Borrowing appends to and replaces entries of this list.
    std::vector<std::shared_ptr<animation_clip>>& clips() { return clips_; }
    const std::vector<std::shared_ptr<animation_clip>>& clips() const { return clips_; }
    // The clips' names in list order; an empty name for an empty entry.
    std::vector<std::string> clip_names() const;
    std::shared_ptr<::orv::skeleton> skeleton() const { return skeleton_; }
    // The skeleton's rest pose, made once at load and shared by every instance's animator.
    std::shared_ptr<const ::orv::rest_pose> rest_pose() const { return rest_pose_; }
    // True when some skin has at least one joint.
    bool has_skin() const;
    const std::string& path() const { return path_; }

    // Re-bakes the clips of `source` (another humanoid rig) for this model's rig and adds
    // them; a clip of the same name is kept, or replaced in place with `replace`. Returns the
    // number added or replaced; 0 (with one red line) when the rigs cannot be matched.
    int32_t borrow_clips(const model_gltf& source, bool replace);

private:
    std::string path_;
    std::vector<primitive> primitives_;
    std::shared_ptr<::orv::skeleton> skeleton_;
    std::shared_ptr<const ::orv::rest_pose> rest_pose_;
    std::vector<std::shared_ptr<animation_clip>> clips_;
};

}  // namespace orv
