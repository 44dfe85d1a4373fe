/*
 * Draws a 3D scene each time the window asks for a frame, or into a texture on request. render()
 * advances the clock, opens the post stage or clears the window, and passes the scene to
 * draw_scene(). That fills the shared render context, prepares the drawables, optionally renders
 * the shadow map, records sky, opaque and transparent objects as commands, runs them and adds
 * outlines. The context, pass list and command lists are members reused by every draw, so one
 * scene draw must finish before another starts. Code that changes GL state directly must
 * invalidate the draw state afterwards, because it remembers what it last set.
 */
#include "engine/render/renderer_3d.hpp"

#include <algorithm>
#include <cmath>

#include <GL/glew.h>

#include "engine/core/window.hpp"
#include "engine/render/bloom.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/shadow_map.hpp"
#include "engine/render/texture.hpp"
#include "engine/scene/camera.hpp"
#include "engine/scene/light.hpp"
#include "engine/scene/render_object_3d.hpp"
#include "engine/scene/scene_3d.hpp"

namespace orv {

// Needs the GL context current. The two stages start out as the same objects as the bloom and
// shadow map members.
renderer_3d::renderer_3d(std::shared_ptr<window_glfw> window)
    : window_(std::move(window)),
      bloom_(std::make_shared<::orv::bloom>()),
      shadow_map_(std::make_shared<::orv::shadow_map>()),
      post_stage_(bloom_),
      shadow_stage_(shadow_map_) {
    glClearColor(clear_colour_.r, clear_colour_.g, clear_colour_.b, 1.0f);
    glEnable(GL_DEPTH_TEST);
    // Equal depth passes, so geometry redrawn at the same depth is not rejected.
    glDepthFunc(GL_LEQUAL);
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    if (window_) {
        // A plain pointer: the renderer holds the window, and its destructor takes the callback
        // away again, so the window never holds the renderer alive nor calls a dead one.
        window_->on_render = [this] { render(); };
    }
}

renderer_3d::~renderer_3d() {
    if (window_) {
        window_->on_render = nullptr;
    }
}

void renderer_3d::set_clear_colour(const glm::vec3& colour) {
    clear_colour_ = colour;
    glClearColor(colour.r, colour.g, colour.b, 1.0f);
}

void renderer_3d::set_frame_clock(std::function<std::int64_t()> microseconds) {
    clock_ = std::move(microseconds);
    // Readings from two sources cannot be compared, so the next frame starts the clock afresh with
    // a delta of 0.
    clock_started_ = false;
}

void renderer_3d::set_clock_offset(double seconds) {
    // Kept in whole microseconds: 2.5 s becomes 2,500,000, and the next frame then reports time
    // 2.5 and delta 0.
    clock_offset_us_ = std::llround(seconds * 1'000'000.0);
    clock_started_ = false;
}

render_layer renderer_3d::layer(std::int32_t id) { return layers_[id]; }

void renderer_3d::set_layer(std::int32_t id, const render_layer& value) { layers_[id] = value; }

void renderer_3d::render() {
    const std::int64_t now = clock_ ? clock_() : stopwatch_.elapsed_microseconds();
    if (!clock_started_) {
        // The first frame starts the clock: its delta is 0, not the whole start-up time.
        clock_started_ = true;
        // With now = 5,000,000 and an offset of 2,000,000, the start is 3,000,000; us below is
        // then 2,000,000, equal to last_frame_us_, so the delta is 0.
        clock_start_us_ = now - clock_offset_us_;
        last_frame_us_ = clock_offset_us_;
    }
    const std::int64_t us = now - clock_start_us_;
    delta_time_ = static_cast<float>(us - last_frame_us_) / 1'000'000.0f;
    time_ = static_cast<float>(us) / 1'000'000.0f;
    last_frame_us_ = us;

    const int w = window_ ? window_->width() : 0;
    const int h = window_ ? window_->height() : 0;
    // The window is cleared here only when no post stage has taken over the frame with a target of
    // its own.
    if (!post_stage_ || !post_stage_->begin(w, h)) {
        glViewport(0, 0, w, h);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    if (scene_) {
        // Set before drawing because the projection's aspect ratio is taken from it.
        scene_->set_viewport_size(glm::vec2(static_cast<float>(w), static_cast<float>(h)));
        draw_scene(scene_, true);
    }
    if (post_stage_) {
        post_stage_->end();
    }
}

// Copies the scene's list and lets the sky and every drawable fetch its GL resources before any
// commands are recorded. The copy also keeps the drawables alive for the raw pointers held in
// transparent_.
void renderer_3d::collect(const scene_3d& scene) {
    const auto& drawables = scene.drawables();
    pass_.assign(drawables.begin(), drawables.end());
    if (const auto& sky = scene.sky_node()) {
        sky->prepare(resources_);
    }
    for (const auto& drawable : pass_) {
        drawable->prepare(resources_);
    }
}

// Rebuilds the context from scratch, so nothing carries over from the last scene drawn; shadows
// start switched off. The scene must have a camera and a light, as both are used without a check.
void renderer_3d::make_render_context(const scene_3d& scene) {
    render_context& ctx = context_;
    // Back to the values before filling, keeping the point-light storage.
    std::vector<point_light_data> lights = std::move(ctx.point_lights);
    ctx = render_context{};
    ctx.point_lights = std::move(lights);

    const auto cam = scene.camera();
    ctx.viewport_size = scene.viewport_size();
    // A zero height, as with a minimised window, falls back to a square aspect.
    const float aspect = ctx.viewport_size.y > 0.0f ? ctx.viewport_size.x / ctx.viewport_size.y : 1.0f;
    // The field of view is vertical and in radians; the width follows from the aspect.
    const float t = std::tan(cam->fov() * 0.5f);
    const float n = cam->near();
    const float f = cam->far();
    glm::mat4 projection(0.0f);
    projection[0][0] = 1.0f / (aspect * t);
    projection[1][1] = 1.0f / t;
    // Maps the near plane to depth -1 and the far plane to 1, so the two must differ. With n = 1
    // and f = 3 the terms are -2 and -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3 = 1.
    projection[2][2] = -(f + n) / (f - n);
    projection[2][3] = -1.0f;
    projection[3][2] = -(2.0f * f * n) / (f - n);
    ctx.projection = projection;
    ctx.view = cam->view_matrix();
    ctx.eye_position = cam->position();
    ctx.time = time_;
    // Already this frame's time, because render() stores it before drawing. A texture drawn
    // between frames repeats the last frame's time and delta.
    ctx.clock = static_cast<double>(last_frame_us_) / 1'000'000.0;
    ctx.delta_time = delta_time_;
    ctx.frustum = ::orv::frustum(ctx.projection * ctx.view);
    ctx.light = scene.light()->directional_data();
    scene.nearest_point_lights(ctx.eye_position, ctx.frustum, ctx.point_lights);
    ctx.fog = scene.fog();
}

// Decides whether the main pass and the outline passes draw an object: its own flag, its layer,
// its distance, then the frustum.
bool renderer_3d::in_view(const render_object_3d& drawable, const glm::vec3& eye, const ::orv::frustum& view) {
    if (!drawable.visible()) {
        return false;
    }
    const render_layer& entry = layers_[drawable.render_layer()];
    if (!entry.visible) {
        return false;
    }
    const glm::vec3 position = drawable.position();
    // Measured to the object's position, not its edge; exactly at the limit already counts as too
    // far.
    if (glm::length(eye - position) >= entry.max_distance) {
        return false;
    }
    const float radius = drawable.bounding_radius();
    // No usable bounding sphere, so the object is kept rather than culled by mistake.
    if (radius <= 0.0f) {
        return true;
    }
    return view.sphere_visible(position, radius);
}

// Records the casters from the light's side and runs them into the depth target. The main context
// is told to use shadows only after the map has been drawn.
void renderer_3d::shadow_pass() {
    render_context& ctx = context_;
    shadow_stage& shadows = *shadow_stage_;
    ctx.light_space = shadows.light_space_matrix(ctx.eye_position, ctx.light.direction);
    if (!shadows.begin()) {
        ctx.shadows_enabled = false;
        return;
    }
    // Casters see the light-space matrix as their projection. They are told there is no shadow
    // map: it is the target being drawn, and sampling it would be a feedback loop.
    shadow_context_ = ctx;
    shadow_context_.view = glm::mat4(1.0f);
    shadow_context_.projection = ctx.light_space;
    shadow_context_.shadows_enabled = false;

    shadow_commands_.clear();
    const float reach = shadows.distance();
    // in_view() is not used here, since an object outside the camera's view can still throw a
    // shadow into it.
    for (const auto& drawable : pass_) {
        if (!drawable->visible() || !drawable->casts_shadow()) {
            continue;
        }
        if (glm::length(ctx.eye_position - drawable->position()) > reach) {
            continue;
        }
        drawable->draw(shadow_commands_, shadow_context_);
    }
    draw_state_.begin_frame(shadow_context_);
    draw_state_.run(shadow_commands_);
    // Puts the previous target back before the main pass draws.
    shadows.end(window_ ? window_->width() : 0, window_ ? window_->height() : 0);
    ctx.shadows_enabled = true;
}

// The context comes first because every later step reads it. Shadows are drawn before the main
// pass, which samples them, and outlines come last because they test against the finished depth.
void renderer_3d::draw_scene(const std::shared_ptr<scene_3d>& scene_ptr, bool with_shadows) {
    const scene_3d& scene = *scene_ptr;
    make_render_context(scene);
    render_context& ctx = context_;
    collect(scene);

    if (with_shadows && shadow_stage_ && shadow_stage_->enabled() && depth_shader_ && ctx.light.enabled) {
        shadow_pass();
    }
    if (ctx.shadows_enabled) {
        shadow_stage_->bind(ctx.shadow_map_unit);
    }

    main_commands_.clear();
    draw_state_.begin_frame(ctx);

    if (const auto& sky = scene.sky_node()) {
        // Moved with the eye, so the camera never gets nearer to any part of the sky.
        sky->set_position(ctx.eye_position);
        sky->draw(main_commands_, ctx);
    }

    transparent_.clear();
    for (const auto& drawable : pass_) {
        if (!in_view(*drawable, ctx.eye_position, ctx.frustum)) {
            continue;
        }
        if (drawable->is_transparent()) {
            // Held back until all opaque objects are recorded, since blending needs what lies
            // behind to be drawn already.
            transparent_.emplace_back(glm::length(ctx.eye_position - drawable->position()), drawable.get());
        } else {
            drawable->draw(main_commands_, ctx);
        }
    }
    // Farthest first, so nearer surfaces blend over farther ones. Objects at equal distance come
    // in no fixed order.
    std::sort(transparent_.begin(), transparent_.end(),
              [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& [distance, drawable] : transparent_) {
        drawable->draw(main_commands_, ctx);
    }
    draw_state_.run(main_commands_);

    draw_glow_outlines();
    draw_stencil_outlines();
}

void renderer_3d::set_outline_uniforms(float width, const glm::vec3& colour) {
    // glUniform calls act on the current program, so it must be in use first. This bypasses the
    // draw state, which is why callers invalidate it afterwards.
    outline_shader_->use();
    const std::int32_t width_at = outline_shader_->uniform_location("u_outline_width");
    if (width_at != -1) {
        glUniform1f(width_at, width);
    }
    const std::int32_t colour_at = outline_shader_->uniform_location("u_outline_colour");
    if (colour_at != -1) {
        glUniform3f(colour_at, colour.r, colour.g, colour.b);
    }
}

// Redraws each glowing object with the outline program, adding its colour to the picture.
void renderer_3d::draw_glow_outlines() {
    if (!outline_shader_) {
        return;
    }
    const render_context& ctx = context_;
    bool any = false;
    for (const auto& drawable : pass_) {
        if (drawable->glow_outline_width() <= 0.0f || !in_view(*drawable, ctx.eye_position, ctx.frustum)) {
            continue;
        }
        // GL state is changed only once a glowing object is found, so scenes without one pay
        // nothing.
        if (!any) {
            glEnable(GL_DEPTH_TEST);
            // Still tested against scene depth, but the glow writes none, so it cannot hide
            // anything drawn later.
            glDepthMask(GL_FALSE);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            glEnable(GL_CULL_FACE);
            // Only back faces are drawn; the object's own depth hides them except where they reach
            // past its silhouette.
            glCullFace(GL_FRONT);
            any = true;
        }
        outline_commands_.clear();
        drawable->draw(outline_commands_, ctx);
        set_outline_uniforms(drawable->glow_outline_width(), drawable->glow_outline_colour());
        draw_state_.invalidate();
        draw_state_.set_shader_override(outline_shader_);
        draw_state_.run(outline_commands_);
        // Cleared at once so that later command lists run with their own programs.
        draw_state_.set_shader_override(nullptr);
    }
    if (any) {
        glCullFace(GL_BACK);
        glDisable(GL_CULL_FACE);
        glDepthMask(GL_TRUE);
        glDisable(GL_BLEND);
        draw_state_.invalidate();
    }
}

// Works one object at a time in two passes: the first marks its silhouette in the stencil buffer,
// the second draws a wider copy only where there is no mark.
void renderer_3d::draw_stencil_outlines() {
    if (!outline_shader_) {
        return;
    }
    const render_context& ctx = context_;
    bool any = false;
    for (const auto& drawable : pass_) {
        if (drawable->outline_width() <= 0.0f || !in_view(*drawable, ctx.eye_position, ctx.frustum)) {
            continue;
        }
        any = true;
        // Recorded once and run twice, with only the outline width and GL state differing.
        outline_commands_.clear();
        drawable->draw(outline_commands_, ctx);

        // Mask: every pixel the drawable covers, hidden or not, gets stencil 1. The write mask
        // must be open before the clear, or the previous rim pass's mask 0 would keep the last
        // drawable's marks.
        glStencilMask(0xFF);
        glClear(GL_STENCIL_BUFFER_BIT);
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(GL_ALWAYS, 1, 0xFF);
        glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        // With depth testing on, hidden parts would stay unmarked and the rim would be drawn
        // across them.
        glDisable(GL_DEPTH_TEST);
        // Width 0 keeps the mask to the object's own outline.
        set_outline_uniforms(0.0f, drawable->outline_colour());
        draw_state_.invalidate();
        draw_state_.set_shader_override(outline_shader_);
        draw_state_.run(outline_commands_);
        draw_state_.set_shader_override(nullptr);

        // Rim: the grown copy outside the mask, depth-tested against the scene.
        glStencilFunc(GL_NOTEQUAL, 1, 0xFF);
        glStencilMask(0x00);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        set_outline_uniforms(drawable->outline_width(), drawable->outline_colour());
        draw_state_.invalidate();
        draw_state_.set_shader_override(outline_shader_);
        draw_state_.run(outline_commands_);
        draw_state_.set_shader_override(nullptr);
    }
    if (any) {
        glStencilMask(0xFF);
        glDisable(GL_STENCIL_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glEnable(GL_DEPTH_TEST);
        draw_state_.invalidate();
    }
}

// Draws a scene into the target without shadows or the post stage, then restores the GL state
// saved at the start. An empty scene or a target without a framebuffer does nothing.
void renderer_3d::render_to_texture(const std::shared_ptr<scene_3d>& scene, render_texture& target,
                                    const glm::vec4& clear_colour) {
    if (!scene || target.framebuffer() == 0) {
        return;
    }
    GLint framebuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLfloat clear[4] = {0, 0, 0, 0};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    GLboolean depth_mask = GL_TRUE;
    glGetBooleanv(GL_DEPTH_WRITEMASK, &depth_mask);
    GLint blend_src_rgb = 0, blend_dst_rgb = 0, blend_src_alpha = 0, blend_dst_alpha = 0;
    glGetIntegerv(GL_BLEND_SRC_RGB, &blend_src_rgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &blend_dst_rgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &blend_src_alpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &blend_dst_alpha);
    const GLboolean blend = glIsEnabled(GL_BLEND);
    const GLboolean depth_test = glIsEnabled(GL_DEPTH_TEST);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);

    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer());
    glViewport(0, 0, target.width(), target.height());
    // Leftover blending, scissoring or a closed depth mask would spoil the clear or the drawing.
    glDisable(GL_BLEND);
    glDisable(GL_SCISSOR_TEST);
    glEnable(GL_DEPTH_TEST);
    glDepthMask(GL_TRUE);
    glClearColor(clear_colour.r, clear_colour.g, clear_colour.b, clear_colour.a);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    // The scene keeps this size afterwards; render() sets the window size again each frame for its
    // own scene.
    scene->set_viewport_size(glm::vec2(static_cast<float>(target.width()), static_cast<float>(target.height())));
    draw_scene(scene, false);

    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(framebuffer));
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    // render() clears the window with whatever colour is current, so the saved one has to come
    // back.
    glClearColor(clear[0], clear[1], clear[2], clear[3]);
    glDepthMask(depth_mask);
    blend ? glEnable(GL_BLEND) : glDisable(GL_BLEND);
    depth_test ? glEnable(GL_DEPTH_TEST) : glDisable(GL_DEPTH_TEST);
    scissor ? glEnable(GL_SCISSOR_TEST) : glDisable(GL_SCISSOR_TEST);
    // Colour and alpha factors were read separately because they can differ.
    glBlendFuncSeparate(static_cast<GLenum>(blend_src_rgb), static_cast<GLenum>(blend_dst_rgb),
                        static_cast<GLenum>(blend_src_alpha), static_cast<GLenum>(blend_dst_alpha));
    // Everything the draw state remembers may now be wrong.
    draw_state_.invalidate();
}

}  // namespace orv
