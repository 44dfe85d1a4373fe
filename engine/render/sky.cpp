/*
 * Draws the background by giving a box mesh a program that works out each pixel's colour from its
 * direction alone, with no texture. `prepare` fetches that program and has to run before `draw`,
 * which records nothing without it. `draw` turns the settings and the render context's view,
 * light, clock and fog into uniforms, then records one indexed draw with depth writes off. The
 * GLSL is kept here as two strings, and its uniform names have to match the interned ones letter
 * for letter.
 */
#include "engine/render/sky.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include <GL/glew.h>

#include "engine/render/command_list.hpp"
#include "engine/render/mesh_3d.hpp"
#include "engine/render/render_context.hpp"
#include "engine/render/render_resources.hpp"
#include "engine/render/shader.hpp"
#include "engine/render/uniform_names.hpp"

namespace orv {

namespace {

using namespace uniforms;

// The box position itself serves as the direction, which works because the view matrix arrives
// without its translation, so the eye sits at the box's origin. The size of the box does not
// change the colours, but its faces are still cut by the near and far planes.
constexpr const char* sky_vertex_text = R"(#version 330 core
layout(location = 0) in vec3 a_position;
uniform mat4 u_view_rotation;
uniform mat4 u_projection;
out vec3 v_direction;
void main() {
    v_direction = a_position;
    gl_Position = u_projection * u_view_rotation * vec4(a_position, 1.0);
}
)";

// The colour is built in layers: gradient, stars, sun, and the fog last so that it covers the
// others. `cover` narrows the line to a range t0..t1 inside the cylinder, first by height, then by
// the circle's quadratic, and returns 0 when nothing is left. Starting t0 at 0 leaves out fog
// behind the eye and lets the eye stand inside the bank. Ten samples, each at the middle of its
// step, add up the depth, and 1 - exp(-depth) turns it into opacity: a depth of 1 covers about 63
// percent.
constexpr const char* sky_fragment_text = R"(#version 330 core
in vec3 v_direction;
out vec4 io_color;
uniform vec3 u_zenith;
uniform vec3 u_horizon;
uniform vec3 u_ground;
uniform float u_horizon_falloff;
uniform vec3 u_sun_direction;
uniform vec3 u_sun_color;
uniform float u_sun_cos_outer;
uniform float u_sun_cos_inner;
uniform float u_sun_glow;
uniform float u_stars;
uniform float u_twinkle;  // 4 t modulo 2 pi
uniform vec4 u_drift;     // fog noise offsets, each wrapped at the noise period
uniform vec3 u_eye_position;
uniform int u_fog_bank_enabled;
uniform vec3 u_fog_bank_centre;
uniform float u_fog_bank_radius;
uniform float u_fog_bank_bottom;
uniform float u_fog_bank_top;
uniform float u_fog_bank_density;
uniform vec3 u_fog_bank_color;

float star_hash(vec3 p) {
    p = fract(p * 0.3183099 + 0.1);
    p *= 17.0;
    return fract(p.x * p.y * p.z * (p.x + p.y + p.z));
}

const float noise_period = 256.0;

float fog_hash(vec2 p) {
    // Repeats every noise_period cells, so the wrapped drift continues the pattern seamlessly.
    p = mod(p, noise_period);
    vec3 p3 = fract(vec3(p.x, p.y, p.x) * 0.1031);
    p3 += dot(p3, p3.yzx + 33.33);
    return fract((p3.x + p3.y) * p3.z);
}

float noise(vec2 p) {
    vec2 i = floor(p);
    vec2 f = fract(p);
    f = f * f * (3.0 - 2.0 * f);
    float a = fog_hash(i);
    float b = fog_hash(i + vec2(1.0, 0.0));
    float c = fog_hash(i + vec2(0.0, 1.0));
    float d = fog_hash(i + vec2(1.0, 1.0));
    return mix(mix(a, b, f.x), mix(c, d, f.x), f.y);
}

// Opacity of the fog bank (a vertical cylinder) along the view line from the eye to beyond its
// far side. The default surface shader sums the same way, ending at the surface instead.
float cover(vec3 d) {
    float radius = u_fog_bank_radius;
    vec3 from = u_eye_position;
    float reach = 2.0 * radius + length(from.xz - u_fog_bank_centre.xz);
    vec3 ray = d * reach;
    float floor_y = u_fog_bank_centre.y + u_fog_bank_bottom;
    float ceiling = u_fog_bank_centre.y + u_fog_bank_top;
    float t0 = 0.0;
    float t1 = 1.0;
    if (abs(ray.y) > 0.0001) {
        float s1 = (floor_y - from.y) / ray.y;
        float s2 = (ceiling - from.y) / ray.y;
        t0 = max(t0, min(s1, s2));
        t1 = min(t1, max(s1, s2));
    } else if (from.y < floor_y || from.y > ceiling) {
        return 0.0;
    }
    vec2 offset = from.xz - u_fog_bank_centre.xz;
    float a = dot(ray.xz, ray.xz);
    float b = 2.0 * dot(offset, ray.xz);
    float c = dot(offset, offset) - radius * radius;
    if (a > 0.000001) {
        float disc = b * b - 4.0 * a * c;
        if (disc < 0.0) {
            return 0.0;
        }
        float r = sqrt(disc);
        t0 = max(t0, (-b - r) / (2.0 * a));
        t1 = min(t1, (-b + r) / (2.0 * a));
    } else if (c > 0.0) {
        return 0.0;
    }
    if (t1 <= t0) {
        return 0.0;
    }
    float thickness = max(u_fog_bank_top - u_fog_bank_bottom, 0.001);
    float step_length = (t1 - t0) * reach / 10.0;
    float depth = 0.0;
    for (int i = 0; i < 10; ++i) {
        vec3 p = from + ray * mix(t0, t1, (float(i) + 0.5) / 10.0);
        float h = (p.y - floor_y) / thickness;
        float body = smoothstep(0.0, 0.3, h) * (1.0 - smoothstep(0.5, 1.0, h));
        float edge = 1.0 - smoothstep(0.65, 1.0, length(p.xz - u_fog_bank_centre.xz) / radius);
        vec2 q = p.xz + vec2(0.8 * p.y, -0.5 * p.y);
        float billows = 0.6 * noise(q / 38.0 + u_drift.xy) + 0.4 * noise(q / 14.0 - u_drift.zw);
        depth += u_fog_bank_density * body * edge * smoothstep(0.42, 0.72, billows) * 2.4 * step_length;
    }
    return 1.0 - exp(-depth);
}

void main() {
    vec3 d = normalize(v_direction);
    float up = d.y;
    vec3 colour;
    if (up >= 0.0) {
        colour = mix(u_horizon, u_zenith, pow(up, u_horizon_falloff));
    } else {
        colour = mix(u_horizon, u_ground, smoothstep(0.0, 0.25, -up));
    }
    if (u_stars > 0.0 && up > 0.0) {
        vec3 cell = floor(d * 300.0);
        float h = star_hash(cell);
        if (h > 0.9975) {
            float twinkle = 0.75 + 0.25 * sin(u_twinkle + 40.0 * h);
            colour += vec3(u_stars * twinkle * smoothstep(0.0, 0.2, up));
        }
    }
    float toward = dot(d, u_sun_direction);
    float disc = smoothstep(u_sun_cos_outer, u_sun_cos_inner, toward);
    float g = clamp(u_sun_glow, 0.0, 1.0);
    float exponent = mix(600.0, 18.0, g);
    float facing = max(toward, 0.0);
    float glow = u_sun_glow * pow(facing, exponent);
    float halo = u_sun_glow * 0.35 * facing * facing * facing * (1.0 - clamp(up, 0.0, 1.0));
    colour += u_sun_color * (2.5 * disc + glow + halo);
    if (u_fog_bank_enabled == 1) {
        colour = mix(colour, u_fog_bank_color, cover(d));
    }
    io_color = vec4(colour, 1.0);
}
)";

