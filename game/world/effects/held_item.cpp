/*
 * Keeps an item's model in a character's hand and dresses it with outline, sheen, particles and a
 * light according to its rarity, element and level. An attach call picks the joint and the grip,
 * set_item swaps the model and rebuilds the effects, and update moves all of it to the joint's
 * current pose. Attaching and setting an item may come in either order, as update does nothing
 * until both have succeeded. The scene may be null: the objects are then still made, but not added
 * anywhere.
 */
#include "game/world/effects/held_item.hpp"

#include <cmath>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/gtc/matrix_transform.hpp>

#include "engine/core/log.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/particle_emitter.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/scene_3d.hpp"
#include "game/content/item_colours.hpp"
#include "game/content/item_rules.hpp"

namespace quillmere {

namespace {

constexpr float degrees = 0.017453292f;

std::uint8_t byte(element value) { return static_cast<std::uint8_t>(value); }
std::uint8_t byte(rarity value) { return static_cast<std::uint8_t>(value); }

// A catalogue path must name a file under the asset root, even after "..".
bool stays_under_root(const std::string& path) {
    // A C-style file call would stop at an embedded NUL and open a different path from the one
    // checked here.
    if (path.find('\0') != std::string::npos) return false;
    const std::filesystem::path relative(path);
    if (relative.has_root_name() || relative.has_root_directory()) return false;
    // Purely textual: "a/../b" becomes "b" and passes, "a/../../b" becomes "../b" and fails. Links
    // on disk are not resolved.
    const std::filesystem::path normal = relative.lexically_normal();
    return normal.empty() || *normal.begin() != "..";
}

// Without an item the result is a default grip_transform, so update can multiply it in without a
// special case.
grip_transform hold_grip(const item_definition* item) {
    grip_transform out;
    if (item) {
        out.offset = item->hold.offset;
        out.rotation = item->hold.rotation;
        out.scale = item->hold.scale;
    }
    return out;
}

glm::mat4 translation(const glm::vec3& at) { return glm::translate(glm::mat4(1.0f), at); }

// Where along the reach the element particles spawn (k) and how far their box spans (s).
struct blade_share {
    float start;
    float span;
};
// Start plus span is 1 for each kind, so a stretch beginning at start ends at the tip: a sword's
// covers 0.42 to 1 of the reach. Other kinds, and no item, get a single point at the tip.
blade_share particle_share(const item_definition* item) {
    if (!item) return {1.0f, 0.0f};
    switch (item->kind) {
    case item_kind::sword: return {0.42f, 0.58f};
    case item_kind::axe:
    case item_kind::hammer: return {0.72f, 0.28f};
    case item_kind::dagger: return {0.3f, 0.7f};
    default: return {1.0f, 0.0f};
    }
}

// Twice the light's share of the reach.
float light_reach(const item_definition* item) {
    // Half of each value equals particle_share's start plus half its span, which puts the light
    // midway along that stretch: a sword gives 0.71 = 0.42 + 0.29. Change the two tables together.
    if (!item) return 2.0f;
    switch (item->kind) {
    case item_kind::sword: return 1.42f;
    case item_kind::axe:
    case item_kind::hammer: return 1.72f;
    case item_kind::dagger: return 1.3f;
    default: return 2.0f;
    }
}

struct element_look {
    std::int32_t style;
    // When true, born is ignored and particles start in the colour from element_color; dying comes
    // from the table either way.
    bool born_is_element_colour;
    glm::vec3 born;
    glm::vec3 dying;
    float lifetime;
    float speed;
    float size;
    float radius;
};

// Indexed by element byte - 1.
const element_look element_looks[5] = {
    {orv::particle_emitter::mist, false, {0.5f, 0.8f, 1.0f}, {0.15f, 0.35f, 0.8f}, 2.6f, 0.7f, 0.11f, 0.11f},
    {orv::particle_emitter::flame, true, {}, {0.55f, 0.1f, 0.02f}, 0.85f, 0.9f, 0.22f, 0.09f},
    {orv::particle_emitter::cloud, false, {0.34f, 0.4f, 0.72f}, {0.1f, 0.1f, 0.22f}, 1.6f, 0.15f, 0.2f, 0.09f},
    {orv::particle_emitter::flame, true, {}, {1.0f, 0.98f, 0.85f}, 1.2f, 0.6f, 0.2f, 0.1f},
    {orv::particle_emitter::cloud, true, {}, {0.18f, 0.04f, 0.28f}, 1.6f, 0.3f, 0.28f, 0.12f},
};

}  // namespace

// Applied to a point, the steps run from the last one up: scale, turns about z, y and x, then the
// offset, which is therefore not scaled. Rotations are given in degrees. A scale of zero or less
// is skipped, so the item keeps its size instead of collapsing or being mirrored.
glm::mat4 grip_matrix(const grip_transform& transform) {
    glm::mat4 m = translation(glm::vec3(transform.offset[0], transform.offset[1], transform.offset[2]));
    m = glm::rotate(m, transform.rotation[0] * degrees, glm::vec3(1.0f, 0.0f, 0.0f));
    m = glm::rotate(m, transform.rotation[1] * degrees, glm::vec3(0.0f, 1.0f, 0.0f));
    m = glm::rotate(m, transform.rotation[2] * degrees, glm::vec3(0.0f, 0.0f, 1.0f));
    if (transform.scale > 0.0f) m = glm::scale(m, glm::vec3(transform.scale));
    return m;
}

held_item::held_item(std::shared_ptr<orv::scene_3d>&& scene, const std::string& asset_root)
    : scene_(std::move(scene)), asset_root_(asset_root) {}

// Takes the item, its emitters and its light out of the scene, which is shared and may outlive
// this holder.
held_item::~held_item() { remove_from_scene(); }

// Hangs the item from item_joint if the model has it, hiding what that joint shows, and otherwise
// from hand_bone. With neither, bone_index_ stays negative and update leaves the item where it is.
// The correction and scale stripping are reset, so nothing from an earlier attach_with_grip
// carries over. The current item is kept and follows the new character from the next update.
void held_item::attach(std::shared_ptr<orv::gltf_instance_3d>&& character, const std::string& item_joint,
                       const std::string& hand_bone, const grip_transform& transform) {
    character_ = std::move(character);
    item_joint_ = item_joint;
    grip_transform_ = transform;
    grip_rotation_ = glm::mat4(1.0f);
    bone_index_ = -1;
    strip_bone_scale_ = false;
    if (!character_) return;
    if (!item_joint_.empty()) {
        bone_index_ = character_->joint_index(item_joint_);
        if (bone_index_ >= 0) {
            character_->set_joint_visible(item_joint_, false);
            return;
        }
    }
    bone_index_ = character_->joint_index(hand_bone);
    if (bone_index_ < 0) orv::log_error("held item: this model has no", hand_bone, "to hang anything from");
    if (!item_joint_.empty()) character_->set_joint_visible(item_joint_, false);
}

void held_item::attach_to_bone(std::shared_ptr<orv::gltf_instance_3d>&& character, const std::string& item_joint,
                               const std::string& hand_bone, const grip_transform& transform) {
    attach(std::move(character), item_joint, hand_bone, transform);
}

bool held_item::attach_with_grip(std::shared_ptr<orv::gltf_instance_3d>&& character, const hand_grip& grip) {
    // Has to come first: attach resets grip_rotation_ and strip_bone_scale_, which are set below.
    attach(std::move(character), grip.node, grip.bone, grip.transform);
    // The rest rotation as given, not normalised.
    const float x = grip.correction.x, y = grip.correction.y, z = grip.correction.z, w = grip.correction.w;
    // The usual quaternion-to-matrix formula, written column by column as glm stores it. (0, 0, 0,
    // 1) gives the identity; a quaternion whose length is not 1 gives a matrix that is no longer a
    // pure rotation.
    grip_rotation_ = glm::mat4(1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y + w * z), 2.0f * (x * z - w * y), 0.0f,
                               2.0f * (x * y - w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z + w * x), 0.0f,
                               2.0f * (x * z + w * y), 2.0f * (y * z - w * x), 1.0f - 2.0f * (x * x + y * y), 0.0f,
                               0.0f, 0.0f, 0.0f, 1.0f);
    strip_bone_scale_ = grip.normalise;
    return strip_bone_scale_;
}

