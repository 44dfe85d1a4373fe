#pragma once
// Draws one scene into the window every frame (and on request into an offscreen target):
// shadow pass, sky, opaque drawables, transparent ones far to near, glow and stencil outlines,
// post-process. Drawables record commands; the draw state runs them.
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

#include <glm/glm.hpp>

#include "engine/core/stopwatch.hpp"
#include "engine/render/command_list.hpp"
#include "engine/render/draw_state.hpp"
#include "engine/render/render_context.hpp"
#include "engine/render/render_resources.hpp"
#include "engine/render/render_stages.hpp"

namespace orv {

class window_glfw;
class scene_3d;
class shader;
class render_texture;
class render_object_3d;
class bloom;
class shadow_map;

struct render_layer {
    bool visible = true;
    float max_distance = 500000.0f;  // world units; a drawable at this distance or beyond is culled
};

class renderer_3d {
public:
    // Sets the GL defaults the frames rely on and installs itself as the window's render
    // callback (replacing any earlier one).
    explicit renderer_3d(std::shared_ptr<window_glfw> window);
    virtual ~renderer_3d();
    renderer_3d(const renderer_3d&) = delete;
    renderer_3d& operator=(const renderer_3d&) = delete;

    // One frame into the window.
    void render();
    // One frame of `scene` into `target`, without shadows and post-process; every GL state it
    // changes is put back. Reuses the last frame's time.
    void render_to_texture(const std::shared_ptr<scene_3d>& scene, render_texture& target, const glm::vec4& clear_colour);

    void set_scene(const std::shared_ptr<scene_3d>& value) { scene_ = value; }
    std::shared_ptr<scene_3d> scene() const { return scene_; }
    void set_clear_colour(const glm::vec3& colour);
    void set_clear_colour(float red, float green, float blue) { set_clear_colour(glm::vec3(red, green, blue)); }
    const glm::vec3& clear_colour() const { return clear_colour_; }
    void set_depth_shader(std::shared_ptr<shader> program) { depth_shader_ = std::move(program); }
    const std::shared_ptr<shader>& depth_shader() const { return depth_shader_; }
    void set_outline_shader(std::shared_ptr<shader> program) { outline_shader_ = std::move(program); }
    const std::shared_ptr<shader>& outline_shader() const { return outline_shader_; }

    // The renderer's own shadow map and bloom, for the application's settings. They are the
    // installed stages unless other stages were set.
    ::orv::bloom& bloom() { return *bloom_; }
    ::orv::shadow_map& shadow_map() { return *shadow_map_; }

    // The stages the frames use (by default the two above); empty means no shadows and no
    // post-process.
    void set_shadow_stage(std::shared_ptr<shadow_stage> value) { shadow_stage_ = std::move(value); }
    const std::shared_ptr<shadow_stage>& shadow() const { return shadow_stage_; }
    void set_post_stage(std::shared_ptr<post_stage> value) { post_stage_ = std::move(value); }
    const std::shared_ptr<post_stage>& post() const { return post_stage_; }

    // Seconds between the last two frames, and from the first frame to the last. The clock
    // starts with the first frame, so start-up time never shows up as one long frame.
    float delta_time() const { return delta_time_; }
    float time() const { return time_; }
    // Replaces the frame clock (microseconds since any fixed point); for tests. An empty
    // function restores the wall clock.
    void set_frame_clock(std::function<std::int64_t()> microseconds);
    // What the clock shows at the next frame, which starts it again; for tests of long sessions.
    void set_clock_offset(double seconds);

    std::shared_ptr<window_glfw> window() const { return window_; }
    const draw_stats& stats() const { return draw_state_.stats(); }
    ::orv::draw_state& draw_state() { return draw_state_; }
    // The GL objects the built-in drawables share, owned here.
    render_resources& resources() { return resources_; }

    // Both create a missing entry with the defaults first.
    render_layer layer(std::int32_t id);
    void set_layer(std::int32_t id, const render_layer& value);
    void layer(std::int32_t id, const render_layer& value) { set_layer(id, value); }

    // The context of the last frame drawn (for tests and tools).
    const render_context& last_context() const { return context_; }

private:
    void draw_scene(const std::shared_ptr<scene_3d>& scene, bool with_shadows);
    void make_render_context(const scene_3d& scene);
    void shadow_pass();
    bool in_view(const render_object_3d& drawable, const glm::vec3& eye, const ::orv::frustum& view);
    void draw_glow_outlines();
    void draw_stencil_outlines();
    void set_outline_uniforms(float width, const glm::vec3& colour);
    // Copies the scene's drawables into the reused pass storage and prepares them (and the
    // sky) for drawing: every GL object a frame needs exists before its first pass.
    void collect(const scene_3d& scene);

    std::shared_ptr<window_glfw> window_;
    render_resources resources_;
    std::shared_ptr<scene_3d> scene_;
    std::unordered_map<std::int32_t, render_layer> layers_;
    command_list main_commands_;
    ::orv::draw_state draw_state_;
    std::shared_ptr<::orv::bloom> bloom_;
    std::shared_ptr<::orv::shadow_map> shadow_map_;
    std::shared_ptr<post_stage> post_stage_;
    std::shared_ptr<shadow_stage> shadow_stage_;
    std::shared_ptr<shader> depth_shader_;
    std::shared_ptr<shader> outline_shader_;
    command_list outline_commands_;
    command_list shadow_commands_;
    stopwatch stopwatch_;
    std::function<std::int64_t()> clock_;
    bool clock_started_ = false;
    std::int64_t clock_start_us_ = 0;
    std::int64_t clock_offset_us_ = 0;
    std::int64_t last_frame_us_ = 0;
    float delta_time_ = 0.0f;
    float time_ = 0.0f;
    glm::vec3 clear_colour_{0.5f, 0.5f, 0.5f};

    // Per-frame storage, kept between frames so a steady frame allocates nothing here.
    render_context context_;
    render_context shadow_context_;
    std::vector<std::shared_ptr<render_object_3d>> pass_;
    std::vector<std::pair<float, render_object_3d*>> transparent_;
};

}  // namespace orv
