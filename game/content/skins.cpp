/*
 * Reads the skin catalogue and answers lookups by id, calling and side. A load runs in two passes:
 * the JSON becomes a list of skins, with the extra effects of each side kept in a separate table,
 * and then list and table are merged into one ready variant per skin and side. The free functions
 * at the end work on one process-wide catalogue, which stays empty until load_skins has been
 * called. Lookups hand out pointers into the catalogue's own containers, so loading the same
 * catalogue again leaves earlier pointers dangling.
 */
#include "game/content/skins.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <utility>

#include <nlohmann/json.hpp>

#include "engine/core/log.hpp"
#include "game/assets/game_data.hpp"
#include "game/content/item_rules.hpp"

namespace quillmere {

namespace {

using json = nlohmann::json;

// These words are both the keys looked for under "ambience" and the second half of the variant
// keys. A side missing here gets no variant, and find_for_side then answers with the plain skin.
constexpr const char* sides[] = {"humans", "smorcs"};

// The flag is separate from the list because an empty list is also what a missing or broken file
// leaves behind.
struct process_catalogue {
    skin_catalogue catalogue;
    bool loaded = false;
};

// A function-local static is built on the first call, so a lookup made before load_skins meets an
// empty catalogue rather than an unbuilt one.
process_catalogue& process_skins() {
    static process_catalogue state;
    return state;
}

// value() raises type error 306 for a container that is not an object, and get() type error
// 302 for a member of another type.
std::string text_of(const json& object, const char* key, const std::string& fallback = {}) {
    return object.value(key, fallback);
}

// True and false read as 1 and 0; any value but a number raises the library's type error.
float number_in(const json& object, const char* key, float fallback) {
    if (!object.is_object()) return object.value(key, fallback);  // raises the library's error
    const auto found = object.find(key);
    return found == object.end() ? fallback : number_of(*found);
}

// Whole particles: the fraction dropped, held inside 32 bits.
std::int32_t count_in(const json& object, const char* key, std::int32_t fallback) {
    // As in number_in, value() is called here for the type error it raises on a container that is
    // not an object.
    if (!object.is_object()) return object.value(key, fallback);
    const auto found = object.find(key);
    if (found == object.end()) return fallback;
    if (found->is_boolean()) return found->get<bool>() ? 1 : 0;
    // The library counts unsigned numbers as integers too, so they are kept out of this branch.
    // Read as a signed 64-bit value, a number of 2^63 or more would turn negative and clamp to the
    // minimum instead of the maximum.
    if (found->is_number_integer() && !found->is_number_unsigned()) {
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(
            found->get<std::int64_t>(), std::numeric_limits<std::int32_t>::min(),
            std::numeric_limits<std::int32_t>::max()));
    }
    if (found->is_number_unsigned()) {
        // An unsigned value needs no lower bound: 3000000000 becomes 2147483647.
        return static_cast<std::int32_t>(std::min<std::uint64_t>(found->get<std::uint64_t>(),
                                                                 std::numeric_limits<std::int32_t>::max()));
    }
    const double value = found->get<double>();
    // NaN has to go before the clamp, which would let it through to an integer conversion with no
    // defined result. Other fractions drop towards zero: 31.9 gives 31 and -2.7 gives -2.
    if (std::isnan(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(std::trunc(value), -2147483648.0, 2147483647.0));
}

// A vector or colour is exactly three numbers; any other value keeps the default.
glm::vec3 triple_in(const json& object, const char* key, const glm::vec3& fallback) {
    // find() on a value that is not an object gives end(), so a wrong container keeps the default
    // here, where number_in would raise.
    const auto found = object.find(key);
    if (found == object.end() || !found->is_array() || found->size() != 3) return fallback;
    return {number_of((*found)[0]), number_of((*found)[1]), number_of((*found)[2])};
}

// Appends to the list. One malformed effect raises out of read_skin_effect and ends the whole
// load.
void read_effect_list(const json& owner, std::vector<skin_effect>& out) {
    const auto found = owner.find("effects");
    if (found == owner.end()) return;
    // Walked as the library walks any value: null gives nothing, an object its member values.
    for (const json& effect : *found) out.push_back(read_skin_effect(effect));
}

// Effects common to both sides go into the skin itself. Those of one side go into side_effects
// under id/side, such as "ember/humans" for a skin with the id "ember", until load merges them.
skin read_skin(const json& element, std::map<std::string, std::vector<skin_effect>>& side_effects) {
    skin read;
    read.id = text_of(element, "id");
    read.name = text_of(element, "name");
    read.description = text_of(element, "description");
    read.class_ = text_of(element, "class");
    if (const auto ambience = element.find("ambience"); ambience != element.end()) {
        if (ambience->is_object()) {
            if (const auto sheen = ambience->find("sheen"); sheen != ambience->end()) {
                read.sheen_amount = number_in(*sheen, "amount", 0.0f);
                read.sheen_colour = triple_in(*sheen, "colour", read.sheen_colour);
            }
        }
        // An ambience that is not an object, null included, raises here, and load then empties the
        // catalogue.
        read.weapon_light = ambience->value("weapon_light", false);
        read_effect_list(*ambience, read.effects);
        for (const char* side : sides) {
            const auto extra = ambience->find(side);
            if (extra == ambience->end() || !extra->is_object()) continue;
            std::vector<skin_effect> effects;
            read_effect_list(*extra, effects);
            auto& list = side_effects[read.id + "/" + side];
            list.insert(list.end(), effects.begin(), effects.end());
        }
    }
    if (const auto models = element.find("models"); models != element.end() && models->is_object()) {
        // Side names are taken as they stand in the file, not checked against the list of sides. A
        // path that is not a string is skipped, while a name or description of the wrong type
        // raises.
        for (const auto& [side, path] : models->items()) {
            if (path.is_string()) read.models[side] = path.get<std::string>();
        }
    }
    return read;
}

// An empty path means no model, so it must stay empty; with the root in front it would read as a
// model to load.
void root_model_path(skin_effect& effect, const std::string& root) {
    if (!effect.model_path.empty()) effect.model_path = root + "/" + effect.model_path;
}

}  // namespace

// Starts from the defaults, under which particles, light and model are all off, and lets the
// presence of each block turn its part on. Keys missing inside a block keep the struct's defaults,
// apart from the style and the light range.
skin_effect read_skin_effect(const json& value) {
    skin_effect effect;
    effect.bone = text_of(value, "bone");
    effect.offset = triple_in(value, "offset", effect.offset);
    if (const auto particles = value.find("particles"); particles != value.end()) {
        const json& p = *particles;
        // The struct's empty style means no particles, so a block without a style needs a real one
        // to show anything.
        effect.style = text_of(p, "style", "flame");
        effect.born = triple_in(p, "born", effect.born);
        effect.dying = triple_in(p, "dying", effect.dying);
        effect.lifetime = number_in(p, "lifetime", effect.lifetime);
        effect.speed = number_in(p, "speed", effect.speed);
        effect.size = number_in(p, "size", effect.size);
        effect.radius = number_in(p, "radius", effect.radius);
        effect.count = count_in(p, "count", effect.count);
        effect.intensity = number_in(p, "intensity", effect.intensity);
    }
    if (const auto model = value.find("model"); model != value.end()) {
        const json& m = *model;
        effect.model_path = text_of(m, "path");
        effect.model_scale = number_in(m, "scale", effect.model_scale);
        effect.spin = number_in(m, "spin", effect.spin);
        effect.bob = number_in(m, "bob", effect.bob);
        // The key alone sets the flag: a tint that is not a list of three keeps white but still
        // counts as given.
        if (m.contains("tint")) {
            effect.has_tint = true;
            effect.tint = triple_in(m, "tint", effect.tint);
        }
    }
    if (const auto light = value.find("light"); light != value.end()) {
        const json& l = *light;
        effect.light_colour = triple_in(l, "colour", effect.light_colour);
        // The struct's range of 0 means no light. An empty "light" block therefore gives a white
        // light of range 3 and intensity 1.
        effect.light_range = number_in(l, "range", 3.0f);
        effect.light_intensity = number_in(l, "intensity", effect.light_intensity);
        effect.pulse = number_in(l, "pulse", effect.pulse);
        effect.period = number_in(l, "period", effect.period);
    }
    return effect;
}

// Clears first, so a missing file also leaves the catalogue empty. Model paths must get the root
// exactly once: the skins' own effects are rooted before being copied into variants, and the side
// effects as they are added.
void skin_catalogue::load(const std::string& data_root) {
    skins_.clear();
    side_effects_.clear();
    variants_.clear();
    const auto text = read_game_data(data_root + "/skins/catalog.json");
    if (!text) return;
    try {
        const json document = parse_game_data(*text);
        const json list = document.value("skins", json::array());
        for (const json& element : list) {
            skin read = read_skin(element, side_effects_);
            // A skin without an id is dropped, since find_by_id refuses an empty id.
            if (!read.id.empty()) skins_.push_back(std::move(read));
        }
    } catch (const std::exception& error) {
        orv::log_error("quillmere-online: the skin catalogue cannot be read:", error.what());
        // Skins read before the failing element go as well, so a broken file never yields half a
        // catalogue.
        skins_.clear();
        side_effects_.clear();
    }
    for (auto& worn : skins_) {
        for (auto& effect : worn.effects) root_model_path(effect, data_root);
    }
    for (const auto& worn : skins_) {
        for (const char* side : sides) {
            // Both sides get a variant even without extra effects; the side's own effects follow
            // the common ones.
            skin variant = worn;
            const std::string key = worn.id + "/" + side;
            if (const auto extra = side_effects_.find(key); extra != side_effects_.end()) {
                for (skin_effect effect : extra->second) {
                    root_model_path(effect, data_root);
                    variant.effects.push_back(std::move(effect));
                }
            }
            variants_.insert_or_assign(key, std::move(variant));
        }
    }
    side_effects_.clear();
}

const skin* skin_catalogue::find_by_id(const std::string& id) const {
    if (id.empty()) return nullptr;
    for (const auto& candidate : skins_) {
        if (candidate.id == id) return &candidate;
    }
    return nullptr;
}

const skin* skin_catalogue::find(const std::string& id, const std::string& class_name) const {
    const skin* found = find_by_id(id);
    if (found == nullptr) return nullptr;
    return found->class_.empty() || found->class_ == class_name ? found : nullptr;
}

std::string skin_catalogue::model_for_side(const std::string& id, const std::string& class_name,
                                           const std::string& side) const {
    const skin* found = find(id, class_name);
    if (found == nullptr) return {};
    const auto model = found->models.find(side);
    return model == found->models.end() ? std::string() : model->second;
}

// The plain skin decides whether the calling may wear it; the variant is looked up after that test
// has passed.
const skin* skin_catalogue::find_for_side(const std::string& id, const std::string& class_name,
                                          const std::string& side) const {
    const skin* found = find(id, class_name);
    if (found == nullptr) return nullptr;
    const auto variant = variants_.find(id + "/" + side);
    return variant == variants_.end() ? found : &variant->second;
}

const std::vector<skin>& load_skins(const std::string& data_root) {
    process_catalogue& state = process_skins();
    // Once per run, whatever the outcome: a failed load is not repeated.
    if (!state.loaded) {
        // Set before loading, so a later call with another data root changes nothing and pointers
        // already handed out stay valid.
        state.loaded = true;
        state.catalogue.load(data_root);
    }
    return state.catalogue.skins();
}

const skin* find_skin(const std::string& id, const std::string& class_name) {
    return process_skins().catalogue.find(id, class_name);
}

const skin* find_skin_by_id(const std::string& id) { return process_skins().catalogue.find_by_id(id); }

std::string skin_model_for_side(const std::string& id, const std::string& class_name, const std::string& side) {
    return process_skins().catalogue.model_for_side(id, class_name, side);
}

const skin* find_skin_for_side(const std::string& id, const std::string& class_name, const std::string& side) {
    return process_skins().catalogue.find_for_side(id, class_name, side);
}

}  // namespace quillmere
