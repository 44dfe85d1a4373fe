#pragma once
// Where the game program's frame meets the objects the program owns: the front screen and its
// side stages, music, the HUD, the in-game windows, level entry and the world's presentation.
// The program's wiring (game_program) fills every one of these function objects with lambdas
// that capture its objects, and refuses to start while one is empty (missing_seams); the frame
// calls them in their fixed order. A test of one step may fill only the seams that step calls.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "game/content/action_bar.hpp"

struct GLFWwindow;

namespace orv {
class render_object_3d;
class scene_3d;
class terrain_3d;
class texture;
struct ray;
}

namespace quillmere {

class inventory;
class unit;
struct level;
struct level_npc;
struct world_event;
namespace net {
struct chat_line;
}

// One marker of the whole map: 0 creature slot, 1 boss slot, 2 boss slot whose creatures hover,
// 3 townsperson, 4 portal.
struct map_marker {
    glm::vec3 position{0.0f};
    std::int32_t kind = 0;
    std::string label;
};

// What level entry hands to parts that land separately: the world builder's full build, the
// maps, the music regions and the ground cover.
struct level_seam {
    // Builds the level into the world scene, reporting (fraction, text) as it goes; answers the
    // built terrain, empty when the level has none.
    std::function<std::shared_ptr<orv::terrain_3d>(const level& built, const std::function<void(float, const std::string&)>& progress)>
        build;
    // The map picture of the built level: size x size RGBA bytes; empty: no picture.
    std::function<std::vector<std::uint8_t>(const level& built, std::int32_t size)> bake_map_image;
    std::function<void(std::shared_ptr<orv::texture> picture, const glm::vec3& position, float size)> set_minimap_plan;
    std::function<void(std::shared_ptr<orv::texture> picture, const glm::vec3& position, float size, float bounds_radius,
                       const std::string& title)>
        set_whole_map_plan;
    std::function<void(std::vector<map_marker> markers)> set_map_markers;
    std::function<void(const level& entered)> set_music_regions;
    std::function<void(std::shared_ptr<orv::terrain_3d> terrain)> set_ground_cover_terrain;
    // The built level's own motion (turning portal bands, flickering lights), once a world frame
    // after the camera has followed the hero.
    std::function<void(float dt)> animate;
};

// The chat window's lines, each with its game-master flag.
struct chat_seam {
    std::function<void(const net::chat_line& line)> add_line;
};

// The loading screen that level entry draws its frames with.
struct loading_seam {
    std::function<void(const glm::vec3& colour)> set_clear_color;
    std::function<void(const std::string& level_name)> choose_background;
    std::function<void(const std::string& title, const std::string& status, float fraction, bool force)> draw;
};

// The sign-in and hero screens.
struct front_screen_seam {
    std::function<bool()> playing;    // empty: the client is in the playing state
    std::function<bool()> signed_in;  // empty: false
    std::function<void(glm::vec2 window_size)> draw;
    std::function<bool()> take_exit_request;  // empty: false
};

// The scenes shown behind the hero screen, one per side.
struct side_stages_seam {
    std::function<void()> load_next_slice;
    std::function<bool()> ready;  // empty: false
    std::function<std::shared_ptr<orv::scene_3d>()> scene;
    std::function<glm::vec3()> clear_color;
    std::function<void()> release;
    std::function<void(float dt)> update;
};

// The music player and the music zones of the level.
struct music_seam {
    std::function<void(float volume)> set_volume;
    std::function<void(const std::string& track, float fade_seconds)> play;
    std::function<void(float dt)> update;
    std::function<void()> forget_zone_track;
    std::function<void(const glm::vec3& hero, float threat_distance, float music_volume, float dt)> update_zones;
};

// This frame's numbers for the HUD, in the order the HUD takes them.
struct hud_feed {
    float monster_distance = 0.0f;
    float npc_distance = 0.0f;
    const bar_slots* bar = nullptr;
    std::array<std::string, 8> bar_key_labels;
    const inventory* items = nullptr;
    float cooldown = 0.0f;
    std::string display_name;
    std::int32_t level = 0;
    std::uint64_t experience_next = 0;
    std::uint64_t experience_floor = 0;
    glm::vec2 window_size{0.0f};
    std::int32_t armed_slot = -1;
};

// The HUD over the 2D renderer: takes the feed and draws before the ImGui frame opens.
struct hud_seam {
    std::function<void(const hud_feed&)> draw;
};

// Steps of the update that run only while a hero stands in a level, in the order of the frame.
// Those main does itself (world clean-up and event delivery, loot, world music) sit between.
enum class world_step : std::size_t {
    hero_control,         // camera orbit and zoom, heading, movement input, the player's update
    ground_cover,         // cover around the hero
    hero_motion,          // motion state for the position report
    portals,
    creatures,            // per-frame update, finished creatures leave the scene
    target,               // target check and ring
    aim_circle,
    effects,              // effect manager
    cursor_and_outlines,
    bag_combine_off,      // shift-click combining stays off
    panels_by_distance,   // windows that close when the hero walks away
    honour_line,
    combat_summary,
    recall_timer,
    spell_visuals,        // particles follow their units, auras, stun markers
    equipment_visuals,    // held items and skin effects
    camera_follow,        // camera follow and update, level scene animation
    position_report,
    count,
};
using world_steps = std::array<std::function<void(float dt)>, static_cast<std::size_t>(world_step::count)>;

// The in-game windows of the world UI, in the order they are drawn inside the ImGui frame.
// Those main does itself (cast bar, hero figures, shown bar page) sit between.
enum class panel_step : std::size_t {
    portrait,        // the hero's look for the store, the HUD portrait
    hud_readouts,    // health, effects, level, target, unit labels, tooltip calling
    bag,
    skills,          // stats record and skills window
    store,
    appearance,
    board,
    guild,
    pity,
    bar_targets,     // skills window's bar targets and its requests
    death_window,
    party,
    toolbar,
    maps,            // minimap and whole map
    log,
    chat,
    game_menu,
    release_notes,
    quest_dialog,
    saving,          // what the notes window saw, the options, the game menu's choice
    market,
    game_master,
    counter_altar,
    overlays,        // world overlays on ImGui's background draw list
    count,
};
using panel_steps = std::array<std::function<void()>, static_cast<std::size_t>(panel_step::count)>;

// The quest dialog and the mentor, as the townsfolk's services reach them.
struct menu_seam {
    // A townsperson offering the quest spoke; the dialog closes when the hero walks farther than
    // twice `reach` from `position`. A quest the catalogue lacks opens nothing.
    std::function<void(const std::string& speaker, const std::string& quest_id, const glm::vec3& position, float reach)>
        open_quest;
    // A mentor ("respec") is within reach of the hero.
    std::function<bool()> mentor_near;
};

// An in-game window as the input handlers, the toolbar and the townsfolk see it; the wiring of
// its group fills it.
struct window_switch {
    std::function<bool()> is_open;
    std::function<void(bool open)> set_open;
    std::function<void()> toggle;
};

// The switch of a window that outlives it; a window without set_open or toggle has them made from
// what it has.
template <typename Window>
window_switch switch_for(Window& window) {
    window_switch made;
    made.is_open = [&window] { return window.is_open(); };
    if constexpr (requires { window.set_open(true); }) {
        made.set_open = [&window](bool open) { window.set_open(open); };
    } else {
        made.set_open = [&window](bool open) {
            if (window.is_open() != open) window.toggle();
        };
    }
    if constexpr (requires { window.toggle(); }) {
        made.toggle = [&window] { window.toggle(); };
    } else {
        made.toggle = [&window] { window.set_open(!window.is_open()); };
    }
    return made;
}

struct quest;

// What the keyboard, the mouse, the toolbar and the townsfolk ask of the in-game windows.
struct window_controls {
    window_switch game_menu;
    window_switch bag;
    window_switch skills;
    window_switch whole_map;
    window_switch guild;
    window_switch market;
    window_switch board;
    window_switch game_master;
    window_switch store;
    // The Keys page of the game menu waits for a key, and binds it into the settings.
    std::function<bool()> capturing_key;
    std::function<void(int key)> rebind_key;
    std::function<void()> focus_chat;  // Enter: the chat's input field takes the keyboard
    // The line being typed goes with the world's screen: the chat's field is emptied and asks for
    // the keyboard no more.
    std::function<void()> drop_chat_line;
    // The party window's menu for another player.
    std::function<bool()> player_menu_open;
    std::function<void()> close_player_menu;
    std::function<void(std::uint32_t server_id, const std::string& name, bool same_side, bool may_invite)>
        open_player_menu;
    // The shop counter: opens for a shop by id, or closes when open for that same shop; the bag
    // opens and closes with it. An unknown id closes the counter.
    std::function<void(const std::string& shop_id)> toggle_counter;
    std::function<bool()> counter_open;
    // The upgrade altar, titled after the townsperson's display name (parentheses removed):
    // opens or closes.
    std::function<void(const std::string& npc_name)> toggle_altar;
    // The level scene's lights.
    std::function<void(bool on)> set_lights_on;
    // The quest dialog and the appearance window as a townsperson opens them: each closes when the
    // hero walks farther than twice the townsperson's reach from where it stands.
    std::function<void(const level_npc& speaker, const quest& offered)> open_quest_from;
    std::function<void(const level_npc& speaker)> open_appearance_from;
};

// The counter and the altar as the windows that close with distance see them.
struct trade_windows_seam {
    std::function<void()> close_counter;        // the bag closes with it
    std::function<std::string()> counter_shop;  // the open counter's shop id; empty: none
    std::function<void()> close_altar;
    std::function<bool()> altar_open;
};

struct game_seams {
    front_screen_seam front;
    side_stages_seam side_stages;
    music_seam music;
    hud_seam hud;
    level_seam level;
    loading_seam loading;
    chat_seam chat;
    // The in-game log: a line in RGBA.
    std::function<void(const std::string& text, const glm::vec4& colour)> add_log_line;
    // The server's reports between the client's decoding and its tick; then the other players'
    // avatars after the tick.
    std::function<void(float dt)> apply_server_reports;
    std::function<void(float dt)> update_avatars;
    world_steps world;
    panel_steps panels;

