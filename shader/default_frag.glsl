#version 330 core
// Default surface program, fragment stage: texture or terrain layers, vertex colour, the
// material, the sun with its shadow map, up to eight point lights, sheen, distance fog and
// the fog bank.
#extension GL_ARB_shading_language_420pack : enable

in vec3 v_world_position;
in vec3 v_normal;
in vec3 v_colour;
in vec2 v_uv;
in vec4 v_light_space_position;

out vec4 io_color;

struct directional_light_t {
    bool enabled;
    vec3 direction;
    vec3 color;
    vec3 ambient;
    vec3 diffuse;
    vec3 specular;
};

struct point_light_t {
    vec3 position;
    vec3 color;
    vec3 ambient;
    vec3 diffuse;
    vec3 specular;
    float constant;
    float linear;
    float quadratic;
    float range;
};

struct sky_t {
    bool distance_fog_enabled;
    float distance_fog_near;
    float distance_fog_far;
    vec3 distance_fog_color;
};

struct fog_bank_t {
    bool enabled;
    vec3 centre;
    float radius;
    float bottom;
    float top;
    float density;
    vec3 color;
};

struct material_t {
    vec3 ambient;
    vec3 diffuse;
    vec3 specular;
    float shininess;
    float dissolve;
    bool accept_light;
    float fog_limit;
};

// Per frame.
uniform vec3 u_eye_position;
// The clock as phases wrapped to one turn: the two waves (1.3 t, 1.1 t) and the shimmer (3 t).
uniform vec3 u_wave_phases;
uniform vec3 u_resolution;
uniform directional_light_t u_directional_light;
uniform int u_point_light_count;
uniform point_light_t u_point_lights[8];
uniform sky_t u_sky;
uniform fog_bank_t u_fog_bank;

// Per draw.
uniform material_t u_material;
uniform bool u_texture_enabled;
uniform sampler2D u_texture_0;
uniform bool u_lighting_enabled;
uniform bool u_point_lighting_enabled;
uniform bool u_shadows_enabled;
uniform float u_shadow_softness;
uniform vec4 u_sheen;
uniform float u_sheen_tint;

// The shadow map is a depth texture compared in hardware. It has its own unit (12) from the
// start, so the program never has two sampler kinds on one unit.
#ifdef GL_ARB_shading_language_420pack
layout(binding = 12) uniform sampler2DShadow u_shadow_map;
#else
uniform sampler2DShadow u_shadow_map;
#endif

// Terrain: uv runs from 0 to u_terrain_extent across the square; a tiling is the number of
// repeats of a texture across the whole square. Units 1 to 11.
uniform float u_terrain_extent;
uniform bool u_terrain_base_enabled;
uniform sampler2D u_terrain_base;
uniform float u_terrain_base_tiling;
uniform int u_terrain_layers_enabled;
uniform sampler2D u_terrain_layer_0;
uniform sampler2D u_terrain_layer_1;
uniform sampler2D u_terrain_layer_2;
uniform sampler2D u_terrain_layer_3;
uniform sampler2D u_terrain_layer_4;
uniform sampler2D u_terrain_layer_5;
uniform sampler2D u_terrain_layer_6;
uniform sampler2D u_terrain_layer_7;
uniform vec4 u_terrain_layer_tiling;
uniform vec4 u_terrain_layer_tiling_b;
uniform bool u_terrain_splat_enabled;
uniform sampler2D u_terrain_splat;
uniform bool u_terrain_splat_b_enabled;
uniform sampler2D u_terrain_splat_b;

