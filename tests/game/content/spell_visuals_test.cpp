/*
 * Pins the numbers that decide how spells look: visual kind, projectile delay, particle settings,
 * cast and spin effects, bolts, ribbons and arrow colours. One small catalogue is loaded for the
 * whole suite, and the tests only look names up in it, so they may run in any order. Several
 * functions also answer for names outside the catalogue, either by the name itself or with a
 * fallback, and the tables mix both sorts on purpose. Changing a catalogue entry can therefore
 * move the expected numbers in several tests.
 */
#include "game/content/spell_visuals.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_folder.hpp"

namespace {

using namespace quillmere;

// A skill catalogue with one spell of every shape these tables tell apart.
class spell_visuals : public testing::Test {
protected:
    // Runs once before the first test of the suite. The folder is a local, so load_skills has to
    // read what it needs before this function returns. "ice_shot" stands in the archery ladder
    // without a skill of its own, and "volley" has no needs_arrow; the tests below lean on both.
    static void SetUpTestSuite() {
        qm_test::temp_folder root;
        root.write("skills/skills.json", R"({
            "skills": [
                {"id": "arrow_spell", "spell": {"needs_arrow": true, "school": "physical"}},
                {"id": "volley", "spell": {"targeting": "single_target", "school": "physical"}},
                {"id": "aoe_arrow", "spell": {"needs_arrow": true, "targeting": "ground_area", "radius": 3}},
                {"id": "bolt6", "spell": {"range": 6, "school": "fire"}},
                {"id": "bolt65", "spell": {"range": 6.5, "school": "fire"}},
                {"id": "no_spell"},
                {"id": "mend", "spell": {"targeting": "self", "school": "holy", "power": 40}},
                {"id": "quake", "spell": {"targeting": "ground_area", "radius": 4, "power": 200, "school": "nature"}},
                {"id": "chill", "spell": {"targeting": "ground_area", "radius": 2, "power": 2, "scales": true,
                                          "school": "frost"}},
                {"id": "weak", "spell": {"power": 8}},
                {"id": "fireball", "spell": {"school": "fire", "cast_time": 2.5, "power": 40}},
                {"id": "arcane_blast", "spell": {"school": "arcane", "cast_time": 1.5}},
                {"id": "hex", "spell": {"school": "shadow"}},
                {"id": "cleave", "spell": {"targeting": "self", "school": "physical", "power": 40}},
                {"id": "blizzard", "spell": {"targeting": "ground_area", "radius": 4, "power": 40, "school": "frost"}},
                {"id": "greater_heal", "spell": {"school": "holy", "power": 40, "cast_time": 2}},
                {"id": "lightning_strike", "spell": {"school": "arcane", "power": 40}}
            ],
            "schools": [
                {"id": "archery", "ladder": ["volley", "ice_shot"]},
                {"id": "fire", "ladder": ["fireball", "bolt6", "bolt65"]},
                {"id": "tank", "ladder": ["cleave"]},
                {"id": "lightning", "ladder": ["lightning_strike"]}
            ]
        })");
        load_skills(root.str());
    }
    // The catalogue outlives the suite, so loading an empty folder keeps these skills from leaking
    // into tests that run later in the same process.
    static void TearDownTestSuite() {
        qm_test::temp_folder empty;
        load_skills(empty.str());
    }
};

// The label tells which colour was wrong, since the failing line would otherwise be inside this
// helper for every caller.
void expect_rgb(const glm::vec3& got, float r, float g, float b, const std::string& what) {
    EXPECT_FLOAT_EQ(got.r, r) << what;
    EXPECT_FLOAT_EQ(got.g, g) << what;
    EXPECT_FLOAT_EQ(got.b, b) << what;
}

