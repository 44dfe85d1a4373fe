/*
 * Collects the reasons a level would fail in the game into one list of sentences and changes
 * nothing in the level itself. validate_level starts that list from the warnings the level already
 * carries, then passes it by reference through the id checker and the helper checks, so the order
 * of calls is the order of the report. Asset paths are tested for leaving the asset folder before
 * they are joined to the root and looked up. The monster check relies on drop_entry_rarity, which
 * can also be called alone, as can the search for an unused id.
 */
#include "game/world/level/level_validator.hpp"

#include <filesystem>
#include <map>
#include <optional>
#include <unordered_set>

#include "engine/model/gltf_reader.hpp"

#include "game/assets/game_data.hpp"
#include "game/content/creatures.hpp"
#include "game/content/item_rules.hpp"
#include "game/content/items.hpp"
#include "game/content/model_catalogue.hpp"
#include "game/world/faction.hpp"
#include "game/world/level/level_paths.hpp"
#include "game/world/loot.hpp"

namespace quillmere {

namespace {

// Compared with the byte drop_entry_rarity writes, which is the rarity enumerator's own value, so
// the two must stay equal; renumbering that enum would move the boss-only rule to another rarity.
constexpr std::uint8_t legendary = 3;

// An absolute path on the right of the join replaces the root, and ".." parts are kept, so callers
// run stays_under_asset_root first.
std::string asset_path(const std::string& root, const std::string& path) {
    return (std::filesystem::path(root) / path).generic_string();
}

bool asset_missing(const std::string& root, const std::string& path) { return !asset_exists(asset_path(root, path)); }

// One set of ids serves all calls to check, so ids must differ across lists as well as within one:
// a prop "gate" followed by a portal "gate" gives "duplicate id 'gate' on a portal". The label is
// that of the later element. Empty ids never enter the set, so two of them give two "has no id"
// lines and no duplicate.
class id_checker {
public:
    explicit id_checker(std::vector<std::string>& problems) : problems_(problems) {}