vec3 terrain_albedo(vec3 colour) {
    vec2 square_uv = v_uv / u_terrain_extent;
    vec3 albedo = colour;
    if (u_terrain_base_enabled) {
        albedo *= texture(u_terrain_base, square_uv * u_terrain_base_tiling).rgb;
    }
    vec4 weights = u_terrain_splat_enabled ? texture(u_terrain_splat, square_uv) : vec4(0.0);
    vec4 weights_b = u_terrain_splat_b_enabled ? texture(u_terrain_splat_b, square_uv) : vec4(0.0);
    int mask = u_terrain_layers_enabled;
    // Samplers cannot be indexed by a variable in this GLSL version: one line per layer.
    if ((mask & 1) != 0) albedo = mix(albedo, texture(u_terrain_layer_0, square_uv * u_terrain_layer_tiling.x).rgb, weights.r);
    if ((mask & 2) != 0) albedo = mix(albedo, texture(u_terrain_layer_1, square_uv * u_terrain_layer_tiling.y).rgb, weights.g);
    if ((mask & 4) != 0) albedo = mix(albedo, texture(u_terrain_layer_2, square_uv * u_terrain_layer_tiling.z).rgb, weights.b);
    if ((mask & 8) != 0) albedo = mix(albedo, texture(u_terrain_layer_3, square_uv * u_terrain_layer_tiling.w).rgb, weights.a);
    if ((mask & 16) != 0) albedo = mix(albedo, texture(u_terrain_layer_4, square_uv * u_terrain_layer_tiling_b.x).rgb, weights_b.r);
    if ((mask & 32) != 0) albedo = mix(albedo, texture(u_terrain_layer_5, square_uv * u_terrain_layer_tiling_b.y).rgb, weights_b.g);
    if ((mask & 64) != 0) albedo = mix(albedo, texture(u_terrain_layer_6, square_uv * u_terrain_layer_tiling_b.z).rgb, weights_b.b);
    if ((mask & 128) != 0) albedo = mix(albedo, texture(u_terrain_layer_7, square_uv * u_terrain_layer_tiling_b.w).rgb, weights_b.a);
    return albedo;
}

// 1 = lit, 0 = in shadow; a 3 x 3 filtered comparison whose spread grows with the softness.
float sun_visibility(vec3 normal, vec3 to_light) {
    if (!u_shadows_enabled) {
        return 1.0;
    }
    vec3 p = v_light_space_position.xyz / v_light_space_position.w * 0.5 + 0.5;
    if (p.z > 1.0 || p.x < 0.0 || p.x > 1.0 || p.y < 0.0 || p.y > 1.0) {
        return 1.0;
    }
    float bias = max(0.0025 * (1.0 - dot(normal, to_light)), 0.0006);
    vec2 texel = max(u_shadow_softness, 0.0) / vec2(textureSize(u_shadow_map, 0));
    float lit = 0.0;
    for (int x = -1; x <= 1; ++x) {
        for (int y = -1; y <= 1; ++y) {
            lit += texture(u_shadow_map, vec3(p.xy + vec2(x, y) * texel, p.z - bias));
        }
    }
    return lit / 9.0;
}

// Length of the view line from the eye to the point inside the fog bank's cylinder.
float fog_bank_amount(vec3 point) {
    float radius = max(u_fog_bank.radius, 1.0);
    vec3 from = u_eye_position;
    vec3 ray = point - from;
    float t0 = 0.0;
    float t1 = 1.0;
    float floor_y = u_fog_bank.centre.y + u_fog_bank.bottom;
    float ceiling = u_fog_bank.centre.y + u_fog_bank.top;
    if (abs(ray.y) > 0.0001) {
        float s1 = (floor_y - from.y) / ray.y;
        float s2 = (ceiling - from.y) / ray.y;
        t0 = max(t0, min(s1, s2));
        t1 = min(t1, max(s1, s2));
    } else if (from.y < floor_y || from.y > ceiling) {
        return 0.0;
    }
    vec2 offset = from.xz - u_fog_bank.centre.xz;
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
    float inside = (t1 - t0) * length(ray);
    return 1.0 - exp(-max(u_fog_bank.density, 0.0) * inside);
}

