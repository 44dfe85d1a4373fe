#pragma once
// Loot that the client decides itself: seeded rolls over a monster slot's drop table, a generic
// roll by the creature kind's strength, and the seeded coin roll. The same seed, table (or kind)
// and catalogue always give the same loot.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "game/world/item_stack.hpp"
#include "game/world/level_drop.hpp"

namespace quillmere {

struct item_definition;
struct model_entry;

struct loot {
    std::vector<item_stack> items;  // in the order rolled
    std::int64_t coins = 0;
};

// The draws every roll makes, on an mt19937 seeded from 32 bits. The draw forms are fixed here
// (not left to the standard library's distributions) so that a seed gives the same loot
// whichever library the game is built with.
class loot_generator {
public:
    explicit loot_generator(std::uint32_t seed) : engine_(seed) {}

    std::uint32_t raw() { return static_cast<std::uint32_t>(engine_()); }
    // One output scaled into [0, 1).
    float unit_float();
    // Uniform in [a, b] (a <= b) by multiply-and-reject; always consumes at least one output.
    std::int32_t uniform(std::int32_t a, std::int32_t b);
    std::uint32_t uniform_u32(std::uint32_t a, std::uint32_t b);
    std::int64_t uniform_64(std::int64_t a, std::int64_t b);

private:
    std::uint64_t below_32(std::uint32_t n);  // uniform in [0, n), n > 0
    std::mt19937 engine_;
};

// "@common", "@rare", "@epic", "@legendary", "@junk".
const std::vector<std::string>& rarity_tags();
bool is_rarity_tag(const level_drop& entry);
// Items a generic roll may drop at a rarity: wearable single stacks, or junk; never retired ones.
std::vector<const item_definition*> items_of_rarity(std::uint8_t rarity);
// Items a tag entry may yield; empty for an entry that names an item.
std::vector<const item_definition*> drop_candidates(const level_drop& entry);
// "any junk", "any rare gear", or the item id.
std::string drop_entry_label(const level_drop& entry);

// Kind strength x = base health / 340 decides the generic roll's tier and chance.
std::uint8_t loot_tier(const model_entry& kind);
float loot_chance(const model_entry& kind);
std::uint8_t loot_tier_for_health(float base_health);
float loot_chance_for_health(float base_health);

loot roll_loot_from_table(const std::vector<level_drop>& table, std::uint32_t seed);
loot roll_monster_loot(const model_entry& kind, std::uint32_t seed);
// The generic roll for a kind of the given base health.
loot roll_monster_loot_for_health(float base_health, std::uint32_t seed);
std::int64_t seeded_roll(std::int64_t least, std::int64_t most, std::uint32_t seed);

// Seed of a killed creature's loot: its unit id, its kind's name and a noise term that makes
// the loot of a kill differ from run to run.
std::uint32_t kill_loot_seed(std::uint32_t unit_id, const std::string& kind_name, std::uint32_t noise);
// The noise term, from four values of rand().
std::uint32_t kill_loot_noise();

}  // namespace quillmere
