// quillmere-online: builds everything a run needs in one fixed order, hands the thread to the
// engine's frame loop and, when the window closes, tears it all down in reverse.
#include <cstdint>
#include <memory>
#include <string>

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "engine/core/orv.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/app/frame_state.hpp"
#include "game/app/frame_ui.hpp"
#include "game/app/frame_update.hpp"
#include "game/app/avatars.hpp"
#include "game/app/game_context.hpp"
#include "game/app/hud_seam.hpp"
#include "game/app/wire_game_master.hpp"
#include "game/app/wire_maps.hpp"
#include "game/app/wire_store.hpp"
#include "game/app/hero.hpp"
#include "game/app/hero_control.hpp"
#include "game/app/input_commands.hpp"
#include "game/app/panel_requests.hpp"
#include "game/app/level_entry.hpp"
#include "game/ui/loading_screen.hpp"
#include "game/app/music_player.hpp"
#include "game/app/music_zones.hpp"
#include "game/app/seams.hpp"
#include "game/app/scripted_input.hpp"
#include "game/app/server_reports.hpp"
#include "game/app/settings.hpp"
#include "game/app/startup.hpp"
#include "game/app/wire_menu.hpp"
#include "game/app/wire_social.hpp"
#include "game/app/wire_level.hpp"
#include "game/app/wire_bag.hpp"
#include "game/app/wire_windows.hpp"
#include "game/app/wire_music.hpp"
#include "game/app/world_presentation.hpp"
#include "game/app/wire_presentation.hpp"
#include "game/app/wire_stages.hpp"
#include "game/assets/bundles.hpp"
#include "game/assets/data_pack.hpp"
#include "game/assets/manifest.hpp"
#include "game/assets/paths.hpp"
#include "game/content/game_content.hpp"
#include "game/content/looks.hpp"
#include "game/content/skins.hpp"
#include "game/content/wardrobe.hpp"
#include "game/net/client.hpp"
#include "game/net/steam_session.hpp"
#include "game/world/builder/ground_cover.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/ui/character_stage.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/panels/appearance_panel.hpp"
#include "game/ui/panels/preview_stage.hpp"
#include "game/ui/panels/store_panel.hpp"
#include "game/ui/icon_cache.hpp"
#include "game/ui/images.hpp"
#include "game/ui/imgui_compat.hpp"
#include "game/ui/item_presentation.hpp"
#include "game/ui/mouse_cursors.hpp"
#include "game/ui/panels/altar_panel.hpp"
#include "game/ui/panels/bag_panel.hpp"
#include "game/ui/panels/counter_panel.hpp"
#include "game/ui/panels/market_panel.hpp"
#include "game/ui/panels/gm_panel.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/front_screen.hpp"
#include "game/world/effects/held_item.hpp"
#include "game/world/effects/skin_effects.hpp"
#include "game/ui/side_stages.hpp"
#include "game/ui/smallest_window.hpp"
#include "game/world/inventory.hpp"
#include "game/world/loot_drops.hpp"
#include "game/world/player.hpp"
#include "game/world/world.hpp"
#include "game/world/world_event.hpp"
#include "platform/program_main.hpp"

