#pragma once
// Dresses a character (calling, side, armour tier, skin) in its body model: loads and caches the
// models, lends the body the clips of the look's other models once, and works out how each hand
// holds an item, with grip rotations corrected from the look's reference rig to the body.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include <glm/gtc/quaternion.hpp>

#include "engine/model/model_gltf.hpp"
#include "game/content/character_class.hpp"
#include "game/content/items.hpp"
#include "game/content/looks.hpp"
#include "game/world/faction.hpp"

namespace quillmere {

// How one hand of a dressed body holds an item.
struct outfit_grip {
    std::string node;  // a built-in model's own weapon node, hidden when an item is held
    std::string bone;
    grip_transform transform;
    glm::quat correction{1.0f, 0.0f, 0.0f, 0.0f};  // applied at the bone
    bool normalise = false;                        // take the bone's axes without their scale
};

struct outfit {
    std::shared_ptr<orv::model_gltf> model;  // shared with the wardrobe's cache; may be empty
    character_class character;
    std::uint8_t armour_tier = 0;
    outfit_grip weapon_grip;
    outfit_grip offhand_grip;
    std::map<std::string, outfit_grip> weapon_grips;  // by item kind name
    std::map<std::string, outfit_grip> offhand_grips;
};

// Main thread only. Every model file is read at most once, and clips are lent to a body at most
// once, for the wardrobe's lifetime.
class wardrobe {
public:
    explicit wardrobe(std::string data_root);

    // `skin_model` (empty: none) replaces the look's body when it loads.
    outfit dress(character_class_id id, faction side, std::uint8_t armour_tier, const std::string& skin_model);
    // A model by its path under the data root; empty (after one red line) when it cannot be had.
    std::shared_ptr<orv::model_gltf> load_model(const std::string& path);

    const std::string& data_root() const { return data_root_; }
    const std::map<std::string, std::shared_ptr<orv::model_gltf>>& model_cache() const { return model_cache_; }
    const std::map<std::string, bool>& failed() const { return failed_; }
    const std::set<std::string>& borrowed_paths() const { return borrowed_paths_; }

private:
    std::string data_root_;
    std::map<std::string, std::shared_ptr<orv::model_gltf>> model_cache_;
    std::map<std::string, bool> failed_;
    std::set<std::string> borrowed_paths_;
};

// The grip the hand of `slot` (the off hand for slot 2, else the weapon hand) uses for the item.
const outfit_grip& grip_for_item(const outfit& dressed, equipment_slot slot, const std::string& item_id);

}  // namespace quillmere
