/*
 * Draws a cloud of camera-facing quads whose motion is worked out entirely in the vertex shader,
 * so no particle has any state on the CPU. The emitter keeps just a running clock and its
 * settings. prepare must have fetched the program and the quad before draw does anything. Each
 * draw then advances the clock at most once per frame, thins the particle count by distance if
 * asked, reduces the clock to small periodic values, and records one instanced draw followed by
 * the blend and depth resets.
 */
#include "engine/render/particle_emitter.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include <GL/glew.h>

#include "engine/render/command_list.hpp"
#include "engine/render/draw_state.hpp"
#include "engine/render/render_context.hpp"
#include "engine/render/render_resources.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/uniform_names.hpp"

namespace orv {

namespace {

using namespace uniforms;

// The instance number is the particle's whole identity: hash3 turns it into three repeatable
// fractions that vary angle, reach and size. Births are spread evenly over a lifetime by phase = i
// / u_count: with 4 particles, i = 3 and u_cycle 0.5, the age is fract(1.25) = 0.25. Each style
// then places L in the emitter's space; a style number without a branch of its own, such as 2,
// takes the last one. The quad is built from the view matrix's right and up axes after u_model is
// applied, so the model's scale moves particles apart but does not enlarge them.
constexpr const char* vertex_text = R"(#version 330 core
layout(location = 0) in vec2 a_corner;
uniform mat4 u_model;
uniform mat4 u_view;
uniform mat4 u_projection;
uniform float u_cycle;   // fraction of a lifetime the clock has run
uniform float u_strike;  // lifetimes run, counted modulo 4096
uniform vec4 u_waves;    // 3.1 t, 3 t, 7 t and 6 t, each modulo 2 pi
uniform float u_spin;    // speed x t, modulo 2 pi
uniform float u_lifetime;
uniform float u_speed;
uniform float u_size;
uniform float u_radius;
uniform vec3 u_span;
uniform int u_count;
uniform int u_style;
out float v_age;
out vec2 v_corner;
out float v_tone;

vec3 hash3(float x) {
    return fract(sin(vec3(x, x + 17.13, x + 41.71)) * vec3(43758.5453, 22578.1459, 19642.3491));
}

void main() {
    float i = float(gl_InstanceID);
    float R = u_radius;
    float S = u_speed;
    vec3 r = hash3(i);
    float phase = i / float(max(u_count, 1));
    float age = fract(u_cycle + phase);
    float seconds = age * u_lifetime;
    float angle = r.x * 6.2831853;
    vec2 around = vec2(cos(angle), sin(angle));
    float size = u_size;
    vec3 L;
    if (u_style == 0) {
        float wobble = sin(u_waves.x + i) * 0.12 * age;
        float spread = R * (0.35 + 0.65 * r.y);
        L = vec3(around.x * spread + wobble, seconds * S, around.y * spread);
        size *= (0.45 + 0.55 * r.z) * (1.0 - 0.75 * age);
    } else if (u_style == 1) {
        float outward = R * (0.3 + 0.7 * r.y) + seconds * S * 0.5;
        L = vec3(around.x * outward, (r.y - 0.65) * seconds * S * 0.6, around.y * outward);
        size *= (0.6 + 0.8 * r.z) * (1.0 - 0.3 * age);
    } else if (u_style == 3) {
        float spread = R * sqrt(r.y);
        float sway = sin(seconds * 2.3 + r.z * 6.283) * R * 0.06;
        L = vec3(around.x * spread + sway, 1.5 * R - seconds * S, around.y * spread);
        size *= 0.5 + 0.6 * r.z;
    } else if (u_style == 4) {
        float outward = R * age;
        float turn = 2.4 * age + 6.283 * r.z;
        float u = around.x * cos(turn) - around.y * sin(turn);
        float w = around.x * sin(turn) + around.y * cos(turn);
        L = vec3(u * outward, (0.15 + 0.85 * r.y) * R * 0.35 * age, w * outward);
        size *= (0.5 + 0.7 * r.z) * (1.0 - 0.6 * age);
    } else if (u_style == 5) {
        float spread = R * 0.07 * (r.y - 0.5);
        L = vec3(around.x * R * 0.05 + spread, 1.6 * R - seconds * S, around.y * R * 0.05);
        size *= (0.4 + 0.5 * r.z) * (0.35 + 0.65 * age);
    } else if (u_style == 6) {
        // One crooked six-leg strike, whole at once; the ends wander less than the middle.
        age = u_cycle;
        float strike = u_strike;
        float t = fract(7.31 * r.z + r.y);
        float k = floor(6.0 * t);
        float along = fract(6.0 * t);
        vec2 A = (hash3(13.0 * strike + k).xy - 0.5) * R * 0.9 * min(k, 6.0 - k) / 3.0;
        vec2 B = (hash3(13.0 * strike + k + 1.0).xy - 0.5) * R * 0.9 * min(k + 1.0, 5.0 - k) / 3.0;
        vec2 side = mix(A, B, along);
        L = vec3(side.x, 1.5 * R * (1.0 - (k + along) / 6.0), side.y);
        float strikes = hash3(3.7 * strike).x <= S ? 1.0 : 0.0;
        size *= (0.55 + 0.45 * r.x) * strikes;
    } else if (u_style == 7) {
        float slot = i / float(max(u_count, 1)) * 6.2831853;
        float turn = u_spin + slot;
        float bob = sin(u_waves.y + 2.0 * slot) * R * 0.15;
        L = vec3(cos(turn) * R, bob, sin(turn) * R);
        age = 0.1 + 0.1 * sin(u_waves.z + 2.3 * i);
        size *= 0.85 + 0.25 * sin(u_waves.w + 1.7 * i);
    } else if (u_style == 8) {
        float ring = R * (0.45 + 0.55 * age) * (0.8 + 0.4 * r.y);
        float turn = angle + u_spin + 3.5 * age;
        L = vec3(cos(turn) * ring, age * R * 1.1 + 0.15 * r.z, sin(turn) * ring);
        size *= (0.5 + 0.6 * r.z) * (1.0 - 0.45 * age);
    } else if (u_style == 9) {
        float turn = angle + seconds * S;
        float ring = R * (0.8 + 0.4 * r.y);
        L = vec3(cos(turn) * ring, (r.z - 0.5) * R * 2.2 + seconds * R * 0.12, sin(turn) * ring);
        size *= (0.7 + 0.6 * r.z) * (0.8 + 0.5 * age);
    } else {
        float reach = seconds * S * 2.2;
        float rise = (r.y - 0.4) * 1.6;
        L = normalize(vec3(around.x, rise, around.y)) * (R * (0.25 + 0.75 * r.z) + reach);
        size *= (0.25 + 0.4 * r.z) * (1.0 - age) * (1.0 - age);
    }
    // The span is added in world terms: only the birthplace moves along it.
    vec3 centre = (u_model * vec4(L, 1.0)).xyz + u_span * fract(r.z + phase);
    vec3 right = vec3(u_view[0][0], u_view[1][0], u_view[2][0]);
    vec3 up = vec3(u_view[0][1], u_view[1][1], u_view[2][1]);
    vec3 world = centre + (right * a_corner.x + up * a_corner.y) * size;
    gl_Position = u_projection * u_view * vec4(world, 1.0);
    v_age = age;
    v_corner = a_corner;
    v_tone = r.y;
}
)";

// The glow falls to 0 at distance 0.5 from the quad's centre: at 0.25 it is 0.5, squared to 0.25.
// Nearly empty pixels are discarded. Style 9 fades both in and out, since the sine is 0 at birth
// and death and 1 at half life. With u_dark the intensity scales the alpha, otherwise the colour,
// which has to agree with the blend mode that draw picks.
constexpr const char* fragment_text = R"(#version 330 core
in float v_age;
in vec2 v_corner;
in float v_tone;
out vec4 io_color;
uniform int u_style;
uniform vec3 u_born;
uniform vec3 u_dying;
uniform float u_intensity;
uniform int u_dark;

void main() {
    float fall = clamp(1.0 - 2.0 * length(v_corner), 0.0, 1.0);
    fall *= fall;
    if (u_style == 7) {
        vec2 c = abs(2.0 * v_corner);
        float star = clamp(1.0 - (pow(c.x, 0.55) + pow(c.y, 0.55)), 0.0, 1.0);
        fall = max(1.6 * star, 0.35 * fall);
    }
    if (fall <= 0.001) {
        discard;
    }
    float life = 1.0 - v_age;
    if (u_style == 9) {
        life = sin(v_age * 3.14159265);
    }
    vec3 colour = mix(u_born, u_dying, v_age);
    if (u_style == 9) {
        vec3 lean = mix(vec3(0.85, 0.95, 1.25), vec3(1.15, 0.88, 1.2), v_tone);
        colour *= lean * mix(0.6, 1.45, fract(v_tone * 7.31));
    }
    if (u_dark == 1) {
        io_color = vec4(colour, fall * life * u_intensity);
    } else {
        // Fade on alpha: the additive blend already hides a colour fading to black.
        io_color = vec4(colour * u_intensity, fall * life * life);
    }
}
)";

