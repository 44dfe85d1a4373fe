#pragma once
// The skin catalogue skins/catalog.json: body models per side, weapon sheen and light, and the
// effects hung on bones, with one variant per player side carrying that side's extra effects.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <nlohmann/json_fwd.hpp>

namespace quillmere {

struct skin_effect {
    std::string bone;
    glm::vec3 offset{0.0f, 0.0f, 0.0f};
    // Particles; an empty style means none.
    std::string style;
    glm::vec3 born{1.0f, 1.0f, 1.0f};
    glm::vec3 dying{0.0f, 0.0f, 0.0f};
    float lifetime = 1.0f;
    float speed = 0.5f;
    float size = 0.15f;
    float radius = 0.06f;
    std::int32_t count = 32;
    float intensity = 1.0f;
    // Point light; a range of 0 means none.
    glm::vec3 light_colour{1.0f, 1.0f, 1.0f};
    float light_range = 0.0f;
    float light_intensity = 1.0f;
    float pulse = 0.0f;
    float period = 2.0f;
    // Model on the bone; an empty path means none. Loaded paths carry the data root in front.
    std::string model_path;
    float model_scale = 1.0f;
    float spin = 90.0f;
    float bob = 0.0f;
    bool has_tint = false;
    glm::vec3 tint{1.0f, 1.0f, 1.0f};
};

struct skin {
    std::string id;
    std::string name;
    std::string description;
    std::string class_;  // "class" in the file; empty: every calling
    std::map<std::string, std::string> models;  // side name -> body model path
    float sheen_amount = 0.0f;
    glm::vec3 sheen_colour{1.0f, 1.0f, 1.0f};
    bool weapon_light = false;
    std::vector<skin_effect> effects;
};

// One catalogue as read from a file. The game uses the process-wide one through the functions
// below; tests and tools may read their own.
class skin_catalogue {
public:
    // Reads <root>/skins/catalog.json in place of what the catalogue held. A file that cannot be
    // read as a whole is reported in one red line and gives no skins; a missing file, quietly.
    void load(const std::string& data_root);
    const std::vector<skin>& skins() const { return skins_; }
    const skin* find(const std::string& id, const std::string& class_name) const;
    const skin* find_by_id(const std::string& id) const;
    std::string model_for_side(const std::string& id, const std::string& class_name, const std::string& side) const;
    const skin* find_for_side(const std::string& id, const std::string& class_name, const std::string& side) const;

private:
    // Destroyed in reverse: the variants first, then the side effects, then the list.
    std::vector<skin> skins_;
    std::map<std::string, std::vector<skin_effect>> side_effects_;  // only while reading
    std::map<std::string, skin> variants_;                          // id + "/" + side
};

// Loads the process-wide catalogue on the first call only; later calls just return the list.
const std::vector<skin>& load_skins(const std::string& data_root);
// The first skin with the id, when it may be worn by the calling; null otherwise.
const skin* find_skin(const std::string& id, const std::string& class_name);
const skin* find_skin_by_id(const std::string& id);
// The body model of the skin for the side; empty when there is none.
std::string skin_model_for_side(const std::string& id, const std::string& class_name, const std::string& side);
// The side's variant of the skin ("humans", "smorcs"), else the skin itself.
const skin* find_skin_for_side(const std::string& id, const std::string& class_name, const std::string& side);
// Throws the JSON library's type error for a value of the wrong type.
skin_effect read_skin_effect(const nlohmann::json& value);

}  // namespace quillmere
