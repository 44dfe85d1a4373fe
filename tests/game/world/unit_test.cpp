/*
 * Checks a unit's health, mana, limits, ids and faction rules, without models or rendering. Each
 * test builds units through make_unit, or a remote_avatar directly, changes them through their
 * public calls and reads back the state. Health is tested from a table: a row prepares a fresh
 * unit, performs one action and compares the returned amount, the logged hooks, the health, the
 * living state and the statuses. The hook log is what shows order, since test_unit records whether
 * statuses were still present when on_died ran.
 */
#include "game/world/unit.hpp"

#include <limits>

#include <gtest/gtest.h>

#include "tests/game/world/test_unit.hpp"

namespace {

using quillmere::faction;
using quillmere::status_kind;
using qm_test::make_unit;
using strings = std::vector<std::string>;

// Gives the living units of the health table a status to lose. Without it, an empty status list
// after death or revival would prove nothing.
quillmere::status_effect might(float time_left = 5.0f) {
    quillmere::status_effect effect;
    effect.kind = status_kind::might;
    effect.power = 0.5f;
    effect.time_left = time_left;
    effect.id = "might";
    return effect;
}

TEST(unit, construction_defaults_and_ids) {
    struct health_case {
        float given, expected;
    };
    // Zero and negative maximums are raised to 1, so a new unit is alive whatever number it was
    // given. Health starts at the corrected maximum.
    for (const health_case& c : std::vector<health_case>{{0.0f, 1.0f}, {-5.0f, 1.0f}, {250.0f, 250.0f}}) {
        const auto u = make_unit("u", faction::humans, c.given);
        EXPECT_FLOAT_EQ(u->max_health(), c.expected);
        EXPECT_FLOAT_EQ(u->health(), c.expected);
        EXPECT_FLOAT_EQ(u->mana(), 100.0f);
        EXPECT_FLOAT_EQ(u->max_mana(), 100.0f);
        EXPECT_FLOAT_EQ(u->attack(), 1.0f);
        EXPECT_FLOAT_EQ(u->armour(), 0.0f);
        EXPECT_TRUE(u->is_alive());
    }
    // Ids come from one running counter, so the two units must be built back to back: a unit made
    // between them would take the number expected for b.
    const auto a = make_unit("a", faction::smorcs);
    const auto b = make_unit("b", faction::monsters);
    EXPECT_GE(a->id(), 1u);
    EXPECT_EQ(b->id(), a->id() + 1);
    EXPECT_EQ(quillmere::next_unit_id(), b->id() + 1);
}

enum class op { damage, heal, set_health, revive };

// Damage and heal return what really changed, not what was asked: a blow of 30 on 20 health
// returns 20, and a heal of 30 at 90 of 100 returns 10.
TEST(unit, health_rules_and_hook_order) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct health_case {
        const char* what;
        float max_health, start_health;
        bool start_dead;
        op action;
        float amount;
        float result;  // returned amount (damage and heal)
        strings hooks;
        float health;
        bool alive;
    };
    // The hook lists are exact, so an empty one means that no hook may run. A heal at full health
    // still logs "healed 0", while ignored amounts log nothing. set_health logs no damage or
    // healing, only a death, and a positive number given to the dead changes health without
    // reviving them. Revive takes a fraction of the maximum, kept between 1 health and the
    // maximum: 0.25 of 200 gives 50. On the living it can lower health, here from 150 to 100.
    const std::vector<health_case> cases = {
        {"lethal blow", 100, 20, false, op::damage, 30, 20, {"damaged 20", "died"}, 0, false},
        {"plain blow", 100, 100, false, op::damage, 30, 30, {"damaged 30"}, 70, true},
        {"zero blow", 100, 100, false, op::damage, 0, 0, {}, 100, true},
        {"negative blow", 100, 100, false, op::damage, -4, 0, {}, 100, true},
        {"blow that is not a number", 100, 100, false, op::damage, nan, 0, {}, 100, true},
        {"infinite blow", 100, 100, false, op::damage, inf, 0, {}, 100, true},
        {"blow on the dead", 100, 0, true, op::damage, 30, 0, {}, 0, false},
        {"heal at full health", 100, 100, false, op::heal, 10, 0, {"healed 0"}, 100, true},
        {"heal capped", 100, 90, false, op::heal, 30, 10, {"healed 10"}, 100, true},
        {"heal that is not a number", 100, 50, false, op::heal, nan, 0, {}, 50, true},
        {"heal on the dead", 100, 0, true, op::heal, 30, 0, {}, 0, false},
        {"server says below zero", 100, 100, false, op::set_health, -3, 0, {"died"}, 0, false},
        {"server says more than max", 100, 10, false, op::set_health, 500, 0, {}, 100, true},
        {"server number on the dead", 100, 0, true, op::set_health, 50, 0, {}, 50, false},
        {"server says not a number", 100, 40, false, op::set_health, nan, 0, {}, 40, true},
        {"revive a quarter", 200, 0, true, op::revive, 0.25f, 0, {}, 50, true},
        {"revive at least one", 200, 0, true, op::revive, 0, 0, {}, 1, true},
        {"revive not above max", 200, 0, true, op::revive, 3, 0, {}, 200, true},
        {"revive the living", 200, 150, false, op::revive, 0.5f, 0, {}, 100, true},
    };
    for (const health_case& c : cases) {
        const auto u = make_unit("u", faction::humans, c.max_health);
        // A row that starts dead is killed through set_health, so its start_health is not read.
        if (c.start_dead) {
            u->set_health(0);
        } else {
            u->set_health(c.start_health);
            u->statuses().add(might());
        }
        // Preparing a dead unit has already logged "died"; clearing the log leaves just the hooks
        // of the action under test.
        u->hooks.clear();
        // Stays 0 for set_health and revive, which is why their rows expect a result of 0.
        float result = 0.0f;
        switch (c.action) {
            case op::damage: result = u->take_damage(c.amount); break;
            case op::heal: result = u->heal(c.amount); break;
            case op::set_health: u->set_health(c.amount); break;
            case op::revive: u->revive(c.amount); break;
        }
        EXPECT_FLOAT_EQ(result, c.result) << c.what;
        EXPECT_EQ(u->hooks, c.hooks) << c.what;
        EXPECT_FLOAT_EQ(u->health(), c.health) << c.what;
        EXPECT_EQ(u->is_alive(), c.alive) << c.what;
        // Death and revival both leave no statuses.
        if (!c.alive || c.start_dead || c.action == op::revive) {
            EXPECT_TRUE(u->statuses().empty()) << c.what;
        } else {
            EXPECT_FALSE(u->statuses().empty()) << c.what;
        }
    }
}

