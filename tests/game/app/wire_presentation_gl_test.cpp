// The world's presentation wired to the program's objects on a real window: the windows townsfolk open
// close once the hero walks out of their keeper's reach (the quest dialog and the appearance
// window only past twice the reach), other players' bodies take the target and hover outlines,
// and quest markers follow the quest log.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/render/gltf_instance_3d.hpp"
#include "game/app/frame_ui.hpp"
#include "game/app/input_commands.hpp"
#include "game/app/wire_presentation.hpp"
#include "game/app/wire_store.hpp"
#include "game/app/world_overlays.hpp"
#include "game/app/world_presentation.hpp"
#include "game/content/quests.hpp"
#include "game/ui/panels/appearance_panel.hpp"
#include "game/ui/panels/store_panel.hpp"
#include "game/world/unit.hpp"
#include "tests/game/app/wired_windows.hpp"
#include "tests/support/drawn_text.hpp"

namespace {

using namespace quillmere;

// Puts a hero into an entered level with the store and presentation wired to a session the tests
// fill by hand. Tests add townsfolk to the session's level or players to its avatars, move the
// hero or the pointer's ray, and run the step or function that reacts. They then look at the
// windows, the outlines or the drawn text. The quests come from a file SetUp writes, and TearDown
// loads from elsewhere before the base fixture is taken down.
class presentation_wired : public app_test::wired_windows {
protected:
    store_panel store;
    appearance_panel appearance;
    world_session session;
    // An alias into the session, so a player added or cleared here is what the wired presentation
    // sees. It must stay declared after session, since members are initialised in order of
    // declaration.
    avatar_map& avatars = session.avatars;

    void SetUp() override {
        app_test::wired_windows::SetUp();
        if (IsSkipped()) return;
        use_front_screen();
        playing = true;
        enter_level();
        objects->folder.write("quests/quests.json", R"({"quests": [{"id": "wolves", "title": "Wolves"}]})");
        // The file has to be written before this load; the quest marker test dereferences
        // find_quest("wolves") without a check.
        load_quests(objects->folder.str());
        store.asset_root = objects->assets_root;
        store.set_site("http://127.0.0.1:9");  // nothing listens: the store keeps its catalogue
        wire_store(objects->game, store, appearance, nullptr);
        wire_presentation(objects->game, session);
    }

    void TearDown() override {
        // The quests are loaded by a free function and are not part of the fixture, so they are
        // replaced here. objects can be null when SetUp was skipped, hence the second path.
        load_quests(objects ? objects->folder.str() + "/none" : std::string("none"));
        app_test::wired_windows::TearDown();
    }

    // The update's distance step, then the panels.
    void frame() {
        // The distance step goes first, so the panels are drawn with the windows it closed already
        // gone.
        step(objects->seams.world, world_step::panels_by_distance)(0.016f);
        draw_frame_ui(objects->game);
    }

