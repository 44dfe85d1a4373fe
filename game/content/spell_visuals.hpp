#pragma once
// What every spell looks like: its visual kind, when its projectile lands, its particle bursts,
// bolts, beams, ribbons and arrows, worked out from the skill catalogue and the spell's name.
#include <cstdint>
#include <optional>
#include <string>

#include <glm/vec3.hpp>

#include "game/content/skills.hpp"

namespace quillmere {

// One particle effect; a burst's intensity falls linearly to 0 over its duration.
struct cast_visual_spec {
    std::int32_t style = 0;
    glm::vec3 born{1.0f, 0.6f, 0.2f};
    glm::vec3 dying{0.45f, 0.08f, 0.0f};
    std::uint64_t count = 140;
    float size = 0.34f;
    float speed = 3.2f;
    float radius = 0.6f;
    float lifetime = 0.55f;
    float duration = 0.7f;
    float rise = 0.0f;    // upward travel over the whole duration; negative goes down
    float height = 0.0f;  // above the point the effect is placed at
    float intensity = 2.4f;
};

struct school_look {
    std::int32_t style = 0;
    glm::vec3 born{1.0f, 0.58f, 0.16f};
    glm::vec3 dying{0.45f, 0.07f, 0.0f};
};

// A jagged bolt or a straight beam, drawn as a core and a glow.
struct bolt_look {
    glm::vec3 core{0.92f, 0.95f, 1.0f};
    glm::vec3 glow{0.3f, 0.45f, 1.0f};
    float core_width = 0.16f;
    float glow_width = 0.7f;
    float core_strength = 1.0f;
    float glow_strength = 0.35f;
    float jitter = 0.0f;
    std::int32_t segments = 0;
    float duration = 0.4f;
    bool double_flash = false;
    float light_strength = 0.0f;  // above 0: a light over the target
    float light_range = 14.0f;
};

// A ribbon from caster to target, drawn as a core and a glow.
struct ribbon_look {
    glm::vec3 core{1.0f, 1.0f, 1.0f};
    glm::vec3 glow{1.0f, 1.0f, 1.0f};
    float width = 0.0f;
    float sway = 0.0f;
    float core_strength = 0.0f;
    float glow_width_factor = 0.0f;
    float glow_strength = 0.0f;
    bool present = false;
};

// 0 particles only, 1 bolt from the sky, 2 and 3 column of light, 4 beam from the caster,
// 5 beam from the target, 6 arrow.
std::int32_t spell_visual_kind(const std::string& name);
// Seconds before a single-target hit at `distance` shows.
float projectile_delay(const std::string& name, float distance);
school_look look_of_school(const std::string& magic_school);
cast_visual_spec skill_effect_spec(const skill& which);
// The skill's effect, or a plain burst sized by the area radius for a name the catalogue lacks.
cast_visual_spec spell_effect_params(const std::string& name, float area_radius);
// Shown on the caster while a spell with a cast time is being cast.
std::optional<cast_visual_spec> cast_visual_for(const std::string& name);
std::optional<cast_visual_spec> spin_visual_params(const std::string& name);
bolt_look bolt_look_for(const std::string& name);
ribbon_look ribbon_look_for(const std::string& name);
glm::vec3 arrow_colour_for(const std::string& name);

}  // namespace quillmere
