#version 330 core
// Outline program, vertex stage: the drawable's own surface, pushed outward along its normals
// by u_outline_width world units. With width 0 the position is computed exactly as the default
// program computes it, so the copy covers the same pixels.

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 4) in vec4 a_joints;
layout(location = 5) in vec4 a_weights;

uniform mat4 u_model;
uniform mat4 u_view;
uniform mat4 u_projection;
// The clock as phases wrapped to one turn: the two waves (1.3 t, 1.1 t) and the shimmer (3 t).
uniform vec3 u_wave_phases;
uniform float u_waves;
uniform bool u_skinning_enabled;
uniform mat4 u_joint_matrices[64];
uniform float u_outline_width;

invariant gl_Position;

mat4 skin_matrix() {
    mat4 skin = mat4(0.0);
    float total = 0.0;
    // The loop's count, not an early return, leaves the joints out when skinning is off: a
    // software rasterizer runs a skipped branch anyway, with its lanes masked, but ends a loop
    // whose count is 0 for every vertex at once.
    int influences = u_skinning_enabled ? 4 : 0;
    for (int i = 0; i < influences; ++i) {
        int joint = int(a_joints[i] + 0.5);
        float weight = a_weights[i];
        if (weight > 0.0 && joint >= 0 && joint < 64) {
            skin += weight * u_joint_matrices[joint];
            total += weight;
        }
    }
    if (total <= 0.0001) {
        return mat4(1.0);
    }
    return skin / total;
}

vec3 wave_offset(vec3 world) {
    if (u_waves <= 0.0) {
        return vec3(0.0);
    }
    float height = sin(world.x * 0.35 + u_wave_phases.x) * 0.5 + cos(world.z * 0.3 + u_wave_phases.y) * 0.5;
    return vec3(0.0, u_waves * height, 0.0);
}

void main() {
    mat4 skin = skin_matrix();
    vec4 world = u_model * (skin * vec4(a_position, 1.0));
    world.xyz += wave_offset(world.xyz);
    if (u_outline_width > 0.0) {
        vec3 normal = mat3(u_model) * mat3(skin) * a_normal;
        float len = length(normal);
        // A vertex without a normal grows away from the drawable's origin instead.
        vec3 outward = len > 0.0001 ? normal / len : normalize(world.xyz - u_model[3].xyz + vec3(0.0, 0.0001, 0.0));
        world.xyz += outward * u_outline_width;
    }
    gl_Position = u_projection * u_view * world;
}
