/*
 * Reads the settings record from JSON, writes it back, and hands its values to the renderer and
 * the window. Reading is forgiving: read_settings starts from a default record and the take_
 * helpers overwrite a field only when its member is present and of a usable type. Writing is
 * strict: write_settings builds the whole text first, replaces the old file through a temporary
 * one, and throws on failure. overlay_default_settings sits between them, changing the addresses
 * used for the run while own_addresses keeps the player's for settings_text to write.
 */
#include "engine/core/json_depth.hpp"
#include "game/app/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>

#include <nlohmann/json.hpp>

#include "engine/core/files.hpp"
#include "engine/core/window.hpp"
#include "engine/render/bloom.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/render/shadow_map.hpp"

namespace quillmere {

namespace {

using json = nlohmann::json;

// A number or true/false as a double; nothing for any other type.
bool numeric_value(const json& value, double& out) {
    // Booleans are tested on their own because nlohmann does not count them as numbers. The
    // unsigned test must precede the integer one, which is also true for unsigned values: a number
    // above the signed 64-bit range would otherwise be read as a negative one.
    if (value.is_boolean()) {
        out = value.get<bool>() ? 1.0 : 0.0;
        return true;
    }
    if (value.is_number_unsigned()) {
        out = static_cast<double>(value.get<std::uint64_t>());
        return true;
    }
    if (value.is_number_integer()) {
        out = static_cast<double>(value.get<std::int64_t>());
        return true;
    }
    if (value.is_number_float()) {
        out = value.get<double>();
        return true;
    }
    return false;
}

// Cut toward zero, then clamped; the clamp is done wide so no value overflows the cast.
template <typename Int>
void take_integer(const json& doc, const char* name, Int& field, double low, double high) {
    const auto found = doc.find(name);
    double v = 0.0;
    if (found == doc.end() || !numeric_value(*found, v)) return;
    // For a port limited to 1 to 65535, 70000.9 is cut to 70000 and held at 65535, while -3.7
    // becomes -3 and then 1.
    field = static_cast<Int>(std::clamp(std::trunc(v), low, high));
}

// Negative becomes 0; anything past the float range is held at its largest value.
void take_distance(const json& doc, const char* name, float& field) {
    const auto found = doc.find(name);
    double v = 0.0;
    if (found == doc.end() || !numeric_value(*found, v)) return;
    field = static_cast<float>(std::clamp(v, 0.0, static_cast<double>(std::numeric_limits<float>::max())));
}

// Stricter than the number readers: those take true as 1, but a 1 here is not taken as true and
// the field keeps its value.
void take_bool(const json& doc, const char* name, bool& field) {
    const auto found = doc.find(name);
    if (found != doc.end() && found->is_boolean()) field = found->get<bool>();
}

void take_string(const json& doc, const char* name, std::string& field) {
    const auto found = doc.find(name);
    if (found != doc.end() && found->is_string()) field = found->get<std::string>();
}

// Only whole numbers are taken. A fraction, a boolean or a string skips that one entry, and the
// rest of the keys are still read.
void take_keys(const json& doc, std::map<std::string, std::int32_t>& keys) {
    const auto found = doc.find("keys");
    if (found == doc.end() || !found->is_object()) return;
    constexpr double low = std::numeric_limits<std::int32_t>::min();
    constexpr double high = std::numeric_limits<std::int32_t>::max();
    for (const auto& [name, value] : found->items()) {
        // nlohmann stores a parsed whole number without a minus sign as unsigned, so this branch
        // takes the usual key codes and the next one the negatives. 3000000000 is held at
        // 2147483647, and -5000000000 at -2147483648.
        if (value.is_number_unsigned()) {
            keys[name] = static_cast<std::int32_t>(std::min(value.get<std::uint64_t>(), std::uint64_t{0x7fffffff}));
        } else if (value.is_number_integer()) {
            keys[name] = static_cast<std::int32_t>(std::clamp(static_cast<double>(value.get<std::int64_t>()), low, high));
        }
    }
}

json parse_settings_file(const std::string& path) {
    // Regular files only: a FIFO or device in its place must not hang start-up.
    const auto text = orv::files::read_from_disk(path);
    // The null value returned here is not an object, so read_settings answers with plain defaults,
    // just as it does for text whose top level is an array or a number.
    if (!text) return json();
    return orv::parse_json(*text, /*allow_exceptions=*/false);
}

}  // namespace

settings read_settings(const std::string& path) {
    settings s;
    const json doc = parse_settings_file(path);
    if (!doc.is_object()) return s;

    take_string(doc, "server_host", s.server_host);
    take_integer(doc, "server_port", s.server_port, 1.0, 65535.0);
    take_string(doc, "site_url", s.site_url);
    take_distance(doc, "prop_distance", s.prop_distance);
    take_distance(doc, "npc_distance", s.npc_distance);
    take_distance(doc, "monster_distance", s.monster_distance);
    take_distance(doc, "max_climb_slope", s.max_climb_slope);
    take_keys(doc, s.keys);
    take_string(doc, "notes_seen", s.notes_seen);
    take_bool(doc, "bloom", s.bloom);
    take_distance(doc, "bloom_threshold", s.bloom_threshold);
    take_distance(doc, "bloom_intensity", s.bloom_intensity);
    take_integer(doc, "bloom_passes", s.bloom_passes, 1.0, 16.0);
    // Handled apart from the distances because it also has an upper limit: 1.7 becomes 1, where
    // take_distance would keep it.
    if (const auto found = doc.find("music_volume"); found != doc.end()) {
        double v = 0.0;
        if (numeric_value(*found, v)) s.music_volume = static_cast<float>(std::clamp(v, 0.0, 1.0));
    }
    take_bool(doc, "fullscreen", s.fullscreen);
    take_integer(doc, "max_fps", s.max_fps, 0.0, 1000.0);
    take_bool(doc, "vsync", s.vsync);
    take_bool(doc, "find_server", s.find_server);
    take_bool(doc, "shadows", s.shadows);
    take_integer(doc, "shadow_resolution", s.shadow_resolution, 256.0, 4096.0);
    take_distance(doc, "shadow_distance", s.shadow_distance);
    return s;
}

bool overlay_default_settings(settings& user, const std::string& path) {
    std::error_code ec;
    // symlink_status does not follow links, so a link that leads nowhere still counts as present;
    // reading it then gives the built-in addresses.
    if (path.empty() || !std::filesystem::exists(std::filesystem::symlink_status(path, ec))) return false;
    const settings defaults = read_settings(path);
    // Saved only the first time. On a second overlay the record already holds the defaults file's
    // addresses, and saving those would lose the player's own.
    if (!user.own_addresses) user.own_addresses = settings::addresses{user.server_host, user.server_port, user.site_url};
    user.server_host = defaults.server_host;
    user.server_port = defaults.server_port;
    user.site_url = defaults.site_url;
    // Has no place in own_addresses because settings_text never writes it.
    user.find_server = defaults.find_server;
    return true;
}

std::string settings_text(const settings& s) {
    json doc = json::object();
    // After an overlay the live fields hold the run's addresses, so the saved ones are preferred;
    // without one, the live fields are the player's.
    const settings::addresses own = s.own_addresses.value_or(settings::addresses{s.server_host, s.server_port, s.site_url});
    doc["server_host"] = own.server_host;
    doc["server_port"] = static_cast<std::uint64_t>(own.server_port);
    doc["site_url"] = own.site_url;
    // Widening to double is exact, so the number reads back as the same float, though 0.6f shows
    // in the file with more digits than 0.6.
    doc["prop_distance"] = static_cast<double>(s.prop_distance);
    doc["npc_distance"] = static_cast<double>(s.npc_distance);
    doc["monster_distance"] = static_cast<double>(s.monster_distance);
    doc["max_climb_slope"] = static_cast<double>(s.max_climb_slope);
    json keys = json::object();
    for (const auto& [name, code] : s.keys) keys[name] = static_cast<std::int64_t>(code);
    doc["keys"] = std::move(keys);
    doc["notes_seen"] = s.notes_seen;
    doc["bloom"] = s.bloom;
    doc["bloom_threshold"] = static_cast<double>(s.bloom_threshold);
    doc["bloom_intensity"] = static_cast<double>(s.bloom_intensity);
    doc["bloom_passes"] = static_cast<std::int64_t>(s.bloom_passes);
    doc["music_volume"] = static_cast<double>(s.music_volume);
    doc["fullscreen"] = s.fullscreen;
    doc["max_fps"] = static_cast<std::int64_t>(s.max_fps);
    doc["vsync"] = s.vsync;
    doc["shadows"] = s.shadows;
    doc["shadow_resolution"] = static_cast<std::int64_t>(s.shadow_resolution);
    doc["shadow_distance"] = static_cast<double>(s.shadow_distance);
    // nlohmann's objects keep their members in byte order of the keys.
    return doc.dump(2) + "\n";
}

void write_settings(const settings& record, const std::string& path, const orv::files::write_ops& ops) {
    const std::filesystem::path target(path);
    std::error_code made;
    // A failure is kept in the error code and not thrown here, because the open below fails too
    // and can then name the folder as the cause.
    if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), made);

    // Made before anything touches the disk: text that is not UTF-8 leaves no file behind.
    const std::string text = settings_text(record);

    // Named as the player knows the file; the temporary beside it is the game's own business.
    orv::files::replacing_file file(path, 0644, false, ops);
    if (!file.opened()) {
        // A folder that could not be made is why the file could not be.
        const bool no_folder = made && file.error() == ENOENT;
        throw std::runtime_error("could not write settings " + path + ": " + (no_folder ? made.message() : file.why()));
    }
    // finish runs only after a successful write, and both must succeed before the file may replace
    // the old one. The reason is copied before discard, so the message tells of the first failure.
    if (!file.write(text) || !file.finish()) {
        const std::string why = file.why();
        file.discard();
        throw std::runtime_error("could not write settings " + path + ": " + why);
    }
    if (!file.put_in_place()) {
        // The old file stays; a whole new one beside it would be a second settings file.
        const std::string why = file.why();
        file.discard();
        throw std::runtime_error("could not replace settings " + path + ": " + why);
    }
}

