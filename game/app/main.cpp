// quillmere-online: opens the engine's window, loads the world's shader programs and runs the
// frame loop behind the start-up picture.
#include <atomic>
#include <csignal>
#include <exception>
#include <filesystem>
#include <memory>
#include <system_error>

#include "engine/core/log.hpp"
#include "engine/core/orv.hpp"
#include "engine/core/window.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/scene/scene_3d.hpp"

namespace {

std::atomic<bool> stop_requested{false};

extern "C" void request_stop(int) { stop_requested.store(true); }

// Files are found relative to the program, wherever it was started from.
void enter_program_folder(const char* argv0) {
    std::error_code ec;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || program.empty()) {
        program = std::filesystem::absolute(argv0 ? argv0 : "", ec);
    }
    const std::filesystem::path folder = program.parent_path();
    if (folder.empty()) {
        return;
    }
    std::filesystem::current_path(folder, ec);
    if (ec) {
        orv::log_warning("could not enter the program folder", folder.string(), ":", ec.message());
    }
}

std::shared_ptr<orv::shader> load_program(const char* vertex, const char* fragment) {
    auto program = std::make_shared<orv::shader>(vertex, fragment, orv::shader::source_files);
    program->compile();
    return program;
}

}  // namespace

int main(int argc, char** argv) {
    (void)argc;
    enter_program_folder(argv[0]);

    // A terminating signal closes the window like the close button, so everything is torn
    // down in order.
    std::signal(SIGTERM, request_stop);
    std::signal(SIGINT, request_stop);

    try {
        orv::orv engine(1280, 800, "Quillmere Online");
        auto window = engine.window();
        auto renderer = engine.renderer();

        renderer->set_depth_shader(load_program("shader/depth_vert.glsl", "shader/depth_frag.glsl"));
        renderer->set_outline_shader(load_program("shader/outline_vert.glsl", "shader/outline_frag.glsl"));
        auto world = std::make_shared<orv::scene_3d>();
        world->set_shader(load_program("shader/default_vert.glsl", "shader/default_frag.glsl"));
        renderer->set_scene(world);

        window->on_update = [&window](float) {
            if (stop_requested.load()) {
                window->close();
            }
        };
        engine.run();
    } catch (const std::exception& e) {
        orv::log_error(e.what());
        return 1;
    }
    return 0;
}
