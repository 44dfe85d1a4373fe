#version 330 core
// Depth-only program: the surface's position and nothing else. Skinned meshes are posed
// like in the default program so their shadows follow the animation.

layout(location = 0) in vec3 a_position;
layout(location = 4) in vec4 a_joints;
layout(location = 5) in vec4 a_weights;

uniform mat4 u_model;
// Static meshes drawn many at once: each instance's model matrix, read while u_instanced is set.
layout(location = 6) in mat4 a_instance_model;
uniform bool u_instanced;
uniform mat4 u_view;
uniform mat4 u_projection;
uniform bool u_skinning_enabled;
uniform mat4 u_joint_matrices[64];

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

void main() {
    mat4 model = u_instanced ? a_instance_model : u_model;
    gl_Position = u_projection * u_view * model * (skin_matrix() * vec4(a_position, 1.0));
}