void apply_render_settings(const std::shared_ptr<orv::renderer_3d>& renderer, const settings& s) {
    if (!renderer) return;
    // A distance of 0 means no practical limit: it becomes 500000, while 220 stays 220.
    const auto distance = [](float d) { return d > 0.0f ? d : 500000.0f; };
    renderer->set_layer(1, {true, distance(s.prop_distance)});
    renderer->set_layer(3, {true, distance(s.npc_distance)});
    renderer->set_layer(2, {true, distance(s.monster_distance)});

    auto& glow = renderer->bloom();
    glow.set_enabled(s.bloom);
    glow.set_threshold(s.bloom_threshold);
    glow.set_intensity(s.bloom_intensity);
    glow.set_passes(s.bloom_passes);

    // Sized as the player chose, but off: the game draws its world without shadows.
    auto& shadows = renderer->shadow_map();
    shadows.set_resolution(s.shadow_resolution);
    shadows.set_distance(s.shadow_distance);
    shadows.set_enabled(false);
}

void apply_frame_settings(const std::shared_ptr<orv::window_glfw>& window, const settings& s) {
    if (!window) return;
    window->set_fps_limits(s.max_fps, 20);
    // With the default cap of 60, vertical sync is off even though the vsync setting is true; it
    // takes effect once max_fps is 0.
    window->set_vsync(wants_vsync(s));
}

}  // namespace quillmere