void held_item::set_item(const item_stack& stack) {
    // Unchanged stacks skip the rebuild. Of the count, only whether it is above zero matters:
    // going from 5 to 4 returns early and leaves item_ at 5, while going from 1 to 0 carries on.
    const bool same_marks = stack.level == item_.level && stack.bound == item_.bound;
    if (same_marks && stack.id.empty() && item_.id.empty()) return;
    if (same_marks && !stack.id.empty() && stack.id == item_.id && (stack.count > 0) == (item_.count > 0)) return;

    // Stored before the model is loaded, so the early returns below leave the hand empty but the
    // stack remembered; passing the same stack again then does not retry.
    item_ = stack;
    if (item_object_) {
        if (scene_) scene_->remove_child(item_object_);
        item_object_.reset();
    }
    clear_effects();
    if (item_.empty()) return;
    const item_definition* definition = find_item(item_.id);
    if (!definition || definition->model.empty()) return;
    const auto model = load_item_model(definition->model);
    if (!model) return;
    item_object_ = model->make_instance();
    if (!item_object_) return;
    if (scene_) scene_->add_child(item_object_);

    const float g = upgrade_glow(definition, item_.level);
    const bool has_element = definition->element != element::none;
    if (const auto drawable = std::dynamic_pointer_cast<orv::render_object_3d>(item_object_)) {
        drawable->set_material(material_override_);
        drawable->set_render_layer(1);
        const glm::vec3 colour =
            has_element ? element_color(byte(definition->element)) : rarity_color(byte(definition->rarity));
        // Legendary items alone get an outline, 0.0022 at g = 0 and 0.0046 at g = 1, its colour
        // rising from half to full strength over the same range.
        const float outline = definition->rarity == rarity::legendary ? g * 0.0024f + 0.0022f : 0.0f;
        drawable->set_glow_outline(outline, colour * (0.5f * g + 0.5f));
        const float sheen = definition->rarity != rarity::common ? rarity_glow(item_.level) : 0.0f;
        drawable->set_sheen(sheen, element_glow_color(item_.id), has_element ? 0.4f : 0.0f);
    }
    tip_ = definition->hold.tip;
    // An element alone is not enough: without upgrade glow the item gets neither particles nor a
    // light.
    if (g > 0.0f && has_element) element_effects(*definition, item_.level);
}

