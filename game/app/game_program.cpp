/*
 * Puts the game together, runs it and takes down its process-wide hooks. The constructor loads
 * content and settings, opens the window and builds the parts; wire then connects them, and
 * check_wiring throws if a needed hook is still empty. From there the engine's loop drives the
 * game through two callbacks: on_update moves it on by a step and on_frame draws the interface.
 * The parts meet through seams and session, whose functions and pointers lead back into this
 * object, so it has to stay at one address for as long as they are used.
 */
#include "game/app/game_program.hpp"

#include <GLFW/glfw3.h>
#include <imgui.h>

#include "engine/core/files.hpp"
#include "engine/render/renderer_2d.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "engine/terrain/terrain_3d.hpp"
#include "game/app/frame_ui.hpp"
#include "game/app/frame_update.hpp"
#include "game/app/hero.hpp"
#include "game/app/hud_seam.hpp"
#include "game/app/input_commands.hpp"
#include "game/app/panel_requests.hpp"
#include "game/app/server_reports.hpp"
#include "game/app/wire_game_master.hpp"
#include "game/app/wire_level.hpp"
#include "game/app/wire_maps.hpp"
#include "game/app/wire_music.hpp"
#include "game/app/wire_presentation.hpp"
#include "game/app/wire_stages.hpp"
#include "game/app/wire_store.hpp"
#include "game/assets/bundles.hpp"
#include "game/assets/data_pack.hpp"
#include "game/assets/manifest.hpp"
#include "game/assets/paths.hpp"
#include "game/content/game_content.hpp"
#include "game/content/looks.hpp"
#include "game/content/skins.hpp"
#include "game/ui/images.hpp"
#include "game/ui/item_presentation.hpp"
#include "game/ui/smallest_window.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/ui_pictures.hpp"
#include "platform/program_main.hpp"

