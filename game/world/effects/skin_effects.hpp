#pragma once
// What a worn skin hangs on a character's bones: particle emitters, small spinning models and
// point lights that move with the animation; and the sheen worn armour gives a character.
// Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/content/skins.hpp"

namespace orv {
class gltf_instance_3d;
class model_gltf;
class particle_emitter;
class point_light;
class render_object_3d;
class scene_3d;
}  // namespace orv

namespace quillmere {

struct skin_effect_instance {
    const skin_effect* effect = nullptr;  // owned by the skins catalogue
    std::int32_t bone = -1;
    std::shared_ptr<orv::particle_emitter> emitter;  // empty without particles
    std::shared_ptr<orv::point_light> light;         // empty without a light
    std::shared_ptr<orv::gltf_instance_3d> model;    // empty without a model or when it failed
    float phase = 0.0f;
};

// Skin models by path, shared by every character for the whole run; a failed path maps to an
// empty pointer so it is not tried again.
std::map<std::string, std::shared_ptr<orv::model_gltf>>& skin_model_cache();
// Releases every cached model (they hold GL buffers): before the GL context goes, and in tests.
void release_skin_models();

class skin_effects {
public:
    explicit skin_effects(std::shared_ptr<orv::scene_3d> scene);
    ~skin_effects();
    skin_effects(const skin_effects&) = delete;
    skin_effects& operator=(const skin_effects&) = delete;

    // Builds for this pair; the pair already attached costs nothing (call it every frame).
    void attach(std::shared_ptr<orv::gltf_instance_3d> character, const quillmere::skin* worn);
    void detach();
    // Off takes every object out of the scene; on builds them again.
    void set_enabled(bool enabled);
    void update(float dt);
    const quillmere::skin* skin() const { return skin_; }

    const std::vector<skin_effect_instance>& instances() const { return instances_; }
    bool enabled() const { return enabled_; }

private:
    void clear();
    void rebuild();
    std::shared_ptr<orv::model_gltf> cached_model(const std::string& path);

    std::shared_ptr<orv::scene_3d> scene_;
    std::shared_ptr<orv::gltf_instance_3d> character_;
    const quillmere::skin* skin_ = nullptr;
    std::vector<skin_effect_instance> instances_;
    bool enabled_ = true;
    float clock_ = 0.0f;
};

// The armour's sheen by its rarity and upgrade level (none for common armour), unless the worn
// skin's own sheen is stronger.
void apply_armor_sheen(orv::render_object_3d& target, std::uint8_t level, const std::string& item_id,
                       const quillmere::skin* worn);

}  // namespace quillmere
