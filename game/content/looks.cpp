/*
 * Reads characters/looks.json into one shared list of class looks, writes that list back, and
 * answers which model, scale, clips and bones a class is drawn with. load_looks installs a new
 * list only when the whole document reads without a type error. class_with_look then lays the
 * matching look over the class record, with look_model_path picking the model by side and tier.
 * armour_look_tier derives a tier from a worn item and needs the item catalogue loaded first.
 * save_looks goes the other way, from the list to text to a replaced file.
 */
#include "game/content/looks.hpp"

#include <filesystem>
#include <fstream>
#include <system_error>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/log.hpp"
#include "game/assets/game_data.hpp"
#include "game/content/item_rules.hpp"
#include "game/content/items.hpp"

namespace quillmere {

namespace {

using json = nlohmann::json;

constexpr const char* looks_file = "/characters/looks.json";
// The order is the first index of class_look::models and must agree with look_model_path, which
// uses 1 for smorcs and 0 otherwise.
constexpr std::array<const char*, 2> side_keys{"humans", "smorcs"};
// The order must follow the values of the rarity enum, because armour_look_tier casts a rarity
// straight to a tier: "epic" sits at 2 in both.
constexpr std::array<const char*, look_tiers> tier_keys{"common", "rare", "epic", "legendary"};

// True and false read as 1 and 0; any value but a number raises the library's type error.
std::array<float, 3> triple_or_zero(const json& grip, const char* key) {
    std::array<float, 3> out{0.0f, 0.0f, 0.0f};
    const auto found = grip.find(key);
    // A missing key, a non-array or a wrong length all give zeros without an error, unlike
    // read_triple in the item reader, which throws on a non-array.
    if (found == grip.end() || !found->is_array() || found->size() != 3) return out;
    for (std::size_t i = 0; i < 3; ++i) out[i] = number_of((*found)[i]);
    return out;
}

// Anything but an object gives the default transform, and an absent scale keeps the default of
// grip_transform.
grip_transform read_grip_transform(const json& value) {
    grip_transform out;
    if (!value.is_object()) return out;
    out.offset = triple_or_zero(value, "offset");
    out.rotation = triple_or_zero(value, "rotation");
    if (const auto scale = value.find("scale"); scale != value.end()) out.scale = number_of(*scale);
    return out;
}

// Fills one hand's map from item kind to grip. hand_bone stands in for entries that name no bone
// of their own, so it must already hold its final value when this is called.
void read_hand_grips(const json& grips, const char* hand, const std::string& hand_bone,
                     std::map<std::string, grip>& out) {
    const auto found = grips.find(hand);
    if (found == grips.end() || !found->is_object()) return;
    for (const auto& [kind, entry] : found->items()) {
        // value() raises the library's type error for an entry that is not an object.
        grip read;
        read.bone = entry.value("bone", hand_bone);
        read.transform = read_grip_transform(entry);
        out[kind] = std::move(read);
    }
}

// A missing key keeps what out already holds; a value that is not text, null included, throws and
// so ends the whole load.
void read_text(const json& entry, const char* key, std::string& out) {
    if (const auto found = entry.find(key); found != entry.end()) out = found->get<std::string>();
}

// Each key is optional and falls back to the defaults of class_look. Containers of the wrong type
// are skipped, while wrongly typed numbers and texts inside them throw.
class_look read_class_look(const std::string& key, const json& entry) {
    class_look look;
    look.name = key;
    if (const auto found = entry.find("animations"); found != entry.end()) {
        // One path may stand as a plain string instead of a list; class_look_json writes that
        // short form back for a single path.
        if (found->is_string()) {
            look.animations.push_back(found->get<std::string>());
        } else if (found->is_array()) {
            for (const json& path : *found) {
                if (path.is_string()) look.animations.push_back(path.get<std::string>());
            }
        }
    }
    if (const auto found = entry.find("scale"); found != entry.end()) look.scale = number_of(*found);
    if (const auto found = entry.find("portrait_turn"); found != entry.end()) look.portrait_turn = number_of(*found);
    if (const auto models = entry.find("models"); models != entry.end() && models->is_object()) {
        for (std::size_t side = 0; side < side_keys.size(); ++side) {
            const auto tiers = models->find(side_keys[side]);
            if (tiers == models->end() || !tiers->is_object()) continue;
            for (std::size_t tier = 0; tier < look_tiers; ++tier) {
                // Tiers that are not listed stay empty, which look_model_path takes as "no model
                // here" and passes over.
                read_text(*tiers, tier_keys[tier], look.models[side][tier]);
            }
        }
    }
    if (const auto clips = entry.find("clips"); clips != entry.end() && clips->is_object()) {
        read_text(*clips, "idle", look.clips.idle);
        read_text(*clips, "walk", look.clips.walk);
        read_text(*clips, "run", look.clips.run);
        read_text(*clips, "death", look.clips.death);
        read_text(*clips, "hit", look.clips.hit);
        read_text(*clips, "casting", look.clips.casting);
        read_text(*clips, "rest", look.clips.rest);
        read_text(*clips, "stunned", look.clips.stunned);
    }
    // Both bones are read before the grips below, which use them as the default bone for their
    // hand.
    read_text(entry, "weapon_bone", look.weapon_bone);
    read_text(entry, "offhand_bone", look.offhand_bone);
    if (const auto found = entry.find("weapon_grip"); found != entry.end()) {
        look.weapon_grip = read_grip_transform(*found);
    }
    if (const auto found = entry.find("offhand_grip"); found != entry.end()) {
        look.offhand_grip = read_grip_transform(*found);
    }
    if (const auto grips = entry.find("grips"); grips != entry.end() && grips->is_object()) {
        read_hand_grips(*grips, "weapon", look.weapon_bone, look.weapon_grips);
        read_hand_grips(*grips, "offhand", look.offhand_bone, look.offhand_grips);
    }
    return look;
}

// Widening a float to double is exact, so a saved number reads back as the same float. The cost is
// long digits: 0.1f is written as 0.10000000149011612.
json triple_json(const std::array<float, 3>& v) {
    return json::array({static_cast<double>(v[0]), static_cast<double>(v[1]), static_cast<double>(v[2])});
}

json grip_transform_json(const grip_transform& transform) {
    return json{{"offset", triple_json(transform.offset)},
                {"rotation", triple_json(transform.rotation)},
                {"scale", static_cast<double>(transform.scale)}};
}

json hand_grips_json(const std::map<std::string, grip>& grips) {
    // Starts as an object so that an empty map is written as {} and not as null.
    json out = json::object();
    for (const auto& [kind, held] : grips) {
        json entry = grip_transform_json(held.transform);
        // Written even when the bone came from the hand's default. After a save the grip therefore
        // no longer follows a change of weapon_bone or offhand_bone made in the file.
        entry["bone"] = held.bone;
        out[kind] = std::move(entry);
    }
    return out;
}

// Must mirror read_class_look key for key, or a load followed by a save loses data. The name is
// not part of the entry, since looks_text uses it as the key.
json class_look_json(const class_look& look) {
    json entry = json::object();
    if (look.animations.size() == 1) {
        entry["animations"] = look.animations.front();
    } else {
        entry["animations"] = look.animations;
    }
    entry["scale"] = static_cast<double>(look.scale);
    // Left out at 0, so the round trip depends on class_look starting this field at 0.
    if (look.portrait_turn != 0.0f) entry["portrait_turn"] = static_cast<double>(look.portrait_turn);
    json models = json::object();
    for (std::size_t side = 0; side < side_keys.size(); ++side) {
        json tiers = json::object();
        for (std::size_t tier = 0; tier < look_tiers; ++tier) tiers[tier_keys[tier]] = look.models[side][tier];
        models[side_keys[side]] = std::move(tiers);
    }
    entry["models"] = std::move(models);
    entry["clips"] = json{{"idle", look.clips.idle},       {"walk", look.clips.walk},
                          {"run", look.clips.run},         {"death", look.clips.death},
                          {"hit", look.clips.hit},         {"casting", look.clips.casting},
                          {"rest", look.clips.rest},       {"stunned", look.clips.stunned}};
    entry["weapon_bone"] = look.weapon_bone;
    entry["offhand_bone"] = look.offhand_bone;
    entry["weapon_grip"] = grip_transform_json(look.weapon_grip);
    entry["offhand_grip"] = grip_transform_json(look.offhand_grip);
    entry["grips"] = json{{"weapon", hand_grips_json(look.weapon_grips)},
                          {"offhand", hand_grips_json(look.offhand_grips)}};
    return entry;
}

// Compares clip by clip, so a new clip has to be added here as well as in read_class_look and
// class_look_json.
bool same_clips(const animation_set& a, const animation_set& b) {
    return a.idle == b.idle && a.walk == b.walk && a.run == b.run && a.death == b.death && a.hit == b.hit &&
           a.casting == b.casting && a.rest == b.rest && a.stunned == b.stunned;
}

}  // namespace

// Floats are compared exactly, with no tolerance. A field missing from this list would let two
// different looks count as equal.
bool operator==(const class_look& a, const class_look& b) {
    return a.name == b.name && a.animations == b.animations && a.models == b.models && a.scale == b.scale &&
           a.portrait_turn == b.portrait_turn && same_clips(a.clips, b.clips) && a.weapon_bone == b.weapon_bone &&
           a.offhand_bone == b.offhand_bone && a.weapon_grip == b.weapon_grip && a.offhand_grip == b.offhand_grip &&
           a.weapon_grips == b.weapon_grips && a.offhand_grips == b.offhand_grips;
}

// One list shared by loading, lookup and saving, handed out for writing. Adding or removing looks
// can invalidate pointers from find_class_look.
std::vector<class_look>& class_looks() {
    static std::vector<class_look> looks;
    return looks;
}

void load_looks(const std::string& data_root) {
    auto& looks = class_looks();
    // Cleared before the file is read, so a missing or unusable file leaves no looks rather than
    // the previous ones.
    looks.clear();
    const std::string path = data_root + looks_file;
    const auto text = read_game_data(path);
    if (!text) return;
    try {
        const json document = parse_game_data(*text);
        if (!document.is_object()) return;
        const auto classes = document.find("classes");
        if (classes == document.end() || !classes->is_object()) return;
        std::vector<class_look> read;
        // The library keeps object keys sorted, so the looks come out in key order and not in the
        // order of the file.
        for (const auto& [key, entry] : classes->items()) {
            if (!entry.is_object()) continue;
            read.push_back(read_class_look(key, entry));
        }
        // Replaces the list in one step after the last entry is read, so a throw midway never
        // exposes a partial list.
        looks = std::move(read);
    } catch (const json::exception& error) {
        // Not JSON, or a value of the wrong type: no looks at all rather than half of them.
        looks.clear();
        orv::log_error("looks: could not read", path, "-", error.what());
    }
}

// A linear search by exact name. The pointer refers into the shared list and does not survive a
// reload.
const class_look* find_class_look(const std::string& key) {
    for (const auto& look : class_looks()) {
        if (look.name == key) return &look;
    }
    return nullptr;
}

// Tries the own side at the tier, the own side's common body, the other side at the tier, then its
// common body. For smorcs at tier 2 that is models[1][2], [1][0], [0][2], [0][0]. Last comes the
// first animation file, or an empty text. The reference lives no longer than the look.
const std::string& look_model_path(const class_look& look, faction side, std::uint8_t tier) {
    static const std::string none;
    const std::size_t own = side == faction::smorcs ? 1 : 0;
    const std::size_t other = 1 - own;
    // A tier out of range counts as common instead of indexing past the array.
    const std::size_t at = tier < look_tiers ? tier : 0;
    for (const std::string* path : {&look.models[own][at], &look.models[own][0], &look.models[other][at],
                                    &look.models[other][0]}) {
        if (!path->empty()) return *path;
    }
    return look.animations.empty() ? none : look.animations.front();
}

// Works on its own copy of the class record, which is returned unchanged when the class has no
// look. With a look, model, scale, clips and bones are all replaced, even by empty values.
character_class class_with_look(character_class_id id, faction side, std::uint8_t tier) {
    character_class record = character_class_of(id);
    const class_look* look = find_class_look(character_class_id_name(id));
    if (look == nullptr) return record;
    record.model = look_model_path(*look, side, tier);
    record.scale = look->scale;
    record.clips = look->clips;
    record.weapon_bone = look->weapon_bone;
    record.offhand_bone = look->offhand_bone;
    record.weapon_node.clear();
    return record;
}

// No item worn, or an id the catalogue does not hold, gives tier 0, the common body.
std::uint8_t armour_look_tier(const item_stack& worn) {
    if (worn.id.empty()) return 0;
    const item_definition* item = find_item(worn.id);
    if (item == nullptr) return 0;
    rarity tier = item->rarity;
    // The rarity is only the starting value: a look text takes its place. A rare armour gives tier
    // 1, but with the look "legendary" it gives 3.
    if (!item->look.empty()) parse_rarity(item->look, tier);
    return static_cast<std::uint8_t>(tier);
}

// Looks are keyed by name, so of two with the same name the later one is written. An empty result
// means failure, and save_looks relies on that.
std::string looks_text(const std::vector<class_look>& looks) {
    json classes = json::object();
    for (const auto& look : looks) classes[look.name] = class_look_json(look);
    // The library turns a braced list of pairs that each start with a text into an object, so this
    // becomes two keys, not nested arrays.
    const json document{{"_note",
                         "Which body each class is drawn in, per side and per tier of armour, and what its clips "
                         "are called. Written by quillmere-classes."},
                        {"classes", std::move(classes)}};
    try {
        return document.dump(2) + "\n";
    } catch (const json::exception&) {
        return {};  // a text that is not UTF-8 cannot be written as JSON
    }
}

// Writes a temporary file beside the target and renames it over the target, so a failed write
// leaves the old file as it was. Sharing the folder keeps the rename within one file system.
bool save_looks(const std::string& data_root) {
    const std::string text = looks_text(class_looks());
    if (text.empty()) return false;
    const std::filesystem::path target = data_root + looks_file;
    std::filesystem::path temporary = target;
    temporary += ".tmp";
    {
        // The stream lives in its own block so that it is closed before the rename; some platforms
        // refuse to rename an open file. Binary mode keeps line ends as "\n" everywhere.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Pushes the buffered text out now, so that a full disk shows in the stream state checked
        // next, before the old file is replaced.
        out.flush();
        if (!out) {
            // Closed before the removal, since an open file cannot be deleted on every platform.
            out.close();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            return false;
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        // Reuses error only to select the overload that does not throw; the result is false
        // whether or not the removal works.
        std::filesystem::remove(temporary, error);
        return false;
    }
    return true;
}

}  // namespace quillmere