// Interned once: recording with them is a copy of an id.
const uniform_name u_view_rotation("u_view_rotation");
// `u_projection` and `u_eye_position`, which the program also reads, come from the shared
// `uniforms` namespace; declaring them here as well would make their use in `draw` ambiguous.
const uniform_name u_zenith("u_zenith");
const uniform_name u_horizon("u_horizon");
const uniform_name u_ground("u_ground");
const uniform_name u_horizon_falloff("u_horizon_falloff");
const uniform_name u_sun_direction("u_sun_direction");
const uniform_name u_sun_color("u_sun_color");
const uniform_name u_sun_cos_outer("u_sun_cos_outer");
const uniform_name u_sun_cos_inner("u_sun_cos_inner");
const uniform_name u_sun_glow("u_sun_glow");
const uniform_name u_stars("u_stars");
const uniform_name u_twinkle("u_twinkle");
const uniform_name u_drift("u_drift");
const uniform_name u_fog_bank_enabled("u_fog_bank_enabled");
const uniform_name u_fog_bank_centre("u_fog_bank_centre");
const uniform_name u_fog_bank_radius("u_fog_bank_radius");
const uniform_name u_fog_bank_bottom("u_fog_bank_bottom");
const uniform_name u_fog_bank_top("u_fog_bank_top");
const uniform_name u_fog_bank_density("u_fog_bank_density");
const uniform_name u_fog_bank_color("u_fog_bank_color");

}  // namespace

sky::sky(const std::shared_ptr<mesh_3d>& mesh) : mesh_instance_3d(mesh) {}

sky::~sky() = default;

const char* sky::vertex_source() { return sky_vertex_text; }
const char* sky::fragment_source() { return sky_fragment_text; }

// The program is asked for only while `program_` is empty, so repeated calls keep the first one
// and an empty result is asked for again. The base class prepares on each call.
void sky::prepare(render_resources& resources) {
    if (!program_) {
        program_ = resources.sky_program();
    }
    mesh_instance_3d::prepare(resources);
}

float sky::twinkle_phase(double seconds) {
    return static_cast<float>(std::fmod(4.0 * seconds, 6.283185307179586));
}

