/*
 * Turns a unit's status effects into what is drawn for it. Auras and stun points are kept in maps
 * by unit id that the caller owns, while the body material is picked from a set made beforehand
 * and simply returned. The aura function both creates and drops entries, so it has to be called
 * for a unit after its effect has ended too.
 */
#include "game/app/status_looks.hpp"

#include <string>

#include "game/content/skills.hpp"
#include "game/world/effects/aura_visual.hpp"
#include "game/world/status_list.hpp"
#include "game/world/unit.hpp"

namespace quillmere {

namespace {

// rfind from position 0 can match only at the very start, so the rest of the text is not searched.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

std::int32_t aura_element_kind(const std::string& status_id) {
    if (starts_with(status_id, "fire_")) return 0;
    if (starts_with(status_id, "ice_")) return 1;
    if (starts_with(status_id, "lightning_")) return 2;
    return 3;
}

glm::vec3 aura_colour(const status_effect& effect) {
    if (effect.kind == status_kind::guarded) return {0.78f, 0.82f, 0.88f};
    if (const skill* known = find_skill(effect.id)) return known->spell.colour;
    return {0.7f, 0.8f, 1.0f};
}

void update_status_aura(aura_map& auras, const std::shared_ptr<orv::scene_3d>& scene, float dt, std::uint32_t id,
                        const std::shared_ptr<unit>& which) {
    // Points into the unit's own effect list, so it is used up before this call returns.
    const status_effect* shown = nullptr;
    if (which) {
        for (const status_effect& e : which->statuses().effects()) {
            if (e.kind == status_kind::ward || e.kind == status_kind::guarded) {
                shown = &e;
                break;
            }
        }
    }
    // A null unit also ends here, which clears the aura of one that is gone.
    if (!shown) {
        auras.erase(id);
        return;
    }
    auto& aura = auras[id];
    if (!aura) aura = std::make_unique<aura_visual>(scene);
    aura->show(which->position(), which->height(), aura_colour(*shown), aura_element_kind(shown->id));
    aura->update(dt);
}

// Only adds or overwrites; an ended stun leaves its entry for the caller to clear.
void mark_stunned_head(stun_map& heads, std::uint32_t id, const unit& which) {
    if (!which.statuses().has(status_kind::stunned)) return;
    const glm::vec3 p = which.position();
    heads[static_cast<std::int32_t>(id)] = {p.x, p.y + which.height(), p.z};
}

std::shared_ptr<orv::material> status_material_for(const status_materials& materials, const status_list& statuses,
                                                   bool hidden) {
    if (hidden) return materials.hidden;
    const auto& effects = statuses.effects();
    for (const status_effect& e : effects) {
        if (e.id == "shadowform") return materials.shadowform;
    }
    // Remembered rather than returned, because enrage may follow: bloodlust then enrage still
    // gives enrage.
    bool bloodlust = false;
    for (const status_effect& e : effects) {
        if (e.id == "enrage") return materials.enrage;
        bloodlust = bloodlust || e.id == "bloodlust";
    }
    return bloodlust ? materials.bloodlust : nullptr;
}

}  // namespace quillmere
