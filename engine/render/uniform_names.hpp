#pragma once
// The uniforms several drawables and the draw state record, interned once for all of them.
#include "engine/render/command_list.hpp"

namespace orv::uniforms {

inline const uniform_name u_model("u_model");
inline const uniform_name u_instanced("u_instanced");
inline const uniform_name u_view("u_view");
inline const uniform_name u_projection("u_projection");
inline const uniform_name u_eye_position("u_eye_position");
inline const uniform_name u_material_fog_limit("u_material.fog_limit");
inline const uniform_name u_skinning_enabled("u_skinning_enabled");
inline const uniform_name u_sheen("u_sheen");
inline const uniform_name u_sheen_tint("u_sheen_tint");
inline const uniform_name u_waves("u_waves");
inline const uniform_name u_terrain_extent("u_terrain_extent");

}  // namespace orv::uniforms
