#pragma once
// The player's settings: one record read at start-up from settings.json in the user folder (with
// the addresses of settings.default.json beside the program laid over it), edited in place by the
// options window and written back when something changed. Both files share one JSON form.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/replace_file.hpp"

namespace orv {
class renderer_3d;
class window_glfw;
}  // namespace orv

namespace quillmere {

inline constexpr const char* default_site_url = "https://quillmere.online";

struct settings {
    std::string server_host = "127.0.0.1";
    std::uint16_t server_port = 7777;
    std::string site_url = default_site_url;
    float prop_distance = 220.0f;     // render layer 1
    float npc_distance = 160.0f;      // render layer 3; the HUD's bar distance for others
    float monster_distance = 140.0f;  // render layer 2; the HUD's bar distance for creatures
    float max_climb_slope = 50.0f;    // degrees
    // Settings key of an action to a GLFW key code; only what the player rebound, kept as read.
    std::map<std::string, std::int32_t> keys;
    std::string notes_seen;
    bool bloom = true;
    float bloom_threshold = 1.0f;
    float bloom_intensity = 0.6f;
    std::int32_t bloom_passes = 4;
    float music_volume = 0.6f;
    bool fullscreen = false;
    std::int32_t max_fps = 60;  // 0: no cap
    bool vsync = true;          // only while max_fps is 0
    bool find_server = false;   // read, never written
    bool shadows = false;       // carried in the file; the game draws without shadows
    std::int32_t shadow_resolution = 1024;
    float shadow_distance = 120.0f;

    // The player's own addresses while settings.default.json decides where this run connects:
    // the file keeps these, so a packager's (or the demo's) server never becomes the player's.
    // Empty when no defaults file was laid over the record.
    struct addresses {
        std::string server_host;
        std::uint16_t server_port = 7777;
        std::string site_url;
    };
    std::optional<addresses> own_addresses;
};

// Never throws and never logs: a missing or broken file gives the defaults, a member of the
// wrong type keeps that field's default.
settings read_settings(const std::string& path);

// The defaults file beside the program, when anything exists at `path`, replaces the four
// address fields of `user` (server_host, server_port, site_url, find_server), each missing one
// with its built-in default, for this run; the player's own three are kept in own_addresses for
// the file. Returns whether the file was there.
bool overlay_default_settings(settings& user, const std::string& path);

// The file's text: twenty members (find_server is left out) in byte order of their names,
// two-space indentation, a newline at the end; the player's own addresses where a defaults file
// replaced them for the run. Throws nlohmann's type error for text that is
// not UTF-8.
std::string settings_text(const settings& record);

// Writes through path + ".tmp" (flushed to the disk), then renames it over the path. Throws
// std::runtime_error ("could not write settings <path>: <reason>", "could not replace settings
// <path>: <reason>"); the old file is then left as it was.
void write_settings(const settings& record, const std::string& path,
                    const orv::files::write_ops& ops = orv::files::write_ops::system());

// Draw distances per render layer, bloom, and the shadow map (sized, then switched off).
// An empty pointer does nothing.
void apply_render_settings(const std::shared_ptr<orv::renderer_3d>& renderer, const settings& record);
// Vertical sync only matters without a frame cap.
inline bool wants_vsync(const settings& record) { return record.vsync && record.max_fps <= 0; }
// Frame caps (max_fps focused, 20 unfocused) and vertical sync. An empty pointer does nothing.
void apply_frame_settings(const std::shared_ptr<orv::window_glfw>& window, const settings& record);

}  // namespace quillmere
