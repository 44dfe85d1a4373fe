#pragma once
// How bolts and projectiles look to the effect manager, filled from the spell visual tables.
#include <string>

#include <glm/vec3.hpp>

#include "game/content/spell_visuals.hpp"

namespace quillmere {

// The catalogue's bolt look field for field: widths are full strip widths, strengths peak
// opacities, `jitter` the sideways displacement per unit of length, `segments` the branch count,
// `double_flash` the flickering flash curve.
using bolt_style = bolt_look;

// A glowing egg flying from caster to target, drawn as a core and an optional glow around it.
struct projectile_style {
    glm::vec3 core{1.0f};
    glm::vec3 glow{1.0f};
    float length = 0.0f;     // along the flight
    float thickness = 0.0f;  // across it
    float core_opacity = 0.0f;
    float glow_scale = 0.0f;  // size of the glow layer relative to the core
    float glow_opacity = 0.0f;
    bool present = false;  // callers add a projectile only when set
};

inline bolt_style spell_aura_params(const std::string& spell) { return bolt_look_for(spell); }

// The school glow of a fire, ice or shadow spell without a visual kind of its own: the
// catalogue's ribbon look, read as a projectile (its width is the length, its sway the
// thickness, its glow width factor the glow scale).
inline projectile_style school_glow_params(const std::string& spell) {
    const ribbon_look look = ribbon_look_for(spell);
    return {look.core,          look.glow,          look.width,         look.sway,
            look.core_strength, look.glow_width_factor, look.glow_strength, look.present};
}

}  // namespace quillmere
