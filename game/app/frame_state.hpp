#pragma once
// The small state the game program's callbacks share between frames: flags, timers, the armed
// bar slot, the bar page. Owned by main; the handlers only change it, the update acts on it.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "game/content/action_bar.hpp"
#include "game/content/character_class.hpp"

namespace quillmere {

// What the frames draw: the sign-in screen, the hero screen (the list and the new-hero form), the
// world; nothing while the world is first being entered.
enum class screen_kind : std::uint8_t { none, sign_in, heroes, world };

struct frame_state {
    character_class_id class_id = character_class_id::magician;
    std::int32_t armed_slot = -1;  // bar slot waiting for a ground click; -1 none
    std::uint32_t bar_page = 0;
    bool autorun = false;
    // Keys the options page took while waiting for a key, and keys held across a change of screen
    // (pressed for the screen that went): they move nothing until let go. The left button held
    // across a change likewise walks the hero only once pressed anew.
    std::set<int> keys_used_up;
    bool left_button_used_up = false;
    bool report_inventory = false;
    float drink_cooldown = 0.0f;  // seconds until the hero may drink again

    // Camera zoom: main sets all three from the camera after its set-up.
    float wanted_distance = 15.8f;
    float min_distance = 3.0f;
    float max_distance = 15.8f;
    float camera_scroll = 0.0f;  // mouse-wheel steps not yet applied

    bool mouse_look = false;
    bool dragged = false;
    float drag_travel = 0.0f;
    std::int32_t skip_mouse_frames = 0;
    glm::vec2 last_cursor{0.0f};
    bool ground_hit = false;
    glm::vec3 ground_point{0.0f};

    std::string portal_target;
    float portal_timer = 0.0f;
    bool portal_armed = true;
    bool travelling = true;
    bool lights_on = true;
    float recall_timer = -1.0f;  // -1 idle
    // A level was entered during this frame: the next frame's time went to loading it.
    bool level_loaded = false;
    std::uint32_t levels_entered = 0;

    std::int64_t last_honour = -1;
    float summary_timer = 0.0f;
    float damage_dealt = 0.0f;
    float damage_taken = 0.0f;
    double banner_until = 0.0;
    // The HUD's frames and bar were drawn this frame: the labels over the world keep off them.
    bool hud_shown = false;
    // The server put the hero in a level and its entry ran: the world UI shows, also when the
    // world could not be made whole (no hero model, no terrain), so the game menu is the way out.
    bool world_entered = false;
    // The screen the frames draw, as last found (with the level entry the world shows): keys
    // typed for it never act on the one that takes its place.
    screen_kind screen = screen_kind::none;
    std::uint32_t screen_level = 0;

    glm::vec3 saved_clear_colour{0.0f};  // the world's clear colour while a side stage shows
    std::int32_t last_level_seen = 0;
    bool notes_loaded = false;
    glm::vec3 quest_npc_position{0.0f};
    glm::vec3 appearance_npc_position{0.0f};
    float quest_npc_reach = 0.0f;
    float appearance_npc_reach = 0.0f;

    std::string built_level = "never built";  // signature the cast bar was last built from
    bar_slots shown_bar = bar_slots(bar_slot_count);

    // The update's own: seconds on the front screen since the world was last shown, and the
    // menu music, looked for once.
    float stage_slice_timer = 0.0f;
    bool menu_track_chosen = false;
    std::string menu_track;
};

}  // namespace quillmere