TEST(unit, limits_and_mana) {
    const auto u = make_unit("u", faction::humans, 100.0f);
    // Lowering the maximum pulls current health down with it, from 100 to 40.
    u->set_max_health(40.0f);
    EXPECT_FLOAT_EQ(u->max_health(), 40.0f);
    EXPECT_FLOAT_EQ(u->health(), 40.0f);
    u->set_max_health(0.5f);
    EXPECT_FLOAT_EQ(u->max_health(), 1.0f);
    u->set_attack(0.2f);
    EXPECT_FLOAT_EQ(u->attack(), 1.0f);
    u->set_armour(-3.0f);
    EXPECT_FLOAT_EQ(u->armour(), 0.0f);
    u->set_max_health(std::numeric_limits<float>::quiet_NaN());
    EXPECT_FLOAT_EQ(u->max_health(), 1.0f);

    u->set_mana(20.0f);
    // A refused cost takes nothing: 20 mana cannot pay 30 and stays 20.
    EXPECT_FALSE(u->spend_mana(30.0f));
    EXPECT_FLOAT_EQ(u->mana(), 20.0f);
    // A negative cost succeeds but must not add mana, so the total stays 20 and not 21.
    EXPECT_TRUE(u->spend_mana(-1.0f));
    EXPECT_FLOAT_EQ(u->mana(), 20.0f);
    // The limit is inclusive: exactly 20 mana pays for a cost of 20.
    EXPECT_TRUE(u->has_mana(20.0f));
    EXPECT_FALSE(u->has_mana(20.5f));
    EXPECT_FALSE(u->spend_mana(std::numeric_limits<float>::quiet_NaN()));
    EXPECT_TRUE(u->spend_mana(20.0f));
    EXPECT_FLOAT_EQ(u->mana(), 0.0f);

    u->set_mana(90.0f);
    // Returns the mana gained, not the amount asked: from 90 only 10 fits below the maximum of
    // 100.
    EXPECT_FLOAT_EQ(u->restore_mana(500.0f), 10.0f);
    EXPECT_FLOAT_EQ(u->restore_mana(-5.0f), 0.0f);
    u->set_mana(50.0f);
    EXPECT_FLOAT_EQ(u->mana_fraction(), 0.5f);
    u->set_mana(400.0f);
    EXPECT_FLOAT_EQ(u->mana_fraction(), 1.0f);
    u->set_max_mana(30.0f);
    EXPECT_FLOAT_EQ(u->mana(), 30.0f);
    u->set_max_mana(0.0f);
    EXPECT_FLOAT_EQ(u->max_mana(), 1.0f);

    // Mana works on the dead too.
    u->set_health(0.0f);
    // The maximum is 1 by now, so restoring 0.5 from zero fits without being capped.
    u->set_mana(0.0f);
    EXPECT_FLOAT_EQ(u->restore_mana(0.5f), 0.5f);
}

TEST(unit, remote_avatar_and_factions) {
    quillmere::remote_avatar avatar(77, "Other", faction::smorcs, 120.0f);
    EXPECT_EQ(avatar.server_id(), 77u);
    EXPECT_EQ(avatar.position(), glm::vec3(0.0f));
    EXPECT_FLOAT_EQ(avatar.facing(), 0.0f);
    EXPECT_FLOAT_EQ(avatar.radius(), 0.6f);
    EXPECT_FLOAT_EQ(avatar.height(), 2.0f);
    EXPECT_FALSE(avatar.is_removable());
    avatar.move_to({3.0f, 1.0f, -2.0f});
    EXPECT_EQ(avatar.position(), glm::vec3(3.0f, 1.0f, -2.0f));
    // The head is the position raised by the height: 1 + 2 = 3 on y.
    EXPECT_EQ(avatar.head_position(), glm::vec3(3.0f, 3.0f, -2.0f));
    // An avatar ignores set_facing, so the angle read back is still 0.
    avatar.set_facing(90.0f);
    EXPECT_FLOAT_EQ(avatar.facing(), 0.0f);

    const auto human = make_unit("h", faction::humans);
    const auto orc = make_unit("o", faction::smorcs);
    EXPECT_TRUE(avatar.shares_faction(*orc));
    EXPECT_TRUE(avatar.differs_in_faction(*human));
    EXPECT_FALSE(human->differs_in_faction(*human));
}

}  // namespace
