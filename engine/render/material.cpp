/*
 * Turns a material, a texture and the render context into the uniform values one draw needs,
 * recorded on a command list. Both setters clamp what they store, so the push function passes fog
 * limit and waves on unchecked. Texture and material may each be null, and the two are handled
 * independently.
 */
#include "engine/render/material.hpp"

#include <algorithm>

#include "engine/render/command_list.hpp"
#include "engine/render/render_context.hpp"
#include "engine/render/uniform_names.hpp"

namespace orv {

namespace {

using namespace uniforms;

// The fog limit, wave and terrain extent names pushed below are not in this list; they come in
// through the uniforms namespace.
const uniform_name u_light_space("u_light_space");
const uniform_name u_lighting_enabled("u_lighting_enabled");
const uniform_name u_material_accept_light("u_material.accept_light");
const uniform_name u_material_ambient("u_material.ambient");
const uniform_name u_material_diffuse("u_material.diffuse");
const uniform_name u_material_dissolve("u_material.dissolve");
const uniform_name u_material_shininess("u_material.shininess");
const uniform_name u_material_specular("u_material.specular");
const uniform_name u_point_lighting_enabled("u_point_lighting_enabled");
const uniform_name u_shadow_map("u_shadow_map");
const uniform_name u_shadow_softness("u_shadow_softness");
const uniform_name u_shadows_enabled("u_shadows_enabled");
const uniform_name u_texture_enabled("u_texture_enabled");

}  // namespace

// Keeps the limit within 0 to 1: 1.7 becomes 1 and -0.2 becomes 0. NaN fails the comparison, so it
// also becomes 0.
void material::set_fog_limit(float value) { fog_limit_ = value >= 0.0f ? std::min(value, 1.0f) : 0.0f; }

// Negative values and NaN become 0; there is no upper bound.
void material::set_waves(float value) { waves_ = value >= 0.0f ? value : 0.0f; }

void push_material_uniforms(command_list& list, const render_context& context,
                            const std::shared_ptr<texture>& tex, const std::shared_ptr<material>& mat) {
    if (tex) {
        list.push_int(u_texture_enabled, 1);
        list.push_texture(tex, 0);
    } else {
        list.push_int(u_texture_enabled, 0);
    }

    if (mat) {
        list.push_vec3(u_material_ambient, mat->ambient());
        list.push_vec3(u_material_diffuse, mat->diffuse());
        list.push_vec3(u_material_specular, mat->specular());
        list.push_float(u_material_shininess, mat->shininess());
        list.push_float(u_material_dissolve, mat->dissolve());
        list.push_int(u_material_accept_light, mat->accept_light() ? 1 : 0);
        list.push_float(u_material_fog_limit, mat->fog_limit());
        list.push_float(u_waves, mat->waves());
    } else {
        // Colour terms are left as an earlier draw set them.
        list.push_float(u_material_fog_limit, 1.0f);
        list.push_float(u_waves, 0.0f);
    }

    // A draw without a material counts as lit. A material that refuses light turns off all three
    // switches below, even when the context enables light and shadows.
    const bool lit = !mat || mat->accept_light();
    list.push_int(u_lighting_enabled, lit && context.light.enabled ? 1 : 0);
    list.push_int(u_point_lighting_enabled, lit ? 1 : 0);
    // Pushed as zero on every call, whatever the material.
    list.push_float(u_terrain_extent, 0.0f);
    list.push_mat4(u_light_space, context.light_space);
    list.push_int(u_shadows_enabled, lit && context.shadows_enabled ? 1 : 0);
    list.push_int(u_shadow_map, context.shadow_map_unit);
    list.push_float(u_shadow_softness, context.shadow_softness);
}

}  // namespace orv
