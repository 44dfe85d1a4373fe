/*
 * Turns a level record into its JSON document and saves that document by replacing the target
 * file. level_to_json assembles the sections from one small converter per kind of record, with
 * list_to_json running the converters over the lists; several optional parts are left out when
 * they are off or empty. write_level builds the whole document in memory and searches it and the
 * sculpted heights for numbers that could not be read back before it opens the temporary file. The
 * target is replaced only as the last step, once the text has been written and finished.
 */
#include "game/world/level/level_writer.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "game/world/level/level_reader.hpp"
#include "game/world/level/terrain_codec.hpp"
#include "game/world/level/water_kinds.hpp"

namespace quillmere {

namespace {

using json = nlohmann::json;

// A double holds any float exactly, so narrowing on reading gives the same float back. The file
// shows the double's digits: 0.1f is written as 0.10000000149011612.
double wide(float value) { return static_cast<double>(value); }

json terrain_to_json(const level_terrain& t) {
    json out = json::object();
    out["size"] = wide(t.size);
    out["resolution"] = t.resolution;
    out["generated"] = t.generated;
    out["noise"] = terrain_noise_to_json(t.noise);
    out["checker_first"] = vec3_to_json(t.checker_first);
    out["checker_second"] = vec3_to_json(t.checker_second);
    json layers = json::array();
    for (const auto& layer : t.layers) layers.push_back({{"height", wide(layer.height)}, {"color", vec3_to_json(layer.color)}});
    out["layers"] = std::move(layers);
    if (t.bounds_radius > 0.0f) out["bounds_radius"] = wide(t.bounds_radius);
    // The tiling is saved only together with a texture, so a tiling set without one is lost on
    // saving. Paint layers follow the same rule.
    if (!t.base_texture.empty()) {
        out["base_texture"] = t.base_texture;
        out["base_tiling"] = wide(t.base_tiling);
    }
    if (!t.paint_layers.empty()) {
        json paint = json::array();
        for (const auto& layer : t.paint_layers) {
            json entry = {{"name", layer.name}, {"color", vec3_to_json(layer.color)}};
            if (!layer.texture.empty()) {
                entry["texture"] = layer.texture;
                entry["tiling"] = wide(layer.tiling);
            }
            paint.push_back(std::move(entry));
        }
        out["paint_layers"] = std::move(paint);
        // Weights are written only inside the paint layer branch, because their layer count comes
        // from that list; weights without layers are dropped.
        if (!t.paint_weights.empty()) {
            // A side of N cells has N + 1 sample points, so resolution 128 gives 129. The cast
            // comes before the addition, which is therefore done in 64 bits.
            out["paintmap"] = {{"samples", static_cast<std::int64_t>(t.resolution) + 1},
                               {"layers", static_cast<std::uint64_t>(t.paint_layers.size())},
                               {"data", encode_base64(t.paint_weights)}};
        }
    }
    if (!t.heights.empty()) {
        float low = 0.0f;
        float high = 0.0f;
        // Needs its own statement, because it fills low and high. Inside the braces below, whose
        // elements are evaluated left to right, both bounds would be read as 0 before the encoding
        // ran.
        std::string data = encode_heightmap(t.heights, low, high);
        out["heightmap"] = {{"samples", static_cast<std::int64_t>(t.resolution) + 1},
                            {"low", wide(low)},
                            {"high", wide(high)},
                            {"data", std::move(data)}};
    }
    if (t.cliff.enabled) {
        out["cliff"] = {{"color", vec3_to_json(t.cliff.color)}, {"angle", wide(t.cliff.angle)}, {"blend", wide(t.cliff.blend)}};
    }
    return out;
}

json lighting_to_json(const level_lighting& l) {
    // The library makes an object of a braced list only if each element is a pair that starts with
    // a string; one entry of another form would turn the whole section into an array.
    return {{"sun_rotation", vec3_to_json(l.sun_rotation)}, {"sun_color", vec3_to_json(l.sun_color)},
            {"ambient", vec3_to_json(l.ambient)},           {"diffuse", vec3_to_json(l.diffuse)},
            {"specular", vec3_to_json(l.specular)}};
}

json sky_to_json(const level_sky& s) {
    return {{"zenith", vec3_to_json(s.zenith)},        {"horizon", vec3_to_json(s.horizon)},
            {"ground", vec3_to_json(s.ground)},        {"horizon_falloff", wide(s.horizon_falloff)},
            {"sun_color", vec3_to_json(s.sun_color)},  {"sun_size", wide(s.sun_size)},
            {"sun_glow", wide(s.sun_glow)},            {"stars", wide(s.stars)}};
}

json fog_to_json(const level_fog& f) {
    return {{"enabled", f.enabled},
            {"near", wide(f.near)},
            {"far", wide(f.far)},
            {"color", vec3_to_json(f.color)},
            {"match_background", f.match_background}};
}

json spawn_to_json(const level_spawn& s) {
    json out = {{"id", s.id}, {"position", vec3_to_json(s.position)}, {"facing", wide(s.facing)}};
    if (!s.faction.empty()) out["faction"] = s.faction;
    return out;
}

json water_to_json(const level_water& w) {
    json out = {{"id", w.id}, {"position", vec3_to_json(w.position)}, {"kind", water_kind_name(w.kind)}};
    // Only a rectangle names its shape. For any other shape the key is absent and the radius is
    // stored instead, so the size and facing of such water are not saved.
    if (w.shape == area_shape::rectangle) {
        out["shape"] = area_shape_name(w.shape);
        out["size"] = json::array({wide(w.size.x), wide(w.size.y)});
        out["facing"] = wide(w.facing);
    } else {
        out["radius"] = wide(w.radius);
    }
    return out;
}

json prop_to_json(const level_prop& p) {
    json out = {{"id", p.id},
                {"model", p.model},
                {"position", vec3_to_json(p.position)},
                {"rotation", vec3_to_json(p.rotation)},
                {"scale", vec3_to_json(p.scale)},
                {"on_ground", p.on_ground},
                {"bottom_on_ground", p.bottom_on_ground},
                {"blocks", p.blocks}};
    // Written only when set; an absent key leaves the record's default in place on reading.
    if (p.landmark) out["landmark"] = true;
    return out;
}

json monster_slot_to_json(const level_monster_slot& m) {
    json out = {{"id", m.id},
                {"kind", m.kind},
                {"count", m.count},
                {"position", vec3_to_json(m.position)},
                {"radius", wide(m.radius)},
                {"hover_height", wide(m.hover_height)},
                {"respawn_seconds", wide(m.respawn_seconds)},
                {"idle_clip", m.idle_clip},
                {"walk_clip", m.walk_clip},
                {"attack_clip", m.attack_clip},
                {"hit_clip", m.hit_clip},
                {"death_clip", m.death_clip},
                {"scale", wide(m.scale)},
                {"name", m.name},
                {"max_health", wide(m.max_health)},
                {"level", m.level},
                {"drops", drops_to_json(m.drops)},
                {"least_coins", m.least_coins},
                {"most_coins", m.most_coins},
                {"attack_damage", wide(m.attack_damage)},
                {"aggro_range", wide(m.aggro_range)},
                {"leash_range", wide(m.leash_range)},
                {"experience_scale", wide(m.experience_scale)},
                {"boss", m.boss}};
    // An empty value leaves the key out, unlike the clip names and the display name above, which
    // are written even when empty.
    if (!m.spawns_daily_at.empty()) out["spawns_daily_at"] = m.spawns_daily_at;
    return out;
}

json blocker_to_json(const level_blocker& b) {
    return {{"id", b.id}, {"position", vec3_to_json(b.position)}, {"size", vec3_to_json(b.size)}, {"yaw", wide(b.yaw)}};
}

json music_to_json(const level_music_region& m) {
    return {{"id", m.id},
            {"track", m.track},
            {"position", vec3_to_json(m.position)},
            {"radius", wide(m.radius)},
            {"fade_seconds", wide(m.fade_seconds)},
            {"volume", wide(m.volume)}};
}

json npc_to_json(const level_npc& n) {
    return {{"id", n.id},         {"model", n.model},         {"scale", wide(n.scale)},
            {"on_ground", n.on_ground}, {"kind", n.kind},     {"name", n.name},
            {"position", vec3_to_json(n.position)}, {"facing", wide(n.facing)}, {"idle_clip", n.idle_clip},
            {"role", n.role},     {"reach", wide(n.reach)},   {"quest", n.quest}};
}

json light_to_json(const level_light& l) {
    json out = {{"id", l.id},
                {"position", vec3_to_json(l.position)},
                {"color", vec3_to_json(l.color)},
                {"range", wide(l.range)},
                {"intensity", wide(l.intensity)},
                {"flicker", l.flicker}};
    if (l.flame > 0.0f) out["flame"] = wide(l.flame);
    return out;
}

json portal_to_json(const level_portal& p) {
    return {{"id", p.id},
            {"label", p.label},
            {"position", vec3_to_json(p.position)},
            {"radius", wide(p.radius)},
            {"color", vec3_to_json(p.color)},
            {"height", wide(p.height)},
            {"target_level", p.target_level},
            {"target_spawn", p.target_spawn}};
}

template <typename List, typename Convert>
json list_to_json(const List& list, Convert convert) {
    // Starting from an array makes an empty list come out as [] and not as null, which is what a
    // default json value would give.
    json out = json::array();
    for (const auto& element : list) out.push_back(convert(element));
    return out;
}

// The first array number that is not finite, as a key path; such a vector is written as null
// and would make the whole file unreadable. Empty when there is none.
std::string unreadable_number(const json& value, const std::string& where) {
    if (value.is_object()) {
        // The library keeps object keys sorted, so the first bad number is the first in key order,
        // which is also the order of the saved text.
        for (const auto& [key, child] : value.items()) {
            // The path grows with each level of recursion: "props", then "props[2]", then
            // "props[2].position", and finally "props[2].position[0]" for a bad x. The empty start
            // avoids a leading dot.
            std::string found = unreadable_number(child, where.empty() ? key : where + "." + key);
            if (!found.empty()) return found;
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i) {
            const json& child = value[i];
            const std::string at = where + "[" + std::to_string(i) + "]";
            // Only elements of arrays are tested. A number directly under a key, such as a radius,
            // is passed over: written as null, it has the wrong type for the reader, which then
            // keeps the default and goes on.
            if (child.is_number_float() && !std::isfinite(child.get<double>())) return at;
            std::string found = unreadable_number(child, at);
            if (!found.empty()) return found;
        }
    }
    return {};
}

// The first sculpted height that is not finite: it would turn the heightmap's bounds into null,
// and every height would read back as one value. Empty when there is none.
std::string unreadable_height(const std::vector<float>& heights) {
    const auto it = std::find_if(heights.begin(), heights.end(), [](float h) { return !std::isfinite(h); });
    if (it == heights.end()) return {};
    // The index counts through the flat list of heights, not by row and column.
    return "terrain.heights[" + std::to_string(it - heights.begin()) + "]";
}

}  // namespace

json terrain_noise_to_json(const orv::terrain_noise& n) {
    return {{"seed", n.seed},
            {"frequency", wide(n.frequency)},
            {"octaves", n.octaves},
            {"lacunarity", wide(n.lacunarity)},
            {"gain", wide(n.gain)},
            {"amplitude", wide(n.amplitude)},
            {"flat_radius", wide(n.flat_radius)},
            {"flat_falloff", wide(n.flat_falloff)},
            {"edge_falloff", wide(n.edge_falloff)}};
}

// The result is an array even when no drop is left: three drops of which one has an empty item
// give two entries, and none at all gives [].
json drops_to_json(const std::vector<level_drop>& drops) {
    json out = json::array();
    for (const auto& d : drops) {
        if (d.item.empty()) continue;
        out.push_back({{"item", d.item}, {"chance", wide(d.chance)}, {"least", d.least}, {"most", d.most}, {"level", d.level}});
    }
    return out;
}

// Assignment order here does not reach the file, since the library sorts keys by name. A new field
// needs an entry here or in its converter, or it is lost the next time the level is saved.
json level_to_json(const level& lv) {
    json out = json::object();
    // The reader refuses a format newer than it knows, so raising this number makes new files
    // unreadable to a reader that stops at 1.
    out["format"] = 1;
    out["name"] = lv.name;
    out["display_name"] = lv.display_name;
    out["terrain"] = terrain_to_json(lv.terrain);
    out["lighting"] = lighting_to_json(lv.lighting);
    out["sky"] = sky_to_json(lv.sky);
    out["pvp"] = lv.pvp;
    if (lv.parties_across_sides) out["parties_across_sides"] = true;
    // Level 1 and anything below it is left out, so a stored 0 is not kept as such.
    if (lv.min_level > 1) out["min_level"] = lv.min_level;
    out["factions"] = lv.factions;
    out["fog"] = fog_to_json(lv.fog);
    // The section has no "enabled" key, so its presence is the only sign in the file that the bank
    // is on, and the settings of a disabled bank are not saved. The horizon wall works the same
    // way, while plain fog is written in full with its own flag.
    if (lv.fog_bank.enabled) {
        const auto& b = lv.fog_bank;
        out["fog_bank"] = {{"position", vec3_to_json(b.position)}, {"radius", wide(b.radius)},
                           {"bottom", wide(b.bottom)},             {"top", wide(b.top)},
                           {"density", wide(b.density)},           {"color", vec3_to_json(b.color)}};
    }
    if (lv.horizon_wall.enabled) {
        const auto& w = lv.horizon_wall;
        json wall = {{"style", w.style},
                     {"inset", wide(w.inset)},
                     {"height", wide(w.height)},
                     {"tower_every", wide(w.tower_every)},
                     {"haze", wide(w.haze)},
                     {"gate", w.gate}};
        // No key records auto_ground itself; a missing "ground" is the only trace of it, so a
        // ground value held alongside the automatic setting is dropped.
        if (!w.auto_ground) wall["ground"] = wide(w.ground);
        out["horizon_wall"] = std::move(wall);
    }
    out["spawns"] = list_to_json(lv.spawns, spawn_to_json);
    if (!lv.water.empty()) out["water"] = list_to_json(lv.water, water_to_json);
    out["props"] = list_to_json(lv.props, prop_to_json);
    out["monster_slots"] = list_to_json(lv.monster_slots, monster_slot_to_json);
    out["blockers"] = list_to_json(lv.blockers, blocker_to_json);
    out["music"] = list_to_json(lv.music, music_to_json);
    out["npcs"] = list_to_json(lv.npcs, npc_to_json);
    out["lights"] = list_to_json(lv.lights, light_to_json);
    out["portals"] = list_to_json(lv.portals, portal_to_json);
    return out;
}

void write_level(const level& lv, const std::string& path, const orv::files::write_ops& ops) {
    namespace fs = std::filesystem;
    const fs::path target(path);
    if (target.has_parent_path()) {
        // A failure here is not reported on its own: if the folder is still absent, opening the
        // temporary file fails below and that error is thrown. A bare file name has no parent and
        // skips the step.
        std::error_code ignored;
        fs::create_directories(target.parent_path(), ignored);
    }
    // Used only in the error messages; the file object below is given the target path.
    const std::string temporary = path + ".tmp";
    const json document = level_to_json(lv);
    // The heights must be checked in the record, because the document holds them only as encoded
    // text with the two bounds under plain keys, where unreadable_number does not look. Both
    // checks come before the file is opened, so a refused level starts no temporary file.
    std::string where = unreadable_height(lv.terrain.heights);
    if (where.empty()) where = unreadable_number(document, "");
    if (!where.empty()) {
        throw std::runtime_error("could not write level " + temporary + ": " + where + " is not a finite number");
    }

    orv::files::replacing_file file(path, 0644, false, ops);
    if (!file.opened()) throw std::runtime_error("could not write level " + temporary);
    // Strict handling throws on text that is not UTF-8. The whole text is made before the first
    // write, so such an error cannot leave half a document written. The false keeps non-ASCII
    // characters as they are instead of escaping them.
    std::string text = document.dump(2, ' ', false, json::error_handler_t::strict);
    text += '\n';
    // A short or unsynced file must never replace a good one: the rename waits for all of it.
    if (!file.write(text) || !file.finish()) throw std::runtime_error("could not write level " + temporary);
    // Reached only with a complete temporary file, so a failure here concerns the replacement
    // alone; that is why the message names the target and adds the system's reason.
    if (!file.put_in_place()) {
        const std::string reason = std::error_code(file.error(), std::generic_category()).message();
        throw std::runtime_error("could not replace level " + path + ": " + reason);
    }
}

}  // namespace quillmere
