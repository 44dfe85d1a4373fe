#pragma once
// Fuzz entry point for the player's settings file and the defaults file beside the program, both
// read by read_settings. Seeds are files the game's own writer makes.
#include <exception>
#include <string>
#include <vector>

#include "game/app/settings.hpp"
#include "tests/fuzz/fuzz_target.hpp"
#include "tests/fuzz/memory_files.hpp"

namespace qm_fuzz {

// The input is read as settings.json and as the defaults file. Every record read keeps the
// bounds the reader promises; written and read again, it gives the same text; laid over a
// player's record as the defaults file, it replaces the four address fields and nothing else.
inline const char* settings_one(const std::uint8_t* data, std::size_t size) {
    const std::string path = scratch_file("settings.json", bytes_of(data, size));
    const quillmere::settings s = quillmere::read_settings(path);
    if (s.server_port < 1) return "a server port of 0";
    if (s.max_fps < 0 || s.max_fps > 1000) return "max_fps outside 0..1000";
    if (s.shadow_resolution < 256 || s.shadow_resolution > 4096) return "shadow_resolution outside 256..4096";
    if (s.bloom_passes < 1 || s.bloom_passes > 16) return "bloom_passes outside 1..16";
    if (!(s.music_volume >= 0.0f && s.music_volume <= 1.0f)) return "music_volume outside 0..1";
    for (const float f : {s.prop_distance, s.npc_distance, s.monster_distance, s.max_climb_slope, s.bloom_threshold,
                          s.bloom_intensity, s.shadow_distance}) {
        if (!(f >= 0.0f)) return "a distance or bloom value that is negative or not a number";
    }

    quillmere::settings player;
    player.server_host = "player.invalid";
    player.server_port = 4242;
    player.site_url = "https://player.invalid";
    player.find_server = !s.find_server;
    player.prop_distance = 12.5f;
    player.keys["slot_1"] = 76;
    quillmere::settings laid = player;
    if (!quillmere::overlay_default_settings(laid, path)) return "an existing defaults file was not read";
    if (laid.server_host != s.server_host || laid.server_port != s.server_port || laid.site_url != s.site_url ||
        laid.find_server != s.find_server) {
        return "the defaults file did not replace the four address fields";
    }
    if (laid.prop_distance != player.prop_distance || laid.keys != player.keys) {
        return "the defaults file changed more than the address fields";
    }

    std::string text;
    try {
        text = quillmere::settings_text(s);
    } catch (const std::exception&) {
        return nullptr;  // text that is not UTF-8 cannot be written, as documented
    }
    const quillmere::settings again = quillmere::read_settings(scratch_file("again.json", text));
    if (quillmere::settings_text(again) != text) return "a written record reads back differently";
    return nullptr;
}

inline std::vector<std::string> settings_seeds() {
    quillmere::settings rebound;
    rebound.keys = {{"slot_1", 76}, {"rest", 67}, {"unknown_action", -5}};
    rebound.notes_seen = "Patch 1.2 \xe2\x80\x94 winter";
    rebound.max_fps = 0;
    rebound.music_volume = 0.25f;
    rebound.shadow_resolution = 3000;
    return {quillmere::settings_text(quillmere::settings{}), quillmere::settings_text(rebound),
            // A defaults file as a packager writes it, and members of the wrong types.
            R"({"server_host": "127.0.0.1", "server_port": 40123, "site_url": "http://127.0.0.1:40124",
                "find_server": true, "data_pack_key": "00"})",
            R"({"max_fps": 5000, "server_port": 0, "music_volume": -1, "bloom": 1, "bloom_threshold": true,
                "keys": {"slot_1": 76, "rest": 67.5, "x": 99999999999}, "server_host": 42})",
            "[]", "{"};
}

inline const target settings_target{"settings", settings_one, settings_seeds};

}  // namespace qm_fuzz