// Offsets are in noise cells, not world units. The period has to agree with `noise_period` in the
// fragment text, or the fog could jump at a wrap.
glm::vec4 sky::fog_drift(double seconds) {
    // The drift moves (0.6, 0.25) units a second; the two noise layers are 38 and 14 units
    // wide, the second drifting 1.5 times as fast the other way.
    const auto wrap = [](double cells) { return static_cast<float>(std::fmod(cells, fog_noise_period)); };
    // After 38 seconds the first component is 0.6 cells; it reaches 256 and starts again from 0
    // after about 16213 seconds. All four are positive here: the shader subtracts the last two,
    // which sends the second layer the other way.
    return glm::vec4(wrap(0.6 * seconds / 38.0), wrap(0.25 * seconds / 38.0), wrap(0.9 * seconds / 14.0),
                     wrap(0.375 * seconds / 14.0));
}

void sky::draw(command_list& list, const render_context& context) {
    const auto box = mesh();
    if (!box) {
        return;
    }
    if (!program_) {
        return;  // not prepared
    }
    list.push_shader(program_);

    // GLM stores columns, so `rotation[3]` is the translation and the `[3]` of the other columns
    // is the bottom row. Leaving the translation in would let the camera move away from the box
    // and out of it.
    glm::mat4 rotation = context.view;
    rotation[3] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f);
    rotation[0][3] = 0.0f;
    rotation[1][3] = 0.0f;
    rotation[2][3] = 0.0f;
    list.push_mat4(u_view_rotation, rotation);
    list.push_mat4(u_projection, context.projection);

    const sky_settings& s = settings_;
    list.push_vec3(u_zenith, s.zenith);
    list.push_vec3(u_horizon, s.horizon);
    list.push_vec3(u_ground, s.ground);
    // Exactly at the horizon the shader takes pow(0, falloff), which GLSL leaves undefined for an
    // exponent of 0 or less. With the default 0.45, a direction whose height is 0.1 is already
    // about 35 percent of the way to the zenith colour.
    list.push_float(u_horizon_falloff, std::max(0.01f, s.horizon_falloff));

    const glm::vec3 direction = context.light.direction;
    // The shader lights the disc where the view direction agrees with this vector, so it points
    // towards the sun. A zero vector becomes straight up, as dividing by its length would spread
    // NaN into the colours.
    const float length = glm::length(direction);
    list.push_vec3(u_sun_direction, length > 0.0f ? direction / length : glm::vec3(0.0f, 1.0f, 0.0f));
    // Disc, glow and halo are all multiplied by this colour, so black removes the three at once
    // when the light is off.
    list.push_vec3(u_sun_color, context.light.enabled ? s.sun_color : glm::vec3(0.0f));

    // Sizes under 0.05 degrees are drawn as 0.05, because at 0 both cosines would be 1 and
    // smoothstep needs two different edges. The cosine falls as the angle grows, so the inner
    // edge, at three quarters of the radius, has the larger value: 1.6 degrees give 0.99961
    // outside and 0.99978 inside.
    const float radians = s.sun_size < 0.05f ? 0.0008726646f : s.sun_size * 0.017453292f;
    list.push_float(u_sun_cos_outer, std::cos(radians));
    list.push_float(u_sun_cos_inner, std::cos(0.75f * radians));
    // A negative glow would take light away from the sky. Up to 1 a larger value also widens the
    // glow, lowering the exponent from 600 towards 18 (0.35 gives 396.3); beyond 1 only the
    // brightness grows.
    list.push_float(u_sun_glow, std::max(0.0f, s.sun_glow));
    list.push_float(u_stars, std::max(0.0f, s.stars));

    list.push_float(u_twinkle, twinkle_phase(context.clock));
    list.push_vec4(u_drift, fog_drift(context.clock));
    // The box carries no eye position, but the fog bank stands at a fixed place in the world, so
    // the shader needs the eye separately.
    list.push_vec3(u_eye_position, context.eye_position);

    const scene_fog& fog = context.fog;
    list.push_int(u_fog_bank_enabled, fog.fog_bank_enabled ? 1 : 0);
    list.push_vec3(u_fog_bank_centre, fog.fog_bank_centre);
    // The shader divides by the radius when it fades the bank's edge, so it must not reach 0.
    list.push_float(u_fog_bank_radius, std::max(1.0f, fog.fog_bank_radius));
    list.push_float(u_fog_bank_bottom, fog.fog_bank_bottom);
    list.push_float(u_fog_bank_top, fog.fog_bank_top);
    list.push_float(u_fog_bank_density, fog.fog_bank_density);
    list.push_vec3(u_fog_bank_color, fog.fog_bank_color);

    // Depth written by the box would hide scene geometry lying farther away than its faces. The
    // mask is switched on again straight after the draw, because the commands that follow would
    // otherwise inherit it.
    list.push_depth_mask(false);
    list.push_draw_elements(GL_TRIANGLES, box->vertex_array(), box->element_buffer(), box->index_count());
    list.push_depth_mask(true);
}

}  // namespace orv