// The override outlasts the item: it is applied at once to a model in the hand and by set_item to
// later ones.
void held_item::set_material(std::shared_ptr<orv::material>&& material) {
    if (material == material_override_) return;
    material_override_ = std::move(material);
    if (const auto drawable = std::dynamic_pointer_cast<orv::render_object_3d>(item_object_)) {
        drawable->set_material(material_override_);
    }
}

void held_item::set_weapon_light(bool on) {
    if (on == weapon_light_on_) return;
    weapon_light_on_ = on;
    if (on) {
        const item_definition* definition = find_item(item_.id);
        // An emitter is present only while element effects are running, so it tells whether the
        // held item may have a light. If not, the switch is just remembered and element_effects
        // makes the light for a later item.
        if (element_emitter_ && definition) make_weapon_light(*definition, item_.level);
    } else if (weapon_light_) {
        if (scene_) scene_->remove_point_light(weapon_light_);
        weapon_light_.reset();
    }
}

// Does nothing when the light is switched off, already exists or the item has no element, so both
// set_weapon_light and element_effects can call it. The intensity set here holds until update
// replaces it with a pulse around the same value.
void held_item::make_weapon_light(const item_definition& item, std::uint8_t upgrade) {
    if (!weapon_light_on_ || weapon_light_ || item.element == element::none) return;
    weapon_light_ = std::make_shared<orv::point_light>(element_color(byte(item.element)), 14.0f);
    weapon_light_->set_intensity(1.1f + 1.1f * upgrade_glow(&item, upgrade));
    if (scene_) scene_->add_point_light(weapon_light_);
}

