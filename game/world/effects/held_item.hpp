#pragma once
// Hangs one item's model on a bone of a character's animated glTF instance, moves it with that
// bone every frame and dresses it by the item: an outline for legendary items, a sheen, element
// particles along the blade and an optional flickering weapon light. Owns everything it adds to
// the scene. Main thread only.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include <glm/mat4x4.hpp>

#include "game/content/items.hpp"
#include "game/content/looks.hpp"
#include "game/content/wardrobe.hpp"
#include "game/world/item_stack.hpp"

namespace orv {
class gltf_instance_3d;
class material;
class model_gltf;
class object_3d;
class particle_emitter;
class point_light;
class scene_3d;
}  // namespace orv

namespace quillmere {

// An outfit's grip for one hand: item joint, hand bone, transform, rest rotation and whether the
// bone's scale is taken out.
using hand_grip = outfit_grip;

// T(offset) x Rx x Ry x Rz x S, the scale only when above 0.
glm::mat4 grip_matrix(const grip_transform& transform);

class held_item {
public:
    held_item(std::shared_ptr<orv::scene_3d>&& scene, const std::string& asset_root);
    ~held_item();
    held_item(const held_item&) = delete;
    held_item& operator=(const held_item&) = delete;

    // Follows the item joint when the model has it (hiding the model's own geometry there),
    // else the hand bone; an empty character detaches.
    void attach_to_bone(std::shared_ptr<orv::gltf_instance_3d>&& character, const std::string& item_joint,
                        const std::string& hand_bone, const grip_transform& transform);
    // Returns the grip's strip-bone-scale flag.
    bool attach_with_grip(std::shared_ptr<orv::gltf_instance_3d>&& character, const hand_grip& grip);
    // Shows the stack's item (or nothing); a stack that differs only in its count changes nothing.
    void set_item(const item_stack& stack);
    // Given to the item's drawable; empty means the model's own.
    void set_material(std::shared_ptr<orv::material>&& material);
    void set_weapon_light(bool on);
    bool weapon_light_on() const { return weapon_light_on_; }
    void update(float dt);
    // Takes everything out of the scene and forgets the stack.
    void remove_from_scene();

    std::int32_t bone_index() const { return bone_index_; }
    const item_stack& item() const { return item_; }
    const std::shared_ptr<orv::object_3d>& item_object() const { return item_object_; }
    const std::shared_ptr<orv::point_light>& weapon_light() const { return weapon_light_; }
    const std::shared_ptr<orv::particle_emitter>& element_emitter() const { return element_emitter_; }
    const std::shared_ptr<orv::particle_emitter>& spark_emitter() const { return spark_emitter_; }
    const std::shared_ptr<orv::particle_emitter>& storm_emitter() const { return storm_emitter_; }
    const std::map<std::string, std::shared_ptr<orv::model_gltf>>& model_cache() const { return model_cache_; }

private:
    void attach(std::shared_ptr<orv::gltf_instance_3d>&& character, const std::string& item_joint,
                const std::string& hand_bone, const grip_transform& transform);
    void clear_effects();
    void make_weapon_light(const item_definition& item, std::uint8_t upgrade);
    void element_effects(const item_definition& item, std::uint8_t upgrade);
    std::shared_ptr<orv::model_gltf> load_item_model(const std::string& model_path);

    std::shared_ptr<orv::scene_3d> scene_;
    std::string asset_root_;
    std::shared_ptr<orv::gltf_instance_3d> character_;
    std::string item_joint_;
    std::int32_t bone_index_ = -1;
    grip_transform grip_transform_;
    glm::mat4 grip_rotation_{1.0f};
    bool strip_bone_scale_ = false;
    item_stack item_;
    std::shared_ptr<orv::object_3d> item_object_;
    std::shared_ptr<orv::point_light> weapon_light_;
    bool weapon_light_on_ = false;
    std::shared_ptr<orv::particle_emitter> element_emitter_;
    std::shared_ptr<orv::particle_emitter> spark_emitter_;
    std::shared_ptr<orv::particle_emitter> storm_emitter_;
    float tip_ = 0.0f;
    std::map<std::string, std::shared_ptr<orv::model_gltf>> model_cache_;
    float time_ = 0.0f;
    std::shared_ptr<orv::material> material_override_;
};

}  // namespace quillmere
