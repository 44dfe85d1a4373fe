#pragma once
// The object a program makes first: the window with its GL context and the 3D renderer that
// draws into it. `run` hands the thread to the frame loop, behind the start-up splash.
#include <memory>
#include <string>

// The class below shares its name with the namespace, so inside `namespace orv` a later
// `orv::name` would look into the class. Every engine header is therefore taken in first;
// a new engine header joins this list (or writes `::orv::name` inside the namespace).
#include "engine/core/files.hpp"
#include "engine/core/frame_limiter.hpp"
#include "engine/core/input.hpp"
#include "engine/core/log.hpp"
#include "engine/core/splash.hpp"
#include "engine/core/stopwatch.hpp"
#include "engine/core/window.hpp"
#include "engine/model/animation_clip.hpp"
#include "engine/model/animator.hpp"
#include "engine/model/gltf_reader.hpp"
#include "engine/model/model.hpp"
#include "engine/model/model_gltf.hpp"
#include "engine/model/retarget.hpp"
#include "engine/model/rig_matching.hpp"
#include "engine/model/skeleton.hpp"
#include "engine/render/command_list.hpp"
#include "engine/render/draw_state.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/imgui_layer.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/mesh_instance_3d.hpp"
#include "engine/render/render_context.hpp"
#include "engine/render/render_resources.hpp"
#include "engine/render/render_stages.hpp"
#include "engine/render/renderer_2d.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/light_data.hpp"
#include "engine/scene/object_3d.hpp"
#include "engine/scene/render_object_3d.hpp"
#include "engine/scene/scene_3d.hpp"

namespace orv {

class orv {
public:
    // Throws the window's std::runtime_error when GLFW, the window or GLEW cannot start.
    orv(int width, int height, const std::string& title);
    ~orv();
    orv(const orv&) = delete;
    orv& operator=(const orv&) = delete;

    // Runs the frame loop until the window closes, with the splash over the first frames.
    void run();

    std::shared_ptr<window_glfw> window() const { return window_; }
    std::shared_ptr<renderer_3d> renderer() const { return renderer_; }

    // Takes effect at the next `run`; seconds <= 0 means no splash.
    void set_splash(const std::string& path, float seconds);
    const std::string& splash_path() const { return splash_path_; }
    float splash_seconds() const { return splash_seconds_; }
    // The running splash, if any.
    const class splash* current_splash() const { return splash_.get(); }

private:
    std::shared_ptr<window_glfw> window_;
    std::shared_ptr<renderer_3d> renderer_;
    std::string splash_path_ = "orv-assets/orv-splash.png";
    float splash_seconds_ = 2.2f;
    std::unique_ptr<class splash> splash_;
};

}  // namespace orv
