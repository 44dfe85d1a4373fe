/*
 * Exercises the list of timed effects on one creature: adding and merging, the passing of time,
 * damage soaking, dispelling, and the factors and queries worked out from what is active. Each
 * test fills a fresh list, mostly through one helper that builds an effect, then moves time with
 * update, which reports periodic amounts in a vector and drops what has ended. Order matters in
 * the list, since effects are checked by index in the order they were added. The last tests cover
 * the ready-made burning, shock and frostbite effects, which set their own duration and strength.
 */
#include "game/world/status_list.hpp"

#include <cmath>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

namespace {

using quillmere::status_effect;
using quillmere::status_kind;
using quillmere::status_list;
using quillmere::status_tick;

// Sets only the fields a test cares about; pending and marked keep their defaults, so tests that
// need them set them afterwards. The empty default for the shown name matters, because it keeps
// effects from being merged by name.
status_effect make(status_kind kind, float power, float time_left, const std::string& id,
                   const std::string& display_name = "", bool stacking = false, std::uint32_t source = 0) {
    status_effect effect;
    effect.kind = kind;
    effect.power = power;
    effect.time_left = time_left;
    effect.id = id;
    effect.display_name = display_name;
    effect.visual = id + "_visual";
    effect.stacking = stacking;
    effect.source_id = source;
    return effect;
}

// The result of add is true only when a new effect was appended. False covers both a refused
// beneficial effect and a harmful one merged into its older twin, so the contents must be checked
// to tell the two apart.
TEST(status_list, add_appends_refreshes_harmful_and_refuses_beneficial) {
    status_list list;
    EXPECT_TRUE(list.add(make(status_kind::might, 0.3f, 5.0f, "rage")));
    // Beneficial again: refused, the old one untouched.
    EXPECT_FALSE(list.add(make(status_kind::might, 0.9f, 20.0f, "rage")));
    ASSERT_EQ(list.effects().size(), 1u);
    EXPECT_FLOAT_EQ(list.effects()[0].power, 0.3f);
    EXPECT_FLOAT_EQ(list.effects()[0].time_left, 5.0f);

    // Harmful again: one effect with the maxima and the newcomer's source, name and visual.
    EXPECT_TRUE(list.add(make(status_kind::frailty, 0.5f, 2.0f, "curse", "Curse", false, 7)));
    status_effect again = make(status_kind::frailty, 0.2f, 9.0f, "curse", "Curse II", false, 9);
    // Pending and marked are set on the newcomer to show that a refresh does not copy them: the
    // merged effect still has 0 and false.
    again.pending = 4.0f;
    again.marked = true;
    EXPECT_FALSE(list.add(again));
    ASSERT_EQ(list.effects().size(), 2u);
    const status_effect& curse = list.effects()[1];
    // Power and time are chosen separately: max(0.5, 0.2) = 0.5 comes from the old effect and
    // max(2, 9) = 9 from the new one.
    EXPECT_FLOAT_EQ(curse.power, 0.5f);
    EXPECT_FLOAT_EQ(curse.time_left, 9.0f);
    EXPECT_EQ(curse.source_id, 9u);
    EXPECT_EQ(curse.display_name, "Curse II");
    EXPECT_EQ(curse.visual, "curse_visual");
    EXPECT_EQ(curse.id, "curse");
    EXPECT_FLOAT_EQ(curse.pending, 0.0f);
    EXPECT_FALSE(curse.marked);

    // The same id under another kind is another effect.
    EXPECT_TRUE(list.add(make(status_kind::hobbled, 0.5f, 2.0f, "curse")));
    EXPECT_EQ(list.effects().size(), 3u);
}

TEST(status_list, matching_by_display_name_only_when_not_stacking) {
    status_list list;
    ASSERT_TRUE(list.add(make(status_kind::frailty, 0.1f, 3.0f, "a", "Weakness")));
    // Non-stacking under a new id with the same shown name refreshes the old one.
    EXPECT_FALSE(list.add(make(status_kind::frailty, 0.4f, 1.0f, "b", "Weakness")));
    EXPECT_EQ(list.effects().size(), 1u);
    // The larger power wins here too, max(0.1, 0.4) = 0.4, although the newcomer has the shorter
    // time.
    EXPECT_FLOAT_EQ(list.effects()[0].power, 0.4f);
    // Stacking is matched by id alone.
    EXPECT_TRUE(list.add(make(status_kind::frailty, 0.4f, 1.0f, "c", "Weakness", true)));
    // An empty shown name never matches by name.
    EXPECT_TRUE(list.add(make(status_kind::guarded, 0.1f, 1.0f, "x")));
    EXPECT_TRUE(list.add(make(status_kind::guarded, 0.1f, 1.0f, "y")));
    EXPECT_EQ(list.effects().size(), 4u);
}

// At 5 per second and half-second steps, the first step of each pair delivers nothing and the
// second brings 2.5 + 2.5 = 5. The sixth step is both a full second and the end of the 3 s effect,
// so the last 5 must come out once, neither lost nor doubled.
TEST(status_list, renewal_ticks_about_once_a_second) {
    status_list list;
    list.add(make(status_kind::renewal, 5.0f, 3.0f, "mend", "", false, 4));
    std::vector<status_tick> ticks;
    std::vector<float> delivered;
    float total = 0.0f;
    for (int step = 1; step <= 6; ++step) {
        // The same vector is passed each time without clearing it here, so update must discard the
        // ticks of the previous call; otherwise the amounts would pile up from step to step.
        list.update(0.5f, ticks);
        float amount = 0.0f;
        for (const status_tick& tick : ticks) {
            EXPECT_EQ(tick.kind, status_kind::renewal);
            EXPECT_EQ(tick.id, "mend");
            EXPECT_EQ(tick.source_id, 4u);
            amount += tick.amount;
        }
        delivered.push_back(amount);
        total += amount;
    }
    EXPECT_EQ(delivered, (std::vector<float>{0, 5, 0, 5, 0, 5}));
    EXPECT_FLOAT_EQ(total, 15.0f);
    EXPECT_TRUE(list.empty());
    // With no periodic effect left the clock returns to zero, so a later one starts its second
    // afresh.
    EXPECT_FLOAT_EQ(list.clock(), 0.0f);
}

TEST(status_list, remainder_delivered_when_the_effect_ends_and_clock_idles_without_periodic) {
    status_list list;
    std::vector<status_tick> ticks;
    list.add(make(status_kind::might, 1.0f, 10.0f, "buff"));
    // 2.1 s pass in all, more than two full seconds, yet might is not periodic and the clock must
    // not move.
    for (int i = 0; i < 3; ++i) {
        list.update(0.7f, ticks);
        EXPECT_TRUE(ticks.empty());
        EXPECT_FLOAT_EQ(list.clock(), 0.0f);
    }
    // 0.3 s of a 2/s affliction ends inside a frame: its 0.6 comes out at once, not later.
    list.add(make(status_kind::affliction, 2.0f, 0.3f, "poison"));
    // The frame is longer than the 0.3 s left, so only the time the effect really had counts: 2 *
    // 0.3 = 0.6, not 2 * 0.5 = 1.
    list.update(0.5f, ticks);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_NEAR(ticks[0].amount, 0.6f, 1e-6);
    EXPECT_EQ(ticks[0].kind, status_kind::affliction);
    EXPECT_FALSE(list.has(status_kind::affliction));
    // Running out exactly on a frame still deals the last part.
    list.add(make(status_kind::affliction, 2.0f, 0.5f, "venom"));
    list.update(0.5f, ticks);
    ASSERT_EQ(ticks.size(), 1u);
    EXPECT_NEAR(ticks[0].amount, 1.0f, 1e-6);
    EXPECT_FALSE(list.has(status_kind::affliction));
}

// Subtracting a frame from NaN or infinity changes nothing, and NaN fails every comparison with
// zero, so a plain countdown would keep such effects forever. One update must remove them, along
// with a ward whose power is NaN though its time is fine, and leave the ordinary effect in place.
TEST(status_list, times_that_are_not_numbers_still_expire) {
    for (float odd : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        status_list list;
        list.add(make(status_kind::stunned, 1.0f, odd, "stuck"));
        list.add(make(status_kind::renewal, 2.0f, odd, "odd mend"));
        list.add(make(status_kind::ward, std::numeric_limits<float>::quiet_NaN(), 5.0f, "odd ward"));
        list.add(make(status_kind::might, 1.0f, 5.0f, "normal"));
        std::vector<status_tick> ticks;
        list.update(0.1f, ticks);
        ASSERT_EQ(list.effects().size(), 1u) << odd;
        EXPECT_EQ(list.effects()[0].id, "normal");
        // Ticks are allowed here but not required; a NaN or infinite amount must not get out.
        for (const status_tick& tick : ticks) EXPECT_TRUE(std::isfinite(tick.amount));
    }
}

TEST(status_list, wards_soak_in_order_and_leave_at_the_next_update) {
    status_list list;
    list.add(make(status_kind::ward, 10.0f, 30.0f, "w1"));
    // The result of absorb is the damage left over: 25 - 10 = 15.
    EXPECT_FLOAT_EQ(list.absorb(25.0f), 15.0f);
    EXPECT_FLOAT_EQ(list.effects()[0].power, 0.0f);
    // The spent ward stays in the list at zero power, so absorb itself removes nothing. The 0.01 s
    // update below is far too short to use up its 30 s, which shows that the empty power is what
    // ends it.
    EXPECT_EQ(list.effects().size(), 1u);
    std::vector<status_tick> ticks;
    list.update(0.01f, ticks);
    EXPECT_TRUE(list.empty());

    list.add(make(status_kind::ward, 10.0f, 30.0f, "a"));
    list.add(make(status_kind::ward, 10.0f, 30.0f, "b"));
    // The older ward is drained first: a gives its 10, b gives the other 5 and keeps 5.
    EXPECT_FLOAT_EQ(list.absorb(15.0f), 0.0f);
    EXPECT_FLOAT_EQ(list.effects()[0].power, 0.0f);
    EXPECT_FLOAT_EQ(list.effects()[1].power, 5.0f);

    // A ward with a negative power soaks nothing and adds nothing.
    status_list bad;
    bad.add(make(status_kind::ward, -5.0f, 30.0f, "neg"));
    // Subtracting the power blindly would raise the damage to 10 + 5 = 15.
    EXPECT_FLOAT_EQ(bad.absorb(10.0f), 10.0f);
}

// The first argument picks harmful or beneficial effects, the second is the most to remove, and
// the result is how many went. Might has the highest power of all but is beneficial, so a harmful
// dispel passes over it.
TEST(status_list, dispel_takes_the_strongest_first) {
    status_list list;
    list.add(make(status_kind::frailty, 0.2f, 5.0f, "f"));
    list.add(make(status_kind::hobbled, 0.5f, 5.0f, "h"));
    list.add(make(status_kind::stunned, 0.5f, 5.0f, "s"));
    list.add(make(status_kind::might, 9.0f, 5.0f, "m"));
    EXPECT_EQ(list.dispel(true, 0), 0);
    // The two at 0.5 go before frailty at 0.2, and the survivors keep their order.
    EXPECT_EQ(list.dispel(true, 2), 2);
    ASSERT_EQ(list.effects().size(), 2u);
    EXPECT_EQ(list.effects()[0].id, "f");
    EXPECT_EQ(list.effects()[1].id, "m");
    // Asking for more than there is returns the number actually removed, here 1 of 5.
    EXPECT_EQ(list.dispel(true, 5), 1);
    EXPECT_EQ(list.dispel(false, 5), 1);
    EXPECT_TRUE(list.empty());
}

TEST(status_list, factors_with_floors_and_caps) {
    struct power {
        status_kind kind;
        float value;
    };
    struct factor_case {
        std::vector<power> effects;
        float attack, taken, speed, evasion;
    };
    // The columns after the effects are attack, damage taken, speed and evasion. Powers of one
    // kind add up, as in 1 + 0.5 + 0.25 = 1.75 for might, and opposing speed effects do too: 1 -
    // 0.5 + 0.2 = 0.7. Limits show where the plain sum would go too far: hobbled 0.9 gives 0.35
    // instead of 0.1, and two evasive at 0.5 give 0.75 instead of 1. Negative guarded or evasive
    // powers count as nothing.
    const std::vector<factor_case> cases = {
        {{}, 1.0f, 1.0f, 1.0f, 0.0f},
        {{{status_kind::might, 0.5f}, {status_kind::might, 0.25f}}, 1.75f, 1.0f, 1.0f, 0.0f},
        {{{status_kind::guarded, 0.9f}, {status_kind::frailty, 0.2f}}, 1.0f, 0.3f, 1.0f, 0.0f},
        {{{status_kind::guarded, -0.5f}, {status_kind::frailty, 0.2f}}, 1.0f, 1.2f, 1.0f, 0.0f},
        {{{status_kind::guarded, 0.5f}}, 1.0f, 0.5f, 1.0f, 0.0f},
        {{{status_kind::guarded, 0.75f}}, 1.0f, 0.25f, 1.0f, 0.0f},
        {{{status_kind::hobbled, 0.9f}}, 1.0f, 1.0f, 0.35f, 0.0f},
        {{{status_kind::hastened, 0.3f}}, 1.0f, 1.0f, 1.3f, 0.0f},
        {{{status_kind::hobbled, 0.5f}, {status_kind::hastened, 0.2f}}, 1.0f, 1.0f, 0.7f, 0.0f},
        {{{status_kind::evasive, 0.5f}, {status_kind::evasive, 0.5f}}, 1.0f, 1.0f, 1.0f, 0.75f},
        {{{status_kind::evasive, 0.2f}}, 1.0f, 1.0f, 1.0f, 0.2f},
        {{{status_kind::evasive, -0.2f}}, 1.0f, 1.0f, 1.0f, 0.0f},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        status_list list;
        int n = 0;
        // Each effect needs its own id, since a second beneficial one under the same id would be
        // refused and its power would never be added.
        for (const power& p : cases[i].effects) list.add(make(p.kind, p.value, 5.0f, "e" + std::to_string(n++)));
        EXPECT_FLOAT_EQ(list.attack_factor(), cases[i].attack) << i;
        EXPECT_FLOAT_EQ(list.damage_taken_factor(), cases[i].taken) << i;
        EXPECT_FLOAT_EQ(list.speed_factor(), cases[i].speed) << i;
        EXPECT_FLOAT_EQ(list.evasion_chance(), cases[i].evasion) << i;
    }
}

TEST(status_list, presence_queries_taunt_and_removals) {
    status_list list;
    EXPECT_EQ(list.taunted_by(), 0u);
    list.add(make(status_kind::taunted, 1.0f, 3.0f, "t1", "", false, 11));
    list.add(make(status_kind::taunted, 1.0f, 6.0f, "t2", "", false, 12));
    list.add(make(status_kind::taunted, 1.0f, 6.0f, "t3", "", false, 13));
    // The taunt with the most time left decides. t2 and t3 tie at 6 s, and the earlier one wins,
    // so the answer is 12; 0 stands for no taunt.
    EXPECT_EQ(list.taunted_by(), 12u);
    EXPECT_FALSE(list.is_incapacitated());
    list.add(make(status_kind::encased, 1.0f, 3.0f, "ice"));
    EXPECT_TRUE(list.is_incapacitated());
    EXPECT_TRUE(list.is_encased());
    EXPECT_TRUE(list.remove_kind(status_kind::taunted));
    // The first call took all three taunts at once, so nothing is left for the second.
    EXPECT_FALSE(list.remove_kind(status_kind::taunted));

    list.add(make(status_kind::hidden, 1.0f, 3.0f, "veil", "Veil"));
    EXPECT_TRUE(list.is_hidden());
    // The name may be either the shown name or the id, "Veil" or "veil".
    EXPECT_TRUE(list.has_beneficial_named("Veil"));
    EXPECT_TRUE(list.has_beneficial_named("veil"));
    EXPECT_FALSE(list.has_beneficial_named("ice"));  // harmful
    EXPECT_FALSE(list.remove_beneficial_named("ice"));
    EXPECT_TRUE(list.remove_beneficial_named("Veil"));
    EXPECT_FALSE(list.is_hidden());

    status_effect marked = make(status_kind::seeing, 1.0f, 3.0f, "eye");
    marked.marked = true;
    list.add(marked);
    EXPECT_TRUE(list.is_seeing());
    EXPECT_TRUE(list.remove_marked());
    EXPECT_FALSE(list.remove_marked());
    // Only the encasing effect is left, as it was never marked.
    EXPECT_EQ(list.effects().size(), 1u);
    list.clear();
    EXPECT_TRUE(list.empty());
}

// A burning stack lasts 10 s and its power is a hundredth of the damage given, so 300 makes 3.
// Zero or negative damage adds no stack.
TEST(status_list, burning_stacks_to_three_then_refreshes_the_shortest) {
    status_list list;
    list.add_burning(5, "fire", 0.0f);
    list.add_burning(5, "fire", -1.0f);
    EXPECT_TRUE(list.empty());

    list.add_burning(5, "fire", 100.0f);
    std::vector<status_tick> ticks;
    list.update(1.0f, ticks);  // stack 0 at 9 s
    list.add_burning(6, "fire", 200.0f);
    list.update(1.0f, ticks);  // stack 0 at 8 s, stack 1 at 9 s
    list.add_burning(7, "fire", 300.0f);
    ASSERT_EQ(list.burning_stacks(), 3);
    EXPECT_EQ(list.effects()[0].id, "burning_0");
    EXPECT_EQ(list.effects()[1].id, "burning_1");
    EXPECT_EQ(list.effects()[2].id, "burning_2");
    EXPECT_FLOAT_EQ(list.effects()[2].power, 3.0f);
    EXPECT_EQ(list.effects()[2].display_name, "Burning");
    EXPECT_TRUE(list.effects()[2].stacking);

    // The stacks now have 8, 9 and 10 s left, so the fourth hit renews stack 0. Time goes back to
    // 10 s and the larger power stays, while source and visual come from the new hit.
    list.add_burning(9, "blue fire", 50.0f);
    ASSERT_EQ(list.burning_stacks(), 3);
    const status_effect& refreshed = list.effects()[0];
    EXPECT_FLOAT_EQ(refreshed.time_left, 10.0f);
    EXPECT_FLOAT_EQ(refreshed.power, 1.0f);  // the larger of 1 and 0.5
    EXPECT_EQ(refreshed.source_id, 9u);
    EXPECT_EQ(refreshed.visual, "blue fire");
}

TEST(status_list, shock_and_frostbite) {
    status_list stunned;
    stunned.add(make(status_kind::stunned, 1.0f, 4.0f, "Bash"));
    // A shock on someone already stunned adds no second effect and does not cut the 4 s down to
    // its own 1 s.
    stunned.add_shocked(3);
    ASSERT_EQ(stunned.effects().size(), 1u);
    EXPECT_FLOAT_EQ(stunned.effects()[0].time_left, 4.0f);

    status_list list;
    list.add_shocked(3);
    ASSERT_EQ(list.effects().size(), 1u);
    const status_effect shock = list.effects()[0];
    EXPECT_EQ(shock.kind, status_kind::stunned);
    EXPECT_EQ(shock.id, "Shocked");
    EXPECT_EQ(shock.visual, "spark");
    EXPECT_FLOAT_EQ(shock.time_left, 1.0f);
    EXPECT_EQ(shock.source_id, 3u);

    list.add_frostbite(4);
    std::vector<status_tick> ticks;
    list.update(5.0f, ticks);  // the shock ends, frostbite has 3 s left
    ASSERT_EQ(list.effects().size(), 1u);
    // Frostbite lasts 8 s, so 3 s were left; a second dose renews the same effect to the full time
    // under the new source instead of adding another slow.
    list.add_frostbite(8);
    ASSERT_EQ(list.effects().size(), 1u);
    const status_effect& frost = list.effects()[0];
    EXPECT_EQ(frost.kind, status_kind::hobbled);
    EXPECT_EQ(frost.id, "Frostbite");
    EXPECT_EQ(frost.visual, "freeze");
    EXPECT_FLOAT_EQ(frost.power, 0.35f);
    EXPECT_FLOAT_EQ(frost.time_left, 8.0f);
    EXPECT_EQ(frost.source_id, 8u);
    // A single slow applies: 1 - 0.35 = 0.65. Two of them would have given a lower speed.
    EXPECT_FLOAT_EQ(list.speed_factor(), 0.65f);
}

}  // namespace
