/*
 * Declares the rules for levels, experience, honour, sharing, attributes and combat. They are free
 * functions that keep no changing state, so the caller stores totals and spent points and passes
 * them in. The level is not stored with experience here but can be derived from the total.
 */
#pragma once
// Levels, experience, honour, attribute growth, health and mana, and combat factors.
#include <cstdint>
#include <string>
#include <vector>

#include "game/content/attributes.hpp"

namespace quillmere {

// The kill table has one entry per level below this cap, and attribute growth divides by 39, so
// all three must change together.
inline constexpr std::int32_t level_cap = 40;

// 1 for 0 or less, 40 above 40.
std::int32_t clamp_level(std::int32_t level);

// Level and experience.
std::int32_t kills_for_level(std::int32_t level);
std::int64_t experience_to_next_level(std::int32_t level);
std::int64_t experience_for_level(std::int32_t level);
std::int32_t level_for_experience(std::int64_t total);
// The flag grants a small reward even when the killer is far above the victim.
std::int64_t kill_experience(std::int32_t victim_level, std::int32_t killer_level, bool minimum);
// Returns the new total, not the loss; at the level cap it is unchanged.
std::int64_t experience_after_death(std::int64_t total, bool lighter);
std::int32_t level_difference_band(std::int32_t first_level, std::int32_t second_level);

// Honour.
struct honour_rank {
    const char* name;
    std::int64_t threshold;
};

const std::vector<honour_rank>& honour_ranks();
// An index into honour_ranks, not a threshold.
std::size_t honour_rank_of(std::int64_t honour);
bool below_honour_floor(std::int64_t honour);
std::int64_t honour_for_killing(std::int64_t victim_honour);
// Halves the amount for a killer below the honour floor.
std::int64_t honour_earned(std::int64_t killer_honour, std::int64_t amount);
std::int64_t honour_after_respawn(std::int64_t honour);

// Sharing an amount among several.
std::int64_t split_with_bonus(std::int64_t amount, std::int32_t count);
std::int64_t split_evenly(std::int64_t amount, std::int32_t count);

// Attributes and pools; a calling is named by its text id.
attributes base_attributes(const std::string& calling, std::int32_t level);
attributes effective_attributes(const std::string& calling, std::int32_t level, const attributes& spent);
// The spent points are those the player placed, without the base of the calling.
std::int32_t unspent_attribute_points(std::int32_t level, const attributes& spent);
bool can_raise_attribute(const std::string& calling, std::int32_t level, const attributes& spent, int index);
float health_per_point(const std::string& calling);
float max_mana(const std::string& calling, const attributes& set);
float base_max_health(const std::string& calling, std::int32_t level);
float max_health_at(const std::string& calling, std::int32_t level, const attributes& spent);
float max_mana_at(const std::string& calling, std::int32_t level, const attributes& spent);

// Combat factors.
float armour_mitigation(float damage, float armour);
float level_scaled_value(std::int32_t level, float factor);
float higher_level_factor(std::int32_t level, std::int32_t other_level);
float level_difference_factor(std::int32_t level, std::int32_t other_level);

}  // namespace quillmere