// Expects clear_effects to have run first, as set_item does. The emitter pointers are overwritten
// here, and an emitter still in the scene could no longer be found and removed.
void held_item::element_effects(const item_definition& item, std::uint8_t upgrade) {
    const float g = upgrade_glow(&item, upgrade);
    const glm::vec3 c = element_color(byte(item.element));
    make_weapon_light(item, upgrade);

    element_emitter_ = std::make_shared<orv::particle_emitter>();
    const auto which = static_cast<std::size_t>(byte(item.element));
    // A byte outside the table leaves the emitter with its default look; count, intensity and size
    // factor are still applied below.
    if (which >= 1 && which <= 5) {
        const element_look& look = element_looks[which - 1];
        element_emitter_->set_style(look.style);
        element_emitter_->set_colours(look.born_is_element_colour ? c : look.born, look.dying);
        element_emitter_->set_lifetime(look.lifetime);
        element_emitter_->set_speed(look.speed);
        element_emitter_->set_size(look.size);
        element_emitter_->set_radius(look.radius);
    }

    if (item.element == element::lightning) {
        spark_emitter_ = std::make_shared<orv::particle_emitter>();
        spark_emitter_->set_style(orv::particle_emitter::arc);
        spark_emitter_->set_colours({0.95f, 0.97f, 1.0f}, {0.35f, 0.5f, 1.0f});
        spark_emitter_->set_lifetime(0.22f);
        spark_emitter_->set_speed(0.33f * g + 0.22f);
        spark_emitter_->set_size(0.028f);
        spark_emitter_->set_radius(0.3f);
        spark_emitter_->set_count(150);
        spark_emitter_->set_intensity(0.8f * g + 2.2f);
        if (scene_) scene_->add_child(spark_emitter_);
        if (item.kind == item_kind::staff && item.rarity == rarity::legendary) {
            storm_emitter_ = std::make_shared<orv::particle_emitter>();
            storm_emitter_->set_style(orv::particle_emitter::mist);
            storm_emitter_->set_dark(true);
            storm_emitter_->set_colours({0.16f, 0.17f, 0.24f}, {0.06f, 0.06f, 0.1f});
            storm_emitter_->set_lifetime(3.2f);
            storm_emitter_->set_speed(0.45f);
            storm_emitter_->set_size(0.26f);
            storm_emitter_->set_radius(0.2f);
            storm_emitter_->set_count(64);
            storm_emitter_->set_intensity(0.2f * g + 0.6f);
            storm_emitter_->set_fade_with_distance(true);
            if (scene_) scene_->add_child(storm_emitter_);
        }
    }

    float count_factor = 1.0f;
    float size_factor = 1.0f;
    switch (item.kind) {
    case item_kind::sword:
        count_factor = 1.9f;
        size_factor = 0.8f;
        break;
    case item_kind::axe:
    case item_kind::hammer:
        count_factor = 1.3f;
        size_factor = 1.55f;
        break;
    case item_kind::dagger:
        count_factor = 1.3f;
        size_factor = 0.65f;
        break;
    default:
        break;
    }
    // Multiplies the size already taken from the table, so it must come after the look is set: 0.2
    // becomes 0.16 on a sword and 0.31 on a hammer.
    element_emitter_->set_size(element_emitter_->size() * size_factor);
    float count = 0.0f;
    float intensity = 0.0f;
    if (item.element == element::ice) {
        count = (20.0f * g + 28.0f) * count_factor;
        intensity = 0.2f * g + 0.3f;
    } else if (item.element == element::lightning) {
        count = (10.0f * g + 14.0f) * count_factor;
        intensity = 0.1f * g + 0.22f;
    } else {
        count = (48.0f * g + 48.0f) * count_factor;
        intensity = 0.6f * g + 1.0f;
    }
    // The fraction is cut off. At g = 0.5 an ice sword gets (10 + 28) x 1.9 = 72.2, so 72
    // particles; a lightning sword gets 36 and one of another element 136.
    element_emitter_->set_count(static_cast<std::size_t>(count));
    element_emitter_->set_intensity(intensity);
    element_emitter_->set_fade_with_distance(true);
    if (spark_emitter_) spark_emitter_->set_fade_with_distance(true);
    if (scene_) scene_->add_child(element_emitter_);
}

void held_item::clear_effects() {
    if (weapon_light_) {
        if (scene_) scene_->remove_point_light(weapon_light_);
        weapon_light_.reset();
    }
    // Goes through the members' addresses so that reset empties the members themselves. Each
    // emitter leaves the scene before its pointer is dropped, since the pointer is what
    // remove_child needs.
    for (auto* emitter : {&element_emitter_, &spark_emitter_, &storm_emitter_}) {
        if (!*emitter) continue;
        if (scene_) scene_->remove_child(*emitter);
        emitter->reset();
    }
}

std::shared_ptr<orv::model_gltf> held_item::load_item_model(const std::string& model_path) {
    if (model_path.empty()) return {};
    if (const auto cached = model_cache_.find(model_path); cached != model_cache_.end()) return cached->second;
    std::shared_ptr<orv::model_gltf> model;
    try {
        if (!stays_under_root(model_path)) throw std::runtime_error("the path leaves the asset folder");
        model = std::make_shared<orv::model_gltf>(asset_root_ + "/" + model_path);
    } catch (const std::exception& error) {
        orv::log_error("held item: could not load", model_path, ":", error.what());
    }
    // Failures are cached too, as a null model, so a bad path is logged once and not tried again
    // by this holder.
    model_cache_[model_path] = model;
    return model;
}

