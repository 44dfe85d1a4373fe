/*
 * Checks loot rolling from the hash up: a text hash feeds the seed of a kill, a seed starts a
 * generator, and the generator's draws decide which items and coins fall. Because a seed fixes
 * each roll, several tests run a loot_generator of their own in step with the roll, so the order
 * and number of draws are checked too. The loot_test cases read a small item catalogue that the
 * fixture loads before each body; a body that loads another has it replaced by the next SetUp.
 */
#include "game/world/loot.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <limits>
#include <random>
#include <set>
#include <string>

#include "game/content/items.hpp"
#include "game/content/model_catalogue.hpp"
#include "game/world/murmur_hash.hpp"
#include "tests/support/item_fixtures.hpp"

using quillmere::level_drop;
using quillmere::loot;
using quillmere::loot_generator;

namespace {

// Several items exist to be left out of a pool: old_crown is the only legendary but retired,
// bone_shard is rare but junk, bundle_ring is rare but stacks, and arrows is a plain material.
// Adding or changing an item here shifts the expected candidate sets below.
const char* loot_items_json() {
    return R"([
  {"id": "rusty_sword", "type": "sword"},
  {"id": "oak_staff", "type": "staff"},
  {"id": "silver_ring", "type": "ring", "rarity": "rare"},
  {"id": "frost_blade", "type": "sword", "rarity": "epic"},
  {"id": "old_crown", "type": "necklace", "rarity": "legendary", "retired": true},
  {"id": "bone_shard", "type": "material", "stack_max": 50, "junk": true, "rarity": "rare"},
  {"id": "pebble", "type": "misc", "stack_max": 99, "junk": true},
  {"id": "arrows", "type": "material", "stack_max": 40},
  {"id": "bundle_ring", "type": "ring", "stack_max": 5, "rarity": "rare"}
])";
}

level_drop drop(const std::string& item, float chance, int least = 1, int most = 1, int level = 0) {
    return level_drop{item, chance, least, most, level};
}

// Turns loot into one comparable line, such as "rusty_swordx1+2 $0" for one sword of level 2. The
// level is written only when it is not 0, and loot without items keeps the leading space, hence "
// $0" in the tables below.
std::string describe(const loot& l) {
    std::string out;
    for (const auto& s : l.items) {
        out += (out.empty() ? "" : " ") + s.id + "x" + std::to_string(s.count);
        if (s.level) out += "+" + std::to_string(s.level);
    }
    return out + " $" + std::to_string(l.coins);
}

// A set drops the order, so the tests do not depend on how the catalogue lists its items.
std::set<std::string> ids(const std::vector<const quillmere::item_definition*>& items) {
    std::set<std::string> out;
    for (const auto* i : items) out.insert(i->id);
    return out;
}

class loot_test : public ::testing::Test {
protected:
    // A fatal failure in SetUp makes GoogleTest skip the body, so no test runs against a catalogue
    // that failed to load.
    void SetUp() override { ASSERT_TRUE(qm_test::use_items(loot_items_json())); }
};

}  // namespace

TEST(murmur_hash, known_values) {
    // Worked through the algorithm independently (block and tail mixing, final avalanche).
    struct row {
        std::string text;
        std::uint64_t seed;
        std::uint64_t hash;
    };
    // The texts cover the paths by length: nothing to mix, a tail only (1 and 7 bytes), exactly
    // one 8-byte block with no tail, and 43 bytes, which is five blocks and a tail of 3.
    const row rows[] = {
        {"", 0, 0},
        {"", 0xC70F6907u, 0x553e93901e462a6eull},
        {"a", 0, 0x071717d2d36b6b11ull},
        {"abcdefg", 1, 0xfc9415b9d2ef3b6cull},
        {"abcdefgh", 1, 0xf65afeaec8664640ull},
        {"frost_wolf", 0xC70F6907u, 0x4121df51ccbb9d15ull},
        {"The quick brown fox jumps over the lazy dog", 0, 0x5589ca33042a861bull},
    };
    for (const auto& r : rows) EXPECT_EQ(quillmere::murmur_hash_64a(r.text, r.seed), r.hash) << r.text;
}

