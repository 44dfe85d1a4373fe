/*
 * Turns a 32-bit seed into loot, either by walking a drop table entry by entry or by a generic
 * roll scaled from a creature's base health. Each roll builds its own loot_generator, so the
 * result hangs on the exact order of draws: adding, removing or swapping one shifts what follows.
 * Rarity tags are resolved to catalogue items by their position in one list. Only kill_loot_noise
 * reads rand(), outside the seeded engine.
 */
#include "game/world/loot.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "game/content/item_rules.hpp"
#include "game/content/items.hpp"
#include "game/content/model_catalogue.hpp"
#include "game/world/murmur_hash.hpp"

namespace quillmere {

// --- draws ---

float loot_generator::unit_float() {
    const float r = static_cast<float>(raw()) * 0x1p-32f;
    // A float has 24 significant bits, so raw values near 2^32 round up to 2^32 and scale to
    // exactly 1; the largest float below 1 replaces them to keep the range half open.
    return r >= 1.0f ? 0.99999994f : r;
}

// The high half of raw times n is the result: with n = 10 a raw value of 2^31 gives 5. Some
// results would come up more often than others, so products whose low half falls below 2^32 mod n
// are drawn again.
std::uint64_t loot_generator::below_32(std::uint32_t n) {
    std::uint64_t m = std::uint64_t{raw()} * n;
    // The threshold t is below n, so the division is skipped unless the low half is below n. For n
    // = 10, t is 6.
    if (static_cast<std::uint32_t>(m) < n) {
        const std::uint32_t t = static_cast<std::uint32_t>(-n) % n;  // (2^32 - n) mod n
        while (static_cast<std::uint32_t>(m) < t) m = std::uint64_t{raw()} * n;
    }
    return m >> 32;
}

std::uint32_t loot_generator::uniform_u32(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t n = b - a + 1;
    if (n == 0) return a + raw();  // the whole 32-bit range
    return a + static_cast<std::uint32_t>(below_32(n));
}

std::int32_t loot_generator::uniform(std::int32_t a, std::int32_t b) {
    // Unsigned arithmetic wraps, so negative bounds work: -2 to 3 gives n = 6, and an offset of 0
    // to 5 added to 0xFFFFFFFE lands back in -2 to 3.
    const auto ua = static_cast<std::uint32_t>(a);
    return static_cast<std::int32_t>(uniform_u32(ua, static_cast<std::uint32_t>(b)));
}

std::int64_t loot_generator::uniform_64(std::int64_t a, std::int64_t b) {
    const auto ua = static_cast<std::uint64_t>(a);
    const std::uint64_t span = static_cast<std::uint64_t>(b) - ua;
    constexpr std::uint64_t all_32 = 0xffffffffull;
    std::uint64_t offset = 0;
    if (span < all_32) {
        offset = below_32(static_cast<std::uint32_t>(span + 1));
    } else if (span == all_32) {
        offset = raw();
    } else {
        // High part by the same rule, low part raw; retried until it lands in range without overflow.
        const auto high_span = static_cast<std::uint32_t>(span >> 32);
        for (;;) {
            const std::uint64_t high = std::uint64_t{uniform_u32(0, high_span)} << 32;
            const std::uint64_t sum = high + raw();
            // The top high part can carry the sum past span; both halves are then drawn anew so
            // that offsets stay equally likely. With a span of 2^32, a high part of 1 is kept only
            // with a low part of 0.
            if (sum <= span && sum >= high) {
                offset = sum;
                break;
            }
        }
    }
    return static_cast<std::int64_t>(ua + offset);
}

// --- tags and candidates ---

namespace {

bool wearable(const item_definition& item) { return equipment_slot_of_kind(item.kind) != equipment_slot::none; }

// Index of the tag in rarity_tags(), or -1.
int tag_index(const std::string& text) {
    const auto& tags = rarity_tags();
    const auto it = std::find(tags.begin(), tags.end(), text);
    return it == tags.end() ? -1 : static_cast<int>(it - tags.begin());
}

// Position of @junk in rarity_tags(). The tags before it are compared directly with the numeric
// item rarity, so the order of that list is part of the matching.
constexpr int junk_tag = 4;

}  // namespace

const std::vector<std::string>& rarity_tags() {
    static const std::vector<std::string> tags{"@common", "@rare", "@epic", "@legendary", "@junk"};
    return tags;
}

bool is_rarity_tag(const level_drop& entry) { return tag_index(entry.item) >= 0; }

std::vector<const item_definition*> items_of_rarity(std::uint8_t rarity) {
    std::vector<const item_definition*> out;
    for (const auto& item : all_items()) {
        if (static_cast<std::uint8_t>(item.rarity) != rarity || item.retired) continue;
        // Junk is let in whatever its slot or stack size, but here only at its own rarity, whereas
        // the @junk tag takes it at every rarity.
        if ((wearable(item) && item.stack_max == 1) || item.junk) out.push_back(&item);
    }
    return out;
}

std::vector<const item_definition*> drop_candidates(const level_drop& entry) {
    std::vector<const item_definition*> out;
    const int tag = tag_index(entry.item);
    if (tag < 0) return out;
    for (const auto& item : all_items()) {
        if (item.retired) continue;
        if (tag == junk_tag) {
            if (item.junk) out.push_back(&item);
        } else if (static_cast<int>(item.rarity) == tag && wearable(item) && item.stack_max == 1) {
            out.push_back(&item);
        }
    }
    return out;
}

std::string drop_entry_label(const level_drop& entry) {
    const int tag = tag_index(entry.item);
    if (tag == junk_tag) return "any junk";
    if (tag >= 0) return "any " + entry.item.substr(1) + " gear";
    return entry.item;
}

// --- kind strength ---

namespace {

float kind_strength(float base_health) { return base_health / 340.0f; }

std::uint8_t tier_of(float x) {
    if (x < 0.0f) return 0;
    if (x > 1.0f || x >= 0.72f) return 2;
    if (x >= 0.4f) return 1;
    return 0;
}

float chance_of(float x) {
    if (x < 0.0f) return 0.2f;
    if (x > 1.0f) return 0.4f;
    // Rises evenly with strength: health 170 gives x = 0.5 and a chance of 0.3, and 340 reaches
    // the ceiling of 0.4.
    return 0.2f * (x + 1.0f);
}

}  // namespace

std::uint8_t loot_tier_for_health(float base_health) { return tier_of(kind_strength(base_health)); }
float loot_chance_for_health(float base_health) { return chance_of(kind_strength(base_health)); }
std::uint8_t loot_tier(const model_entry& kind) { return loot_tier_for_health(kind.max_health); }
float loot_chance(const model_entry& kind) { return loot_chance_for_health(kind.max_health); }

// --- rolls ---

loot roll_loot_from_table(const std::vector<level_drop>& table, std::uint32_t seed) {
    loot out;
    loot_generator gen(seed);
    for (const auto& entry : table) {
        if (entry.item.empty() || entry.chance <= 0.0f) continue;  // no draw at all
        if (gen.unit_float() > entry.chance) continue;
        // Puts the bounds in order before the draw, since uniform needs a <= b: a least of 0
        // becomes 1, and a most below least is raised to it.
        const std::int32_t least = std::max(1, entry.least);
        const std::int32_t most = std::max(least, entry.most);

        std::string id;
        if (is_rarity_tag(entry)) {
            const auto candidates = drop_candidates(entry);
            if (candidates.empty()) continue;
            const auto i = gen.uniform(0, static_cast<std::int32_t>(candidates.size()) - 1);
            id = candidates[static_cast<std::size_t>(i)]->id;
        } else {
            id = entry.item;
        }
        // Drawn even when least equals most, so a fixed count still uses up an output.
        std::int32_t count = gen.uniform(least, most);
        // An id the catalogue does not know keeps its rolled count; a known one is cut to its
        // stack limit, taken as at least 1.
        if (const auto* item = find_item(id)) count = std::min(count, std::max(1, item->stack_max));
        out.items.push_back(
            {std::move(id), count, static_cast<std::uint8_t>(entry.level > 0 ? entry.level : 0), 0});
    }
    return out;
}

loot roll_monster_loot(const model_entry& kind, std::uint32_t seed) {
    return roll_monster_loot_for_health(kind.max_health, seed);
}

loot roll_monster_loot_for_health(float base_health, std::uint32_t seed) {
    loot out;
    loot_generator gen(seed);
    const float u = gen.unit_float();
    // A kind without a usable health figure rolls as the weakest.
    float x = std::isnan(base_health) ? 0.0f : kind_strength(base_health);
    const float chance = chance_of(x);
    // Held in 0 to 1 so that an infinite or negative health cannot reach the integer casts below.
    x = std::clamp(x, 0.0f, 1.0f);
    if (u >= chance) return out;

    // At x = 0.5 the draw runs up to 45 + 9 = 54, which gives 3 to 57 coins.
    out.coins = 3 + gen.uniform(0, static_cast<std::int32_t>(x * 90.0f) + 9);

    std::uint8_t rarity = 0;
    if (x >= 0.72f) {
        // The second draw happens only when the first fails, so rarity 2 has 25%, rarity 1 has
        // 18.75% and rarity 0 the remaining 56.25%.
        if (gen.unit_float() < 0.25f) {
            rarity = 2;
        } else if (gen.unit_float() < 0.25f) {
            rarity = 1;
        }
    } else if (x >= 0.4f) {
        if (gen.unit_float() < 0.25f) rarity = 1;
    }

    // An empty rarity steps down until one has items; if rarity 0 is empty too, the coins already
    // rolled are still returned.
    auto candidates = items_of_rarity(rarity);
    while (candidates.empty() && rarity > 0) candidates = items_of_rarity(--rarity);
    if (candidates.empty()) return out;

    const auto i = gen.uniform(0, static_cast<std::int32_t>(candidates.size()) - 1);
    const item_definition& item = *candidates[static_cast<std::size_t>(i)];
    std::int32_t count = 1;
    if (item.stack_max > 1) {
        // At x = 0.5 the limit is 12 + 5 = 17 pieces, unless the item's own stack limit is lower.
        const std::int32_t limit = std::min(item.stack_max, static_cast<std::int32_t>(x * 25.0f) + 5);
        count = 1 + gen.uniform(0, limit - 1);
    }
    out.items.push_back({item.id, count, 0, 0});
    return out;
}

std::int64_t seeded_roll(std::int64_t least, std::int64_t most, std::uint32_t seed) {
    // A most of 0 or less gives 0 without a draw. Otherwise a least below 1 becomes 0, or most is
    // raised to least, so 5 and 3 give exactly 5.
    if (most <= 0) return 0;
    if (least < 1) {
        least = 0;
    } else {
        most = std::max(most, least);
    }
    // The xor starts the engine from a different seed than a loot roll given the same number, so
    // the two do not repeat each other's draws.
    loot_generator gen(seed ^ 0x9E3779B9u);
    return gen.uniform_64(least, most);
}

std::uint32_t kill_loot_seed(std::uint32_t unit_id, const std::string& kind_name, std::uint32_t noise) {
    const auto name_hash = static_cast<std::uint32_t>(murmur_hash_64a(kind_name, 0xC70F6907u));
    return (unit_id * 0x9E3779B1u) ^ name_hash ^ noise;
}

std::uint32_t kill_loot_noise() {
    std::uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) packed |= static_cast<std::uint32_t>(std::rand() % 255) << (8 * i);
    // Scaled to a share of 2^32 and then to at most 1e9, which fits the unsigned cast.
    return static_cast<std::uint32_t>(static_cast<float>(packed) * 0x1p-32f * 1e9f);
}

}  // namespace quillmere