void held_item::update(float dt) {
    if (!item_object_ || !character_ || bone_index_ < 0) return;
    const auto animator = character_->animator();
    if (!animator) return;
    glm::mat4 bone = animator->joint_matrix(bone_index_);
    if (strip_bone_scale_) {
        // The first three columns are the bone's axes; dividing each by its length removes the
        // bone's scale but keeps its turn and position. A zero axis is left alone to avoid
        // dividing by zero. The character's own scale still applies through model_matrix.
        for (int c = 0; c < 3; ++c) {
            const float length = glm::length(glm::vec3(bone[c]));
            if (length > 0.0f) bone[c] /= length;
        }
    }
    const item_definition* definition = find_item(item_.id);
    // Read from right to left: the item's own hold, the character's grip, the rest correction, the
    // bone, then the character's place in the world. Each offset is expressed in the frame to its
    // left, so another order would put the item elsewhere.
    const glm::mat4 f = character_->model_matrix() * bone * grip_rotation_ * grip_matrix(grip_transform_) *
                        grip_matrix(hold_grip(definition));
    const glm::vec3 grip_point(f[3]);
    item_object_->set_position(grip_point);
    item_object_->set_matrix_override(f);
    // The item's length runs along its own y axis, and f[1] is that axis in the world with scale
    // included: a tip of 1.2 at a total scale of 0.5 reaches 0.6.
    const glm::vec3 reach = tip_ * glm::vec3(f[1]);

    if (element_emitter_) {
        const blade_share share = particle_share(definition);
        const glm::vec3 spawn = grip_point + share.start * reach;
        glm::mat4 frame = translation(spawn);
        const float length = glm::length(reach);
        // Ice particles get a frame whose y axis follows the item; the other elements keep the
        // world axes. The length test guards the division below.
        if (definition && definition->element == element::ice && length > 0.0001f) {
            const glm::vec3 u = reach / length;
            // r must not be parallel to u, or the cross product would be zero and could not be
            // normalised. World up serves until the item is within about 26 degrees of vertical,
            // where the x axis takes over.
            const glm::vec3 r = std::fabs(u.y) < 0.9f ? glm::vec3(0.0f, 1.0f, 0.0f) : glm::vec3(1.0f, 0.0f, 0.0f);
            const glm::vec3 x = glm::normalize(glm::cross(u, r));
            frame[0] = glm::vec4(x, 0.0f);
            frame[1] = glm::vec4(u, 0.0f);
            frame[2] = glm::vec4(glm::cross(x, u), 0.0f);
        }
        element_emitter_->set_position(spawn);
        element_emitter_->set_matrix_override(frame);
        element_emitter_->set_span(share.span * reach);
    }
    if (spark_emitter_) {
        spark_emitter_->set_position(grip_point + reach);
        spark_emitter_->set_matrix_override(translation(grip_point + reach));
    }
    if (storm_emitter_) {
        const glm::vec3 above = grip_point + reach + glm::vec3(0.0f, 0.28f, 0.0f);
        storm_emitter_->set_position(above);
        storm_emitter_->set_matrix_override(translation(above));
    }
    if (weapon_light_) {
        time_ += dt;
        const float g = upgrade_glow(definition, item_.level);
        // Pulses by 18 percent either way about every 2.6 seconds; at g = 0 that is between 0.90
        // and 1.30. The clock runs only while a light exists, so switching it off pauses the
        // pulse.
        weapon_light_->set_intensity((1.1f * g + 1.1f) * (1.0f + 0.18f * std::sin(2.41661f * time_)));
        weapon_light_->set_position(grip_point + 0.5f * light_reach(definition) * reach);
    }
}

// The character, grip and model cache stay, so a later set_item fills the hand again without a new
// attach. item_ is cleared because the same stack would otherwise count as unchanged and build
// nothing.
void held_item::remove_from_scene() {
    if (item_object_) {
        if (scene_) scene_->remove_child(item_object_);
        item_object_.reset();
    }
    clear_effects();
    item_.clear();
}

}  // namespace quillmere
