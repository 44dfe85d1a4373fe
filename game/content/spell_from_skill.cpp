/*
 * Translates the words and numbers of a catalogue skill into a spell record. Three parsers turn
 * words into enum values and fall back to a default for words they do not know, without reporting
 * them. make_spell copies the plain fields, then settles the status last, because its meaning
 * depends on the effect already parsed.
 */
#include "game/content/spell_from_skill.hpp"

namespace quillmere {

// The match is exact and case-sensitive, so "Fire" gives arcane, as does an unknown word.
spell_school parse_spell_school(const std::string& text) {
    if (text == "fire") return spell_school::fire;
    if (text == "frost") return spell_school::frost;
    if (text == "shadow") return spell_school::shadow;
    if (text == "holy") return spell_school::holy;
    if (text == "nature") return spell_school::nature;
    if (text == "physical") return spell_school::physical;
    return spell_school::arcane;
}

// "single_target" has no test of its own; it shares the fallback with unknown words.
spell_targeting parse_spell_targeting(const std::string& text) {
    if (text == "self") return spell_targeting::self;
    if (text == "ground_area") return spell_targeting::ground_area;
    return spell_targeting::single_target;
}

// "damage" is likewise reached through the fallback, so a misspelt effect becomes a damage spell.
spell_effect parse_spell_effect(const std::string& text) {
    if (text == "healing") return spell_effect::healing;
    if (text == "status") return spell_effect::status;
    if (text == "dispel") return spell_effect::dispel;
    if (text == "leap") return spell_effect::leap;
    if (text == "fetch") return spell_effect::fetch;
    if (text == "close") return spell_effect::close;
    if (text == "drain") return spell_effect::drain;
    if (text == "exchange") return spell_effect::exchange;
    if (text == "revive") return spell_effect::revive;
    return spell_effect::damage;
}

std::optional<spell> make_spell(const skill& from) {
    const skill_spell& source = from.spell;
    // The other fields of skill_spell hold usable defaults even without a spell, so this flag
    // alone tells whether there is one.
    if (!source.present) return std::nullopt;
    spell made;
    made.id = from.id;
    made.name = from.name;
    made.school = parse_spell_school(source.school);
    made.targeting = parse_spell_targeting(source.targeting);
    made.effect = parse_spell_effect(source.effect);
    made.power = source.power;
    made.scales = source.scales;
    made.share_of_their_health = source.share_of_their_health;
    made.only_below = source.only_below;
    made.keeps = source.keeps;
    made.players_only = source.players_only;
    made.needs_arrow = source.needs_arrow;
    made.two_blades = source.two_blades;
    made.weapon = source.weapon;
    made.strikes = source.strikes;
    made.status_chance = source.status_chance;
    made.radius = source.radius;
    made.range = source.range;
    made.cast_time = source.cast_time;
    made.cooldown = source.cooldown;
    made.mana_cost = source.mana_cost;
    made.animation = source.animation;
    made.animation_speed = source.animation_speed;
    made.fit_animation = source.fit_animation;
    // The skill says whether the caster may move, the record whether moving breaks the cast, hence
    // the negation.
    made.moving_interrupts = !source.while_moving;
    made.colour = source.colour;

    status_kind named = status_kind::might;
    // The result matters as much as the value: named starts as might, which is also a real status,
    // so it may be used only when the word was recognised.
    const bool known_status = parse_status_kind(source.status, named);
    // When the status is the whole effect and its name is unknown, the record keeps its default
    // might and ten seconds, so the power has to drop to 0.
    if (made.effect == spell_effect::status) {
        if (known_status) {
            made.status = named;
            made.status_seconds = source.status_seconds;
        } else {
            made.power = 0.0f;  // a harmless might of strength 0
        }
    } else if (known_status) {
        // The blows of this spell may carry the skill's own status.
        made.status = named;
        // With a damage spell whose status is known, for instance, both effects stand: the damage
        // remains the effect, and the status lasts as long as the skill says.
        made.status_seconds = source.status_seconds;
    } else {
        // Otherwise no blow carries a status: the record's might would strengthen the target.
        made.status_seconds = 0.0f;
    }
    return made;
}

}  // namespace quillmere
