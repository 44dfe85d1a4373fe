#pragma once
// The action bar as 32 texts and its one-line form, the number wording of spells,
// the generated spell description of a skill and the texts of cast results.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "game/content/skills.hpp"

namespace quillmere {

inline constexpr std::size_t bar_pages = 4;
inline constexpr std::size_t bar_page_slots = 8;
inline constexpr std::size_t bar_slot_count = bar_pages * bar_page_slots;

using bar_slots = std::vector<std::string>;

std::string join_bar_slots(const bar_slots& bar);
// Always 32 entries; pieces past the 32nd are dropped.
bar_slots split_bar_slots(const std::string& text);
void clear_bar_slot(bar_slots& bar, std::size_t index);
void set_bar_slot(bar_slots& bar, std::size_t index, const std::string& id);
void swap_bar_slots(bar_slots& bar, std::size_t a, std::size_t b);
bool any_bar_slot_set(const bar_slots& bar);
bool bar_holds(const bar_slots& bar, const std::string& id);
// Superseded skills become their successors; skills no longer known leave the bar.
void refresh_bar_slots(bar_slots& bar, const std::vector<std::string>& known);
// Puts known skills the bar lacks into the free slots of the first page.
void add_new_skills_to_bar(bar_slots& bar, const std::vector<std::string>& known);

std::string format_number(float value);
std::string format_percent(float fraction);
std::string format_seconds(float value);
std::string format_power(float power, bool scales, bool share_of_their_health);
std::string describe_skill(const skill& which);

const char* cast_result_name(std::int32_t code);

}  // namespace quillmere
