/*
 * Turns the plain data read_gltf returns into a model ready to draw: textures and meshes on the
 * GPU, the clips, and a rest pose for animators. The constructor makes the empty skeleton and
 * multimesh that load then fills, so a model is complete once constructed. Each instance is given
 * a shared pointer to the model, and borrow_clips leaves the real work to borrow_clip_list.
 */
#include "engine/model/model_gltf.hpp"

#include <algorithm>
#include <map>

#include "engine/core/log.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/gltf_reader.hpp"
#include "engine/model/retarget.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/texture.hpp"

namespace orv {

model::~model() = default;

model_gltf::model_gltf(const std::string& path)
    : skeleton_(std::make_shared<::orv::skeleton>()) {
    multimesh_ = std::make_shared<multimesh_3d>();
    load(path);
}

model_gltf::~model_gltf() = default;

// A throw from read_gltf leaves everything but path_ as it was, since nothing else is touched
// before it returns. The clip count goes in so that unnamed clips are numbered on from those
// already held.
void model_gltf::load(const std::string& path) {
    path_ = path;
    gltf_data data = read_gltf(path, clips_.size());
    name_ = std::move(data.name);
    *skeleton_ = std::move(*data.skeleton);

    // One texture per image for the whole load, shared by every primitive showing it. A picture's
    // pixels are let go once it is on the GPU: a load holds one picture at a time in both places.
    std::map<int32_t, std::shared_ptr<texture>> textures;
    for (auto& part : data.primitives) {
        std::shared_ptr<texture> tex;
        if (part.image >= 0) {
            auto& slot = textures[part.image];
            if (!slot) {
                gltf_image& image = data.images[static_cast<size_t>(part.image)];
                // The longer side decides: 512 x 512 gets the nearest filter, 513 x 16 gets
                // mipmaps.
                const int32_t filter = std::max(image.width, image.height) > 512 ? texture::filter_mipmapped
                                                                                 : texture::filter_nearest;
                slot = std::make_shared<texture>(image.pixels.data(), image.width, image.height, image.components,
                                                 false, filter);
                // Swapping with an empty vector frees the memory, which clear() would keep. Later
                // primitives showing this image must go through `slot`, as the pixels are gone.
                std::vector<unsigned char>().swap(image.pixels);
            }
            tex = slot;
        }
        auto mesh = std::make_shared<mesh_3d>(std::move(part.vertices), std::move(part.indices), tex);
        mesh->set_material(part.material);
        multimesh_->parts().push_back(mesh);
        primitives_.push_back(primitive{mesh, part.node, part.skin});
    }
    for (auto& clip : data.clips) clips_.push_back(std::move(clip));
    rest_pose_ = make_rest_pose(skeleton_);

    log_warning("model_gltf: loaded", path_, "-", primitives_.size(), "primitives,", skeleton_->skins.size(),
                "skins,", clips_.size(), "animations");
}

std::shared_ptr<object_3d> model_gltf::make_instance() { return make_gltf_instance(); }

std::shared_ptr<gltf_instance_3d> model_gltf::make_gltf_instance() {
    // shared_from_this throws std::bad_weak_ptr when no shared pointer holds the model, which
    // includes calls from its constructor.
    auto self = std::static_pointer_cast<model_gltf>(shared_from_this());
    return std::make_shared<gltf_instance_3d>(self);
}

std::vector<std::string> model_gltf::clip_names() const { return ::orv::clip_names(clips_); }

bool model_gltf::has_skin() const {
    return std::any_of(skeleton_->skins.begin(), skeleton_->skins.end(),
                       [](const skin& s) { return !s.joints.empty(); });
}

int32_t model_gltf::borrow_clips(const model_gltf& source, bool replace) {
    if (&source == this || !skeleton_ || !source.skeleton_) return 0;
    return borrow_clip_list(*source.skeleton_, source.clips_, source.path_, *skeleton_, clips_, path_, replace);
}

}  // namespace orv