    // The camera's obstacle test against the level's blockers.
    std::function<bool(const orv::ray& ray, float max_distance, float& hit)> camera_obstacle;
    menu_seam menu;
    // Whether a townsperson of the role ("guild", "bulletin") stands within its reach of the hero.
    std::function<bool(const std::string& role)> npc_within_reach;
    // The hero's collision resolver: a proposed position moved out of the level's blockers.
    std::function<glm::vec3(const glm::vec3& position, float radius)> push_out_of_blockers;
    window_controls windows;
    trade_windows_seam trade;
    // The item use and wearing rules for an item the bag hands over.
    std::function<void(const std::string& item_id)> use_item;
    // Talking to a townsperson whose service is "appearance" (by name); the townsfolk service
    // notes where it stands first.
    std::function<void(const std::string& npc_name)> open_appearance;
    // The body outlined for a unit: a creature's own, another player's; none for the hero.
    std::function<std::shared_ptr<orv::render_object_3d>(const std::shared_ptr<unit>& which)> outline_instance_for;
    // The hero's state of a quest in its quest log: 0 unknown, 1 taken, 2 ready, 3 finished.
    std::function<std::int32_t(const quest& which)> quest_state;
    // Why a portal to the level would refuse the hero now ("closed", "level N"); an empty text:
    // it would not.
    std::function<std::string(const std::string& level_name)> portal_refusal;
};

template <typename Steps, typename Step>
auto& step(Steps& steps, Step which) {
    return steps[static_cast<std::size_t>(which)];
}

// The name of every seam left empty ("windows.whole_map.toggle", "world.portals"); the program
// refuses to start while one is. Every function object of game_seams is listed, which a test
// holds to the size of the record.
std::vector<std::string> missing_seams(const game_seams& seams);
// How many function objects missing_seams looks at.
std::size_t seams_checked(const game_seams& seams);

}  // namespace quillmere