// These must be spelled exactly as the uniforms in the shader texts above. The matrices and
// u_waves use the shared names instead.
const uniform_name u_cycle("u_cycle");
const uniform_name u_strike("u_strike");
const uniform_name u_spin("u_spin");
const uniform_name u_lifetime("u_lifetime");
const uniform_name u_speed("u_speed");
const uniform_name u_size("u_size");
const uniform_name u_radius("u_radius");
const uniform_name u_span("u_span");
const uniform_name u_count("u_count");
const uniform_name u_style("u_style");
const uniform_name u_born("u_born");
const uniform_name u_dying("u_dying");
const uniform_name u_intensity("u_intensity");
const uniform_name u_dark("u_dark");

}  // namespace

particle_emitter::particle_emitter() : render_object_3d("") {}

particle_emitter::~particle_emitter() = default;

const char* particle_emitter::vertex_source() { return vertex_text; }
const char* particle_emitter::fragment_source() { return fragment_text; }

void particle_emitter::prepare(render_resources& resources) {
    // Fetched once, so preparing again keeps the same program and quad, while the base class still
    // gets its turn each time.
    if (!program_) {
        program_ = resources.particle_program();
        quad_ = resources.particle_quad();
    }
    render_object_3d::prepare(resources);
}

void particle_emitter::set_colours(const glm::vec3& born, const glm::vec3& dying) {
    born_ = born;
    dying_ = dying;
}