namespace {

// Every object of a run is a local here, so it is destroyed in the reverse order of its making;
// the frame's callbacks reach them through `game`.
int run_game() {
    using namespace quillmere;

    enter_program_directory();
    const std::string assets_root = "assets";
    const std::string levels_folder = "levels";
    const std::string shader_folder = "shader";

    if (mount_bundles(assets_root)) orv::log_success("quillmere-online: assets from their bundles");
    if (load_data_pack("data.pak")) orv::log_success("quillmere-online: game data from data.pak");
    load_game_content(assets_root);
    load_looks(assets_root);

    const std::string settings_path = settings_file_path();
    quillmere::settings settings = read_settings(settings_path);
    overlay_default_settings(settings, default_settings_file_path());
    const std::string server_host = settings.server_host;
    const std::uint16_t server_port = settings.server_port;

    steam_session steam;
    steam.start();

    orv::orv engine(1280, 800, "Quillmere Online");
    const auto window = engine.window();
    const auto renderer = engine.renderer();
    game_seams seams;
    seams.ui.set_window_icon = ui::set_window_icon;
    seams.ui.load_fonts = ui::load_fonts;
    seams.ui.apply_theme = ui::apply_theme;
    seams.ui.keep_tab_from_imgui = [] { ui::keep_key_from_imgui(ImGuiKey_Tab); };
    if (seams.ui.set_window_icon) seams.ui.set_window_icon(window->handle(), assets_root);
    glfwSetWindowSizeLimits(window->handle(), ui::smallest_window_width, ui::smallest_window_height, GLFW_DONT_CARE,
                            GLFW_DONT_CARE);
    if (settings.fullscreen) window->set_fullscreen(true);

    renderer->set_depth_shader(load_shader(shader_folder, "depth"));
    renderer->set_outline_shader(load_shader(shader_folder, "outline"));
    const auto default_shader = load_shader(shader_folder, "default");

    auto scene = std::make_shared<orv::scene_3d>();
    scene->set_shader(default_shader);
    // The level objects: the current level and the level the server named, the builder of its
    // scene, the creatures; ground cover is made here.
    std::shared_ptr<orv::terrain_3d> terrain;
    world_session session;
    session.levels_folder = levels_folder;
    level_scene level_builder(scene, assets_root);
    ground_cover cover{std::shared_ptr<orv::scene_3d>(scene)};
    world_events events;
    quillmere::world world;
    loot_drops loot(scene, assets_root);
    held_item main_hand(std::shared_ptr<orv::scene_3d>(scene), assets_root);
    held_item off_hand(std::shared_ptr<orv::scene_3d>(scene), assets_root);
    skin_effects worn_skin_effects(scene);
    session.dressing.main_hand = &main_hand;
    session.dressing.off_hand = &off_hand;
    session.dressing.skin = &worn_skin_effects;

    load_skins(assets_root);
    quillmere::wardrobe wardrobe(assets_root);
    session.dressing.wardrobe = &wardrobe;
    quillmere::inventory inventory;
    bag_panel bag;
    market_panel market;
    quillmere::icon_cache icons(assets_root);
    set_item_icon_lookup([&icons](const std::string& item_id) { return icons.item_icon_id(item_id); });
    quillmere::mouse_cursors cursors;
    cursors.load(window->handle(), assets_root);
    // The window outlives this scope's locals, but the cursors must go while it is still open.
    struct cursor_release {
        quillmere::mouse_cursors& cursors;
        ~cursor_release() { cursors.destroy(); }
    } release_cursors{cursors};
    // The in-game windows and the music are made here.
    menu_windows menus;
    social_windows social;
    social.toolbar.set_asset_folder(assets_root);
    counter_panel counter;
    altar_panel altar;
    music_player music;
    music_zones zones;
    wire_music(seams, music, zones, assets_root);

    world.set_events(&events);
    std::shared_ptr<quillmere::player> player;
    session.spawner = monster_spawner{&level_builder, &terrain, scene.get(), &world};

    net::client client;
    client.set_file_list(game_data_manifest(assets_root, levels_folder));
    // The effect manager, spell particles, aiming circle and target ring are made here, each
    // with the ground height: [&](float x, float z) { return ground_height(terrain, x, z); }.
    world_looks looks(scene);
    const status_materials materials = make_status_materials();
    events.add_listener([&seams](const world_event& event) {
        if (seams.on_world_event) seams.on_world_event(event);
    });

    frame_state state;
    auto camera = std::make_shared<orv::third_person_camera>();
    set_up_camera(*camera, state);
    camera->set_obstacle_test([&seams](const orv::ray& ray, float max_distance, float& hit) {
        return seams.camera_obstacle && seams.camera_obstacle(ray, max_distance, hit);
    });
    scene->set_camera(camera);
    renderer->set_scene(scene);

    apply_render_settings(renderer, settings);
    apply_frame_settings(window, settings);
    log_draw_distances(settings);

    auto imgui = std::make_shared<orv::imgui_layer>(window, 330);
    imgui->set_ini_file("");
    if (seams.ui.load_fonts && seams.ui.load_fonts(assets_root)) imgui->destroy_device_objects();
    if (seams.ui.apply_theme) seams.ui.apply_theme();
    // The game sets its own cursors.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    loading_screen loading(window, imgui, assets_root + "/loading-screens");
    seams.loading.set_clear_color = [&loading](const glm::vec3& colour) { loading.set_clear_color(colour); };
    seams.loading.choose_background = [&loading](const std::string& name) { loading.choose_background(name); };
    seams.loading.draw = [&loading](const std::string& title, const std::string& status, float fraction, bool force) {
        loading.draw(title, status, fraction, force);
    };
    character_stage front_stage(std::shared_ptr<orv::renderer_3d>(renderer), default_shader, &wardrobe, assets_root);
    character_stage sheet_stage(std::shared_ptr<orv::renderer_3d>(renderer), default_shader, &wardrobe, assets_root);
    // The store's preview; the store takes it when it lands.
    character_stage store_stage(std::shared_ptr<orv::renderer_3d>(renderer), default_shader, &wardrobe, assets_root);
    side_stages stages(std::shared_ptr<orv::shader>(default_shader), &wardrobe, assets_root, levels_folder);
    front_screen front(client, assets_root + "/ui/login.png");
    front.set_stage(&front_stage);
    front.set_side_stages(&stages);
    front.set_site_url(settings.site_url);
    front.set_server(server_host, server_port);
    front.set_steam(&steam);
    seams.front.playing = [&front] { return front.playing(); };
    seams.front.signed_in = [&front] { return front.signed_in(); };
    seams.front.draw = [&front](glm::vec2 size) { front.draw(size); };
    seams.front.take_exit_request = [&front] { return front.take_exit_request(); };

    state.saved_clear_colour = renderer->clear_colour();
    if (settings.find_server) client.set_server_lookup_url(server_lookup_url(settings.site_url));
    client.connect(server_host, server_port);
    avatar_map avatars;
    const avatar_makers makers{&wardrobe, {}};
    quillmere::hud hud(
        std::make_shared<orv::renderer_2d>(shader_folder + "/ui_vert.glsl", shader_folder + "/ui_frag.glsl"));

    const auto input = window->input();
    window->set_cursor_visible(true);

    game_context game{assets_root, settings, settings_path, steam,  engine, scene,  terrain, events, world,
                      loot,        inventory, player,       client, camera, imgui, state,   seams};
    connect_hud(game, hud, &icons);
    wire_menu(game, menus, &icons);
    wire_social(game, social);
    hero_controls controls;
    wire_hero_control(game, session, controls);
    wire_input_commands(game, session);
    wire_panel_requests(game, session);
    seams.update_avatars = [&game, &avatars, &makers](float dt) {
        if (game.player) update_avatars(game, avatars, makers, dt);
    };
    seams.windows.set_lights_on = [&level_builder](bool on) { level_builder.set_lights_on(on); };
    const trade_windows trade{bag, market, counter, altar, &icons};
    wire_bag(game, trade);
    wire_window_controls(game, menus, social, trade);
    wire_stages(game, stages, sheet_stage, hud, session.dressing);
    minimap small_map;
    whole_map large_map;
    wire_maps(game, small_map, large_map);
    gm_panel game_master;
    wire_game_master(game, game_master);
    appearance_panel appearance;
    store_panel store;
    store.asset_root = assets_root;
    store.set_site(settings.site_url);
    store.set_steam(&steam);
    preview_stage store_preview;
    store_preview.show_character = [&store_stage](const std::string& calling, const std::string& side,
                                                  const preview_look& look) {
        store_stage.show_character(calling, side, look);
    };
    store_preview.draw_preview = [&store_stage](ImVec2 size) { store_stage.draw_preview(size); };
    wire_store(game, store, appearance, &store_preview);
    input->key_pressed.push_back([&seams](const int& key) {
        // A key the options page is waiting for is used up there.
        if (seams.menu.capture_key && seams.menu.capture_key(key)) return;
        if (seams.on_key) seams.on_key(key);
    });
    input->mouse_button.push_back([&seams](int button, bool pressed, double x, double y) {
        if (seams.on_mouse_button) seams.on_mouse_button(button, pressed, x, y);
    });
    wire_level(seams, level_builder);
    wire_ground_cover(game, cover);
    seams.apply_server_reports = [&game, &session](float) { apply_server_reports(game, session, glfwGetTime()); };
    step(seams.world, world_step::equipment_visuals) = [&game, &session](float dt) {
        update_player_outfit(game, session.dressing);
        update_held_items(game, session.dressing, dt);
    };
    wire_world_looks(game, looks, session, materials, &cursors, &level_builder);
    wire_presentation(game, session, avatars);
    window->on_update = [&game, &window](float dt) {
        // A terminating signal closes the window like its close button: everything goes in order.
        if (platform::stop_requested()) window->close();
        update_frame(game, dt);
    };
    window->on_frame = [&game] { draw_frame_ui(game); };
    // A test's scripted keys and clicks, only when QM_TEST_INPUT names its file.
    const auto script = scripted_input::from_environment();
    if (script) wire_scripted_input(*script, *window, *imgui);

    engine.run();
    return 0;
}

}  // namespace

int main() { return quillmere::platform::run_program("quillmere-online", run_game); }
