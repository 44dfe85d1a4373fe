#pragma once
// The looks file characters/looks.json: per calling, the body model by side and armour tier,
// the models that lend it clips, its clip names, hand bones and grips, scale and portrait turn.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "game/content/character_class.hpp"
#include "game/world/faction.hpp"
#include "game/world/item_stack.hpp"

namespace quillmere {

// How a held item sits on a hand bone; rotation in degrees about x, y and z.
struct grip_transform {
    std::array<float, 3> offset{0.0f, 0.0f, 0.0f};
    std::array<float, 3> rotation{0.0f, 0.0f, 0.0f};
    float scale = 1.0f;

    bool operator==(const grip_transform&) const = default;
};

// The grip of one item kind.
struct grip {
    std::string bone;
    grip_transform transform;

    bool operator==(const grip&) const = default;
};

inline constexpr std::size_t look_tiers = 4;
// Index 0 "humans", 1 "smorcs"; each indexed by armour tier (a rarity).
using look_model_table = std::array<std::array<std::string, look_tiers>, 2>;

struct class_look {
    std::string name;
    std::vector<std::string> animations;
    look_model_table models;
    float scale = 1.0f;
    float portrait_turn = 0.0f;
    animation_set clips;
    std::string weapon_bone = "mixamorig:RightHand";
    std::string offhand_bone = "mixamorig:LeftHand";
    grip_transform weapon_grip;
    grip_transform offhand_grip;
    std::map<std::string, grip> weapon_grips;
    std::map<std::string, grip> offhand_grips;
};

bool operator==(const class_look& a, const class_look& b);

// Replaces the list with the classes of <root>/characters/looks.json. A missing file leaves it
// empty quietly; a file that is not JSON or holds a value of the wrong type leaves it empty
// with one red line.
void load_looks(const std::string& data_root);
std::vector<class_look>& class_looks();
// First look whose name equals the key exactly; valid until the next load.
const class_look* find_class_look(const std::string& key);
// The body model for the side and armour tier, falling back through tier 0, the other side and
// the first animations entry; a tier beyond the table counts as 0.
const std::string& look_model_path(const class_look& look, faction side, std::uint8_t tier);
// The built-in record of the calling with its look (when there is one) applied.
character_class class_with_look(character_class_id id, faction side, std::uint8_t tier);
// The tier the stack worn in the armour slot dresses its wearer in.
std::uint8_t armour_look_tier(const item_stack& worn);
// The looks file's text for a list; empty when a text in it is not UTF-8.
std::string looks_text(const std::vector<class_look>& looks);
// Writes the list to <root>/characters/looks.json (beside it first, then moved over it).
bool save_looks(const std::string& data_root);

}  // namespace quillmere
