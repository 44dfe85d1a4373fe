#pragma once
// Everything one run of the game program owns, made in one fixed order and wired together in one
// place: `main` makes one and runs it, tests make one and drive its frames through the window's
// own update and frame functions and its input handler. Members are destroyed in the reverse
// order of their making, so every thread owner stops before what its thread uses goes.
//
//   quillmere::game_program program;   // throws when the window cannot open or a seam is unwired
//   program.run();                     // until the window closes
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/core/orv.hpp"
#include "game/app/avatars.hpp"
#include "game/app/frame_state.hpp"
#include "game/app/game_context.hpp"
#include "game/app/hero_control.hpp"
#include "game/app/level_entry.hpp"
#include "game/app/music_player.hpp"
#include "game/app/music_zones.hpp"
#include "game/ui/scripted_input.hpp"
#include "game/app/seams.hpp"
#include "game/app/settings.hpp"
#include "game/app/startup.hpp"
#include "game/app/wire_bag.hpp"
#include "game/app/wire_menu.hpp"
#include "game/app/wire_social.hpp"
#include "game/app/world_presentation.hpp"
#include "game/content/wardrobe.hpp"
#include "game/net/client.hpp"
#include "game/net/steam_session.hpp"
#include "game/ui/character_stage.hpp"
#include "game/ui/front_screen.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/icon_cache.hpp"
#include "game/ui/loading_screen.hpp"
#include "game/ui/mouse_cursors.hpp"
#include "game/ui/panels/altar_panel.hpp"
#include "game/ui/panels/appearance_panel.hpp"
#include "game/ui/panels/bag_panel.hpp"
#include "game/ui/panels/counter_panel.hpp"
#include "game/ui/panels/gm_panel.hpp"
#include "game/ui/panels/maps.hpp"
#include "game/ui/panels/market_panel.hpp"
#include "game/ui/panels/preview_stage.hpp"
#include "game/ui/panels/store_panel.hpp"
#include "game/ui/side_stages.hpp"
#include "game/world/builder/ground_cover.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/effects/held_item.hpp"
#include "game/world/inventory.hpp"
#include "game/world/loot_drops.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"
#include "game/world/world_event.hpp"

namespace orv {
class third_person_camera;
}

namespace quillmere {

// Where a run finds its files, relative to the current folder (main makes that the program's).
struct program_folders {
    std::string assets_root = "assets";
    std::string levels_folder = "levels";
    std::string shader_folder = "shader";
    std::string data_pack = "data.pak";
    // Empty: the user's settings file, and the defaults file beside the program.
    std::string settings_path;
    std::string defaults_path;
};

// Thrown by the wiring when a seam stayed empty: a missing connection stops the start.
struct unwired_seams : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The names of the hooks the session needs from the program that are still empty (its particles,
// effects, dressing and creature spawner), beside missing_seams.
std::vector<std::string> missing_session_hooks(const world_session& session);

class game_program {
public:
    explicit game_program(program_folders where = {});
    ~game_program();
    game_program(const game_program&) = delete;
    game_program& operator=(const game_program&) = delete;

    // The engine's frame loop, behind its splash, until the window closes.
    void run();
    // Throws unwired_seams naming every seam and session hook still empty; the constructor
    // calls it once everything is wired.
    void check_wiring() const;

    // In the order they are made. Tests read and drive them; the frame reaches them through `game`.
    const program_folders folders;
    const bool content_loaded;  // bundles, data pack, catalogues and looks
    const std::string settings_path;
    quillmere::settings settings;
    const std::string server_host;
    const std::uint16_t server_port;
    steam_session steam;
    const bool steam_started;
    orv::orv engine;
    const std::shared_ptr<orv::window_glfw> window;
    const std::shared_ptr<orv::renderer_3d> renderer;
    game_seams seams;
    // The window's icon and full screen, then the depth and outline shaders, then this one.
    const std::shared_ptr<orv::shader> default_shader;
    std::shared_ptr<orv::scene_3d> scene;
    std::shared_ptr<orv::terrain_3d> terrain;
    world_session session;
    level_scene level_builder;
    ground_cover cover;
    world_events events;
    quillmere::world world;
    loot_drops loot;
    held_item main_hand;
    held_item off_hand;
    quillmere::wardrobe wardrobe;  // after the skins catalogue
    quillmere::inventory inventory;
    bag_panel bag;
    market_panel market;
    icon_cache icons;
    mouse_cursors cursors;

private:
    // The cursors go while the window is still open.
    struct cursor_release {
        mouse_cursors& cursors;
        ~cursor_release() { cursors.destroy(); }
    } release_cursors_{cursors};

public:
    menu_windows menus;
    social_windows social;
    counter_panel counter;
    altar_panel altar;
    minimap small_map;
    whole_map large_map;
    gm_panel game_master;
    appearance_panel appearance;
    store_panel store;
    preview_stage store_preview;
    music_player music;
    music_zones zones;
    std::shared_ptr<quillmere::player> player;
    net::client client;
    world_looks looks;
    const status_materials materials;
    frame_state state;
    std::shared_ptr<orv::third_person_camera> camera;
    std::shared_ptr<orv::imgui_layer> imgui;
    loading_screen loading;
    character_stage front_stage;
    character_stage sheet_stage;
    character_stage store_stage;  // the store's and the appearance window's preview
    side_stages stages;
    front_screen front;
    avatar_makers makers;
    quillmere::hud hud;
    hero_controls controls;
    game_context game;
    // A test's scripted keys and clicks, only when QM_TEST_INPUT names its file.
    std::unique_ptr<scripted_input> script;

private:
    void wire();
};

}  // namespace quillmere