#if defined(__GLIBCXX__) && UINTPTR_MAX == UINT64_MAX
TEST(murmur_hash, agrees_with_the_standard_library_string_hash) {
    // On 64-bit libstdc++ the string hash is MurmurHash64A with seed 0xC70F6907: an independent
    // implementation to check every length and tail against.
    std::mt19937 rng(3);
    // Lengths 0 to 79 pair each tail size from 0 to 7 with zero to nine full blocks.
    for (std::size_t length = 0; length < 80; ++length) {
        for (int round = 0; round < 4; ++round) {
            std::string text(length, '\0');
            // Random bytes include values above 127, which show up a tail that is read as signed
            // characters.
            for (auto& c : text) c = static_cast<char>(rng());
            EXPECT_EQ(quillmere::murmur_hash_64a(text, 0xC70F6907u), std::hash<std::string>{}(text)) << length;
        }
    }
}

TEST(loot_generator, draws_match_the_standard_library) {
    // libstdc++ draws uniform integers by the same multiply-and-reject rule and the canonical
    // float from one output, so both must walk the engine identically.
    for (std::uint32_t seed : {0u, 1u, 5489u, 0xdeadbeefu}) {
        loot_generator ours(seed);
        std::mt19937 theirs(seed);
        // The kinds of draw are interleaved on one engine, so a draw that consumes one output too
        // many or too few throws off the comparisons after it, not just its own.
        for (int i = 0; i < 2000; ++i) {
            switch (i % 5) {
                case 0: EXPECT_EQ(ours.unit_float(), (std::generate_canonical<float, 24>(theirs))); break;
                case 1: EXPECT_EQ(ours.uniform(0, 6), std::uniform_int_distribution<int>(0, 6)(theirs)); break;
                case 2:
                    // The range holds 1000000011 values, which does not divide 2^32 evenly;
                    // roughly 7% of the outputs are rejected, so the redraw path is exercised.
                    EXPECT_EQ(ours.uniform(-3, 1000000007), std::uniform_int_distribution<int>(-3, 1000000007)(theirs));
                    break;
                case 3: {
                    // The range is wider than one 32-bit output can cover, so a single draw has to
                    // combine several outputs.
                    const std::int64_t b = (std::int64_t{1} << 40) + 12345;
                    EXPECT_EQ(ours.uniform_64(-7, b), std::uniform_int_distribution<std::int64_t>(-7, b)(theirs));
                    break;
                }
                default:
                    // This range holds exactly 2^32 values, as many as one engine output, which is
                    // the border between the narrow and the wide case.
                    EXPECT_EQ(ours.uniform_64(10, 10 + 0xffffffffll),
                              std::uniform_int_distribution<std::int64_t>(10, 10 + 0xffffffffll)(theirs));
                    break;
            }
        }
    }
}
#endif

TEST(loot_generator, draw_rules) {
    loot_generator a(42);
    loot_generator b(42);
    EXPECT_EQ(a.uniform(5, 5), 5);  // consumes a draw all the same
    // Skipping one output on b brings both engines level only if the draw from a single-value
    // range took exactly one.
    b.raw();
    EXPECT_EQ(a.raw(), b.raw());
    for (int i = 0; i < 1000; ++i) {
        const float u = a.unit_float();
        EXPECT_GE(u, 0.0f);
        EXPECT_LT(u, 1.0f);
        // The range has 2^64 values, a count that wraps to 0 in 64 bits, so it cannot be handled
        // as an ordinary width.
        const auto v = a.uniform_64(std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max());
        (void)v;  // the widest range must not overflow (sanitizers watch this)
        const auto w = a.uniform(-2, 2);
        EXPECT_GE(w, -2);
        EXPECT_LE(w, 2);
    }
}

TEST(loot_seed, kill_seed_mixes_id_kind_and_noise) {
    const auto name_part = static_cast<std::uint32_t>(quillmere::murmur_hash_64a("frost_wolf", 0xC70F6907u));
    EXPECT_EQ(name_part, 0xccbb9d15u);
    // The product wraps in 32 bits: 7 * 0x9E3779B1 gives 0x538453D7, and XOR with 0xccbb9d15 gives
    // 0x9f3fcec2. Noise 0 leaves that as it is; noise 0x1234 turns it into 0x9f3fdcf6.
    EXPECT_EQ(quillmere::kill_loot_seed(7, "frost_wolf", 0), (7u * 0x9E3779B1u) ^ 0xccbb9d15u);
    EXPECT_EQ(quillmere::kill_loot_seed(7, "frost_wolf", 0x1234), (7u * 0x9E3779B1u) ^ 0xccbb9d15u ^ 0x1234u);
    for (int i = 0; i < 100; ++i) EXPECT_LT(quillmere::kill_loot_noise(), 1000000000u);
}