namespace quillmere {

namespace {

constexpr int window_width = 1280;
constexpr int window_height = 800;
constexpr int glsl_version = 330;

// The shaders every start compiles before its first frame: without them the program is not
// among the game's files (a copy or a link of it run from another folder), and any window it
// opened would stay white.
void require_game_files(const program_folders& where) {
    for (const char* name : {"default", "depth", "outline", "ui"})
        for (const char* stage : {"_vert.glsl", "_frag.glsl"}) {
            // Four names by two stages make eight files, the first being "default_vert.glsl" in
            // the shader folder. The search stops at the first one absent, so the message names
            // that one alone.
            const std::string file = where.shader_folder + "/" + name + stage;
            if (!orv::files::exists(file))
                throw std::runtime_error("the game's files are missing from " + program_directory().string() + " (there is no " + file +
                                         "); start the game from the folder it is installed in");
        }
}

// Bundles and data pack are optional here: a false from either only leaves out its log line, while
// an absent shader file throws. The result is always true; it lets the whole load be a member's
// initialiser and so run at a fixed point of the construction.
bool load_content(const program_folders& where) {
    if (mount_bundles(where.assets_root)) orv::log_success("quillmere-online: assets from their bundles");
    if (load_data_pack(where.data_pack)) orv::log_success("quillmere-online: game data from data.pak");
    require_game_files(where);
    load_game_content(where.assets_root);
    load_looks(where.assets_root);
    return true;
}

// A path given in the folders wins, and an empty one means the usual place; read_program_settings
// treats defaults_path in the same way.
std::string settings_path_of(const program_folders& where) {
    return where.settings_path.empty() ? settings_file_path() : where.settings_path;
}

quillmere::settings read_program_settings(const std::string& path, const program_folders& where) {
    quillmere::settings read = read_settings(path);
    overlay_default_settings(read, where.defaults_path.empty() ? default_settings_file_path() : where.defaults_path);
    // Tested after the defaults are laid over, so it sees the host that will be used. A name of
    // exactly host_name_most characters passes; a longer one gives way to the host of a fresh
    // settings object, and the start goes on. Only the record in memory is changed here.
    if (read.server_host.size() > net::host_name_most) {
        const std::string kept = quillmere::settings{}.server_host;
        orv::log_warning("quillmere-online: the server_host of the settings is", read.server_host.size(),
                         "characters long, more than a host name's", net::host_name_most, "-- using", kept);
        read.server_host = kept;
    }
    return read;
}

// The window's icon and full screen come before any shader is loaded; the renderer takes the
// depth and outline shaders, and the default one is kept for the world and the stages.
std::shared_ptr<orv::shader> dress_window_and_load_shaders(orv::orv& engine, const program_folders& where,
                                                           const quillmere::settings& record) {
    ui::set_window_icon(engine.window()->handle(), where.assets_root);
    glfwSetWindowSizeLimits(engine.window()->handle(), ui::smallest_window_width, ui::smallest_window_height,
                            GLFW_DONT_CARE, GLFW_DONT_CARE);
    if (record.fullscreen) engine.window()->set_fullscreen(true);
    engine.renderer()->set_depth_shader(load_shader(where.shader_folder, "depth"));
    engine.renderer()->set_outline_shader(load_shader(where.shader_folder, "outline"));
    return load_shader(where.shader_folder, "default");
}

std::shared_ptr<orv::scene_3d> make_world_scene(const std::shared_ptr<orv::shader>& shader) {
    auto made = std::make_shared<orv::scene_3d>();
    made->set_shader(shader);
    return made;
}

// The wardrobe dresses in skins: their catalogue is read first.
const std::string& with_skins_loaded(const std::string& assets_root) {
    // The same reference goes back out, so the call can stand as the wardrobe's constructor
    // argument and the load is sure to come first.
    load_skins(assets_root);
    return assets_root;
}

std::shared_ptr<orv::imgui_layer> make_imgui(const std::shared_ptr<orv::window_glfw>& window,
                                             const std::string& assets_root) {
    // Made before the rest because fonts, theme and ImGui::GetIO need a live ImGui context.
    auto made = std::make_shared<orv::imgui_layer>(window, glsl_version);
    made->set_ini_file("");
    if (ui::load_fonts(assets_root)) made->destroy_device_objects();
    ui::apply_theme();
    // The game sets its own cursors.
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    return made;
}

std::vector<std::string> with_session_hooks(std::vector<std::string> missing, const world_session& session) {
    for (std::string& name : missing_session_hooks(session)) missing.push_back(std::move(name));
    return missing;
}

}  // namespace

// One lambda serves hooks of unlike types, since a pointer to an object converts to const void*;
// only null is looked for. wire itself sets the wardrobe, the two hands and the spawner's four;
// the particles, the effects and the skin must be in place by the time it returns. A new hook that
// may not be null needs its own line here.
std::vector<std::string> missing_session_hooks(const world_session& session) {
    std::vector<std::string> missing;
    const auto check = [&missing](const char* name, const void* hook) {
        if (!hook) missing.emplace_back(name);
    };
    check("session.particles", session.particles);
    check("session.effects", session.effects);
    check("session.dressing.wardrobe", session.dressing.wardrobe);
    check("session.dressing.main_hand", session.dressing.main_hand);
    check("session.dressing.off_hand", session.dressing.off_hand);
    check("session.dressing.skin", session.dressing.skin);
    check("session.spawner.models", session.spawner.models);
    check("session.spawner.terrain", session.spawner.terrain);
    check("session.spawner.scene", session.spawner.scene);
    check("session.spawner.world", session.spawner.world);
    return missing;
}

// Members are initialised in the order the class declares them, whatever this list says, so both
// must keep the order the calls rely on: folders before load_content, which is to throw before a
// window opens; settings_path before settings; the engine before its window, its renderer and the
// shaders; default_shader before scene, and scene before what is built on it; imgui before
// loading; and game after the many parts it takes. wire runs once all of them exist.
game_program::game_program(program_folders where)
    : folders(std::move(where)),
      content_loaded(load_content(folders)),
      settings_path(settings_path_of(folders)),
      settings(read_program_settings(settings_path, folders)),
      server_host(settings.server_host),
      server_port(settings.server_port),
      steam_started(steam.start()),
      engine(window_width, window_height, "Quillmere Online"),
      window(engine.window()),
      renderer(engine.renderer()),
      default_shader(dress_window_and_load_shaders(engine, folders, settings)),
      scene(make_world_scene(default_shader)),
      level_builder(scene, folders.assets_root),
      cover(std::shared_ptr<orv::scene_3d>(scene)),
      loot(scene, folders.assets_root),
      main_hand(std::shared_ptr<orv::scene_3d>(scene), folders.assets_root),
      off_hand(std::shared_ptr<orv::scene_3d>(scene), folders.assets_root),
      wardrobe(with_skins_loaded(folders.assets_root)),
      icons(folders.assets_root),
      looks(scene),
      materials(make_status_materials()),
      camera(std::make_shared<orv::third_person_camera>()),
      imgui(make_imgui(window, folders.assets_root)),
      loading(window, imgui, folders.assets_root + "/loading-screens"),
      front_stage(std::shared_ptr<orv::renderer_3d>(renderer), default_shader, &wardrobe, folders.assets_root),
      sheet_stage(std::shared_ptr<orv::renderer_3d>(renderer), default_shader, &wardrobe, folders.assets_root),
      store_stage(std::shared_ptr<orv::renderer_3d>(renderer), default_shader, &wardrobe, folders.assets_root),
      stages(std::shared_ptr<orv::shader>(default_shader), &wardrobe, folders.assets_root, folders.levels_folder),
      front(client, ui::ui_picture_file_path(folders.assets_root, ui::ui_picture::sign_in_backdrop)),
      makers{wardrobe, materials},
      hud(std::make_shared<orv::renderer_2d>(folders.shader_folder + "/ui_vert.glsl",
                                             folders.shader_folder + "/ui_frag.glsl")),
      game{folders.assets_root, settings, settings_path, steam,  engine, scene,  terrain, events, world,
           loot,                inventory, player,       client, camera, imgui, state,   seams} {
    wire();
    check_wiring();
}

// Throws out of the constructor, so a game with an empty hook never starts, and the message names
// all the gaps found at once. The seams come first, then the session's hooks, as in "a,
// session.effects".
void game_program::check_wiring() const {
    const std::vector<std::string> missing = with_session_hooks(missing_seams(seams), session);
    if (!missing.empty()) {
        std::string names;
        for (const std::string& name : missing) names += (names.empty() ? "" : ", ") + name;
        throw unwired_seams("the game is wired with parts missing: " + names);
    }
}

// The process-wide hooks the wiring set point into this run's objects: they go with it, so a
// later run (a test's) does not reach a destroyed icon cache or fonts of a destroyed ImGui.
game_program::~game_program() {
    // A destructor's body runs before the members are destroyed, so the lookup is taken away while
    // icons still exists.
    set_item_icon_lookup(nullptr);
    set_tooltip_class("");
    ui::fonts() = {};
}

void game_program::run() { engine.run(); }

// One place that connects everything: the same calls for the program and for its tests.
void game_program::wire() {
    const std::string& assets_root = folders.assets_root;
    session.levels_folder = folders.levels_folder;
    session.dressing.main_hand = &main_hand;
    session.dressing.off_hand = &off_hand;
    session.dressing.wardrobe = &wardrobe;
    // Plain pointers that own nothing: the members behind them, and the scene held by its shared
    // pointer, must live as long as the session uses them.
    session.spawner = monster_spawner{&level_builder, &terrain, scene.get(), &world};
    set_item_icon_lookup([this](const std::string& item_id) { return icons.item_icon_id(item_id); });
    cursors.load(window->handle(), assets_root);
    social.toolbar.set_asset_folder(assets_root);
    store.asset_root = assets_root;
    store.set_site(settings.site_url);
    store.set_steam(&steam);
    wire_music(seams, music, zones, assets_root);
    world.set_events(&events);

    client.set_file_list(game_data_manifest(assets_root, folders.levels_folder));
    set_up_camera(*camera, state);
    // The seam is read at each call and not copied here, so it may be set or replaced after this
    // line.
    camera->set_obstacle_test([this](const orv::ray& ray, float max_distance, float& hit) {
        return seams.camera_obstacle(ray, max_distance, hit);
    });
    scene->set_camera(camera);
    renderer->set_scene(scene);
    apply_render_settings(renderer, settings);
    apply_frame_settings(window, settings);
    log_draw_distances(settings);

    // These seams only pass the call on, so code that holds the seams can use the loading screen,
    // and further down the front, without knowing their types.
    seams.loading.set_clear_color = [this](const glm::vec3& colour) { loading.set_clear_color(colour); };
    seams.loading.choose_background = [this](const std::string& name) { loading.choose_background(name); };
    seams.loading.draw = [this](const std::string& title, const std::string& status, float fraction, bool force) {
        loading.draw(title, status, fraction, force);
    };
    front.set_stage(&front_stage);
    front.set_side_stages(&stages);
    front.set_site_url(settings.site_url);
    front.set_server(server_host, server_port);
    front.set_steam(&steam);
    seams.front.playing = [this] { return front.playing(); };
    seams.front.signed_in = [this] { return front.signed_in(); };
    seams.front.draw = [this](glm::vec2 size) { front.draw(size); };
    seams.front.take_exit_request = [this] { return front.take_exit_request(); };

    state.saved_clear_colour = renderer->clear_colour();
    // Like the file list above, the address is given before connect is called; keep both ahead of
    // it. With find_server off, none is set here.
    if (settings.find_server) client.set_server_lookup_url(server_lookup_url(settings.site_url));
    client.connect(server_host, server_port);
    window->set_cursor_visible(true);

    connect_hud(game, hud, &icons, session);
    wire_menu(game, menus, &icons);
    wire_social(game, social);
    wire_hero_control(game, session, controls);
    wire_panel_requests(game, session);
    // The player is tested at each call, not when wiring: while there is none, the avatars are
    // left alone.
    seams.update_avatars = [this](float dt) {
        if (player) update_avatars(game, session.avatars, makers, dt);
    };
    seams.windows.set_lights_on = [this](bool on) { level_builder.set_lights_on(on); };
    wire_bag(game, trade_windows{bag, market, counter, altar, &icons});
    wire_stages(game, stages, sheet_stage, hud, session.dressing);
    wire_maps(game, small_map, large_map);
    wire_game_master(game, game_master);
    // Filled in before wire_store, which is handed its address. It draws on a stage of its own, so
    // showing a character in the store does not change the one on the sheet's or the front's
    // stage.
    store_preview.show_character = [this](const std::string& calling, const std::string& side,
                                          const preview_look& look) {
        store_stage.show_character(calling, side, look);
    };
    store_preview.draw_preview = [this](ImVec2 size) { store_stage.draw_preview(size); };
    wire_store(game, store, appearance, &store_preview);
    wire_level(seams, level_builder);
    wire_ground_cover(game, cover);
    // The step is ignored on purpose: the reports are given GLFW's running clock in seconds, a
    // point in time and not a length.
    seams.apply_server_reports = [this](float) { apply_server_reports(game, session, glfwGetTime()); };
    wire_world_looks(game, looks, session, materials, &cursors, &level_builder);
    wire_presentation(game, session);

    // The one key handler and the one mouse handler, in the order the engine polls them.
    const auto input = window->input();
    input->key_pressed.push_back([this](const int& key) { handle_key(game, session, key); });
    input->mouse_button.push_back(
        [this](int button, bool pressed, double, double) { handle_mouse_button(game, session, button, pressed); });
    window->on_update = [this](float dt) {
        // A terminating signal closes the window like its close button: everything goes in order.
        if (platform::stop_requested()) window->close();
        update_frame(game, dt);
    };
    window->on_frame = [this] { draw_frame_ui(game); };
    // Null means no script was asked for, and nothing more is wired. It comes after the key and
    // mouse handlers, which are in the input's lists by then.
    script = scripted_input::from_environment();
    if (script) wire_scripted_input(*script, *window, *imgui);
}

}  // namespace quillmere