TEST_F(spell_visuals, visual_kinds) {
    struct case_ {
        const char* name;
        int kind;
    };
    // "synapse_surge", "holy_smite", "resurrect", "mind_flay" and "vampiric_touch" are not in the
    // catalogue, so their kinds come from the name, and "Mind_flay" shows that case counts. The
    // three rows of kind 6 reach it by different ways: "arrow_spell" by needs_arrow, "volley" by
    // its ladder, and "ice_shot" by its ladder without any skill record.
    const case_ cases[] = {
        {"lightning_strike", 1}, {"synapse_surge", 1}, {"holy_smite", 2},  {"greater_heal", 3}, {"resurrect", 3},
        {"mind_flay", 4},        {"vampiric_touch", 5}, {"arrow_spell", 6}, {"volley", 6},       {"ice_shot", 6},
        {"bolt6", 0},            {"no_spell", 0},      {"unknown", 0},     {"Mind_flay", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(spell_visual_kind(c.name), c.kind) << c.name;
}

TEST_F(spell_visuals, projectile_delays) {
    struct case_ {
        const char* name;
        float distance;
        float delay;
    };
    // The arrow rows fit distance / 85 + 0.05: 17 gives 0.2 + 0.05 = 0.25, and 8.5 gives 0.1 +
    // 0.05 = 0.15. At 2.5 and nearer the delay is 0 and not the 0.08 of that sum. A spell that is
    // no arrow needs a range above 6 to have a delay: "bolt6" with exactly 6 has none, "bolt65"
    // with 6.5 has one.
    const case_ cases[] = {
        {"arrow_spell", 42.5f, 0.5f},  // 0.55 held at 0.5
        {"arrow_spell", 17.0f, 0.25f},
        {"arrow_spell", 2.0f, 0.0f},
        {"arrow_spell", 2.5f, 0.0f},
        {"volley", 8.5f, 0.15f},  // an arrow by its archery ladder alone
        {"bolt6", 20.0f, 0.0f},
        {"bolt65", 20.0f, 0.22f},
        {"aoe_arrow", 20.0f, 0.0f},  // not single-target
        {"ice_shot", 20.0f, 0.0f},   // not in the catalogue
        {"no_spell", 20.0f, 0.0f},
        {"mend", 20.0f, 0.0f},
    };
    for (const auto& c : cases) {
        EXPECT_NEAR(projectile_delay(c.name, c.distance), c.delay, 1e-6) << c.name << " at " << c.distance;
    }
}

TEST_F(spell_visuals, magnitude_shapes_count_size_and_intensity) {
    // Self, power 40 without scaling: m = 1 gives (1.0, 1.0, 1.3).
    const cast_visual_spec mend = spell_effect_params("mend", 0.0f);
    // The three factors in these notes apply to size, count and intensity, in that order. Here m
    // is power / 40 = 1, so count and size are the plain values of the self shape, and 3.12 is 2.4
    // x 1.3.
    EXPECT_EQ(mend.count, 280u);
    EXPECT_FLOAT_EQ(mend.size, 0.68f);
    EXPECT_FLOAT_EQ(mend.intensity, 3.12f);
    EXPECT_FLOAT_EQ(mend.speed, 2.6f);
    EXPECT_FLOAT_EQ(mend.radius, 1.3f);
    EXPECT_FLOAT_EQ(mend.duration, 0.8f);
    expect_rgb(mend.born, 1.0f, 0.97f, 0.75f, "holy magic school");

    // Ground area, radius 4, power 200: m = 5 is held at (1.48, 2.6, 2.1).
    const cast_visual_spec quake = spell_effect_params("quake", 99.0f);
    // Power 200 / 40 gives m = 5, and the held factors give 560 x 2.6 = 1456 for the count, 0.95 x
    // 1.48 = 1.406 for the size and 2.4 x 2.1 = 5.04 for the intensity.
    EXPECT_EQ(quake.count, 1456u);
    EXPECT_NEAR(quake.size, 1.406f, 1e-5);
    EXPECT_FLOAT_EQ(quake.intensity, 5.04f);
    EXPECT_FLOAT_EQ(quake.radius, 3.4f);
    EXPECT_FLOAT_EQ(quake.lifetime, 0.9f);
    EXPECT_FLOAT_EQ(quake.rise, 0.35f);
    EXPECT_EQ(quake.style, 1);

    // Scaled power 2 below the ground row's b = 1.6... is not below it: (1.3, 2, 1.8); then frost.
    const cast_visual_spec chill = spell_effect_params("chill", 0.0f);
    // A scaling spell uses its power as m directly, without the division by 40. The frost school
    // then multiplies on top: the count is 560 x 2 = 1120, then x 1.8 = 2016, and the intensity
    // takes 2.4 x 1.4 = 3.36 before its own 1.8.
    EXPECT_EQ(chill.count, 2016u);
    EXPECT_NEAR(chill.size, 0.95f * 1.3f * 1.15f, 1e-5);
    EXPECT_NEAR(chill.intensity, 3.36f * 1.8f, 1e-5);
    EXPECT_FLOAT_EQ(chill.speed, 3.825f);
    EXPECT_FLOAT_EQ(chill.rise, -0.5f);

    // A weak single-target spell keeps (0.94, 0.8, 1.2).
    const cast_visual_spec weak = spell_effect_params("weak", 0.0f);
    // Power 8 / 40 gives m = 0.2. The count is 240 x 0.8 = 192 and the intensity 2.4 x 1.2 = 2.88.
    EXPECT_EQ(weak.count, 192u);
    EXPECT_NEAR(weak.size, 0.62f * 0.94f, 1e-6);
    EXPECT_NEAR(weak.intensity, 2.88f, 1e-6);
    EXPECT_EQ(weak.style, 2);  // arcane
}

TEST_F(spell_visuals, skill_schools_and_named_spells) {
    // A skill school with "keep" takes the colours of its row and the style of the magic school.
    const cast_visual_spec cleave_like = spell_effect_params("cleave", 0.0f);
    EXPECT_EQ(cleave_like.style, 4);  // the named row wins over the tank colours
    expect_rgb(cleave_like.born, 1.0f, 0.4f, 0.18f, "cleave");
    EXPECT_FLOAT_EQ(cleave_like.radius, 2.2f);
    EXPECT_EQ(cleave_like.count, 300u);
    // A named row replaces the base values, but the power factors still apply: 2.0 x 1.3 = 2.6 at
    // power 40.
    EXPECT_FLOAT_EQ(cleave_like.intensity, 2.6f);

    const cast_visual_spec fireball = spell_effect_params("fireball", 0.0f);
    EXPECT_EQ(fireball.style, 0);
    expect_rgb(fireball.born, 1.0f, 0.58f, 0.16f, "fire school");

    // Blizzard: ground radius 4, frost, m = 1 below b = 1.6: (1.18, 1.6, 1.6).
    const cast_visual_spec blizzard = spell_effect_params("blizzard", 0.0f);
    EXPECT_EQ(blizzard.style, 3);
    EXPECT_FLOAT_EQ(blizzard.duration, 4.16f);
    EXPECT_NEAR(blizzard.speed, 0.85f * 4.0f * 1.5f / 1.7f, 1e-5);
    // The named row is shaped by the ground factors too: 320 x 1.6 = 512, and below it 1.5 x 1.6 =
    // 2.4.
    EXPECT_EQ(blizzard.count, 512u);
    EXPECT_NEAR(blizzard.intensity, 2.4f, 1e-6);

    const cast_visual_spec strike = spell_effect_params("lightning_strike", 0.0f);
    EXPECT_EQ(strike.style, 2);
    EXPECT_EQ(strike.count, 160u);
    EXPECT_NEAR(strike.intensity, 1.6f * 1.3f, 1e-6);
    // Here the named row sets count and intensity but leaves the colours of the ladder the spell
    // stands in, unlike "cleave" above.
    expect_rgb(strike.born, 0.55f, 0.68f, 1.0f, "lightning school colours stay");

    const cast_visual_spec heal = spell_effect_params("greater_heal", 0.0f);
    EXPECT_EQ(heal.count, 260u);
    EXPECT_FLOAT_EQ(heal.speed, 1.375f);
    EXPECT_FLOAT_EQ(heal.duration, 1.3f);
}

TEST_F(spell_visuals, fallback_for_unknown_names) {
    struct case_ {
        float radius;
        std::uint64_t count;
        float spread;
    };
    // With no record to read, the radius argument does count: 1.5 x 0.85 = 1.275 and 2 x 0.85 =
    // 1.7, while a radius of 0 still gets a spread of 0.6. The count goes from 120 to 300
    // somewhere above 1.5 and by 2.0 at the latest.
    const case_ cases[] = {{0.0f, 120, 0.6f}, {1.5f, 120, 1.275f}, {2.0f, 300, 1.7f}};
    for (const auto& c : cases) {
        const cast_visual_spec s = spell_effect_params("nothing_known", c.radius);
        EXPECT_EQ(s.count, c.count) << c.radius;
        EXPECT_FLOAT_EQ(s.radius, c.spread) << c.radius;
        EXPECT_EQ(s.style, 0);
        EXPECT_FLOAT_EQ(s.size, 0.34f);
        EXPECT_FLOAT_EQ(s.intensity, 2.4f);
    }
}

TEST_F(spell_visuals, cast_and_spin_visuals) {
    EXPECT_FALSE(cast_visual_for("weak").has_value());  // instant
    EXPECT_FALSE(cast_visual_for("no_spell").has_value());
    EXPECT_FALSE(cast_visual_for("unknown").has_value());

    const auto arcane = cast_visual_for("arcane_blast");
    ASSERT_TRUE(arcane.has_value());
    EXPECT_EQ(arcane->style, 5);
    EXPECT_EQ(arcane->count, 150u);
    // The effect lasts as long as the cast: 1.5 seconds here and 2.5 for the fireball below, both
    // taken from cast_time.
    EXPECT_FLOAT_EQ(arcane->duration, 1.5f);
    EXPECT_FLOAT_EQ(arcane->height, 0.9f);

    const auto fire = cast_visual_for("fireball");
    ASSERT_TRUE(fire.has_value());
    EXPECT_EQ(fire->style, 4);
    EXPECT_EQ(fire->count, 220u);
    EXPECT_FLOAT_EQ(fire->duration, 2.5f);
    EXPECT_FLOAT_EQ(fire->rise, 2.1f);
    expect_rgb(fire->born, 1.0f, 0.58f, 0.16f, "fire cast");

    // Neither spinning spell is in the catalogue, so they are found by name. "cleave" is in it and
    // still has no spin effect.
    EXPECT_EQ(spin_visual_params("whirlwind")->count, 760u);
    EXPECT_EQ(spin_visual_params("undying_rage")->style, 0);
    EXPECT_FALSE(spin_visual_params("cleave").has_value());
}

TEST_F(spell_visuals, bolts_ribbons_and_arrows) {
    // A name without a row of its own gets the plain bolt, which casts no light.
    const bolt_look plain = bolt_look_for("anything");
    EXPECT_FLOAT_EQ(plain.duration, 0.4f);
    EXPECT_FALSE(plain.double_flash);
    EXPECT_EQ(plain.light_strength, 0.0f);
    const bolt_look strike = bolt_look_for("lightning_strike");
    EXPECT_TRUE(strike.double_flash);
    EXPECT_EQ(strike.segments, 3);
    EXPECT_FLOAT_EQ(strike.light_range, 18.0f);
    EXPECT_EQ(bolt_look_for("synapse_surge").segments, 4);
    EXPECT_FLOAT_EQ(bolt_look_for("resurrect").duration, 2.4f);
    EXPECT_FLOAT_EQ(bolt_look_for("vampiric_touch").jitter, 0.04f);

    // The ribbon depends on the skill record: fire and shadow spells have one, while "weak", which
    // names no school and so counts as arcane, has none.
    const ribbon_look fire = ribbon_look_for("fireball");
    EXPECT_TRUE(fire.present);
    EXPECT_FLOAT_EQ(fire.sway, 0.44f);
    EXPECT_TRUE(ribbon_look_for("hex").present);
    EXPECT_FLOAT_EQ(ribbon_look_for("hex").glow_width_factor, 2.2f);
    EXPECT_FALSE(ribbon_look_for("weak").present);
    EXPECT_FALSE(ribbon_look_for("lightning_strike").present);  // kind 1
    EXPECT_FALSE(ribbon_look_for("ice_shot").present);          // not in the catalogue

    // "critical_strike" and "lightning_shot" appear nowhere in the catalogue, so the colour is
    // chosen by name alone. "volley" has no colour of its own and gets the plain one, though it is
    // an arrow spell.
    expect_rgb(arrow_colour_for("critical_strike"), 1.0f, 0.35f, 0.25f, "critical");
    expect_rgb(arrow_colour_for("ice_shot"), 0.55f, 0.85f, 1.0f, "ice");
    expect_rgb(arrow_colour_for("lightning_shot"), 0.6f, 0.75f, 1.0f, "lightning");
    expect_rgb(arrow_colour_for("volley"), 0.75f, 0.78f, 0.82f, "plain");
}

}  // namespace