TEST_F(loot_test, rarity_tags) {
    EXPECT_EQ(quillmere::rarity_tags(),
              (std::vector<std::string>{"@common", "@rare", "@epic", "@legendary", "@junk"}));
    struct row {
        const char* item;
        bool tag;
        const char* label;
    };
    // A tag has to match exactly, with its @ and in lower case. Text that is no tag is its own
    // label, so a mistyped tag is treated as an item id.
    const row rows[] = {
        {"@junk", true, "any junk"},
        {"@epic", true, "any epic gear"},
        {"@legendary", true, "any legendary gear"},
        {"@Epic", false, "@Epic"},
        {"epic", false, "epic"},
        {"junk", false, "junk"},
        {"", false, ""},
        {"rusty_sword", false, "rusty_sword"},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(quillmere::is_rarity_tag(drop(r.item, 1)), r.tag) << r.item;
        EXPECT_EQ(quillmere::drop_entry_label(drop(r.item, 1)), r.label) << r.item;
    }
}

TEST_F(loot_test, candidates) {
    EXPECT_EQ(ids(quillmere::drop_candidates(drop("@common", 1))), (std::set<std::string>{"rusty_sword", "oak_staff"}));
    // Junk of rarity rare is not rare gear; a stacking ring is not either.
    EXPECT_EQ(ids(quillmere::drop_candidates(drop("@rare", 1))), (std::set<std::string>{"silver_ring"}));
    EXPECT_EQ(ids(quillmere::drop_candidates(drop("@junk", 1))), (std::set<std::string>{"bone_shard", "pebble"}));
    EXPECT_TRUE(quillmere::drop_candidates(drop("@legendary", 1)).empty());  // the crown is retired
    // A plain item id has no candidates, since the pool is built for tags only.
    EXPECT_TRUE(quillmere::drop_candidates(drop("rusty_sword", 1)).empty());
    // The generic roll's rare items include the rare junk.
    EXPECT_EQ(ids(quillmere::items_of_rarity(1)), (std::set<std::string>{"silver_ring", "bone_shard"}));
    // Junk counts here, so pebble is in, but arrows is still left out although it has no rarity
    // set; likewise the stacking ring is missing from the rares above.
    EXPECT_EQ(ids(quillmere::items_of_rarity(0)), (std::set<std::string>{"rusty_sword", "oak_staff", "pebble"}));
    EXPECT_TRUE(quillmere::items_of_rarity(3).empty());
}

TEST_F(loot_test, table_roll_entries) {
    struct row {
        const char* what;
        std::vector<level_drop> table;
        std::string loot;
    };
    // Chance 1 makes an entry certain to drop, and each row then has only one possible result: its
    // count range is a single value or is corrected to one, and a tag row has one candidate at
    // most.
    const std::vector<row> rows = {
        {"chance 1, least 0 and most 0 drops one", {drop("rusty_sword", 1.0f, 0, 0)}, "rusty_swordx1 $0"},
        {"least above most drops least, capped by the stack", {drop("arrows", 1.0f, 3, 1)}, "arrowsx3 $0"},
        {"count capped by the stack maximum", {drop("arrows", 1.0f, 60, 60)}, "arrowsx40 $0"},
        {"single items cap at one", {drop("oak_staff", 1.0f, 5, 5)}, "oak_staffx1 $0"},
        {"unknown id is not capped", {drop("mystery", 1.0f, 7, 7)}, "mysteryx7 $0"},
        {"level carried", {drop("rusty_sword", 1.0f, 1, 1, 2)}, "rusty_swordx1+2 $0"},
        {"negative level is 0", {drop("rusty_sword", 1.0f, 1, 1, -4)}, "rusty_swordx1 $0"},
        {"chance 0 drops nothing", {drop("rusty_sword", 0.0f)}, " $0"},
        {"empty item drops nothing", {drop("", 1.0f)}, " $0"},
        {"tag with no candidates drops nothing", {drop("@legendary", 1.0f)}, " $0"},
        {"tag picks among candidates", {drop("@rare", 1.0f)}, "silver_ringx1 $0"},
    };
    for (const auto& r : rows) {
        // Three seeds show that the result comes from the rules and not from a lucky draw.
        for (std::uint32_t seed : {1u, 99u, 123456u}) {
            EXPECT_EQ(describe(quillmere::roll_loot_from_table(r.table, seed)), r.loot) << r.what << " seed " << seed;
        }
    }
}

