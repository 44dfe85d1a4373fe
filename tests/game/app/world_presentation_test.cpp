// The world's presentation rules that need no GL: the cursor choice, outlines, and the honour and
// combat summary lines of the log.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/mesh_instance_3d.hpp"
#include "game/app/frame_state.hpp"
#include "game/app/world_presentation.hpp"
#include "game/app/world_queries.hpp"
#include "game/world/level/level.hpp"

namespace {

using namespace quillmere;

struct logged {
    std::string text;
    glm::vec4 colour;
};

struct log_recorder {
    std::vector<logged> lines;
    log_line_fn fn() {
        return [this](const std::string& text, const glm::vec4& colour) { lines.push_back({text, colour}); };
    }
};

const glm::vec4 good{0.55f, 0.90f, 0.50f, 1.0f};
const glm::vec4 plain{0.85f, 0.82f, 0.72f, 1.0f};
const glm::vec4 bad{0.90f, 0.45f, 0.38f, 1.0f};

TEST(cursor_choice, follows_window_townsfolk_unit_and_armed_ground) {
    // W window, T townsperson under, R trader in reach, U unit hit, H hostile, S the hero itself,
    // A armed, G ground hit.
    struct row {
        const char* flags;
        std::int32_t cursor;
    };
    const row rows[] = {
        {"WTRUH", 0},  // over a window nothing else counts
        {"T", 2},      {"R", 2},    {"RUH", 2},  // standing by a trader: question wherever it points
        {"UH", 1},     {"U", 3},    {"US", 0},   // hostile, friendly player, the hero
        {"", 0},       {"A", 3},    {"AG", 0},   // armed with the pointer on the sky: cannot use
        {"AUH", 1},
    };
    for (const row& r : rows) {
        const std::string f = r.flags;
        auto has = [&f](char c) { return f.find(c) != std::string::npos; };
        pointer_view v;
        v.over_window = has('W');
        v.townsfolk_under = has('T');
        v.trader_in_reach = has('R');
        v.hovered = has('U');
        v.hovered_hostile = has('H');
        v.hovered_is_hero = has('S');
        v.armed = has('A');
        v.ground_hit = has('G');
        EXPECT_EQ(choose_cursor(v), r.cursor) << r.flags;
    }
}

TEST(townsfolk_reach, the_nearest_keeper_of_the_role_within_its_own_reach_on_the_ground_plane) {
    level lv;
    level_npc far_trader;
    far_trader.role = "market";
    far_trader.position = {10, 50, 0};  // height does not count
    far_trader.reach = 11.0f;
    level_npc near_trader = far_trader;
    near_trader.position = {3, 0, 0};
    near_trader.reach = 4.0f;
    level_npc smith = near_trader;
    smith.role = "upgrade";
    smith.position = {0, 0, 0};
    lv.npcs = {far_trader, near_trader, smith};
    EXPECT_EQ(nearest_npc_with_role(lv, "market", {0, 0, 0}), &lv.npcs[1]);
    EXPECT_EQ(nearest_npc_with_role(lv, "market", {-2, 0, 0}), nullptr);  // 5 from the near one, 12 from the far
    EXPECT_EQ(nearest_npc_with_role(lv, "upgrade", {0, 0, 4}), &lv.npcs[2]);
    EXPECT_EQ(nearest_npc_with_role(lv, "quest", {0, 0, 0}), nullptr);
}

TEST(outlines, target_and_hover_are_lit_the_hover_wins_and_leavers_go_dark_once) {
    auto a = std::make_shared<orv::mesh_instance_3d>(nullptr);
    auto b = std::make_shared<orv::mesh_instance_3d>(nullptr);
    std::vector<std::shared_ptr<orv::render_object_3d>> outlined;

    update_outlines(outlined, a, b);
    EXPECT_FLOAT_EQ(a->outline_width(), 0.0035f);
    EXPECT_EQ(a->outline_colour(), glm::vec3(1.0f, 0.85f, 0.45f));
    EXPECT_FLOAT_EQ(b->outline_width(), 0.006f);

    update_outlines(outlined, a, a);  // target also hovered: the hover look
    EXPECT_FLOAT_EQ(a->outline_width(), 0.006f);
    EXPECT_EQ(a->outline_colour(), glm::vec3(1.0f));
    EXPECT_FLOAT_EQ(b->outline_width(), 0.0f);

    b->set_outline(0.5f, glm::vec3(0.0f));  // someone else's outline now: left alone
    update_outlines(outlined, nullptr, nullptr);
    EXPECT_FLOAT_EQ(a->outline_width(), 0.0f);
    EXPECT_FLOAT_EQ(b->outline_width(), 0.5f);
    EXPECT_TRUE(outlined.empty());
}

TEST(log_summaries, honour_changes_are_signed_and_the_first_value_only_initialises) {
    log_recorder log;
    std::int64_t last = -1;
    note_honour(last, 120, log.fn());
    EXPECT_TRUE(log.lines.empty());
    note_honour(last, 120, log.fn());
    note_honour(last, 127, log.fn());
    note_honour(last, 122, log.fn());
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].text, "+7 honour");
    EXPECT_EQ(log.lines[0].colour, good);
    EXPECT_EQ(log.lines[1].text, "-5 honour");
    EXPECT_EQ(log.lines[1].colour, bad);
    EXPECT_EQ(last, 122);
}

TEST(log_summaries, damage_is_summed_per_second_and_small_sums_are_dropped) {
    log_recorder log;
    frame_state s;
    // 0.6 damage dealt per second, in ten frames a second, for three seconds: never a line.
    for (int frame = 0; frame < 30; ++frame) {
        s.damage_dealt += 0.06f;
        note_combat_summary(s, 0.1f, log.fn());
    }
    EXPECT_TRUE(log.lines.empty());

    s.damage_dealt += 41.2f;  // with what is left of the last second, still below 42
    s.damage_taken += 7.5f;
    for (int frame = 0; frame < 11; ++frame) note_combat_summary(s, 0.1f, log.fn());  // one whole second
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].text, "dealt 41");
    EXPECT_EQ(log.lines[0].colour, plain);
    EXPECT_EQ(log.lines[1].text, "took 7");
    EXPECT_EQ(log.lines[1].colour, bad);
    EXPECT_EQ(s.damage_dealt, 0.0f);
}

}  // namespace
