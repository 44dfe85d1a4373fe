/*
 * Supplies a plain white material, its additive variant, and a mesh that carries a given material.
 * The additive one is built on the plain one, so a change to the plain recipe reaches both.
 */
#include "game/world/effects/effect_materials.hpp"

#include <utility>

#include "engine/render/draw_state.hpp"
#include "engine/render/material.hpp"

namespace quillmere {

std::shared_ptr<orv::material> make_unlit_material(float dissolve) {
    // A new object on each call, so fading one effect does not touch another that used the same
    // recipe.
    auto out = std::make_shared<orv::material>();
    out->set_accept_light(false);
    out->set_ambient(glm::vec3(1.0f));
    out->set_diffuse(glm::vec3(1.0f));
    out->set_specular(glm::vec3(0.0f));
    out->set_shininess(1.0f);
    out->set_dissolve(dissolve);
    return out;
}

std::shared_ptr<orv::material> make_additive_material(float dissolve) {
    auto out = make_unlit_material(dissolve);
    out->set_blend_mode(orv::blend_modes::additive);
    return out;
}

std::shared_ptr<orv::mesh_3d> make_effect_mesh(const std::vector<orv::vertex>& vertices,
                                               const std::vector<std::uint32_t>& indices,
                                               std::shared_ptr<orv::material> own) {
    auto out = std::make_shared<orv::mesh_3d>(vertices, indices, nullptr);
    out->set_material(std::move(own));
    return out;
}

}  // namespace quillmere
