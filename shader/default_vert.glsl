#version 330 core
// Default surface program, vertex stage: skinning, water waves and the light-space position.
// The shadow pass draws with the same program, its projection being the light-space matrix
// and its view the identity.

layout(location = 0) in vec3 a_position;
layout(location = 1) in vec3 a_normal;
layout(location = 2) in vec3 a_colour;
layout(location = 3) in vec2 a_uv;
layout(location = 4) in vec4 a_joints;
layout(location = 5) in vec4 a_weights;

uniform mat4 u_model;
// Static meshes drawn many at once: each instance's model matrix, read while u_instanced is set.
layout(location = 6) in mat4 a_instance_model;
uniform bool u_instanced;
uniform mat4 u_view;
uniform mat4 u_projection;
uniform mat4 u_light_space;
// The clock as phases wrapped to one turn: the two waves (1.3 t, 1.1 t) and the shimmer (3 t).
uniform vec3 u_wave_phases;
uniform float u_waves;
uniform bool u_skinning_enabled;
uniform mat4 u_joint_matrices[64];

out vec3 v_world_position;
out vec3 v_normal;
out vec3 v_colour;
out vec2 v_uv;
out vec4 v_light_space_position;

// The outline program repeats this computation word for word, so that an outline of width 0
// covers exactly the pixels drawn here.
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
        // Joints beyond the shader's 64 were dropped when the model loaded.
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
    mat4 model = u_instanced ? a_instance_model : u_model;
    mat4 skin = skin_matrix();
    vec4 world = model * (skin * vec4(a_position, 1.0));
    world.xyz += wave_offset(world.xyz);

    mat3 normal_matrix = mat3(model) * mat3(skin);
    vec3 normal = normal_matrix * a_normal;
    if (u_waves > 0.0) {
        // Slope of the wave surface, so the water catches the light as it moves.
        float dx = cos(world.x * 0.35 + u_wave_phases.x) * 0.175 * u_waves;
        float dz = -sin(world.z * 0.3 + u_wave_phases.y) * 0.15 * u_waves;
        normal = normalize(normal) + vec3(-dx, 0.0, -dz);
    }

    v_world_position = world.xyz;
    v_normal = normal;
    v_colour = a_colour;
    v_uv = a_uv;
    v_light_space_position = u_light_space * world;
    gl_Position = u_projection * u_view * world;
}
