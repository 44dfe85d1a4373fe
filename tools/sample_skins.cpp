/*
 * Builds the catalogue entry of one hero skin and the two glTF bodies it names, one for each side.
 * Both functions take the paths from the same constants: the entry holds them bare and the file
 * map puts "assets/" in front, so a change to a constant reaches both.
 */
#include "tools/sample_skins.hpp"

#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "game/content/character_class.hpp"
#include "tools/unit_fixtures.hpp"

namespace quillmere::tools {

namespace {

const std::string humans_body = "characters/skins/gilded_warden.gltf";
const std::string smorcs_body = "characters/skins/gilded_warden_smorc.gltf";

// A figure of boxes with every calling's clips, so it plays whatever the wearer casts and walks.
std::string skin_body(const glm::vec4& colour, float height) {
    rig_options options;
    options.height = height;
    options.arm_down_degrees = 60.0f;
    made_rig rig = make_unit_rig({}, options);
    use_mixamo_joint_names(rig);
    // A set, because callings may share clip names and the figure needs each one once. Empty names
    // are left out, so a calling without some clip adds nothing.
    std::set<std::string> names;
    for (const character_class_id id : all_character_class_ids()) {
        const animation_set& a = character_class_of(id).clips;
        for (const std::string& name : {a.idle, a.walk, a.run, a.death, a.hit, a.casting, a.stunned, a.rest}) {
            if (!name.empty()) names.insert(name);
        }
    }
    std::vector<unit_clip> clips;
    for (const std::string& name : names) {
        // Only the spellings "Idle" and "idle" count; a clip named otherwise gets the values of a
        // moving one.
        const bool idle = name.find("Idle") != std::string::npos || name.find("idle") != std::string::npos;
        clips.push_back({name, idle ? 2.0f : 1.0f, {}, idle ? 4.0f : 20.0f});
    }
    return make_unit_figure(rig, clips, colour).gltf();
}

}  // namespace

nlohmann::json sample_body_skins() {
    // array() is spelt out so the catalogue stays a list even with a single entry.
    return nlohmann::json::array(
        {{{"id", sample_body_skin},
          {"name", "Gilded Warden"},
          {"description", "Gold-chased armour of the old wardens, for any calling."},
          {"models", {{"humans", humans_body}, {"smorcs", smorcs_body}}},
          {"ambience", {{"sheen", {{"amount", 0.6}, {"colour", {1.0, 0.85, 0.35}}}}}}}});
}

std::map<std::string, std::string> sample_skin_files() {
    return {{"assets/" + humans_body, skin_body({0.95f, 0.78f, 0.25f, 1.0f}, 1.85f)},
            {"assets/" + smorcs_body, skin_body({0.55f, 0.8f, 0.3f, 1.0f}, 2.0f)}};
}

}  // namespace quillmere::tools
