// quillmere-launcher: brings the program folder up to the website's release on a thread of its
// own while a small window shows the background stage, the progress and the Play button, which
// starts the game and closes the launcher. It reads no command line.
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <GLFW/glfw3.h>

#include "engine/core/orv.hpp"
#include "game/assets/bundles.hpp"
#include "game/assets/data_pack.hpp"
#include "game/assets/paths.hpp"
#include "game/ui/images.hpp"
#include "game/ui/scripted_input.hpp"
#include "game/ui/theme.hpp"
#include "launcher/program.hpp"
#include "launcher/screen.hpp"
#include "launcher/stage.hpp"
#include "launcher/update_thread.hpp"
#include "platform/folder_lock.hpp"
#include "platform/program_main.hpp"

namespace {

// The update thread, told to stop and joined however the run ends.
class update_worker {
public:
    update_worker(std::filesystem::path dir, quillmere::launcher::progress& p)
        : progress_(p), thread_([dir = std::move(dir), &p] { quillmere::launcher::check_and_update(dir, p); }) {}
    ~update_worker() {
        progress_.cancel = true;
        if (thread_.joinable()) thread_.join();
    }
    update_worker(const update_worker&) = delete;
    update_worker& operator=(const update_worker&) = delete;

private:
    quillmere::launcher::progress& progress_;
    std::thread thread_;
};

int run_launcher() {
    using namespace quillmere;
    using namespace quillmere::launcher;

    enter_program_directory();
    const std::filesystem::path program_folder = program_directory();
    // Shared with the update thread, and the holder of the folder's lock until the very end.
    progress record;
    // One launcher per folder, and none while the game runs from it: one kept out leaves even
    // the left-overs alone, and its update thread waits for the lock.
    if (record.folder.try_take(program_folder) != platform::lock_outcome::busy) remove_leftovers(program_folder);
    const std::string assets_folder = "assets";
    const std::string levels_folder = "levels";
    const std::string shader_folder = "shader";

    if (mount_bundles(assets_folder)) orv::log_success("launcher: assets from their bundles");
    load_data_pack("data.pak");
    const bool winter = winter_today();

    orv::orv engine(static_cast<int>(screen_width), static_cast<int>(screen_height), "Quillmere Launcher");
    const auto window = engine.window();
    const auto renderer = engine.renderer();
    ui::set_window_icon(window->handle(), assets_folder);
    glfwSetWindowAttrib(window->handle(), GLFW_RESIZABLE, GLFW_FALSE);
    glfwSetWindowSizeLimits(window->handle(), static_cast<int>(screen_width), static_cast<int>(screen_height),
                            static_cast<int>(screen_width), static_cast<int>(screen_height));

    auto default_shader = std::make_shared<orv::shader>(shader_folder + "/default_vert.glsl",
                                                        shader_folder + "/default_frag.glsl", orv::shader::source_files);
    default_shader->compile();

    auto empty_scene = std::make_shared<orv::scene_3d>();
    empty_scene->set_shader(default_shader);
    renderer->set_scene(empty_scene);
    renderer->set_clear_colour(0.05f, 0.04f, 0.035f);

    launcher_stage stage(default_shader, assets_folder, levels_folder, winter);

    auto imgui = std::make_shared<orv::imgui_layer>(window, 330);
    imgui->set_ini_file("");
    if (ui::load_fonts(assets_folder)) imgui->destroy_device_objects();
    ui::apply_theme();

    update_worker worker(program_folder, record);

    launcher_screen screen(
        record, [&program_folder, &record] { return start_game(program_folder, record.folder); }, [&window] { window->close(); },
        [&renderer](const launcher_stage& shown) {
            renderer->set_scene(shown.scene());
            renderer->set_clear_colour(shown.clear_color());
        });
    window->on_update = [&screen, &stage, &window](float dt) {
        // Ctrl-C or a termination request closes the window, so the update thread is stopped
        // and joined as at any other close.
        if (platform::stop_requested()) window->close();
        screen.update(dt, stage);
    };
    window->on_frame = [&screen, &imgui] {
        imgui->begin_frame();
        screen.draw();
        imgui->end_frame();
    };
    // Drawn while something on the screen moves, at a modest rate; otherwise it waits for the
    // player, looking now and then for a termination request.
    window->set_fps_limits(moving_fps, moving_fps_behind);
    window->rest = [&screen] { return platform::stop_requested() ? 0.0 : screen.rest_for(); };
    // A test's hands, when the local user's environment asks for them.
    const auto script = scripted_input::from_environment();
    if (script) wire_scripted_input(*script, *window, *imgui);
    engine.run();
    // The hooks capture locals of this scope; nothing may call them once it unwinds.
    window->on_update = nullptr;
    window->on_frame = nullptr;
    ui::release_logo();
    return 0;
}

}  // namespace

int main() { return quillmere::platform::run_program("launcher", run_launcher); }