// phases divides by the lifetime, so zero and negative values become 0.001. NaN fails the
// comparison and ends there too.
void particle_emitter::set_lifetime(float value) { lifetime_ = value > 0.0f ? value : 0.001f; }

particle_emitter::clock_phases particle_emitter::phases() const {
    // Worked out in double from the unbounded clock: every value the shader sees is periodic in
    // it, so the clock never has to start again and nothing jumps however long a session runs.
    constexpr double turn = 6.283185307179586;
    // The remainder is taken before narrowing to float, because a large angle in float would lose
    // the small steps between frames. Sines and cosines do not notice the removed whole turns.
    const auto angle = [&](double rate) { return static_cast<float>(std::fmod(rate * time_, turn)); };
    // With 7.5 seconds run and a lifetime of 2 this is 3.75: cycle 0.75, strike 3. It is derived
    // from the total time, so changing the lifetime while running shifts every particle to another
    // phase.
    const double lifetimes = time_ / static_cast<double>(lifetime_);
    const double whole = std::floor(lifetimes);
    clock_phases out;
    out.cycle = static_cast<float>(lifetimes - whole);
    // Style 6 seeds its bolt with this number, so the shape holds for one lifetime and then
    // changes. Neighbouring legs hash the same number at their shared corner, which keeps the bolt
    // unbroken. The modulo keeps the value exact in float and the hash input moderate; the
    // sequence of shapes repeats after 4096 lifetimes.
    out.strike = static_cast<float>(std::fmod(whole, 4096.0));
    out.waves = glm::vec4(angle(3.1), angle(3.0), angle(7.0), angle(6.0));
    out.spin = angle(static_cast<double>(speed_));
    return out;
}