    // The reference points into a vector: the next add_npc may move the elements and leave it
    // dangling, and clearing the list ends it. Only the quest role is given a quest to offer.
    level_npc& add_npc(const std::string& name, const std::string& role, const glm::vec3& position) {
        level_npc made;
        made.name = name;
        made.role = role;
        made.quest = role == "quest" ? "wolves" : "";
        made.position = position;
        made.reach = 2.0f;
        session.level.npcs.push_back(made);
        return session.level.npcs.back();
    }
};

TEST_F(presentation_wired, townsfolk_windows_close_once_the_hero_leaves_the_keepers_reach) {
    // Keepers 50 apart, each of reach 2; the market's level has no market, so it opens by key.
    struct row {
        const char* window;
        const char* role;
        std::function<bool()> open;
        std::function<void()> close;
        // Open after standing 1.9, 2.1 and 4.1 from the keeper: o open, x closed.
        const char* after;
    };
    const window_controls& w = objects->seams.windows;
    const row rows[] = {
        {"counter", "merchant", [&] { return counter.is_open(); }, [&] { counter.close(); }, "oxx"},
        {"market", "market", [&] { return market.is_open(); }, [&] { market.set_open(false); }, "oxx"},
        {"altar", "upgrade", [&] { return altar.is_open(); }, [&] { altar.close(); }, "oxx"},
        {"board", "bulletin", [&] { return social.board.is_open(); }, [&] { social.board.set_open(false); }, "oxx"},
        {"quest dialog", "quest", [&] { return menus.quest.is_open(); }, [&] { menus.quest.close(); }, "oox"},
        {"appearance", "appearance", [&] { return appearance.is_open(); }, [&] { appearance.close(); }, "oox"},
    };
    // With a reach of 2, 1.9 is inside, 2.1 is past the reach but within twice it, and 4.1 is past
    // both. So "oxx" closes beyond 2 and "oox" only beyond 4.
    const float offsets[] = {1.9f, 2.1f, 4.1f};
    float z = 0.0f;
    for (const row& r : rows) {
        session.level.npcs.clear();
        // The keeper stands 30 above the hero, so the check must leave height out; otherwise the
        // windows would close even right beside him. The npc is copied, so it does not depend on
        // the list's storage.
        const level_npc keeper = add_npc(std::string("keeper of the ") + r.window, r.role, {0.0f, 30.0f, z});
        for (int i = 0; i < 3; ++i) {
            // The hero returns to the keeper for each offset, and a frame there shows that the
            // window stays open before he walks off.
            objects->player->place_at({0.0f, 0.0f, z});
            if (std::string(r.role) == "market") {
                w.market.set_open(true);
            } else {
                serve_townsfolk(objects->game, &keeper);
            }
            frame();
            ASSERT_TRUE(r.open()) << r.window << " opens beside its keeper";
            objects->player->place_at({offsets[i], 0.0f, z});
            frame();
            EXPECT_EQ(r.open(), r.after[i] == 'o') << r.window << " with the hero " << offsets[i] << " away";
            // Closes what this offset may have left open, so the next round starts from a closed
            // window.
            r.close();
        }
        z += 50.0f;
    }
    // The bag went with the counter.
    EXPECT_FALSE(bag.is_open());
}

TEST_F(presentation_wired, the_windows_ask_whether_a_keeper_has_the_hero_in_reach) {
    add_npc("Warden", "guild", {0.0f, 0.0f, 1.5f});
    add_npc("Mentor", "respec", {0.0f, 0.0f, -3.0f});
    objects->player->place_at(glm::vec3(0.0f));
    // The Warden is 1.5 away, inside his reach of 2, while the Mentor is 3 away.
    EXPECT_TRUE(objects->seams.npc_within_reach("guild"));
    EXPECT_FALSE(objects->seams.npc_within_reach("respec"));
    EXPECT_FALSE(objects->seams.menu.mentor_near());
    objects->player->place_at({0.0f, 0.0f, -1.0f});
    // From z -1 to the Mentor at z -3 is exactly 2, so the edge of the reach counts as inside.
    EXPECT_TRUE(objects->seams.menu.mentor_near());
}

TEST_F(presentation_wired, other_players_take_the_target_and_hover_outlines_and_lose_them_once) {
    world_looks looks(objects->scene);
    objects->player->place_at({5.0f, 0.0f, -6.0f});  // beside the pointer's way
    objects->world.add(objects->player);
    avatar& other = avatars[7];
    other.unit = std::make_shared<remote_avatar>(7, "Ann", faction::humans, 100.0f);
    other.unit->set_position(glm::vec3(0.0f));
    other.model = std::make_shared<orv::gltf_instance_3d>(hero_model);
    objects->world.add(other.unit);

    // Both rays start at the same point. One goes straight up and meets nobody; the other runs
    // along z through Ann at the origin, with the hero 5 to the side.
    const orv::ray at_sky{{0.0f, 1.0f, -20.0f}, {0.0f, 1.0f, 0.0f}};
    const orv::ray at_ann{{0.0f, 1.0f, -20.0f}, {0.0f, 0.0f, 1.0f}};
    objects->player->set_target(other.unit);
    // With the pointer on nobody, Ann has only the target's look, the thinner of the two.
    update_cursor_and_outlines(objects->game, looks, session.level, nullptr, nullptr, at_sky);
    EXPECT_FLOAT_EQ(other.model->outline_width(), 0.0035f);
    EXPECT_EQ(other.model->outline_colour(), glm::vec3(1.0f, 0.85f, 0.45f));

    update_cursor_and_outlines(objects->game, looks, session.level, nullptr, nullptr, at_ann);
    EXPECT_FLOAT_EQ(other.model->outline_width(), 0.006f) << "the hover look wins";
    EXPECT_EQ(other.model->outline_colour(), glm::vec3(1.0f));

    objects->player->set_target(nullptr);
    // Neither target nor hovered now, so the outline given earlier is taken off by setting its
    // width to zero.
    update_cursor_and_outlines(objects->game, looks, session.level, nullptr, nullptr, at_sky);
    EXPECT_FLOAT_EQ(other.model->outline_width(), 0.0f);
    // Switched off once: an outline set since by someone else stays.
    other.model->set_outline(0.5f, glm::vec3(0.0f));
    update_cursor_and_outlines(objects->game, looks, session.level, nullptr, nullptr, at_sky);
    EXPECT_FLOAT_EQ(other.model->outline_width(), 0.5f);

    // A player who left has no body to outline.
    objects->player->set_target(other.unit);
    // Ann is still the hero's target and in the world, but her body is found through this map.
    // Clearing it also destroys the avatar that other refers to, so other must not be used from
    // here on.
    avatars.clear();
    update_cursor_and_outlines(objects->game, looks, session.level, nullptr, nullptr, at_sky);
    EXPECT_TRUE(looks.outlined.empty());
}

TEST_F(presentation_wired, quest_markers_follow_the_quest_log) {
    auto& game = objects->game;
    overlook_origin();
    add_npc("Bran", "quest", {-4.0f, 0.0f, -2.0f});
    const quest& wolves = *find_quest("wolves");

    // The marker's colours: its shadow, then its text.
    auto marker = [&](const std::string& text) {
        // Each call draws a whole ImGui frame holding just the overlays, and the texts are looked
        // up once it has ended.
        objects->imgui->begin_frame();
        draw_world_overlays(game, session);
        objects->imgui->end_frame();
        std::vector<ImU32> colours;
        for (const auto& drawn : qm_test::find_all_drawn(text)) colours.push_back(drawn.colour);
        return colours;
    };
    const ImU32 shadow = IM_COL32(0, 0, 0, 200);
    // Gold "?" is a quest on offer, grey "?" one taken but not done, gold "!" one ready to hand
    // in; a finished quest shows neither.
    EXPECT_EQ(marker("?"), (std::vector<ImU32>{shadow, IM_COL32(255, 214, 72, 255)})) << qm_test::drawn_text_dump();
    menus.quests.take(wolves);
    EXPECT_EQ(marker("?"), (std::vector<ImU32>{shadow, IM_COL32(170, 170, 170, 255)}));
    menus.quests.mark_ready(wolves);
    EXPECT_EQ(marker("!"), (std::vector<ImU32>{shadow, IM_COL32(255, 214, 72, 255)}));
    menus.quests.finish(wolves);
    EXPECT_TRUE(marker("?").empty());
    EXPECT_TRUE(marker("!").empty());

    // Beyond 70 units no marker shows.
    menus.quests = quest_log();
    // A fresh log puts the quest on offer again. Seeing the marker first proves that the move to z
    // 75, and not the log, is what hides it.
    EXPECT_FALSE(marker("?").empty());
    session.level.npcs.back().position = {-4.0f, 0.0f, 75.0f};
    EXPECT_TRUE(marker("?").empty());
}

}  // namespace