TEST_F(loot_test, table_roll_draw_order) {
    const level_drop counted = drop("arrows", 1.0f, 1, 30);
    for (std::uint32_t seed = 0; seed < 50; ++seed) {
        // A skipped entry draws nothing: the next entry sees the generator untouched.
        EXPECT_EQ(describe(quillmere::roll_loot_from_table({drop("", 1.0f), drop("x", 0.0f), counted}, seed)),
                  describe(quillmere::roll_loot_from_table({counted}, seed)));

        // A tag without candidates draws its chance only, no candidate index.
        loot_generator gen(seed);
        // The two floats are the chance of the tag entry and the chance of the arrows entry. Had
        // an index been drawn for the empty pool, the count below would come from a later output.
        gen.unit_float();
        gen.unit_float();
        const int expected = gen.uniform(1, 30);
        const loot got = quillmere::roll_loot_from_table({drop("@legendary", 1.0f), counted}, seed);
        ASSERT_EQ(got.items.size(), 1u);
        EXPECT_EQ(got.items[0].count, expected);

        // A chance failure draws only its chance.
        loot_generator gen2(seed);
        const float u = gen2.unit_float();
        const loot maybe = quillmere::roll_loot_from_table({drop("rusty_sword", 0.5f), counted}, seed);
        // An entry fails when its draw is above its chance; a draw equal to the chance still
        // drops. After a failure the next output is the arrows' chance, then their count.
        if (u > 0.5f) {
            gen2.unit_float();
            ASSERT_EQ(maybe.items.size(), 1u);
            EXPECT_EQ(maybe.items[0].count, gen2.uniform(1, 30));
        } else {
            ASSERT_EQ(maybe.items.size(), 2u);
            EXPECT_EQ(maybe.items[0].id, "rusty_sword");
        }
    }
}

TEST_F(loot_test, same_seed_same_loot) {
    const std::vector<level_drop> table = {drop("@common", 0.6f), drop("arrows", 0.5f, 2, 30), drop("@junk", 0.5f, 1, 9),
                                           drop("@rare", 0.3f), drop("silver_ring", 0.2f, 1, 1, 1)};
    std::set<std::string> outcomes;
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        const std::string once = describe(quillmere::roll_loot_from_table(table, seed));
        EXPECT_EQ(describe(quillmere::roll_loot_from_table(table, seed)), once);
        EXPECT_EQ(describe(quillmere::roll_monster_loot_for_health(300.0f, seed)),
                  describe(quillmere::roll_monster_loot_for_health(300.0f, seed)));
        outcomes.insert(once);
    }
    EXPECT_GT(outcomes.size(), 20u);  // and the seed does matter
}

