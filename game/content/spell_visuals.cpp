/*
 * Works out how spells look: particles for the cast and the effect, and the bolts, ribbons, arrow
 * colours and delays that go with them. skill_effect_spec is the centre: it takes colours from the
 * school, base numbers from the targeting and multipliers from the power, then lets a hand-made
 * row for the skill's id override the result. The remaining functions choose fixed looks by spell
 * name or school, or borrow colours from that effect. Skill data comes from the loaded catalogue,
 * so before load_skills skills are unknown and get the plain fallbacks.
 */
#include "game/content/spell_visuals.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <string_view>

namespace quillmere {

namespace {

using glm::vec3;

// The numbers a named spell may take its shape from, beside the effect itself.
struct effect_work {
    // A row may change this freely, except that count and intensity are worked out after it has
    // run and would be overwritten.
    cast_visual_spec effect;
    // Multiplied by the power's count factor at the end, so it is the particle count at factor 1.
    double count_base = 0.0;
    float size_base = 0.0f;
    float intensity_base = 2.4f;
    // This and the five fields below are filled from the targeting before a row runs, so one row
    // can fit both a wide area and a single target.
    float frost_count = 0.0f;
    float frost_speed = 0.0f;
    float slow_duration = 0.0f;
    float storm_duration = 0.0f;
    // The effect's radius times 1.5 by the time a row reads it. Rows divide it by a lifetime to
    // get a speed.
    float wide_speed = 0.0f;
};

// Sets the style together with both colours. Rows that assign only the style keep the colours the
// school gave.
void colours(cast_visual_spec& s, std::int32_t style, const vec3& born, const vec3& dying) {
    s.style = style;
    s.born = born;
    s.dying = dying;
}

// The five numbers are all floats, so swapped arguments would still compile. Rows that pass
// w.effect.rise keep the rise worked out before them.
void motion(cast_visual_spec& s, float size, float speed, float lifetime, float duration, float rise) {
    s.size = size;
    s.speed = speed;
    s.lifetime = lifetime;
    s.duration = duration;
    s.rise = rise;
}

// The way a row sets brightness and count: these are bases, still to be multiplied by the power.
// The size given to motion is final and no longer grows with power.
void strength(effect_work& w, float intensity_base, double count_base) {
    w.intensity_base = intensity_base;
    w.count_base = count_base;
}

using named_row = void (*)(effect_work&);

// Spells whose effect is shaped by hand rather than by school and targeting alone.
const std::map<std::string_view, named_row>& named_rows() {
    // The keys view string literals, which live as long as the program, so the map can hold views
    // without owning text. The lambdas capture nothing, which lets them convert to plain function
    // pointers.
    static const std::map<std::string_view, named_row> rows{
        {"ice_age",
         [](effect_work& w) {
             colours(w.effect, 1, {0.55f, 0.8f, 1.0f}, {0.85f, 0.95f, 1.0f});
             // Speed is the wide reach divided by the lifetime, so a particle at steady speed ends
             // 1.5 effect radii out. For a ground radius of 8 the effect radius is 6.8 and the
             // reach 10.2, giving a speed of about 7.3 over 1.4 seconds.
             motion(w.effect, 0.3f, w.wide_speed / 1.4f, 1.4f, w.slow_duration, -0.3f);
             strength(w, 2.0f, 420);
         }},
        {"blizzard",
         [](effect_work& w) {
             // No colours are set, so the school's remain; the radius is also left as the
             // targeting made it.
             w.effect.style = 3;
             motion(w.effect, 0.2f, w.wide_speed / 1.7f, 1.7f, w.slow_duration, 0.0f);
             strength(w, 1.5f, 320);
         }},
        {"lightning_strike",
         [](effect_work& w) {
             w.effect.style = 2;
             motion(w.effect, 0.22f, 5.0f, 0.35f, 0.45f, w.effect.rise);
             w.effect.radius = 0.7f;
             strength(w, 1.6f, 160);
         }},
        {"synapse_surge",
         [](effect_work& w) {
             w.effect.style = 2;
             motion(w.effect, 0.22f, 5.0f, 0.35f, 0.45f, w.effect.rise);
             w.effect.radius = 0.7f;
             strength(w, 1.6f, 160);
         }},
        {"flash_heal",
         [](effect_work& w) {
             // At strength 1 on a single target the factors are 1 for count and 1.3 for intensity,
             // so this row ends with 180 particles at intensity 3.38.
             colours(w.effect, 3, {1.0f, 0.97f, 0.75f}, {1.0f, 0.82f, 0.4f});
             motion(w.effect, 0.2f, 1.6f, 0.8f, 0.8f, 0.6f);
             w.effect.radius = 0.8f;
             strength(w, 2.6f, 180);
         }},
        {"greater_heal",
         [](effect_work& w) {
             colours(w.effect, 3, {1.0f, 0.95f, 0.7f}, {1.0f, 0.8f, 0.35f});
             motion(w.effect, 0.22f, 1.375f, 1.2f, 1.3f, w.effect.rise);
             w.effect.radius = 1.1f;
             strength(w, 2.8f, 260);
         }},
        {"purify",
         [](effect_work& w) {
             colours(w.effect, 3, {0.85f, 1.0f, 0.95f}, {0.5f, 0.85f, 1.0f});
             motion(w.effect, 0.2f, 1.8f, 0.9f, 0.9f, 0.5f);
             w.effect.radius = 0.9f;
             strength(w, 2.4f, 200);
         }},
        {"resurrect",
         [](effect_work& w) {
             colours(w.effect, 3, {1.0f, 0.95f, 0.7f}, {1.0f, 0.8f, 0.35f});
             motion(w.effect, 0.26f, 1.2f, 1.8f, 2.4f, 1.2f);
             w.effect.radius = 1.3f;
             strength(w, 3.0f, 360);
         }},
        {"aegis_barrier",
         [](effect_work& w) {
             colours(w.effect, 2, {1.0f, 0.95f, 0.65f}, {0.9f, 0.7f, 0.25f});
             motion(w.effect, 0.24f, 0.8f, 1.0f, 1.2f, 0.0f);
             w.effect.radius = 1.4f;
             strength(w, 2.2f, 260);
         }},
        {"prayer_of_healing",
         [](effect_work& w) {
             colours(w.effect, 3, {1.0f, 0.95f, 0.7f}, {1.0f, 0.78f, 0.3f});
             // Dividing by 2 with a lifetime of 1.3 stops particles at about two thirds of the
             // wide reach, so they stay within the effect's radius.
             motion(w.effect, 0.24f, w.wide_speed / 2.0f, 1.3f, w.storm_duration, 0.8f);
             strength(w, 2.2f, 380);
         }},
        {"circle_of_healing",
         [](effect_work& w) {
             colours(w.effect, 3, {0.9f, 1.0f, 0.75f}, {0.95f, 0.8f, 0.3f});
             motion(w.effect, 0.22f, w.wide_speed / 1.8f, 1.1f, w.storm_duration, 0.5f);
             strength(w, 2.2f, 340);
         }},
        {"holy_smite",
         [](effect_work& w) {
             colours(w.effect, 0, {1.0f, 0.97f, 0.8f}, {1.0f, 0.78f, 0.28f});
             motion(w.effect, 0.3f, 4.2f, 0.5f, 0.55f, w.effect.rise);
             w.effect.radius = 0.8f;
             strength(w, 2.8f, 220);
         }},
        {"word_of_pain",
         [](effect_work& w) {
             colours(w.effect, 1, {0.7f, 0.3f, 0.9f}, {0.12f, 0.02f, 0.18f});
             motion(w.effect, 0.26f, 2.2f, 0.9f, 0.9f, 0.3f);
             w.effect.radius = 0.7f;
             strength(w, 2.2f, 180);
         }},
        {"mind_flay",
         [](effect_work& w) {
             colours(w.effect, 1, {0.85f, 0.55f, 1.0f}, {0.3f, 0.02f, 0.45f});
             motion(w.effect, 0.18f, 1.6f, 0.7f, 0.9f, 0.0f);
             w.effect.radius = 0.5f;
             strength(w, 2.0f, 140);
         }},
        {"vampiric_touch",
         [](effect_work& w) {
             colours(w.effect, 1, {1.0f, 0.35f, 0.45f}, {0.4f, 0.0f, 0.08f});
             motion(w.effect, 0.18f, 1.6f, 0.7f, 0.9f, 0.0f);
             w.effect.radius = 0.5f;
             strength(w, 2.0f, 140);
         }},
        {"psychic_scream",
         [](effect_work& w) {
             colours(w.effect, 2, {0.9f, 0.5f, 1.0f}, {0.25f, 0.02f, 0.4f});
             motion(w.effect, 0.28f, 7.0f, 0.45f, 0.6f, 0.0f);
             w.effect.radius = 1.0f;
             strength(w, 2.6f, 360);
         }},
        {"void_tendrils",
         [](effect_work& w) {
             colours(w.effect, 4, {0.55f, 0.2f, 0.85f}, {0.08f, 0.0f, 0.14f});
             motion(w.effect, 0.3f, 1.2f, 1.4f, w.slow_duration, 0.4f);
             strength(w, 2.0f, 300);
         }},
        {"void_eruption",
         [](effect_work& w) {
             colours(w.effect, 0, {0.75f, 0.35f, 1.0f}, {0.12f, 0.0f, 0.22f});
             motion(w.effect, 0.42f, 5.5f, 0.7f, 0.9f, 0.6f);
             strength(w, 3.2f, 480);
         }},
        {"cleave",
         [](effect_work& w) {
             colours(w.effect, 4, {1.0f, 0.4f, 0.18f}, {0.45f, 0.0f, 0.0f});
             motion(w.effect, 0.22f, 6.0f, 0.32f, 0.42f, 0.0f);
             w.effect.radius = 2.2f;
             strength(w, 2.0f, 300);
         }},
        {"whirlwind",
         [](effect_work& w) {
             // spin_visual_params repeats these colours and this motion, with twice the count
             // base; a change here does not reach it.
             colours(w.effect, 8, {1.0f, 0.9f, 0.8f}, {0.85f, 0.22f, 0.12f});
             motion(w.effect, 0.3f, 9.0f, 0.75f, 0.7f, 0.0f);
             w.effect.radius = 2.4f;
             strength(w, 2.4f, 380);
         }},
        {"undying_rage",
         [](effect_work& w) {
             colours(w.effect, 0, {1.0f, 0.48f, 0.12f}, {0.6f, 0.02f, 0.0f});
             motion(w.effect, 0.42f, 2.4f, 0.8f, 0.7f, 0.4f);
             w.effect.radius = 0.6f;
             strength(w, 2.4f, 300);
         }},
        {"shadowform",
         [](effect_work& w) {
             colours(w.effect, 1, {0.45f, 0.2f, 0.7f}, {0.05f, 0.0f, 0.1f});
             motion(w.effect, 0.4f, 1.0f, 1.2f, 1.4f, 0.8f);
             w.effect.radius = 1.0f;
             strength(w, 1.8f, 260);
         }},
        {"shot",
         [](effect_work& w) {
             colours(w.effect, 2, {1.0f, 0.95f, 0.85f}, {0.5f, 0.45f, 0.4f});
             motion(w.effect, 0.16f, 4.0f, 0.3f, 0.35f, 0.0f);
             w.effect.radius = 0.35f;
             strength(w, 1.8f, 90);
         }},
        {"critical_strike",
         [](effect_work& w) {
             colours(w.effect, 4, {1.0f, 0.35f, 0.25f}, {0.45f, 0.02f, 0.0f});
             motion(w.effect, 0.2f, 5.5f, 0.35f, 0.4f, 0.0f);
             w.effect.radius = 0.5f;
             strength(w, 2.6f, 160);
         }},
        {"ice_shot",
         [](effect_work& w) {
             colours(w.effect, 1, {0.55f, 0.85f, 1.0f}, {0.82f, 0.95f, 1.0f});
             motion(w.effect, 0.2f, 3.0f, 0.6f, 0.6f, -0.3f);
             w.effect.radius = 0.5f;
             strength(w, 2.4f, 160);
         }},
        {"lightning_shot",
         [](effect_work& w) {
             colours(w.effect, 2, {0.6f, 0.75f, 1.0f}, {0.06f, 0.14f, 0.7f});
             motion(w.effect, 0.18f, 5.0f, 0.3f, 0.4f, 0.0f);
             w.effect.radius = 0.5f;
             strength(w, 1.8f, 150);
         }},
        {"ice_staff",
         [](effect_work& w) {
             colours(w.effect, 1, {0.3f, 0.62f, 1.0f}, {0.78f, 0.92f, 1.0f});
             // Uses the frost speed prepared for the targeting, 3.06 for a single target, whatever
             // the spell's own magic school is.
             motion(w.effect, 0.22f, w.frost_speed, 0.6f, 0.6f, -0.2f);
             w.effect.radius = 0.6f;
             strength(w, 2.6f, 180);
         }},
        {"fire_staff",
         [](effect_work& w) {
             colours(w.effect, 0, {1.0f, 0.58f, 0.16f}, {0.45f, 0.07f, 0.0f});
             motion(w.effect, 0.24f, 3.4f, 0.5f, 0.6f, 0.4f);
             w.effect.radius = 0.6f;
             strength(w, 2.6f, 180);
         }},
        {"lightning_staff",
         [](effect_work& w) {
             colours(w.effect, 2, {0.55f, 0.68f, 1.0f}, {0.06f, 0.14f, 0.7f});
             motion(w.effect, 0.2f, 5.0f, 0.3f, 0.45f, 0.0f);
             w.effect.radius = 0.6f;
             strength(w, 1.8f, 170);
         }},
        {"supernova",
         [](effect_work& w) {
             colours(w.effect, 0, {1.0f, 0.85f, 0.45f}, {0.55f, 0.1f, 0.0f});
             // The factor 1.2 over 1.1 seconds carries particles about 1.3 times the wide reach,
             // farther than the rows that divide by the lifetime.
             motion(w.effect, 0.5f, w.wide_speed * 1.2f, 1.1f, w.storm_duration, 0.5f);
             strength(w, 3.4f, 720);
         }},
        {"incineration",
         [](effect_work& w) {
             colours(w.effect, 0, {1.0f, 0.5f, 0.12f}, {0.4f, 0.04f, 0.0f});
             motion(w.effect, 0.46f, w.wide_speed / 1.5f, 1.2f, w.slow_duration, 0.9f);
             strength(w, 3.0f, 640);
         }},
        {"thunderstorm",
         [](effect_work& w) {
             colours(w.effect, 2, {0.6f, 0.72f, 1.0f}, {0.08f, 0.16f, 0.7f});
             motion(w.effect, 0.24f, w.wide_speed, 0.5f, w.storm_duration, 0.0f);
             strength(w, 2.0f, 480);
         }},
        {"plasma_field",
         [](effect_work& w) {
             colours(w.effect, 5, {0.75f, 0.55f, 1.0f}, {0.2f, 0.1f, 0.75f});
             motion(w.effect, 0.3f, w.wide_speed / 2.0f, 0.9f, w.slow_duration, 0.2f);
             strength(w, 2.4f, 520);
         }},
        {"abyssal_meteor",
         [](effect_work& w) {
             colours(w.effect, 0, {0.8f, 0.3f, 1.0f}, {0.2f, 0.0f, 0.3f});
             motion(w.effect, 0.56f, w.wide_speed * 1.1f, 1.3f, w.storm_duration, -0.4f);
             strength(w, 3.6f, 760);
         }},
    };
    return rows;
}

// Matched against the id from school_of_skill, which is a different set of names from the magic
// schools: "ice" here, "frost" there. When keep_style is true the style number in the row is
// ignored.
struct skill_school_look {
    std::string_view id;
    bool keep_style;
    std::int32_t style;
    vec3 born;
    vec3 dying;
};

// Colours of the skill schools that have their own; "keep" takes the magic school's style.
constexpr skill_school_look skill_school_looks[] = {
    {"ice", false, 1, {0.3f, 0.62f, 1.0f}, {0.78f, 0.92f, 1.0f}},
    {"fire", false, 0, {1.0f, 0.58f, 0.16f}, {0.45f, 0.07f, 0.0f}},
    {"holy", false, 0, {1.0f, 0.96f, 0.55f}, {1.0f, 0.74f, 0.12f}},
    {"tank", true, 0, {0.86f, 0.88f, 0.92f}, {0.4f, 0.42f, 0.47f}},
    {"shadow", false, 1, {0.88f, 0.42f, 1.0f}, {0.34f, 0.04f, 0.46f}},
    {"archery", true, 0, {1.0f, 0.62f, 0.86f}, {0.78f, 0.24f, 0.56f}},
    {"lightning", false, 2, {0.55f, 0.68f, 1.0f}, {0.06f, 0.14f, 0.7f}},
    {"berserker", true, 0, {1.0f, 0.28f, 0.16f}, {0.52f, 0.03f, 0.0f}},
    {"assassination", true, 0, {0.85f, 0.12f, 0.16f}, {0.3f, 0.0f, 0.03f}},
};

// The skill's spell, or null when it has none.
const skill_spell* spell_of(const skill* which) {
    // Covers both an unknown skill and a skill without a spell, so callers need a single null
    // test.
    return which != nullptr && which->spell.present ? &which->spell : nullptr;
}

// Looks at the ladder's names and not at the skill, so a name listed there counts even when the
// catalogue has no such skill.
bool in_archery_ladder(const std::string& name) {
    for (const auto& candidate : all_schools()) {
        if (candidate.id == "archery" &&
            std::find(candidate.ladder.begin(), candidate.ladder.end(), name) != candidate.ladder.end()) {
            return true;
        }
    }
    return false;
}

}  // namespace

// The fixed names are tested first and so win over the arrow rules. Kinds 1 to 5 cover exactly the
// names bolt_look_for knows, 6 is an arrow, and 0 is everything else.
std::int32_t spell_visual_kind(const std::string& name) {
    if (name == "lightning_strike" || name == "synapse_surge") return 1;
    if (name == "holy_smite") return 2;
    if (name == "greater_heal" || name == "resurrect") return 3;
    if (name == "mind_flay") return 4;
    if (name == "vampiric_touch") return 5;
    // A skill may need an arrow without standing in the archery ladder, or stand there without the
    // flag; either is enough.
    if (const skill_spell* spell = spell_of(find_skill(name)); spell != nullptr && spell->needs_arrow) return 6;
    if (in_archery_ladder(name)) return 6;
    return 0;
}

float projectile_delay(const std::string& name, float distance) {
    // Written as a negation so that a NaN distance also gives no delay.
    if (!(distance > 2.5f)) return 0.0f;
    const skill_spell* spell = spell_of(find_skill(name));
    if (spell == nullptr || spell->targeting != "single_target") return 0.0f;
    const std::int32_t kind = spell_visual_kind(name);
    // Grows with distance up to a cap: 17 gives 0.05 + 0.2 = 0.25 seconds, and from 38.25 on the
    // delay stays at 0.5.
    if (kind == 6) return std::min(0.5f, 0.05f + distance / 85.0f);
    // A ranged spell without a bolt or arrow waits a fixed time whatever the distance. Spells
    // reaching 6 or less, and the bolt kinds, land at once.
    if (kind == 0 && spell->range > 6.0f) return 0.22f;
    return 0.0f;
}

school_look look_of_school(const std::string& magic_school) {
    if (magic_school == "frost") return {1, {0.3f, 0.62f, 1.0f}, {0.78f, 0.92f, 1.0f}};
    if (magic_school == "arcane") return {2, {1.0f, 1.0f, 1.0f}, {0.45f, 0.6f, 1.0f}};
    if (magic_school == "shadow") return {1, {0.55f, 0.28f, 0.78f}, {0.07f, 0.02f, 0.12f}};
    if (magic_school == "nature") return {1, {0.55f, 0.92f, 0.42f}, {0.14f, 0.38f, 0.1f}};
    if (magic_school == "holy") return {0, {1.0f, 0.97f, 0.75f}, {1.0f, 0.8f, 0.35f}};
    if (magic_school == "physical") return {2, {1.0f, 0.95f, 0.85f}, {0.5f, 0.45f, 0.4f}};
    // "fire" has no test above, so it shares this look with names that are not known.
    return {0, {1.0f, 0.58f, 0.16f}, {0.45f, 0.07f, 0.0f}};
}

// The steps build on one another: colours, then numbers by targeting, then power, then the frost
// changes, then the named row. The row must come after those steps, or they would overwrite it,
// and before the final count and intensity, which use its bases. The present flag is not tested,
// so a skill without a spell is drawn from the spell defaults.
cast_visual_spec skill_effect_spec(const skill& which) {
    const skill_spell& spell = which.spell;
    effect_work w;
    cast_visual_spec& s = w.effect;

    const school_look magic = look_of_school(spell.school);
    colours(s, magic.style, magic.born, magic.dying);
    const std::string school_id = school_of_skill(which);
    for (const auto& row : skill_school_looks) {
        if (row.id == school_id) {
            // The skill school's colours replace the magic school's. A physical skill of the
            // "archery" school keeps style 2 but takes that school's colours.
            colours(s, row.keep_style ? magic.style : row.style, row.born, row.dying);
            break;
        }
    }

    const bool ground = spell.targeting == "ground_area";
    // A ground spell without a radius falls through to the single-target numbers, though its power
    // is still judged by the ground thresholds below.
    if (ground && spell.radius > 0.0f) {
        const float wide = 0.85f * spell.radius;
        s.count = 560;
        s.speed = 4.5f;
        s.radius = wide;
        s.duration = 2.6f;
        s.rise = 0.35f;
        s.lifetime = 0.9f;
        w.count_base = 560;
        w.size_base = 0.95f;
        // In all three branches the extra numbers keep the same ratios to the branch's own: 1.8
        // times the count, 0.85 times the speed, and 1.6 and 1.5 times the duration. Here 560 x
        // 1.8 is 1008. Changing a base means changing these with it.
        w.frost_count = 1008;
        w.frost_speed = 3.825f;
        w.slow_duration = 4.16f;
        w.storm_duration = 3.9f;
        w.wide_speed = wide;
    } else if (spell.targeting == "self") {
        s.count = 280;
        s.speed = 2.6f;
        s.radius = 1.3f;
        s.duration = 0.8f;
        s.rise = 0.0f;
        w.count_base = 280;
        w.size_base = 0.68f;
        w.frost_count = 504;
        w.frost_speed = 2.21f;
        w.slow_duration = 1.28f;
        w.storm_duration = 1.2f;
        w.wide_speed = 1.3f;
    } else {
        s.count = 240;
        s.speed = 3.6f;
        s.radius = 0.95f;
        s.duration = 0.6f;
        s.rise = 0.0f;
        w.count_base = 240;
        w.size_base = 0.62f;
        w.frost_count = 432;
        w.frost_speed = 3.06f;
        w.slow_duration = 0.96f;
        w.storm_duration = 0.9f;
        w.wide_speed = 0.95f;
    }

    // Worked in double so that counts such as 560 x 2.6 come out whole.
    double m = spell.scales ? static_cast<double>(spell.power) : static_cast<double>(spell.power) / 40.0;
    // An undefined power counts as 0 and so gets the lowest factors.
    if (std::isnan(m)) m = 0.0;
    // Factors for size, count and intensity, at the lowest values a spell can have. They also mark
    // where growth begins: a strength below b leaves them as they are.
    double a = 0.94, b = 0.8, c = 1.2;
    // An area effect starts from larger factors and grows only from strength 1.6 on, so a weak
    // area spell still fills its ground.
    if (ground) {
        a = 1.18;
        b = 1.6;
        c = 1.6;
    }
    if (m >= b) {
        if (m > 2.6) {
            a = 1.48;
            b = 2.6;
            c = 2.1;
        } else {
            // The line meets the fixed values at both ends, so nothing jumps: 0.8 gives 0.94, 0.8
            // and 1.2, and 2.6 gives 1.48, 2.6 and 2.1. A flat power of 60 is strength 1.5, giving
            // 1.15, 1.5 and 1.55, or 360 particles for an ordinary single-target spell.
            a = 0.3 * m + 0.7;
            b = m;
            c = 0.5 * m + 0.8;
        }
    }
    s.size = static_cast<float>(w.size_base * a);

    // Tests the magic school, not the skill school. The size is worked out afresh from its base,
    // and the negative rise replaces the one from the targeting.
    if (spell.school == "frost") {
        w.count_base = w.frost_count;
        s.rise = -0.5f;
        s.size = static_cast<float>(w.size_base * a * 1.15);
        s.speed = w.frost_speed;
        w.intensity_base = 3.36f;
    } else {
        w.intensity_base = 2.4f;
    }
    // Comes after the targeting and before the row, since the rows count on the widened value. A
    // spell without a row is unaffected.
    w.wide_speed *= 1.5f;

    if (const auto row = named_rows().find(which.id); row != named_rows().end()) row->second(w);

    // The tiny addition keeps a product that falls just short of a whole number from losing a
    // particle. The lower bound of 0 matters because converting a negative double to an unsigned
    // type is undefined.
    s.count = static_cast<std::uint64_t>(std::max(0.0, std::floor(w.count_base * b + 1e-9)));
    s.intensity = static_cast<float>(w.intensity_base * c);
    return s;
}

// The area radius counts only for names that are not in the catalogue; a known skill uses its own
// radius. An unknown name with radius 4 gets 300 particles over a radius of 3.4.
cast_visual_spec spell_effect_params(const std::string& name, float area_radius) {
    if (const skill* which = find_skill(name)) return skill_effect_spec(*which);
    cast_visual_spec s;
    s.count = area_radius > 1.5f ? 300 : 120;
    s.radius = area_radius > 0.0f ? 0.85f * area_radius : 0.6f;
    return s;
}

std::optional<cast_visual_spec> cast_visual_for(const std::string& name) {
    const skill* which = find_skill(name);
    const skill_spell* spell = spell_of(which);
    // Instant spells have nothing to show while casting. Past this line which is not null either,
    // because spell_of gives no spell for a null skill.
    if (spell == nullptr || !(spell->cast_time > 0.0f)) return std::nullopt;
    cast_visual_spec s;
    if (spell->school == "arcane") {
        colours(s, 5, {0.7f, 0.8f, 1.0f}, {0.1f, 0.2f, 0.85f});
        s.count = 150;
        s.size = 0.38f;
        s.speed = 5.5f;
        s.radius = 1.15f;
        s.lifetime = 0.22f;
        s.rise = 0.1f;
        s.height = 0.9f;
        s.intensity = 4.2f;
    } else {
        // Borrows the two colours of the finished effect, including those of a named row, so the
        // cast matches what it releases. Its count and size are fixed and do not follow the power.
        const cast_visual_spec effect = skill_effect_spec(*which);
        colours(s, 4, effect.born, effect.dying);
        s.count = 220;
        s.size = 0.3f;
        s.speed = 2.0f;
        s.radius = 0.95f;
        s.lifetime = 0.8f;
        s.rise = 2.1f;
        s.height = 0.15f;
        s.intensity = 3.4f;
    }
    // The visual lasts exactly as long as the cast, whichever branch filled it.
    s.duration = spell->cast_time;
    return s;
}

// The numbers are final: no power factor is applied, unlike in the named rows of the same two
// skills. Other names have no spin.
std::optional<cast_visual_spec> spin_visual_params(const std::string& name) {
    cast_visual_spec s;
    if (name == "whirlwind") {
        colours(s, 8, {1.0f, 0.9f, 0.8f}, {0.85f, 0.22f, 0.12f});
        s.count = 760;
        s.size = 0.3f;
        s.speed = 9.0f;
        s.radius = 2.4f;
        s.lifetime = 0.75f;
    } else if (name == "undying_rage") {
        colours(s, 0, {1.0f, 0.48f, 0.12f}, {0.6f, 0.02f, 0.0f});
        s.count = 300;
        s.size = 0.42f;
        s.speed = 2.4f;
        s.radius = 0.6f;
        s.lifetime = 0.8f;
    } else {
        return std::nullopt;
    }
    s.duration = 0.7f;
    s.rise = 0.0f;
    s.height = 0.0f;
    s.intensity = 2.4f;
    return s;
}

// Filled by position, so the order of values must follow the fields of bolt_look. The durations
// equal those in the named rows of the same spells, such as 1.3 for greater_heal, so bolt and
// particles end together; change both at once.
bolt_look bolt_look_for(const std::string& name) {
    // core, glow, widths, strengths, jitter, segments, duration, double flash, light
    if (name == "lightning_strike") {
        return {{0.95f, 0.97f, 1.0f}, {0.3f, 0.48f, 1.0f}, 0.14f, 0.9f, 1.0f, 0.35f, 0.07f, 3, 0.45f, true, 9.0f, 18.0f};
    }
    if (name == "synapse_surge") {
        return {{0.95f, 0.97f, 1.0f}, {0.55f, 0.35f, 1.0f}, 0.18f, 1.2f, 1.0f, 0.35f, 0.07f, 4, 0.45f, true, 9.0f, 18.0f};
    }
    if (name == "holy_smite") {
        // With jitter and segments at 0 this is the same kind of entry as the two heals, but
        // narrower and shorter-lived.
        return {{1.0f, 0.97f, 0.8f}, {1.0f, 0.78f, 0.28f}, 0.45f, 1.8f, 1.0f, 0.3f, 0.0f, 0, 0.55f, false, 6.0f, 14.0f};
    }
    if (name == "greater_heal") {
        return {{1.0f, 0.95f, 0.7f}, {1.0f, 0.85f, 0.45f}, 1.1f, 2.6f, 0.28f, 0.12f, 0.0f, 0, 1.3f, false, 3.0f, 14.0f};
    }
    if (name == "resurrect") {
        return {{1.0f, 0.95f, 0.7f}, {1.0f, 0.85f, 0.45f}, 1.4f, 3.2f, 0.28f, 0.12f, 0.0f, 0, 2.4f, false, 3.0f, 14.0f};
    }
    if (name == "mind_flay") {
        return {{0.85f, 0.55f, 1.0f}, {0.45f, 0.05f, 0.7f}, 0.07f, 0.35f, 1.0f, 0.4f, 0.04f, 0, 0.9f, false, 0.0f, 14.0f};
    }
    if (name == "vampiric_touch") {
        return {{1.0f, 0.35f, 0.45f}, {0.55f, 0.0f, 0.1f}, 0.07f, 0.35f, 1.0f, 0.4f, 0.04f, 0, 0.9f, false, 0.0f, 14.0f};
    }
    // The names above are those spell_visual_kind gives 1 to 5; a new one has to be added in both
    // places.
    return {};
}

ribbon_look ribbon_look_for(const std::string& name) {
    const skill* which = find_skill(name);
    // Bolts and arrows have looks of their own, so a ribbon is considered for kind 0 alone.
    if (which == nullptr || spell_visual_kind(name) != 0) return {};
    const std::string school_id = school_of_skill(*which);
    // core, glow, width, sway, core strength, glow width factor, glow strength, present
    if (school_id == "fire") {
        return {{1.0f, 0.92f, 0.62f}, {1.0f, 0.42f, 0.06f}, 0.5f, 0.44f, 1.0f, 2.1f, 0.45f, true};
    }
    if (school_id == "ice") {
        return {{0.78f, 0.94f, 1.0f}, {0.35f, 0.65f, 1.0f}, 0.95f, 0.18f, 0.85f, 1.8f, 0.3f, true};
    }
    // This test uses the spell's magic school, while the two above use the skill school. A shadow
    // spell taught by the "fire" school therefore gets the fire ribbon.
    if (which->spell.school == "shadow") {
        return {{0.8f, 0.45f, 1.0f}, {0.3f, 0.02f, 0.45f}, 0.45f, 0.42f, 1.0f, 2.2f, 0.4f, true};
    }
    return {};
}

// The three named colours equal the born colours in those skills' rows, so arrow and impact match;
// keep them in step. Other names get a plain grey.
glm::vec3 arrow_colour_for(const std::string& name) {
    if (name == "critical_strike") return {1.0f, 0.35f, 0.25f};
    if (name == "ice_shot") return {0.55f, 0.85f, 1.0f};
    if (name == "lightning_shot") return {0.6f, 0.75f, 1.0f};
    return {0.75f, 0.78f, 0.82f};
}

}  // namespace quillmere
