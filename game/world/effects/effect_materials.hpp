#pragma once
// The two material recipes every game effect draws with, and the one way effect meshes are made:
// vertex colours carry the look, so the materials are unlit and white.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/render/mesh_3d.hpp"

namespace orv {
class material;
}

namespace quillmere {

// Unlit, white, no specular; blended by alpha while dissolve is below 1.
std::shared_ptr<orv::material> make_unlit_material(float dissolve);
// The same, blended additively: black adds nothing, so dark edges vanish.
std::shared_ptr<orv::material> make_additive_material(float dissolve);

// A new mesh (no texture) from the lists, with `own` as its material. Needs the GL context.
std::shared_ptr<orv::mesh_3d> make_effect_mesh(const std::vector<orv::vertex>& vertices,
                                               const std::vector<std::uint32_t>& indices,
                                               std::shared_ptr<orv::material> own);

}  // namespace quillmere