std::size_t particle_emitter::faded_count(std::size_t count, float distance) {
    if (distance > fade_end) {
        return 0;
    }
    // Full count up to fade_start, then a straight fall to a fifth at fade_end: 100 particles
    // halfway between give a factor of 0.6, so 60. Rounding down could reach 0 for small counts,
    // so at least 1 is kept until the end distance is passed. A count of 0 would also give 1,
    // which draw rules out beforehand.
    const double f = (static_cast<double>(distance) - fade_start) / (fade_end - fade_start);
    const double factor = f < 0.0 ? 1.0 : 1.0 - 0.8 * f;
    const auto n = static_cast<std::size_t>(static_cast<double>(count) * factor);
    return n < 1 ? 1 : n;
}

void particle_emitter::draw(command_list& list, const render_context& context) {
    if (count_ == 0 || !visible()) {
        return;
    }
    if (!program_ || !quad_) {
        return;  // not prepared: nothing to draw with
    }
    // A second draw with the same clock and delta belongs to the same frame and must not move the
    // time again, or the particles would run faster with every extra pass. The step comes before
    // the distance test, so an emitter too far away to be drawn keeps its time, whereas a hidden,
    // empty or unprepared one stands still.
    if (!advanced_ || context.clock != advanced_time_ || context.delta_time != advanced_delta_) {
        time_ += static_cast<double>(context.delta_time);
        advanced_ = true;
        advanced_time_ = context.clock;
        advanced_delta_ = context.delta_time;
    }

    const glm::mat4 model = model_matrix();
    std::size_t n = count_;
    if (fade_with_distance_) {
        // The model matrix's fourth column is the emitter's world position; the span is not taken
        // into account.
        n = faded_count(count_, glm::length(glm::vec3(model[3]) - context.eye_position));
        if (n == 0) {
            return;
        }
    }

    list.push_shader(program_);
    list.push_mat4(u_model, model);
    list.push_mat4(u_view, context.view);
    list.push_mat4(u_projection, context.projection);
    const clock_phases clock = phases();
    list.push_float(u_cycle, clock.cycle);
    list.push_float(u_strike, clock.strike);
    list.push_vec4(u_waves, clock.waves);
    list.push_float(u_spin, clock.spin);
    list.push_float(u_lifetime, lifetime_);
    // The meaning depends on the style: mostly a rate of movement, but in style 6 the chance from
    // 0 to 1 that a given lifetime shows a strike at all.
    list.push_float(u_speed, speed_);
    list.push_float(u_size, size_);
    list.push_float(u_radius, radius_);
    list.push_vec3(u_span, span_);
    // The thinned count, not count_, so that the phases of the instances actually drawn still
    // cover a whole lifetime. It is capped because the uniform is a signed 32-bit integer.
    list.push_int(u_count, static_cast<std::int32_t>(std::min<std::size_t>(n, std::numeric_limits<std::int32_t>::max())));
    list.push_int(u_style, style_);
    list.push_vec3(u_born, born_);
    list.push_vec3(u_dying, dying_);
    list.push_float(u_intensity, intensity_);
    list.push_int(u_dark, dark_ ? 1 : 0);
    list.push_blend_mode(dark_ ? blend_modes::alpha_material : blend_modes::additive);
    // The quads overlap and are not sorted, so writing depth would let a near one cut holes in
    // those drawn after it.
    list.push_depth_mask(false);
    list.push_draw_instanced(GL_TRIANGLES, quad_->vertex_array(), quad_->element_buffer(), 6, n);
    // Restores depth writes and alpha blending for whatever is recorded next.
    list.push_depth_mask(true);
    list.push_blend_mode(blend_modes::alpha);
}

}  // namespace orv
