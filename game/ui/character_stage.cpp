/*
 * Shows one dressed character, either live in a UI panel or as a square portrait texture. A stage
 * owns a scene, camera and renderer setup of its own, or, when made by `make_for_level`, places
 * the avatar in a scene it is given and leaves the drawing to others. `show_character` rebuilds
 * the avatar when the request changes; after that `draw_preview` is called each UI frame, or
 * `render` returns a portrait that is redrawn only while `portrait_frames_` is above zero. Held
 * items and skin effects hang on the avatar, so they are detached before it goes.
 */
#include "game/ui/character_stage.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "game/content/character_class.hpp"
#include "game/content/looks.hpp"
#include "game/content/skins.hpp"
#include "game/content/wardrobe.hpp"
#include "game/world/effects/held_item.hpp"
#include "game/world/effects/skin_effects.hpp"
#include "game/world/faction.hpp"

namespace quillmere {

namespace {

item_stack stack_of(const std::string& id, std::uint8_t upgrade) {
    // An empty id makes a stack with count 0, which stands for an empty slot.
    return item_stack{id, id.empty() ? 0 : 1, upgrade, 0};
}

// A joint's position in the world, when the avatar's rig has it.
bool joint_in_world(const orv::gltf_instance_3d& avatar, const char* name, glm::vec3& out) {
    // On failure `out` is left untouched; `render` relies on this to keep its default height.
    const auto animator = avatar.animator();
    const std::int32_t joint = avatar.joint_index(name);
    if (!animator || joint < 0) return false;
    out = glm::vec3(avatar.model_matrix() * animator->joint_matrix(joint) * glm::vec4(0.0f, 0.0f, 0.0f, 1.0f));
    return true;
}

}  // namespace

float ease_turn_back(float turn, float dt) {
    // Folds whole turns away first, so the figure returns the short way: 350 degrees becomes -10,
    // and with `dt` 0.1 a quarter is removed, leaving -7.5. From `dt` 0.4 upwards the step would
    // overshoot, so the result is 0.
    const float v = std::remainder(turn, 360.0f);
    const float k = 2.5f * dt;
    return k < 1.0f ? v - k * v : 0.0f;
}

character_stage::character_stage(std::shared_ptr<orv::scene_3d>&& scene, wardrobe* clothes, const std::string& asset_root)
    : scene_(std::move(scene)), wardrobe_(clothes) {
    main_hand_item_ = std::make_unique<held_item>(std::shared_ptr<orv::scene_3d>(scene_), asset_root);
    off_hand_item_ = std::make_unique<held_item>(std::shared_ptr<orv::scene_3d>(scene_), asset_root);
    skin_effects_ = std::make_unique<skin_effects>(scene_);
}

character_stage::character_stage(std::shared_ptr<orv::renderer_3d>&& renderer, std::shared_ptr<orv::shader> shader,
                                 wardrobe* clothes, const std::string& asset_root)
    : character_stage(std::make_shared<orv::scene_3d>(), clothes, asset_root) {
    // Only this constructor sets a renderer and a camera. A stage in a level has neither, which is
    // why `render` checks `renderer_` before it touches the camera.
    renderer_ = std::move(renderer);
    scene_->set_shader(std::move(shader));

    camera_ = std::make_shared<orv::third_person_camera>();
    camera_->set_fov(45.0f);
    camera_->set_near(0.05f);
    camera_->set_far(50.0f);
    camera_->set_min_distance(0.5f);
    camera_->set_target_height(0.9f);
    camera_->set_distance(2.6f);
    camera_->set_yaw(20.0f);
    camera_->set_pitch(4.0f);
    camera_->set_return_speed(400.0f);
    camera_->set_target(glm::vec3(0.0f));
    scene_->set_camera(camera_);

    const auto sun = scene_->light();
    // A key light from above the camera's side. The light shines along its forward vector, which
    // a positive pitch turns upwards: (40, 160) would light the hero from behind and below.
    sun->set_rotation(glm::vec3(-40.0f, 340.0f, 0.0f));
    sun->set_ambient(glm::vec3(1.25f));
    sun->set_diffuse(glm::vec3(1.0f, 0.93f, 0.8f));
    sun->set_specular(glm::vec3(0.3f));
    sun->set_color(glm::vec3(1.0f, 0.95f, 0.88f));
}

std::unique_ptr<character_stage> character_stage::make_for_level(std::shared_ptr<orv::scene_3d>&& scene, wardrobe* clothes,
                                                                 const std::string& asset_root, const glm::vec3& spot,
                                                                 float facing) {
    std::unique_ptr<character_stage> stage(new character_stage(std::move(scene), clothes, asset_root));
    stage->in_level_ = true;
    stage->spot_ = spot;
    stage->facing_ = facing;
    return stage;
}

character_stage::~character_stage() {
    // Has to come first, as it uses the held items, the effects and the scene that are released
    // below.
    clear_avatar();
    target_.release();
    skin_effects_.reset();
    off_hand_item_.reset();
    main_hand_item_.reset();
    avatar_.reset();
    camera_.reset();
    scene_.reset();
    renderer_.reset();
}

void character_stage::show_character(const std::string& class_name, const std::string& side_name,
                                     const preview_look& look) {
    // Makes repeated calls with the same request cheap, so the avatar, its animation and the drag
    // angle carry on undisturbed.
    if (class_name == class_name_ && side_name == side_name_ && look == look_) return;
    clear_avatar();

    character_class_id calling{};
    faction side{};
    // Leaves the stage empty with the stored names cleared, as `clear_avatar` has just done.
    if (!parse_character_class_id(class_name, calling) || !parse_faction(side_name, side)) return;
    const std::string skin_model = skin_model_for_side(look.skin, class_name, side_name);
    const std::uint8_t tier = armour_look_tier(stack_of(look.armour, 0));
    outfit dressed = wardrobe_ ? wardrobe_->dress(calling, side, tier, skin_model) : outfit{};

    // Stored before the model is checked, so a request without a model is remembered and not tried
    // again on every call.
    class_name_ = class_name;
    side_name_ = side_name;
    look_ = look;
    if (!dressed.model) return;

    avatar_ = std::make_shared<orv::gltf_instance_3d>(dressed.model);
    const float s = dressed.character.scale;
    avatar_->set_scale(glm::vec3(s, s, s));
    scene_->add_child(avatar_);
    // Outside a level the avatar stays at the origin, where the preview camera looks.
    if (in_level_) avatar_->set_position(spot_);
    if (const auto animator = avatar_->animator()) animator->play(dressed.character.clips.idle, true);

    main_hand_item_->attach_with_grip(std::shared_ptr<orv::gltf_instance_3d>(avatar_),
                                      grip_for_item(dressed, equipment_slot::weapon, look.main_hand));
    off_hand_item_->attach_with_grip(std::shared_ptr<orv::gltf_instance_3d>(avatar_),
                                     grip_for_item(dressed, equipment_slot::offhand, look.off_hand));
    main_hand_item_->set_item(stack_of(look.main_hand, look.main_hand_upgrade));
    off_hand_item_->set_item(stack_of(look.off_hand, look.off_hand_upgrade));

    const skin* worn = find_skin_for_side(look.skin, class_name, side_name);
    skin_effects_->attach(avatar_, worn);
    // A skin's sheen shows on the body.
    apply_armor_sheen(*avatar_, 0, look.armour, worn);
    // `worn` is null when no skin is found, and the weapons then get no light.
    const bool light = worn && worn->weapon_light;
    main_hand_item_->set_weapon_light(light);
    off_hand_item_->set_weapon_light(light);

    drag_turn_ = 0.0f;
    const class_look* class_look = find_class_look(class_name);
    base_turn_ = class_look ? class_look->portrait_turn : 0.0f;
    // Asks `render` for three fresh pictures of the new avatar before it goes back to returning
    // the finished texture.
    portrait_frames_ = 3;
}

// Works on an empty stage too. Forgetting the names and the look matters: otherwise the same
// request would count as already shown and never rebuild the avatar.
void character_stage::clear_avatar() {
    main_hand_item_->remove_from_scene();
    off_hand_item_->remove_from_scene();
    skin_effects_->detach();
    if (avatar_) {
        scene_->remove_child(avatar_);
        avatar_.reset();
    }
    class_name_.clear();
    side_name_.clear();
    look_ = preview_look{};
    portrait_frames_ = 3;
}

void character_stage::update_attachments(float dt) {
    main_hand_item_->update(dt);
    off_hand_item_->update(dt);
    skin_effects_->update(dt);
}

void character_stage::draw_preview(ImVec2 size) {
    if (!(size.x >= 1.0f && size.y >= 1.0f)) return;  // ImGui refuses an item of no size
    // Read before the button is submitted, because the button moves the cursor and the image has
    // to cover the same rectangle.
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // Takes up the space and catches the mouse even when there is no avatar to draw.
    ImGui::InvisibleButton("##character_preview", size);
    const float dt = ImGui::GetIO().DeltaTime;
    if (ImGui::IsItemActive())
        drag_turn_ += 0.45f * ImGui::GetIO().MouseDelta.x;
    else
        drag_turn_ = ease_turn_back(drag_turn_, dt);

    if (in_level_) {
        if (!avatar_) return;
        // All angles are in degrees and simply add up: facing 90, portrait turn 10 and a drag of
        // 45 give 125.
        avatar_->set_rotation(glm::vec3(0.0f, facing_ - 20.0f + base_turn_ + drag_turn_, 0.0f));
        update_attachments(dt);
        return;
    }
    if (!avatar_ || !renderer_) return;
    const int width = std::max(1, static_cast<int>(size.x));
    const int height = std::max(1, static_cast<int>(size.y));
    // The texture follows the panel's size in whole pixels; if it cannot be resized, nothing is
    // drawn this frame.
    if (!target_.resize(width, height)) return;
    avatar_->set_rotation(glm::vec3(0.0f, base_turn_ - 20.0f + drag_turn_, 0.0f));
    camera_->set_target(glm::vec3(0.0f));
    camera_->update(dt);
    update_attachments(dt);
    renderer_->render_to_texture(scene_, target_, glm::vec4(0.0f));
    // The target's rows run bottom up.
    ImGui::GetWindowDrawList()->AddImage(reinterpret_cast<ImTextureID>(static_cast<std::uintptr_t>(target_.texture())), p,
                                         ImVec2(p.x + size.x, p.y + size.y), ImVec2(0, 1), ImVec2(1, 0),
                                         IM_COL32_WHITE);
}

std::uint32_t character_stage::render(int edge) {
    if (!avatar_ || !renderer_) return 0;
    // Very small or negative sizes are raised to 8, so the target always has a usable size.
    edge = std::max(edge, 8);
    if (edge != portrait_size_) {
        if (!target_.resize(edge, edge)) return 0;
        // Set only after the resize worked, so a failed one is tried again on the next call. A new
        // size also needs new pictures, hence at least three frames.
        portrait_size_ = edge;
        portrait_frames_ = std::max(portrait_frames_, 3);
    } else if (portrait_frames_ < 1) {
        return target_.texture();
    }
    avatar_->set_rotation(glm::vec3(0.0f, base_turn_ - 20.0f, 0.0f));
    if (const auto animator = avatar_->animator()) {
        // Pins the animation to one moment, so the portrait shows the same pose whenever it is
        // drawn. The joints are read below, so the pose and rotation must be set before that.
        animator->set_time(0.35f);
        animator->update(0.0f);
    }
    // Height used when the rig has neither joint. A head joint overwrites it; otherwise a neck at
    // height 1.5 gives 1.62.
    glm::vec3 look_at(0.0f, 1.65f, 0.0f);
    glm::vec3 neck;
    if (!joint_in_world(*avatar_, "mixamorig:Head", look_at) && joint_in_world(*avatar_, "mixamorig:Neck", neck))
        look_at = neck + glm::vec3(0.0f, 0.12f, 0.0f);
    camera_->set_target_height(0.0f);
    camera_->set_distance(0.8f);
    camera_->set_pitch(6.0f);
    // Aims slightly below the chosen point: the default 1.65 becomes 1.61.
    camera_->set_target(look_at - glm::vec3(0.0f, 0.04f, 0.0f));
    camera_->update(1.0f);
    main_hand_item_->update(0.0f);
    off_hand_item_->update(0.0f);
    renderer_->render_to_texture(scene_, target_, glm::vec4(0.0f));
    // Counts down to 0, after which calls with the same size return the existing texture without
    // drawing.
    --portrait_frames_;
    return target_.texture();
}

}  // namespace quillmere