TEST_F(loot_test, generic_roll_by_kind_strength) {
    struct row {
        const char* what;
        float health;
        std::uint8_t tier;
        float chance;
        std::int64_t most_coins;
        int largest_stack;
    };
    // The expected values fit a strength of health / 340, held between 0 and 1: chance 0.2 + 0.2 *
    // strength, most coins 12 + 90 * strength, largest stack 5 + 25 * strength, rounded down. At
    // 170 the strength is 0.5, giving 0.3, 57 coins and 17.5 cut to 17.
    const row rows[] = {
        {"strongest", 340.0f, 2, 0.4f, 102, 30},
        {"beyond strongest", 1000.0f, 2, 0.4f, 102, 30},
        {"middle", 170.0f, 1, 0.3f, 3 + 45 + 9, 17},
        {"weakest", 0.0f, 0, 0.2f, 12, 5},
        {"negative health", -50.0f, 0, 0.2f, 12, 5},
    };
    for (const auto& r : rows) {
        EXPECT_EQ(quillmere::loot_tier_for_health(r.health), r.tier) << r.what;
        EXPECT_FLOAT_EQ(quillmere::loot_chance_for_health(r.health), r.chance) << r.what;
        int drops = 0;
        std::int64_t coins_seen_max = 0;
        const int rolls = 4000;
        for (int seed = 0; seed < rolls; ++seed) {
            const loot l = quillmere::roll_monster_loot_for_health(r.health, static_cast<std::uint32_t>(seed));
            // A drop brings at least 3 coins, so 0 coins can only mean that the chance failed, and
            // then there must be no item either.
            if (l.coins == 0) {
                EXPECT_TRUE(l.items.empty());
                continue;
            }
            ++drops;
            EXPECT_GE(l.coins, 3) << r.what;
            EXPECT_LE(l.coins, r.most_coins) << r.what;
            coins_seen_max = std::max(coins_seen_max, l.coins);
            ASSERT_EQ(l.items.size(), 1u) << r.what;
            const auto* item = quillmere::find_item(l.items[0].id);
            ASSERT_NE(item, nullptr);
            EXPECT_LE(l.items[0].count, r.largest_stack) << r.what;
            if (r.tier == 0) {
                EXPECT_EQ(item->rarity, quillmere::rarity::common) << r.what;
            }
        }
        // With 4000 rolls the standard deviation of the share is below 0.008, so 0.03 leaves ample
        // room while still telling 0.2, 0.3 and 0.4 apart. The seeds are fixed, so the count is
        // the same on each run.
        EXPECT_NEAR(drops / static_cast<double>(rolls), r.chance, 0.03) << r.what;
        // The limit must be reached and not merely respected, which catches a range that stops
        // short of its upper end.
        EXPECT_EQ(coins_seen_max, r.most_coins) << r.what;
    }
    // The kind's entry gives its base health.
    quillmere::model_entry wolf;
    wolf.max_health = 340.0f;
    EXPECT_EQ(quillmere::loot_tier(wolf), 2);
    EXPECT_FLOAT_EQ(quillmere::loot_chance(wolf), 0.4f);
    for (std::uint32_t seed = 0; seed < 20; ++seed) {
        EXPECT_EQ(describe(quillmere::roll_monster_loot(wolf, seed)),
                  describe(quillmere::roll_monster_loot_for_health(340.0f, seed)));
    }
    // Tiers cover ranges of health: 244.8 is still tier 2 and 136 is still tier 1.
    EXPECT_EQ(quillmere::loot_tier_for_health(0.72f * 340.0f), 2);
    EXPECT_EQ(quillmere::loot_tier_for_health(0.4f * 340.0f), 1);
}

TEST_F(loot_test, generic_roll_falls_back_to_lower_rarities) {
    // Only common items: every rarity falls back to them.
    ASSERT_TRUE(qm_test::use_items(R"([{"id": "stick", "type": "staff"}])"));
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        const loot l = quillmere::roll_monster_loot_for_health(340.0f, seed);
        if (l.coins == 0) continue;
        ASSERT_EQ(l.items.size(), 1u);
        EXPECT_EQ(l.items[0].id, "stick");
    }
    // An empty catalogue: coins only.
    ASSERT_TRUE(qm_test::use_items("[]"));
    int with_coins = 0;
    for (std::uint32_t seed = 0; seed < 300; ++seed) {
        const loot l = quillmere::roll_monster_loot_for_health(340.0f, seed);
        // With no item at any rarity the drop still pays its coins, so coins without items is
        // valid loot here.
        EXPECT_TRUE(l.items.empty());
        with_coins += l.coins > 0;
    }
    EXPECT_GT(with_coins, 0);
}

TEST_F(loot_test, seeded_roll) {
    // An upper bound of 0 or less gives 0 even though the lower bound is 5; this rule comes before
    // the one for a lower bound above the upper.
    EXPECT_EQ(quillmere::seeded_roll(5, 0, 1), 0);
    EXPECT_EQ(quillmere::seeded_roll(5, -3, 1), 0);
    for (std::uint32_t seed = 0; seed < 200; ++seed) {
        const auto v = quillmere::seeded_roll(-5, 10, seed);
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 10);
        // With the bounds crossed the lower one wins, so 20 and 10 give 20 for each seed.
        EXPECT_EQ(quillmere::seeded_roll(20, 10, seed), 20);
        EXPECT_EQ(quillmere::seeded_roll(-5, 10, seed), v);
    }
    // The coin roll starts its generator from the seed mixed with a constant.
    loot_generator gen(77u ^ 0x9E3779B9u);
    EXPECT_EQ(quillmere::seeded_roll(1, 1000000, 77), gen.uniform_64(1, 1000000));
    loot_generator wide(78u ^ 0x9E3779B9u);
    // 2^50 does not fit in 32 bits, so a roll that narrowed its bounds would differ from the
    // 64-bit draw.
    const std::int64_t big = std::int64_t{1} << 50;
    EXPECT_EQ(quillmere::seeded_roll(1, big, 78), wide.uniform_64(1, big));
}
