#pragma once
// Turns a catalogue skill into the runtime spell record.
#include <optional>

#include "game/content/skills.hpp"
#include "game/content/spell.hpp"

namespace quillmere {

spell_school parse_spell_school(const std::string& text);
spell_targeting parse_spell_targeting(const std::string& text);
spell_effect parse_spell_effect(const std::string& text);

// Empty when the skill has no spell.
std::optional<spell> make_spell(const skill& from);

}  // namespace quillmere
