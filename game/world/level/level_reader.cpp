/*
 * Builds a level from parsed JSON and holds the lenient value readers that other level code
 * shares. level_from_json walks the document and hands each section to its own reader, which
 * passes the field's present value as the fallback, so a missing key leaves the default in place.
 * Scalars of the wrong type mostly fall back too, but a non-numeric vector element throws and ends
 * the whole read. Ground data that does not match its grid is dropped with an entry in the level's
 * warnings. Terrain has an order to keep: resolution and paint layers must be read before the maps
 * that are checked against them.
 */
#include "game/world/level/level_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/core/log.hpp"
#include "game/content/item_rules.hpp"
#include "game/world/level/terrain_codec.hpp"
#include "game/world/level/water_kinds.hpp"

namespace quillmere {

namespace {

using json = nlohmann::json;

// A number beyond the float range would reach the terrain and the scene as infinity: it is held
// at the largest float instead, with one yellow line.
float hold_float(double value, const char* key) {
    // The range test below looks at the double, because the narrowed value no longer shows whether
    // anything was cut.
    const float held = saturate_to_float(value);
    if (!std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max()) {
        orv::log_warning("level:", key, "is beyond the float range and is held at", held);
    }
    return held;
}

// A JSON number cut toward zero into [low, high]; a value outside is held at the nearer end with
// one yellow line rather than converted with undefined results.
template <typename Int>
Int number_to_integer(const json& value, const char* key) {
    constexpr auto low = std::numeric_limits<Int>::min();
    constexpr auto high = std::numeric_limits<Int>::max();
    bool held = false;
    Int out = 0;
    // Unsigned is asked first because the library's is_number_integer() is true for unsigned
    // values as well, and one above the int64 range would not survive the signed branch. For a
    // 32-bit target, 3000000000 is held at 2147483647.
    if (value.is_number_unsigned()) {
        const auto v = value.get<std::uint64_t>();
        held = v > static_cast<std::uint64_t>(high);
        out = held ? high : static_cast<Int>(v);
    } else if (value.is_number_integer()) {
        const auto v = value.get<std::int64_t>();
        held = v < static_cast<std::int64_t>(low) || v > static_cast<std::int64_t>(high);
        out = static_cast<Int>(std::clamp<std::int64_t>(v, low, high));
    } else {
        // Fractions are cut toward zero without a warning: 2.7 gives 2 and -2.7 gives -2.
        const double v = std::trunc(value.get<double>());
        const std::int64_t wide = saturate_to_int64(v);
        // Converting back shows whether the 64-bit step lost the value: no int64 turns back into
        // 1e30, so that counts as held. 1e10 survives the trip, and for a 32-bit target the range
        // tests catch it.
        held = static_cast<double>(wide) != v || wide < static_cast<std::int64_t>(low) ||
               wide > static_cast<std::int64_t>(high);
        out = static_cast<Int>(std::clamp<std::int64_t>(wide, low, high));
    }
    if (held) orv::log_warning("level:", key, "does not fit a whole number and is held at", out);
    return out;
}

// Null means that the key is absent or that the value is no object, which lets the readers below
// be called on any JSON value. A key whose value is JSON null still gives a pointer. The pointer
// leads into the document and lives no longer than it does.
const json* member(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Booleans count as 1 and 0, as they do in the scalar float reader.
float read_vector_element(const json& element) {
    if (element.is_boolean()) return element.get<bool>() ? 1.0f : 0.0f;
    // Anything but a number raises the library's type error 302 here, which ends reading.
    return hold_float(element.get<double>(), "a vector element");
}

// A count: negative numbers count as none (they can never match a real count).
std::uint64_t json_count(const json& object, const char* key) {
    const json* value = member(object, key);
    if (!value || !value->is_number()) return 0;
    // Must come before the signed test, which also accepts unsigned values; a count above the
    // int64 range would otherwise be misread.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>();
    if (value->is_number_integer()) return static_cast<std::uint64_t>(std::max<std::int64_t>(value->get<std::int64_t>(), 0));
    const double v = std::trunc(value->get<double>());
    if (!(v > 0.0)) return 0;
    // The constant is 2 to the power 64. Converting a double that large to uint64 is undefined, so
    // it is held at the maximum; smaller values such as 2.9 simply lose their fraction.
    return v >= 18446744073709551616.0 ? std::numeric_limits<std::uint64_t>::max() : static_cast<std::uint64_t>(v);
}

// A NaN fails the comparison and so also gives the floor.
float floored(float value, float floor) { return value > floor ? value : floor; }

// Appends one record per array element, in file order, and leaves the list alone when the key is
// missing or is no array. An element that is not an object still yields a record, filled with the
// fallbacks, so positions match the file. Existing entries are kept, so a caller that wants to
// replace them must clear the list first.
template <typename Record, typename Apply>
void read_list(const json& document, const char* key, std::vector<Record>& list, Apply apply) {
    const json* array = member(document, key);
    if (!array || !array->is_array()) return;
    list.reserve(array->size());
    for (const json& element : *array) {
        Record record{};
        apply(element, record);
        list.push_back(std::move(record));
    }
}

// Each field falls back to the value already in the struct, so a partial or wrongly typed "noise"
// changes only what it spells out.
void read_noise(const json& value, orv::terrain_noise& noise) {
    noise.seed = json_value_or(value, "seed", noise.seed);
    noise.frequency = json_value_or(value, "frequency", noise.frequency);
    noise.octaves = json_value_or(value, "octaves", noise.octaves);
    noise.lacunarity = json_value_or(value, "lacunarity", noise.lacunarity);
    noise.gain = json_value_or(value, "gain", noise.gain);
    noise.amplitude = json_value_or(value, "amplitude", noise.amplitude);
    noise.flat_radius = json_value_or(value, "flat_radius", noise.flat_radius);
    noise.flat_falloff = json_value_or(value, "flat_falloff", noise.flat_falloff);
    noise.edge_falloff = json_value_or(value, "edge_falloff", noise.edge_falloff);
}

// Samples per side of the terrain's grid, in 64 bits so that no resolution overflows.
std::int64_t grid_samples(const level_terrain& terrain) { return static_cast<std::int64_t>(terrain.resolution) + 1; }

// The count of samples x samples is that of |samples| squared.
std::uint64_t grid_side(std::int32_t samples) {
    // Widened before the sign is flipped, since negating the smallest int32 would overflow in 32
    // bits. A negative count can get this far when the resolution is negative too: -4 gives a side
    // of 4.
    const auto wide_samples = static_cast<std::int64_t>(samples);
    return static_cast<std::uint64_t>(wide_samples < 0 ? -wide_samples : wide_samples);
}

// Whether count == a x b x c, without overflow.
bool product_is(std::uint64_t count, std::uint64_t a, std::uint64_t b, std::uint64_t c) {
    // Settles zero factors first, which also keeps the remainders below from dividing by zero.
    if (a == 0 || b == 0 || c == 0) return count == 0;
    // Divides the count down instead of multiplying the factors up. For 33282 bytes and 2 x 129 x
    // 129, the count goes to 16641 and then to 129, which equals c.
    if (count % a != 0) return false;
    count /= a;
    if (count % b != 0) return false;
    return count / b == c;
}

// Fills paint_weights only when the map fits the terrain as read so far, so resolution and
// paint_layers must already be set. Any mismatch adds a warning and leaves the weights as they
// were; the level itself still loads.
void read_paintmap(const json& value, level_terrain& terrain, std::vector<std::string>& warnings) {
    const std::int32_t samples = json_value_or(value, "samples", std::int32_t{0});
    const std::uint64_t layers = json_count(value, "layers");
    // A resolution of 128 needs 129 samples here. The layer count must match as well, because the
    // weights are stored per layer and would otherwise land on the wrong ones.
    if (samples != grid_samples(terrain) || layers != terrain.paint_layers.size()) {
        warnings.emplace_back("the painted ground was made against a different grid or set of layers, so it has been discarded");
        return;
    }
    auto bytes = decode_base64(json_value_or(value, "data", std::string{}));
    const std::uint64_t side = grid_side(samples);
    // One byte per sample and layer is expected, so a truncated or damaged text shows up as a
    // wrong length. Only the length is tested, not the weights themselves.
    if (!product_is(bytes.size(), layers, side, side)) {
        warnings.emplace_back("the painted ground did not unpack cleanly");
        return;
    }
    terrain.paint_weights = std::move(bytes);
}

// Works like read_paintmap, with one height per sample and no layers. The sample count is compared
// before decoding, so a map made for another resolution is never unpacked.
void read_heightmap(const json& value, level_terrain& terrain, std::vector<std::string>& warnings) {
    const std::int32_t samples = json_value_or(value, "samples", std::int32_t{0});
    if (samples != grid_samples(terrain)) {
        warnings.push_back("the sculpted ground was made at " + std::to_string(samples) + " samples and the terrain is now " +
                           std::to_string(grid_samples(terrain)) + ", so it has been discarded");
        return;
    }
    // The range that the encoded heights are spread over is handed to decode_heightmap; a missing
    // end counts as 0.
    const float high = json_value_or(value, "high", 0.0f);
    const float low = json_value_or(value, "low", 0.0f);
    auto heights = decode_heightmap(json_value_or(value, "data", std::string{}), low, high);
    const std::uint64_t side = grid_side(samples);
    if (!product_is(heights.size(), 1, side, side)) {
        warnings.emplace_back("the sculpted ground did not unpack cleanly");
        return;
    }
    terrain.heights = std::move(heights);
}

// The order matters: resolution is read first because both maps are measured against it, and
// paint_layers before the paintmap that counts them. A terrain that is no object keeps its
// defaults throughout.
void read_terrain(const json& value, level_terrain& terrain, std::vector<std::string>& warnings) {
    terrain.size = json_value_or(value, "size", terrain.size);
    terrain.resolution = json_value_or(value, "resolution", terrain.resolution);
    terrain.generated = json_value_or(value, "generated", terrain.generated);
    terrain.bounds_radius = json_value_or(value, "bounds_radius", terrain.bounds_radius);
    terrain.checker_first = json_vec3_or(value, "checker_first", terrain.checker_first);
    terrain.checker_second = json_vec3_or(value, "checker_second", terrain.checker_second);
    const bool object = value.is_object();
    if (object) {
        if (const json* noise = member(value, "noise")) read_noise(*noise, terrain.noise);
        // Layers take fixed fallbacks, height 0 and white, rather than the defaults of their
        // struct.
        read_list(value, "layers", terrain.layers, [](const json& e, orv::terrain_layer& layer) {
            layer.height = json_value_or(e, "height", 0.0f);
            layer.color = json_vec3_or(e, "color", glm::vec3(1.0f));
        });
    }
    terrain.base_texture = json_value_or(value, "base_texture", terrain.base_texture);
    terrain.base_tiling = json_value_or(value, "base_tiling", terrain.base_tiling);
    if (!object) return;
    read_list(value, "paint_layers", terrain.paint_layers, [](const json& e, orv::terrain_paint_layer& layer) {
        layer.name = json_value_or(e, "name", std::string("layer"));
        layer.color = json_vec3_or(e, "color", glm::vec3(0.5f));
        layer.texture = json_value_or(e, "texture", std::string{});
        layer.tiling = json_value_or(e, "tiling", 24.0f);
    });
    // Without paint layers there is nothing to weight, so a paintmap is then passed over without a
    // warning.
    if (const json* paintmap = member(value, "paintmap"); paintmap && !terrain.paint_layers.empty()) {
        read_paintmap(*paintmap, terrain, warnings);
    }
    if (const json* heightmap = member(value, "heightmap")) read_heightmap(*heightmap, terrain, warnings);
    if (const json* cliff = member(value, "cliff")) {
        // The presence of the key is what switches cliffs on; an empty object enables them with
        // the default colour, angle and blend.
        terrain.cliff.enabled = true;
        terrain.cliff.color = json_vec3_or(*cliff, "color", terrain.cliff.color);
        terrain.cliff.angle = json_value_or(*cliff, "angle", terrain.cliff.angle);
        terrain.cliff.blend = json_value_or(*cliff, "blend", terrain.cliff.blend);
    }
}

void read_lighting(const json& value, level_lighting& lighting) {
    lighting.sun_rotation = json_vec3_or(value, "sun_rotation", lighting.sun_rotation);
    lighting.sun_color = json_vec3_or(value, "sun_color", lighting.sun_color);
    lighting.ambient = json_vec3_or(value, "ambient", lighting.ambient);
    lighting.diffuse = json_vec3_or(value, "diffuse", lighting.diffuse);
    lighting.specular = json_vec3_or(value, "specular", lighting.specular);
}

// Prefers the "sky" object and otherwise derives three colours from the older background colour. A
// "sky" that is no object counts as absent.
void read_sky(const json& document, level_sky& sky) {
    const json* value = member(document, "sky");
    if (value && value->is_object()) {
        sky.zenith = json_vec3_or(*value, "zenith", sky.zenith);
        sky.horizon = json_vec3_or(*value, "horizon", sky.horizon);
        sky.ground = json_vec3_or(*value, "ground", sky.ground);
        // The clamp also applies to the fallback, and its lower end keeps the falloff above zero.
        sky.horizon_falloff = std::clamp(json_value_or(*value, "horizon_falloff", sky.horizon_falloff), 0.01f, 10.0f);
        sky.sun_color = json_vec3_or(*value, "sun_color", sky.sun_color);
        sky.sun_size = std::clamp(json_value_or(*value, "sun_size", sky.sun_size), 0.0f, 30.0f);
        sky.sun_glow = std::clamp(json_value_or(*value, "sun_glow", sky.sun_glow), 0.0f, 1.0f);
        sky.stars = std::clamp(json_value_or(*value, "stars", sky.stars), 0.0f, 2.0f);
        return;
    }
    // Files older than the sky object carry one background colour in the lighting.
    glm::vec3 c(0.05f, 0.05f, 0.07f);
    const json* lighting = member(document, "lighting");
    if (lighting && lighting->is_object()) c = json_vec3_or(*lighting, "clear_color", c);
    // The old colour becomes the horizon, with a darker, bluer zenith and a dimmed ground. The
    // default (0.05, 0.05, 0.07) gives a zenith of (0.0225, 0.03, 0.0665) and a ground of (0.03,
    // 0.03, 0.042). The other sky fields keep their defaults.
    sky.zenith = glm::vec3(0.45f * c.r, 0.6f * c.g, 0.95f * c.b);
    sky.horizon = c;
    sky.ground = glm::vec3(0.6f * c.r, 0.6f * c.g, 0.6f * c.b);
}

// Unlike the fog bank below, plain fog is not switched on by being present; it follows its own
// "enabled" key.
void read_fog(const json& value, level_fog& fog) {
    fog.enabled = json_value_or(value, "enabled", fog.enabled);
    fog.near = json_value_or(value, "near", fog.near);
    fog.far = json_value_or(value, "far", fog.far);
    fog.color = json_vec3_or(value, "color", fog.color);
    fog.match_background = json_value_or(value, "match_background", fog.match_background);
}

void read_fog_bank(const json& value, level_fog_bank& bank) {
    // The caller has checked that the value is an object, and that alone enables the bank, even
    // when it is empty.
    bank.enabled = true;
    bank.position = json_vec3_or(value, "position", bank.position);
    bank.radius = floored(json_value_or(value, "radius", bank.radius), 1.0f);
    bank.bottom = floored(json_value_or(value, "bottom", bank.bottom), 0.0f);
    // Uses the bottom read just above, so the two lines cannot be swapped. With a bottom of 5 and
    // a top of 3, the top becomes 5.1 and the bank keeps some thickness.
    bank.top = floored(json_value_or(value, "top", bank.top), bank.bottom + 0.1f);
    bank.density = floored(json_value_or(value, "density", bank.density), 0.0f);
    bank.color = json_vec3_or(value, "color", bank.color);
}

void read_horizon_wall(const json& value, level_horizon_wall& wall) {
    wall.enabled = true;
    wall.style = json_value_or(value, "style", wall.style);
    // Records whether the file names a ground at all, which the fallback on the next line would
    // hide. Any "ground" key turns the automatic choice off, even one whose value is of the wrong
    // type.
    wall.auto_ground = !value.contains("ground");
    wall.ground = json_value_or(value, "ground", wall.ground);
    wall.inset = floored(json_value_or(value, "inset", wall.inset), 0.0f);
    // The limits on height, tower spacing and haze hold for the defaults as well as for values
    // from the file.
    wall.height = std::clamp(json_value_or(value, "height", wall.height), 4.0f, 200.0f);
    wall.tower_every = std::clamp(json_value_or(value, "tower_every", wall.tower_every), 20.0f, 1000.0f);
    wall.haze = std::clamp(json_value_or(value, "haze", wall.haze), 0.0f, 1.0f);
    wall.gate = json_value_or(value, "gate", wall.gate);
}

void read_spawn(const json& e, level_spawn& s) {
    s.id = json_value_or(e, "id", s.id);
    s.position = json_vec3_or(e, "position", s.position);
    s.facing = json_value_or(e, "facing", s.facing);
    s.faction = json_value_or(e, "faction", s.faction);
}

// Reads both the radius and the size whatever the shape is; level_water::contains later uses the
// size for a rectangle and the radius otherwise.
void read_water(const json& e, level_water& w) {
    w.id = json_value_or(e, "id", w.id);
    w.position = json_vec3_or(e, "position", w.position);
    w.radius = json_value_or(e, "radius", w.radius);
    w.facing = json_value_or(e, "facing", w.facing);
    parse_area_shape(json_value_or(e, "shape", std::string{}), w.shape);
    // Needs at least two elements and ignores further ones, unlike the vec3 reader, which insists
    // on exactly three. An element that is neither number nor boolean still throws.
    if (const json* size = member(e, "size"); size && size->is_array() && size->size() >= 2) {
        w.size = glm::vec2(read_vector_element((*size)[0]), read_vector_element((*size)[1]));
    }
    parse_water_kind(json_value_or(e, "kind", std::string{}), w.kind);
}

void read_prop(const json& e, level_prop& p) {
    p.id = json_value_or(e, "id", p.id);
    p.model = json_value_or(e, "model", p.model);
    p.position = json_vec3_or(e, "position", p.position);
    p.rotation = json_vec3_or(e, "rotation", p.rotation);
    p.scale = json_vec3_or(e, "scale", p.scale);
    p.on_ground = json_value_or(e, "on_ground", p.on_ground);
    p.bottom_on_ground = json_value_or(e, "bottom_on_ground", p.bottom_on_ground);
    p.blocks = json_value_or(e, "blocks", p.blocks);
    p.landmark = json_value_or(e, "landmark", p.landmark);
}

// Collects the usable drops of one slot. Entries that are no object or name no item are skipped,
// so unlike read_list the result may be shorter than the array.
void read_drops(const json& slot, std::vector<level_drop>& drops) {
    const json* array = member(slot, "drops");
    if (!array || !array->is_array()) return;
    for (const json& e : *array) {
        // The limit counts drops that were kept, not entries seen, so skipped ones do not use it
        // up.
        if (drops.size() >= max_level_drops) break;
        if (!e.is_object()) continue;
        level_drop d{};
        d.item = json_value_or(e, "item", std::string{});
        if (d.item.empty()) continue;
        d.chance = std::clamp(json_value_or(e, "chance", d.chance), 0.0f, 1.0f);
        d.least = std::max(json_value_or(e, "least", d.least), 1);
        // Depends on the least value already being raised to 1 or more. A least of 3 with a most
        // of 2 gives 3 and 3, so the range is never reversed.
        d.most = std::max(json_value_or(e, "most", d.most), d.least);
        d.level = std::max(json_value_or(e, "level", d.level), 0);
        drops.push_back(std::move(d));
    }
}

void read_monster_slot(const json& e, level_monster_slot& m) {
    m.id = json_value_or(e, "id", m.id);
    m.kind = json_value_or(e, "kind", m.kind);
    m.count = json_value_or(e, "count", m.count);
    m.position = json_vec3_or(e, "position", m.position);
    m.radius = json_value_or(e, "radius", m.radius);
    m.hover_height = json_value_or(e, "hover_height", m.hover_height);
    m.respawn_seconds = json_value_or(e, "respawn_seconds", m.respawn_seconds);
    m.spawns_daily_at = json_value_or(e, "spawns_daily_at", m.spawns_daily_at);
    m.idle_clip = json_value_or(e, "idle_clip", m.idle_clip);
    m.walk_clip = json_value_or(e, "walk_clip", m.walk_clip);
    m.attack_clip = json_value_or(e, "attack_clip", m.attack_clip);
    m.hit_clip = json_value_or(e, "hit_clip", m.hit_clip);
    m.death_clip = json_value_or(e, "death_clip", m.death_clip);
    m.scale = json_value_or(e, "scale", m.scale);
    m.name = json_value_or(e, "name", m.name);
    m.max_health = json_value_or(e, "max_health", m.max_health);
    // Level and experience scale are clamped at both ends, while damage, aggro range and leash
    // range further down are only kept from going negative.
    m.level = std::clamp(json_value_or(e, "level", m.level), 0, 40);
    read_drops(e, m.drops);
    m.least_coins = std::max<std::int64_t>(json_value_or(e, "least_coins", m.least_coins), 0);
    // Least coins must be read first, as it is the floor here: 50 and 20 become 50 and 50. Both
    // are 64-bit, which is why the line above names the type for its literal 0.
    m.most_coins = std::max(json_value_or(e, "most_coins", m.most_coins), m.least_coins);
    m.attack_damage = floored(json_value_or(e, "attack_damage", m.attack_damage), 0.0f);
    m.aggro_range = floored(json_value_or(e, "aggro_range", m.aggro_range), 0.0f);
    m.leash_range = floored(json_value_or(e, "leash_range", m.leash_range), 0.0f);
    m.experience_scale = std::clamp(json_value_or(e, "experience_scale", m.experience_scale), 0.0f, 100.0f);
    m.boss = json_value_or(e, "boss", m.boss);
}

void read_blocker(const json& e, level_blocker& b) {
    b.id = json_value_or(e, "id", b.id);
    b.position = json_vec3_or(e, "position", b.position);
    // Works on each axis separately, so no side is thinner than 0.05: a size of (2, 0, 1) becomes
    // (2, 0.05, 1), and negative sides are raised too.
    b.size = glm::max(json_vec3_or(e, "size", b.size), glm::vec3(0.05f));
    b.yaw = json_value_or(e, "yaw", b.yaw);
}

void read_music(const json& e, level_music_region& m) {
    m.id = json_value_or(e, "id", m.id);
    m.track = json_value_or(e, "track", m.track);
    m.position = json_vec3_or(e, "position", m.position);
    m.radius = json_value_or(e, "radius", m.radius);
    m.fade_seconds = json_value_or(e, "fade_seconds", m.fade_seconds);
    m.volume = json_value_or(e, "volume", m.volume);
}

void read_npc(const json& e, level_npc& n) {
    n.id = json_value_or(e, "id", n.id);
    n.model = json_value_or(e, "model", n.model);
    // Negative scales become 0; a missing key keeps the default unless that is below 0.
    n.scale = floored(json_value_or(e, "scale", n.scale), 0.0f);
    n.on_ground = json_value_or(e, "on_ground", n.on_ground);
    n.kind = json_value_or(e, "kind", n.kind);
    n.name = json_value_or(e, "name", n.name);
    n.position = json_vec3_or(e, "position", n.position);
    n.facing = json_value_or(e, "facing", n.facing);
    n.idle_clip = json_value_or(e, "idle_clip", n.idle_clip);
    n.role = json_value_or(e, "role", n.role);
    n.reach = json_value_or(e, "reach", n.reach);
    n.quest = json_value_or(e, "quest", n.quest);
}

void read_light(const json& e, level_light& l) {
    l.id = json_value_or(e, "id", l.id);
    l.position = json_vec3_or(e, "position", l.position);
    l.color = json_vec3_or(e, "color", l.color);
    l.range = json_value_or(e, "range", l.range);
    l.intensity = json_value_or(e, "intensity", l.intensity);
    l.flicker = json_value_or(e, "flicker", l.flicker);
    // Only the flame is bounded; range and intensity are taken as the file gives them, within the
    // float range.
    l.flame = floored(json_value_or(e, "flame", l.flame), 0.0f);
}

void read_portal(const json& e, level_portal& p) {
    p.id = json_value_or(e, "id", p.id);
    p.position = json_vec3_or(e, "position", p.position);
    p.label = json_value_or(e, "label", p.label);
    p.radius = json_value_or(e, "radius", p.radius);
    p.color = json_vec3_or(e, "color", p.color);
    p.height = json_value_or(e, "height", p.height);
    // Stored as written, without checking the name. The check comes when the target is opened by
    // name, through level_file_path or the gate cache.
    p.target_level = json_value_or(e, "target_level", p.target_level);
    p.target_spawn = json_value_or(e, "target_spawn", p.target_spawn);
}

}  // namespace

// Takes strings only: a number or boolean gives the fallback and is not turned into text.
template <>
std::string json_value_or<std::string>(const json& object, const char* key, std::string fallback) {
    const json* value = member(object, key);
    if (!value || !value->is_string()) return fallback;
    return value->get<std::string>();
}

// Accepts booleans as 1 and 0, which the 64-bit version below does not. Other non-numbers give the
// fallback without a warning, while numbers are cut and held by number_to_integer.
template <>
std::int32_t json_value_or<std::int32_t>(const json& object, const char* key, std::int32_t fallback) {
    const json* value = member(object, key);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (!value->is_number()) return fallback;
    return number_to_integer<std::int32_t>(*value, key);
}

// A boolean gives the fallback here, unlike in the 32-bit version.
template <>
std::int64_t json_value_or<std::int64_t>(const json& object, const char* key, std::int64_t fallback) {
    const json* value = member(object, key);
    if (!value || !value->is_number()) return fallback;
    return number_to_integer<std::int64_t>(*value, key);
}

// Takes true and false only; a 1 or 0 in the file gives the fallback.
template <>
bool json_value_or<bool>(const json& object, const char* key, bool fallback) {
    const json* value = member(object, key);
    if (!value || !value->is_boolean()) return fallback;
    return value->get<bool>();
}

// Booleans become 1 and 0, and numbers pass through hold_float, so the key appears in the log line
// when one is out of range.
template <>
float json_value_or<float>(const json& object, const char* key, float fallback) {
    const json* value = member(object, key);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>() ? 1.0f : 0.0f;
    if (!value->is_number()) return fallback;
    return hold_float(value->get<double>(), key);
}

// An array of the wrong length falls back quietly, but one of three with a wrong element throws:
// [1, 2] gives the fallback, while [1, 2, "x"] ends the read.
glm::vec3 json_vec3_or(const json& object, const char* key, const glm::vec3& fallback) {
    const json* value = member(object, key);
    if (!value || !value->is_array() || value->size() != 3) return fallback;
    return glm::vec3(read_vector_element((*value)[0]), read_vector_element((*value)[1]),
                     read_vector_element((*value)[2]));
}

// The counterpart of json_vec3_or, writing the three-element array it expects; widening a float to
// double loses nothing.
json vec3_to_json(const glm::vec3& value) {
    return json::array({static_cast<double>(value.x), static_cast<double>(value.y), static_cast<double>(value.z)});
}

// Reads the whole document into a fresh level. Mismatched ground data ends up in the level's
// warnings, whereas too new a format or a bad vector element throws, which load_level reports with
// the path.
level level_from_json(const json& document) {
    // A missing format counts as 0 and is accepted, as is 1; from 2 upward the file is refused
    // before anything else is read.
    const std::int32_t format = json_value_or(document, "format", std::int32_t{0});
    if (format > 1) {
        throw std::runtime_error("level was written by a newer editor (format " + std::to_string(format) +
                                 ", this reads up to 1)");
    }
    level out;
    out.name = json_value_or(document, "name", out.name);
    out.display_name = json_value_or(document, "display_name", out.display_name);
    if (const json* terrain = member(document, "terrain")) read_terrain(*terrain, out.terrain, out.warnings);
    if (const json* lighting = member(document, "lighting")) read_lighting(*lighting, out.lighting);
    // Gets the whole document rather than the "sky" value, because the older colour sits under
    // "lighting".
    read_sky(document, out.sky);
    out.pvp = json_value_or(document, "pvp", out.pvp);
    out.parties_across_sides = json_value_or(document, "parties_across_sides", out.parties_across_sides);
    // More forgiving than peek_level_gate: text here leaves the default, where the gate reader
    // throws.
    out.min_level = json_value_or(document, "min_level", out.min_level);
    // A document that is no object has yielded only fallbacks so far and comes back as a default
    // level with the derived sky colours.
    if (!document.is_object()) return out;

    if (const json* factions = member(document, "factions"); factions && factions->is_array()) {
        for (const json& e : *factions) {
            // Entries that are no string are skipped. A list that stays empty admits every
            // faction, as name_list_admits defines it.
            if (e.is_string()) out.factions.push_back(e.get<std::string>());
        }
    }
    if (const json* fog = member(document, "fog")) read_fog(*fog, out.fog);
    if (const json* bank = member(document, "fog_bank"); bank && bank->is_object()) read_fog_bank(*bank, out.fog_bank);
    if (const json* wall = member(document, "horizon_wall"); wall && wall->is_object()) {
        read_horizon_wall(*wall, out.horizon_wall);
    }
    if (const json* spawns = member(document, "spawns"); spawns && spawns->is_array() && !spawns->empty()) {
        // read_list appends, so the spawns that a fresh level starts with have to go first. They
        // are dropped only when the file brings at least one of its own, so a missing or empty
        // list keeps them.
        out.spawns.clear();
        read_list(document, "spawns", out.spawns, read_spawn);
    }
    // The remaining lists are independent of each other, and a missing one leaves its member as
    // the fresh level had it.
    read_list(document, "water", out.water, read_water);
    read_list(document, "props", out.props, read_prop);
    read_list(document, "monster_slots", out.monster_slots, read_monster_slot);
    read_list(document, "blockers", out.blockers, read_blocker);
    read_list(document, "music", out.music, read_music);
    read_list(document, "npcs", out.npcs, read_npc);
    read_list(document, "lights", out.lights, read_light);
    read_list(document, "portals", out.portals, read_portal);
    return out;
}

}  // namespace quillmere
