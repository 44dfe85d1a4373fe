/*
 * Computes levels, experience, honour, attributes, health, mana and combat factors as functions of
 * their arguments, with no state that changes. The experience rules rest on one another: the cost
 * of a level is a kill count times the reward for a same-level kill, and totals, levels and the
 * death penalty are all derived from that cost. Health and mana likewise run from the growth of a
 * calling through base and effective attributes to the pool sizes. Most level inputs are clamped
 * or widened to 64 bits first, so that extreme values do not overflow.
 */
#include "game/content/game_rules.hpp"

#include <algorithm>
#include <array>

namespace quillmere {

namespace {

// Same-level kills needed to leave each of the levels 1..39.
constexpr std::array<std::int32_t, 39> kills_table = {
    4,  4,  5,  6,  7,  8,  10, 11, 13, 15, 17, 19, 22, 25,  28,  31,  35,  40,  44,  50,
    55, 62, 68, 76, 84, 93, 103, 114, 126, 140, 155, 171, 189, 209, 232, 257, 285, 316, 350,
};

// Start values at level 1 and the amount gained by level 40; base_attributes interpolates between
// the two.
struct growth {
    attributes base;
    attributes range;
};

growth growth_of(const std::string& calling) {
    if (calling == "warrior") return {{10, 8, 4, 2}, {30, 40, 16, 10}};
    if (calling == "rogue") return {{6, 5, 8, 3}, {22, 19, 40, 13}};
    if (calling == "priest") return {{8, 3, 3, 7}, {28, 13, 13, 41}};
    if (calling == "magician") return {{5, 2, 3, 8}, {19, 8, 13, 40}};
    // Any other calling gets a middling growth instead of an error.
    return {{7, 5, 5, 5}, {25, 19, 19, 19}};
}

float mana_per_point(const std::string& calling) { return calling == "priest" ? 9.0f : 6.0f; }

// Summed in 64 bits, since four large 32-bit values could overflow.
std::int64_t spent_sum(const attributes& spent) {
    return static_cast<std::int64_t>(spent.health) + spent.strength + spent.dexterity + spent.intelligence;
}

}  // namespace

std::int32_t clamp_level(std::int32_t level) { return std::clamp(level, 1, level_cap); }

// Level 1 reads entry 0 and level 39 the last one. The cap has no next level, so it gives 0, as do
// levels below 1.
std::int32_t kills_for_level(std::int32_t level) {
    if (level < 1 || level >= level_cap) return 0;
    return kills_table[static_cast<std::size_t>(level - 1)];
}

std::int64_t experience_to_next_level(std::int32_t level) {
    if (level >= level_cap) return 0;
    const std::int32_t l = std::max(level, 1);
    // Level 1 costs 4 kills of 20 each, 80 in all; level 2 costs 4 of 30, 120. Changing the reward
    // for an even kill therefore moves every level threshold too.
    return static_cast<std::int64_t>(kills_for_level(l)) * kill_experience(l, l, false);
}

std::int64_t experience_for_level(std::int32_t level) {
    const std::int32_t target = std::min(level, level_cap);
    std::int64_t total = 0;
    for (std::int32_t l = 1; l < target; ++l) total += experience_to_next_level(l);
    return total;
}

// The inverse of experience_for_level: it pays off one level after another until the rest is too
// small. A total of 200 pays 80 and 120 and lands exactly on level 3. Negative totals count as 0.
std::int32_t level_for_experience(std::int64_t total) {
    std::int64_t left = std::max<std::int64_t>(total, 0);
    for (std::int32_t l = 1; l < level_cap; ++l) {
        const std::int64_t cost = experience_to_next_level(l);
        if (cost <= 0 || cost > left) return l;
        left -= cost;
    }
    return level_cap;
}

std::int64_t kill_experience(std::int32_t victim_level, std::int32_t killer_level, bool minimum) {
    const std::int64_t v = std::max(victim_level, 1);
    const std::int64_t base = 10 * v + 10;
    const std::int64_t diff = static_cast<std::int64_t>(killer_level) - v;
    if (diff <= 0) {
        // Up to half again for a victim five or more levels above the killer.
        return (v + 1) * (10 + std::min<std::int64_t>(-diff, 5));
    }
    // The reward shrinks by a seventh per level of advantage and is gone at seven. For a level 10
    // victim the base is 110, so a level 13 killer gets 4 * 110 / 7 = 62.
    const std::int64_t scaled = diff <= 6 ? (7 - diff) * base / 7 : 0;
    if (!minimum) return scaled;
    // With the minimum asked for, at least a fifth of the base remains: 22 for a level 10 victim,
    // however high the killer.
    return std::max(scaled, std::max<std::int64_t>(1, base / 5));
}

std::int64_t experience_after_death(std::int64_t total, bool lighter) {
    const std::int32_t level = level_for_experience(total);
    if (level >= level_cap) return total;
    // A death costs a twentieth of the current level's cost, or about a fifth of that when
    // lighter. At level 3 the cost is 200, so the loss is 10, or 10 - 8 = 2.
    const std::int64_t q = experience_to_next_level(level) / 20;
    const std::int64_t loss = lighter ? q - (4 * q) / 5 : q;
    // The loss is never negative; a total below it ends at the floor (and cannot wrap).
    const std::int64_t after = total > loss ? total - loss : 0;
    // Death never takes a level away: with a total of 205 at level 3 the loss of 10 stops at the
    // level's start, 200.
    return std::max({after, experience_for_level(level), std::int64_t{0}});
}

// Sorts the first level minus the second into five bands: 5 or more gives 4, 3 to 4 gives 3, -2 to
// 2 gives 2, -6 to -3 gives 1, and anything lower 0.
std::int32_t level_difference_band(std::int32_t first_level, std::int32_t second_level) {
    const std::int64_t d = static_cast<std::int64_t>(first_level) - second_level;
    if (d > 4) return 4;
    if (d >= 3) return 3;
    if (d >= -2) return 2;
    if (d >= -6) return 1;
    return 0;
}

// Must stay in ascending order of threshold, because honour_rank_of takes the last rank whose
// threshold is met.
const std::vector<honour_rank>& honour_ranks() {
    static const std::vector<honour_rank> ranks = {
        {"Recruit", 0},    {"Footman", 100},   {"Sergeant", 250},  {"Lieutenant", 500}, {"Captain", 1000},
        {"Knight", 2000},  {"Commander", 3500}, {"Champion", 5500}, {"Warlord", 8000},   {"Legend", 12000},
    };
    return ranks;
}

// Returns an index into honour_ranks: 1999 gives 4, Captain. Honour below zero stays at 0,
// Recruit.
std::size_t honour_rank_of(std::int64_t honour) {
    const auto& ranks = honour_ranks();
    std::size_t rank = 0;
    for (std::size_t i = 0; i < ranks.size(); ++i) {
        if (ranks[i].threshold <= honour) rank = i;
    }
    return rank;
}

bool below_honour_floor(std::int64_t honour) { return honour < 100; }

std::int64_t honour_for_killing(std::int64_t victim_honour) { return below_honour_floor(victim_honour) ? 0 : 20; }

std::int64_t honour_earned(std::int64_t killer_honour, std::int64_t amount) {
    return below_honour_floor(killer_honour) ? amount / 2 : amount;
}

std::int64_t honour_after_respawn(std::int64_t honour) {
    // The test comes before the subtraction, so a hugely negative honour cannot overflow.
    return honour < 10 ? 0 : std::max<std::int64_t>(0, honour - 10);
}

std::int64_t split_with_bonus(std::int64_t amount, std::int32_t count) {
    if (amount <= 0) return 0;
    if (count <= 1) return amount;
    // Wide arithmetic: amount x (count + 9) can leave the 64-bit range.
    __extension__ using wide = __int128;
    // Each share is amount * (count + 9) / (count * 10), so a group gets more in total than one
    // alone: 100 among 4 gives 32 each, 128 together. A positive amount never gives less than 1.
    const wide share = static_cast<wide>(amount) * (static_cast<wide>(count) + 9) / (static_cast<wide>(count) * 10);
    return std::max<std::int64_t>(1, static_cast<std::int64_t>(share));
}

std::int64_t split_evenly(std::int64_t amount, std::int32_t count) {
    if (amount <= 0) return 0;
    // Small amounts are rounded up to 1 each, so 3 among 5 hands out 5 in total.
    return std::max<std::int64_t>(1, amount / std::max(count, 1));
}

attributes base_attributes(const std::string& calling, std::int32_t level) {
    const growth g = growth_of(calling);
    const std::int32_t a = clamp_level(level) - 1;
    attributes result;
    // Multiplies before dividing, since a / 39 alone would be 0 below level 40. A range of 30 at
    // level 20 adds 30 * 19 / 39 = 14.
    for (int index = 0; index < 4; ++index) result.set(index, g.base.get(index) + g.range.get(index) * a / 39);
    return result;
}

attributes effective_attributes(const std::string& calling, std::int32_t level, const attributes& spent) {
    attributes result = base_attributes(calling, level);
    result += spent;
    return result.clamped();
}

std::int32_t unspent_attribute_points(std::int32_t level, const attributes& spent) {
    // One point per level, counting level 1. Spending more than the level allows shows as 0, not
    // as a negative number.
    return static_cast<std::int32_t>(std::max<std::int64_t>(0, clamp_level(level) - spent_sum(spent)));
}

// Needs both a free point and an effective value below 64 in the chosen attribute.
bool can_raise_attribute(const std::string& calling, std::int32_t level, const attributes& spent, int index) {
    if (spent_sum(spent) >= clamp_level(level)) return false;
    return effective_attributes(calling, level, spent).get(index) < 64;
}

float health_per_point(const std::string& calling) {
    if (calling == "warrior") return 8.0f;
    if (calling == "priest") return 7.0f;
    return 6.0f;
}

float attributes::max_health(const std::string& calling) const {
    return static_cast<float>(health) * health_per_point(calling) + 60.0f;
}

float max_mana(const std::string& calling, const attributes& set) {
    return static_cast<float>(set.intelligence) * mana_per_point(calling) + 40.0f;
}

float base_max_health(const std::string& calling, std::int32_t level) {
    return base_attributes(calling, level).max_health(calling);
}

float max_health_at(const std::string& calling, std::int32_t level, const attributes& spent) {
    return effective_attributes(calling, level, spent).max_health(calling);
}

float max_mana_at(const std::string& calling, std::int32_t level, const attributes& spent) {
    return max_mana(calling, effective_attributes(calling, level, spent));
}

float armour_mitigation(float damage, float armour) {
    if (damage <= 0.0f) return 0.0f;
    if (armour <= 0.0f) return damage;
    // Armour has diminishing returns: 110 halves the damage, 55 lets two thirds through, and no
    // amount brings it to zero.
    return (110.0f / (armour + 110.0f)) * damage;
}

float level_scaled_value(std::int32_t level, float factor) {
    return (1.0f + 0.08f * static_cast<float>(std::max(level, 1) - 1)) * 5.5f * std::max(factor, 0.2f);
}

float higher_level_factor(std::int32_t level, std::int32_t other_level) {
    const std::int64_t gap = static_cast<std::int64_t>(other_level) - level;
    if (gap <= 0) return 1.0f;
    // Loses 8 percent per level of gap: five levels give 0.6, and from seven on the floor of 0.5
    // holds.
    return std::max(0.5f, 1.0f - 0.08f * static_cast<float>(gap));
}

float level_difference_factor(std::int32_t level, std::int32_t other_level) {
    const std::int64_t d = static_cast<std::int64_t>(level) - other_level;
    // Rises by 0.12 per level ahead, up to 2.0 from nine levels on; falls by 0.05 per level
    // behind, down to 0.6 at eight.
    if (d >= 0) return std::min(2.0f, 1.0f + 0.12f * static_cast<float>(d));
    return std::max(0.6f, 1.0f + 0.05f * static_cast<float>(d));
}

}  // namespace quillmere