    template <typename List>
    void check(const List& list, const char* label) {
        for (const auto& element : list) {
            if (element.id.empty()) {
                problems_.push_back(std::string(label) + " has no id");
            } else if (!seen_.insert(element.id).second) {
                problems_.push_back("duplicate id '" + element.id + "' on " + label);
            }
        }
    }

private:
    std::vector<std::string>& problems_;
    std::unordered_set<std::string> seen_;
};

void check_monster_slots(const level& lv, std::vector<std::string>& problems) {
    for (const auto& slot : lv.monster_slots) {
        const std::string who = "monster slot '" + slot.id + "'";
        if (!find_model(slot.kind)) problems.push_back(who + " wants unknown kind '" + slot.kind + "'");
        if (slot.count < 1) problems.push_back(who + " spawns nothing");
        for (const auto& drop : slot.drops) {
            std::uint8_t rarity = 0;
            // The rarity is read only after a successful lookup, so an unknown item is reported
            // once and never judged by the 0 above.
            if (!drop_entry_rarity(drop.item, rarity)) {
                problems.push_back(who + " drops unknown item '" + drop.item + "'");
            } else if (rarity == legendary && !slot.boss) {
                problems.push_back(who + " drops a legendary ('" + drop.item + "') but is not a boss");
            }
        }
    }
}

// Asset paths that would leave the asset folder are reported and never looked for.
const char* escape_sentence = "', which leads outside the asset folder";

void check_files(const level& lv, const std::string& root, std::vector<std::string>& problems) {
    for (const auto& music : lv.music) {
        const std::string who = "music region '" + music.id + "'";
        if (music.track.empty()) {
            problems.push_back(who + " names no track");
        } else if (!stays_under_asset_root(music.track)) {
            problems.push_back(who + " wants track '" + music.track + escape_sentence);
        } else if (!root.empty() && asset_missing(root, music.track)) {
            problems.push_back(who + " wants missing track '" + music.track + "'");
        }
    }
    for (const auto& npc : lv.npcs) {
        const std::string who = "npc '" + npc.id + "'";
        if (npc.model.empty()) {
            // The kind matters only when no model is named; with a model present an unknown kind
            // goes unreported.
            if (!find_villager_kind(npc.kind)) problems.push_back(who + " wants unknown kind '" + npc.kind + "'");
        } else if (!stays_under_asset_root(npc.model)) {
            problems.push_back(who + " wants model '" + npc.model + escape_sentence);
        } else if (!root.empty() && asset_missing(root, npc.model)) {
            problems.push_back(who + " wants missing model '" + npc.model + "'");
        }
    }
    for (const auto& portal : lv.portals) {
        const std::string who = "portal '" + portal.id + "'";
        // A target spawn can be looked up only when the portal leads back into this same level,
        // since no other level is at hand here. An empty target spawn is accepted.
        if (portal.target_level.empty()) {
            problems.push_back(who + " leads nowhere");
        } else if (portal.target_level == lv.name && !portal.target_spawn.empty() && !lv.find_spawn(portal.target_spawn)) {
            problems.push_back(who + " targets spawn '" + portal.target_spawn + "', which this level does not have");
        }
    }
    // A model is judged by its first bytes, as the world builder reads it, whatever its name, and
    // refused in the builder's words; each file once. Empty: no file; an empty text: a glTF.
    std::map<std::string, std::optional<std::string>> refusals;
    const auto refusal_of = [&](const std::string& path) {
        // A fresh entry starts as an empty optional, so a file that cannot be read keeps that
        // state and is not tried again. Ten props sharing one missing model cost one read but
        // still give ten sentences.
        auto [at, fresh] = refusals.try_emplace(path);
        if (fresh) {
            if (const std::optional<std::string> bytes = read_asset(asset_path(root, path))) {
                at->second = orv::gltf_form_of(*bytes) == orv::gltf_form::neither ? orv::gltf_form_refusal(*bytes) : "";
            }
        }
        return at->second;
    };
    for (const auto& prop : lv.props) {
        const std::string who = "prop '" + prop.id + "'";
        if (prop.model.empty()) {
            problems.push_back(who + " has no model");
        } else if (!stays_under_asset_root(prop.model)) {
            problems.push_back(who + " uses '" + prop.model + escape_sentence);
        } else if (root.empty()) {
            // Without a root the prop is done here, before refusal_of could touch the disk.
            continue;
        } else if (const std::optional<std::string> refusal = refusal_of(prop.model); !refusal) {
            problems.push_back(who + " refers to a missing model '" + prop.model + "'");
        } else if (!refusal->empty()) {
            problems.push_back(who + " uses '" + prop.model + "': " + *refusal);
        }
    }
}

void check_terrain(const level& lv, std::vector<std::string>& problems) {
    // The negated comparison also catches a size that is NaN, which a plain "size <= 0" would let
    // through.
    if (!(lv.terrain.size > 0.0f) || lv.terrain.resolution < 1) problems.emplace_back("the terrain has no area");
    if (!stays_under_asset_root(lv.terrain.base_texture)) {
        problems.push_back("the terrain's base texture '" + lv.terrain.base_texture + "' leads outside the asset folder");
    }
    for (const auto& layer : lv.terrain.paint_layers) {
        if (!stays_under_asset_root(layer.texture)) {
            problems.push_back("paint layer '" + layer.name + "' uses texture '" + layer.texture + escape_sentence);
        }
    }
}

}  // namespace

bool drop_entry_rarity(const std::string& item, std::uint8_t& rarity) {
    if (item == "@junk") {
        rarity = 0;
        return true;
    }
    if (is_rarity_tag(level_drop{item})) {
        // Parsed into a local first, so a tag that fails to parse leaves the caller's value
        // untouched.
        quillmere::rarity parsed{};
        if (!parse_rarity(item.substr(1), parsed)) return false;
        rarity = static_cast<std::uint8_t>(parsed);
        return true;
    }
    const item_definition* known = find_item(item);
    if (!known) return false;
    rarity = static_cast<std::uint8_t>(known->rarity);
    return true;
}

std::vector<std::string> validate_level(const level& lv, const std::string& asset_root) {
    std::vector<std::string> problems = lv.warnings;
    if (lv.name.empty()) problems.emplace_back("the level has no name");
    if (lv.spawns.empty()) problems.emplace_back("the level has no spawn point, so the player has nowhere to arrive");

    id_checker ids(problems);
    ids.check(lv.spawns, "a spawn point");
    ids.check(lv.props, "a prop");
    ids.check(lv.monster_slots, "a monster slot");
    ids.check(lv.npcs, "an npc");
    ids.check(lv.lights, "a light");
    ids.check(lv.portals, "a portal");
    ids.check(lv.music, "a music region");
    ids.check(lv.blockers, "a blocker");

    check_monster_slots(lv, problems);
    check_files(lv, asset_root, problems);

    for (const auto& name : lv.factions) {
        faction side{};
        // The order matters: side holds a meaningful faction only once parse_faction has
        // succeeded.
        if (!parse_faction(name, side) || !is_player_faction(side)) {
            problems.push_back("'" + name + "' is not a faction a player can be");
        }
    }
    check_terrain(lv, problems);
    return problems;
}

std::string fresh_level_id(const level& lv, const std::string& prefix) {
    std::unordered_set<std::string> used;
    const auto add = [&used](const auto& list) {
        for (const auto& element : list) used.insert(element.id);
    };
    add(lv.spawns);
    add(lv.props);
    add(lv.monster_slots);
    add(lv.npcs);
    add(lv.water);
    add(lv.lights);
    add(lv.portals);
    add(lv.music);
    add(lv.blockers);
    // Counts up from 1 and so fills gaps: with "prop_1" and "prop_3" taken, the prefix "prop"
    // gives "prop_2". The set is finite, so the loop ends. Nothing is reserved; a second call
    // before the new element joins the level returns the same id.
    for (std::size_t n = 1;; ++n) {
        std::string candidate = prefix + "_" + std::to_string(n);
        if (!used.count(candidate)) return candidate;
    }
}

}  // namespace quillmere