void main() {
    vec4 texel = u_texture_enabled ? texture(u_texture_0, v_uv) : vec4(1.0);
    // Cut-out leaves and fences: nothing to draw where the picture is empty.
    if (texel.a < 0.04) {
        discard;
    }
    vec3 albedo = texel.rgb * v_colour;
    if (u_terrain_extent > 0.0) {
        albedo = terrain_albedo(albedo);
    }
    float alpha = texel.a * clamp(u_material.dissolve, 0.0, 1.0);

    vec3 normal = length(v_normal) > 0.0001 ? normalize(v_normal) : vec3(0.0, 1.0, 0.0);
    vec3 to_eye_raw = u_eye_position - v_world_position;
    vec3 to_eye = length(to_eye_raw) > 0.0001 ? normalize(to_eye_raw) : vec3(0.0, 0.0, 1.0);
    if (!gl_FrontFacing) {
        normal = -normal;
    }

    vec3 colour;
    if (u_lighting_enabled) {
        vec3 sun = u_directional_light.color;
        vec3 to_light = length(u_directional_light.direction) > 0.0001 ? normalize(-u_directional_light.direction) : vec3(0.0, 1.0, 0.0);
        float diffuse = max(dot(normal, to_light), 0.0);
        float specular = 0.0;
        if (diffuse > 0.0) {
            vec3 halfway = normalize(to_light + to_eye);
            specular = pow(max(dot(normal, halfway), 0.0), max(u_material.shininess, 1.0));
        }
        float visible = sun_visibility(normal, to_light);
        colour = sun * (u_directional_light.ambient * u_material.ambient * albedo
                        + visible * diffuse * u_directional_light.diffuse * u_material.diffuse * albedo
                        + visible * specular * u_directional_light.specular * u_material.specular);
    } else {
        // Unlit surfaces show their own colour: the material's diffuse term.
        colour = albedo * u_material.diffuse;
    }

    if (u_point_lighting_enabled) {
        int count = clamp(u_point_light_count, 0, 8);
        for (int i = 0; i < count; ++i) {
            vec3 offset = u_point_lights[i].position - v_world_position;
            float distance = length(offset);
            float range = max(u_point_lights[i].range, 0.0001);
            if (distance >= range) {
                continue;
            }
            vec3 to_light = distance > 0.0001 ? offset / distance : normal;
            float k = u_point_lights[i].constant + u_point_lights[i].linear * distance
                      + u_point_lights[i].quadratic * distance * distance;
            float attenuation = k > 0.0 ? 1.0 / k : 0.0;
            // Fades to nothing at the range, so lights entering or leaving the eight nearest
            // do not pop.
            attenuation *= 1.0 - smoothstep(range * 0.75, range, distance);
            float diffuse = max(dot(normal, to_light), 0.0);
            float specular = 0.0;
            if (diffuse > 0.0) {
                vec3 halfway = normalize(to_light + to_eye);
                specular = pow(max(dot(normal, halfway), 0.0), max(u_material.shininess, 1.0));
            }
            colour += attenuation * u_point_lights[i].color
                      * (u_point_lights[i].ambient * u_material.ambient * albedo
                         + diffuse * u_point_lights[i].diffuse * u_material.diffuse * albedo
                         + specular * u_point_lights[i].specular * u_material.specular);
        }
    }

    if (u_sheen.a > 0.0) {
        float facing = max(dot(normal, to_eye), 0.0);
        float fresnel = pow(1.0 - facing, 2.0);
        float shimmer = 0.75 + 0.25 * sin(u_wave_phases.z + v_world_position.y * 4.0);
        colour = mix(colour, colour * u_sheen.rgb, clamp(u_sheen_tint, 0.0, 1.0));
        colour += u_sheen.rgb * u_sheen.a * (0.25 + fresnel) * shimmer;
    }

    float fog_limit = clamp(u_material.fog_limit, 0.0, 1.0);
    if (u_sky.distance_fog_enabled) {
        float distance = length(to_eye_raw);
        float span = max(u_sky.distance_fog_far - u_sky.distance_fog_near, 0.0001);
        float amount = clamp((distance - u_sky.distance_fog_near) / span, 0.0, 1.0);
        colour = mix(colour, u_sky.distance_fog_color, min(amount, fog_limit));
    }
    if (u_fog_bank.enabled) {
        colour = mix(colour, u_fog_bank.color, min(fog_bank_amount(v_world_position), fog_limit));
    }

    io_color = vec4(colour, alpha);
}
