#pragma once
// One dressed hero on a small stage: a preview avatar of a calling and side in a look, turned by
// dragging, with its held items and skin effects. Own-scene mode renders into an off-screen
// texture (an ImGui image, or a cached head-and-shoulders portrait); level mode only places the
// avatar in a borrowed level scene that the main renderer draws.
#include <cstdint>
#include <memory>
#include <string>

#include <glm/vec3.hpp>
#include <imgui.h>

#include "engine/render/texture.hpp"

namespace orv {
class gltf_instance_3d;
class renderer_3d;
class scene_3d;
class shader;
class third_person_camera;
}  // namespace orv

namespace quillmere {

class held_item;
class skin_effects;
class wardrobe;

// What the avatar shows.
struct preview_look {
    std::string main_hand;
    std::uint8_t main_hand_upgrade = 0;
    std::string off_hand;
    std::uint8_t off_hand_upgrade = 0;
    std::string armour;  // only its armour tier counts
    std::string skin;

    bool operator==(const preview_look&) const = default;
};

class character_stage {
public:
    character_stage(std::shared_ptr<orv::renderer_3d>&& renderer, std::shared_ptr<orv::shader> shader,
                    wardrobe* clothes, const std::string& asset_root);
    // Borrows a loaded level's scene; renders nothing itself.
    static std::unique_ptr<character_stage> make_for_level(std::shared_ptr<orv::scene_3d>&& scene, wardrobe* clothes,
                                                           const std::string& asset_root, const glm::vec3& spot,
                                                           float facing);
    ~character_stage();
    character_stage(const character_stage&) = delete;
    character_stage& operator=(const character_stage&) = delete;

    // The same arguments as last time cost only the comparison.
    void show_character(const std::string& class_name, const std::string& side_name, const preview_look& look);
    void clear_avatar();
    // Inside an ImGui window: takes `size` at the cursor, turns on drag and (own scene) draws the image.
    void draw_preview(ImVec2 size);
    // The portrait texture, edge at least 8; re-rendered for three calls after a change. 0: nothing.
    std::uint32_t render(int edge);

    const std::shared_ptr<orv::scene_3d>& scene() const { return scene_; }
    const std::shared_ptr<orv::third_person_camera>& camera() const { return camera_; }
    const std::shared_ptr<orv::gltf_instance_3d>& avatar() const { return avatar_; }
    const held_item& main_hand_item() const { return *main_hand_item_; }
    const held_item& off_hand_item() const { return *off_hand_item_; }
    const preview_look& look() const { return look_; }
    const std::string& class_name() const { return class_name_; }
    const std::string& side_name() const { return side_name_; }
    const orv::render_texture& target() const { return target_; }
    float drag_turn() const { return drag_turn_; }
    void set_drag_turn(float degrees) { drag_turn_ = degrees; }
    float base_turn() const { return base_turn_; }
    bool in_level() const { return in_level_; }
    const glm::vec3& spot() const { return spot_; }
    float facing() const { return facing_; }
    int portrait_frames() const { return portrait_frames_; }
    int portrait_size() const { return portrait_size_; }

private:
    character_stage(std::shared_ptr<orv::scene_3d>&& scene, wardrobe* clothes, const std::string& asset_root);
    void update_attachments(float dt);

    std::shared_ptr<orv::renderer_3d> renderer_;
    std::shared_ptr<orv::scene_3d> scene_;
    std::shared_ptr<orv::third_person_camera> camera_;
    wardrobe* wardrobe_ = nullptr;
    std::shared_ptr<orv::gltf_instance_3d> avatar_;
    std::unique_ptr<held_item> main_hand_item_;
    std::unique_ptr<held_item> off_hand_item_;
    std::unique_ptr<skin_effects> skin_effects_;
    preview_look look_;
    orv::render_texture target_;
    std::string class_name_;
    std::string side_name_;
    float drag_turn_ = 0.0f;
    float base_turn_ = 0.0f;
    bool in_level_ = false;
    glm::vec3 spot_{0.0f};
    float facing_ = 0.0f;
    int portrait_frames_ = 0;
    int portrait_size_ = 0;
};

// The drag turn after one frame of easing back: the short way round to 0; frames of 0.4 s or
// more snap to 0.
float ease_turn_back(float turn, float dt);

}  // namespace quillmere
