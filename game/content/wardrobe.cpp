/*
 * Turns a character's class, side, armour tier and optional skin into an outfit: a body model plus
 * the grips for each hand. Models go through load_model, which remembers successes and failures by
 * path, so outfits with the same body share one model and the clips lent to it. Once the body is
 * settled, missing clips are borrowed, then the look's grips are copied and lastly corrected for
 * the body's skeleton. grip_for_item later picks from the finished outfit.
 */
#include "game/content/wardrobe.hpp"

#include <exception>
#include <stdexcept>
#include <filesystem>
#include <utility>
#include <vector>

#include "engine/core/log.hpp"
#include "engine/model/rig_matching.hpp"
#include "game/content/item_rules.hpp"

namespace quillmere {

namespace {

// Model paths come from game data; one that is absolute or climbs out of the data root is
// not followed.
bool stays_under_root(const std::string& path) {
    // The path must not be empty, since front() is read below; load_model turns empty paths away
    // first.
    const std::filesystem::path relative(path);
    if (relative.has_root_name() || relative.has_root_directory() || path.front() == '\\') return false;
    for (const auto& part : relative) {
        if (part == "..") return false;
    }
    // Where a backslash is not a separator, `a\..\b` is a single path component, so the loop above
    // passes it and this text search has to catch it.
    return path.find("\\..") == std::string::npos && path.find("..\\") == std::string::npos;
}

outfit_grip grip_from_look(const std::string& bone, const grip_transform& transform) {
    outfit_grip made;
    made.bone = bone;
    made.transform = transform;
    made.normalise = true;
    return made;
}

// Overwrites the bone and transform of a kind already in `to`, but leaves its correction alone; a
// new entry starts with the identity.
void fill_hand_grips(const std::map<std::string, grip>& from, std::map<std::string, outfit_grip>& to) {
    for (const auto& [kind, held] : from) {
        outfit_grip& entry = to[kind];
        entry.bone = held.bone;
        entry.transform = held.transform;
        entry.normalise = true;
    }
}

// The turn that carries a grip made on the rig's hand over to the body's.
void correct(outfit_grip& grip, const orv::skeleton& rig, const orv::skeleton& body,
             const std::vector<int32_t>& map) {
    // `map` must come from map_joints called with this same rig and body, in that order.
    const int joint = body.find_joint(grip.bone);
    grip.correction = glm::inverse(orv::retarget_rotation(rig, body, map, joint));
}

}  // namespace

wardrobe::wardrobe(std::string data_root) : data_root_(std::move(data_root)) {}

std::shared_ptr<orv::model_gltf> wardrobe::load_model(const std::string& path) {
    if (path.empty()) return {};
    if (failed_.count(path) != 0) return {};
    if (const auto cached = model_cache_.find(path); cached != model_cache_.end()) return cached->second;
    try {
        // Thrown inside the try so that a refused path is logged and remembered just like a file
        // that fails to load.
        if (!stays_under_root(path)) throw std::runtime_error("the path leaves the game data");
        auto made = std::make_shared<orv::model_gltf>(data_root_ + "/" + path);
        model_cache_[path] = made;
        return made;
    } catch (const std::exception& error) {
        orv::log_error("wardrobe: could not load", path, "-", error.what());
        failed_[path] = true;
        return {};
    }
}

outfit wardrobe::dress(character_class_id id, faction side, std::uint8_t armour_tier, const std::string& skin_model) {
    outfit dressed;
    dressed.armour_tier = armour_tier;
    dressed.character = class_with_look(id, side, armour_tier);
    const class_look* look = find_class_look(character_class_id_name(id));

    if (look == nullptr) {
        // The built-in model holds its own weapon; the off hand takes a fixed placement.
        dressed.model = load_model(dressed.character.model);
        dressed.weapon_grip.node = dressed.character.weapon_node;
        dressed.weapon_grip.bone = dressed.character.weapon_bone;
        dressed.offhand_grip.bone = dressed.character.offhand_bone;
        dressed.offhand_grip.transform = grip_transform{{-0.021f, 0.1089f, 0.0015f}, {-7.19f, -2.14f, -0.27f}, 1.0f};
        return dressed;
    }

    std::string body_path = look_model_path(*look, side, armour_tier);
    // A skin that fails to load leaves the look's body in place. One that loads is cached by then,
    // so the load_model call below is only a lookup.
    if (!skin_model.empty() && load_model(skin_model)) body_path = skin_model;
    dressed.model = load_model(body_path);
    if (!dressed.model) return dressed;

    // The model is shared through the cache, so lending clips changes it for every outfit that
    // uses it. insert() reports true only for a path not yet in the set, so a second dress() with
    // this body skips the loop.
    if (borrowed_paths_.insert(body_path).second) {
        for (const std::string& donor_path : look->animations) {
            if (donor_path == body_path) continue;
            const auto donor = load_model(donor_path);
            if (!donor) continue;
            // Clips the body has under the same name stay its own.
            const int32_t count = dressed.model->borrow_clips(*donor, false);
            orv::log_warning("wardrobe:", body_path, "borrowed", count, "clips from", donor_path);
        }
    }

    dressed.weapon_grip = grip_from_look(look->weapon_bone, look->weapon_grip);
    dressed.offhand_grip = grip_from_look(look->offhand_bone, look->offhand_grip);
    fill_hand_grips(look->weapon_grips, dressed.weapon_grips);
    fill_hand_grips(look->offhand_grips, dressed.offhand_grips);

    // The first animation model serves as the rig the look's grips were made on. When it is the
    // body itself, or cannot be loaded, the corrections stay the identity.
    if (!look->animations.empty() && look->animations.front() != body_path) {
        if (const auto rig_model = load_model(look->animations.front())) {
            const orv::skeleton& rig = *rig_model->skeleton();
            const orv::skeleton& body = *dressed.model->skeleton();
            const std::vector<int32_t> map = orv::map_joints(rig, body);
            correct(dressed.weapon_grip, rig, body, map);
            correct(dressed.offhand_grip, rig, body, map);
            for (auto& [kind, held] : dressed.weapon_grips) correct(held, rig, body, map);
            for (auto& [kind, held] : dressed.offhand_grips) correct(held, rig, body, map);
        }
    }
    return dressed;
}

// Returns a reference into `dressed`, so the outfit must outlive it. An unknown item, or a kind
// with no grip of its own, gets the hand's general grip.
const outfit_grip& grip_for_item(const outfit& dressed, equipment_slot slot, const std::string& item_id) {
    const bool offhand = slot == equipment_slot::offhand;
    const outfit_grip& hand = offhand ? dressed.offhand_grip : dressed.weapon_grip;
    const auto& kinds = offhand ? dressed.offhand_grips : dressed.weapon_grips;
    const item_definition* item = find_item(item_id);
    if (item == nullptr) return hand;
    const auto found = kinds.find(item_kind_name(item->kind));
    return found == kinds.end() ? hand : found->second;
}

}  // namespace quillmere
