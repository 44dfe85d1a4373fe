// The game program as main builds it, driven through its own window passes, key chain and server
// connection: every seam is wired, other players (hidden, casting, in status looks) show as they
// should, a worn skin dresses the hero, the HUD's pity and tooltips and the minimap's clock take
// what they must, and Escape and M work through the windows in their order.
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include <imgui_internal.h>

#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "game/app/key_codes.hpp"
#include "game/content/skills.hpp"
#include "game/content/skins.hpp"
#include "game/content/spell_from_skill.hpp"
#include "game/ui/item_presentation.hpp"
#include "tests/game/app/program_fixture.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tools/sample_skins.hpp"

namespace {

using namespace quillmere;
using app_test::fake_input;
using app_test::program_test;
using net::id_of;
using net::message_id;
using qm_test::payload;

std::string joined(const std::vector<std::string>& names) {
    std::string all;
    for (const std::string& name : names) all += name + " ";
    return all;
}

// The experience report that also carries the action bar (the hero's figures otherwise zero).
qm_test::payload experience_with_bar(const std::string& bar) {
    qm_test::payload m(net::id_of(net::message_id::experience_gained));
    m.u64(0).u64(0).u8(1).u64(100).u64(0).u8(0).u8(0).str("").str("").str(bar).u64(0);
    return m;
}

TEST_F(program_test, every_seam_of_the_programs_wiring_is_filled) {
    EXPECT_TRUE(missing_seams(program->seams).empty()) << joined(missing_seams(program->seams));
    EXPECT_TRUE(missing_session_hooks(program->session).empty()) << joined(missing_session_hooks(program->session));
}

TEST_F(program_test, a_seam_or_session_hook_left_empty_stops_the_start_and_is_named) {
    EXPECT_NO_THROW(program->check_wiring());
    program->seams.windows.whole_map.toggle = nullptr;
    program->session.particles = nullptr;
    try {
        program->check_wiring();
        ADD_FAILURE() << "empty seams passed the check";
    } catch (const unwired_seams& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("windows.whole_map.toggle"), std::string::npos) << what;
        EXPECT_NE(what.find("session.particles"), std::string::npos) << what;
    }
}

TEST_F(program_test, tooltips_look_into_nothing_of_the_program_once_it_has_gone) {
    const item_definition* potion = find_item("potion_health_small");
    ASSERT_NE(potion, nullptr);
    // A draw command with a texture other than the font atlas's: the tooltip's picture.
    const auto tooltip_picture = [potion] {
        qm_test::imgui_harness ui;
        bool pictured = false;
        // A new window shows from its second frame.
        ui.frames(2, [&] {
            ImGui::Begin("tip");
            draw_item_tooltip(*potion, 0, nullptr, false);
            ImGui::End();
        });
        const ImDrawData* drawn = ui.draw_data();
        for (int i = 0; i < drawn->CmdListsCount; ++i) {
            for (const ImDrawCmd& cmd : drawn->CmdLists[i]->CmdBuffer)
                pictured = pictured || cmd.TextureId != ui.io().Fonts->TexID;
        }
        return pictured;
    };
    EXPECT_TRUE(tooltip_picture()) << "while the program runs, its icon cache gives the tooltip its picture";
    program.reset();
    // Left set, the next tooltip would call into the destroyed icon cache.
    ASSERT_FALSE(has_item_icon_lookup()) << "the tooltips still look into the program's icon cache";
    EXPECT_FALSE(tooltip_picture());
}

TEST_F(program_test, hidden_players_lose_plate_and_bubble_but_keep_their_deeds) {
    enter_world();
    join(20, "Sly", "rogue", {2.0f, 0.0f, 1.0f});
    join(21, "Pal", "priest", {-2.0f, 0.0f, 1.0f});
    server.send_frame(payload(id_of(message_id::party_roster))
                          .u8(2)
                          .u32(hero_id).str("Hero").str("warrior").f32(100).f32(100).vec3(0, 0, 4).str("meadow")
                          .u32(21).str("Pal").str("priest").f32(100).f32(100).vec3(-2, 0, 1).str("meadow"));
    settle();
    ASSERT_TRUE(qm_test::was_drawn("Sly")) << qm_test::drawn_text_dump();
    ASSERT_TRUE(qm_test::was_drawn("Pal"));

    statuses(20, {{status_kind::hidden, "stealth"}});
    statuses(21, {{status_kind::hidden, "stealth"}});
    settle();
    // The stranger is out of sight; the party member stays seen, in the hidden look.
    ASSERT_TRUE(program->session.avatars.at(20).hidden);
    ASSERT_FALSE(program->session.avatars.at(21).hidden);
    EXPECT_FALSE(qm_test::was_drawn("Sly")) << "a hidden stranger's plate gives them away";
    EXPECT_TRUE(qm_test::was_drawn("Pal")) << "a hidden party member the hero sees keeps its plate";

    // Both lines reach the chat window; only the party member's floats over its head too.
    server.send_frame(payload(id_of(message_id::chat)).u8(net::chat_nearby).str("Sly").str("psst").u8(0));
    server.send_frame(payload(id_of(message_id::chat)).u8(net::chat_nearby).str("Pal").str("over here").u8(0));
    settle();
    EXPECT_EQ(qm_test::find_all_drawn("over here").size(), qm_test::find_all_drawn("psst").size() + 1)
        << qm_test::drawn_text_dump();

    // A blow from the hidden stranger still has its source.
    std::vector<world_event> seen;
    program->events.add_listener([&seen](const world_event& e) { seen.push_back(e); });
    report_event(1, 20, hero_id, 5.0f, "backstab");
    settle();
    const auto blow = std::find_if(seen.begin(), seen.end(), [&](const world_event& e) {
        return e.kind == world_event_kind::damaged && e.target_id == program->player->id();
    });
    ASSERT_NE(blow, seen.end());
    EXPECT_EQ(blow->source_id, program->session.avatars.at(20).unit->id());

    // Out of hiding, the stranger is back in the world and seen.
    statuses(20, {});
    settle();
    EXPECT_FALSE(program->session.avatars.at(20).hidden);
    EXPECT_NE(program->world.find(program->session.avatars.at(20).unit->id()), nullptr);
}

TEST_F(program_test, another_players_cast_shows_on_its_avatar_and_walking_keeps_it_on_the_upper_body) {
    enter_world();
    join(30, "Wren", "magician", {1.5f, 0.0f, 1.0f});
    settle();
    ASSERT_EQ(program->session.avatars.count(30), 1u);
    avatar& wren = program->session.avatars.at(30);
    const auto animator = wren.model->animator();
    const auto glows = [&] {
        return std::count_if(program->looks.particles.effects().begin(), program->looks.particles.effects().end(),
                             [](const spell_effect_entry& e) { return e.caster == 30 && e.emitter; });
    };

    // A spell that walking would break: the whole body casts, as long as its cast time.
    const auto fireball = make_spell(*find_skill("fireball"));
    ASSERT_TRUE(fireball && fireball->moving_interrupts && fireball->cast_time > 0.0f);
    report_event(3, 30, 0, fireball->cast_time, "fireball");
    settle();
    EXPECT_FALSE(wren.layered);
    EXPECT_EQ(wren.cast_clip, fireball->animation);
    EXPECT_GT(wren.cast_hold, 0.0f);
    ASSERT_TRUE(animator->current_clip());
    EXPECT_EQ(animator->current_clip()->name, wren.look.clips.casting);  // the body has no clip of the spell's name
    EXPECT_EQ(glows(), 1);

    // Cancelled: the glow goes and the motion clip comes back.
    report_event(3, 30, 0, 0.0f, "fireball");
    settle();
    EXPECT_EQ(glows(), 0);
    EXPECT_EQ(animator->current_clip()->name, wren.look.clips.idle);

    // A spell cast on the move, begun standing: the body casts; once walking, the arms go on casting.
    report_event(3, 30, 0, 1.0f, "arcane_bolt");
    settle();
    EXPECT_TRUE(wren.layered);
    EXPECT_FALSE(wren.layer_playing);
    server.send_frame(payload(id_of(message_id::players_moved)).u16(1).u32(30).vec3(1.5f, 0.0f, 0.0f).f32(0.0f).u8(1));
    settle();
    EXPECT_TRUE(wren.layer_playing);
    EXPECT_TRUE(animator->has_layer());
    EXPECT_EQ(animator->current_clip()->name, wren.look.clips.walk);

    // A level reached: the burst on the avatar, the ring on the ground and a line in the log.
    const std::size_t rings = program->looks.effects.mesh_effects().size();
    report_event(4, 30, 0, 6.0f, "");
    settle();
    EXPECT_TRUE(std::any_of(program->looks.particles.effects().begin(), program->looks.particles.effects().end(),
                            [](const spell_effect_entry& e) { return e.celebrant == 30; }));
    EXPECT_GT(program->looks.effects.mesh_effects().size(), rings);
    const auto& lines = program->social.log.lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const auto& l) { return l.text == "Wren reached level 6"; }));
}

TEST_F(program_test, other_players_wear_the_looks_of_their_statuses) {
    enter_world();
    join(40, "Ada", "warrior", {2.0f, 0.0f, 1.0f});
    settle();
    statuses(40, {{status_kind::might, "bloodlust"}, {status_kind::might, "enrage"}});
    settle();
    avatar& ada = program->session.avatars.at(40);
    EXPECT_EQ(ada.model->material(), program->materials.enrage);
    statuses(40, {{status_kind::might, "shadowform"}});
    settle();
    EXPECT_EQ(ada.model->material(), program->materials.shadowform);
    statuses(40, {});
    settle();
    EXPECT_EQ(ada.model->material(), nullptr);
}

TEST_F(program_test, a_worn_skin_with_a_body_dresses_the_hero_and_its_portrait) {
    enter_world("warrior");
    const auto plain_body = program->player->model_instance();
    const std::string skin_body = skin_model_for_side(tools::sample_body_skin, "warrior", "humans");
    ASSERT_FALSE(skin_body.empty()) << "the sample content has a skin with bodies";

    server.send_frame(payload(id_of(message_id::skin_worn)).str(tools::sample_body_skin));
    settle();
    EXPECT_EQ(program->session.dressing.worn_skin, tools::sample_body_skin);
    EXPECT_EQ(program->session.dressing.dressed_skin_model, skin_body);
    EXPECT_NE(program->player->model_instance(), plain_body);
    EXPECT_EQ(program->player->model_instance()->model(), program->wardrobe.load_model(skin_body));
    // The portrait shows the hero in it too.
    EXPECT_EQ(program->sheet_stage.look().skin, tools::sample_body_skin);
    ASSERT_TRUE(program->sheet_stage.avatar());
    EXPECT_EQ(program->sheet_stage.avatar()->model(), program->wardrobe.load_model(skin_body));

    // Taken off: the armour's own body again.
    server.send_frame(payload(id_of(message_id::skin_worn)).str(""));
    settle();
    EXPECT_NE(program->player->model_instance()->model(), program->wardrobe.load_model(skin_body));
}

// The badge of pity shows among what was done to the hero.
bool pity_shown() {
    const ImGuiWindow* row = ImGui::FindWindowByName("##what_was_done_to_you");
    return row && row->Active;
}

TEST_F(program_test, pity_shows_only_where_players_may_fight) {
    enter_world("warrior", "arena");
    pass();
    EXPECT_TRUE(pity_shown()) << "no honour on a level of player fights";
    server.send_frame(payload(id_of(message_id::travelled)).str("meadow").u8(0).u8(1).u8(1));
    ASSERT_TRUE(passes_until([&] { return program->session.level_name == "meadow"; }));
    pass();
    pass();
    EXPECT_FALSE(pity_shown()) << "pity on a peaceful level";
}

TEST_F(program_test, tooltips_count_granted_health_for_the_heros_calling) {
    enter_world("warrior");
    item_definition belt;
    belt.id = "test_belt";
    belt.name = "Belt";
    belt.grants.health = 5;
    const auto effect_line = [&] {
        for (const tooltip_line& line : item_tooltip_lines(belt, 0, nullptr, false)) {
            if (line.text.find(" health") != std::string::npos && line.text.rfind("+5 ", 0) != 0) return line.text;
        }
        return std::string();
    };
    set_tooltip_class("");
    pass();
    EXPECT_EQ(effect_line(), "+40 health");  // 8 a point for a warrior, 6 for one without a calling
}

TEST_F(program_test, the_minimap_clock_is_the_servers_and_empty_without_it) {
    enter_world();
    pass();
    const std::time_t now = std::time(nullptr);
    char local[16];
    std::strftime(local, sizeof local, "%H:%M", std::localtime(&now));
    EXPECT_TRUE(qm_test::was_drawn("0,4")) << "the position readout";
    EXPECT_FALSE(qm_test::was_drawn(local)) << "no clock while the server's is unknown";
}

TEST_F(program_test, the_minimap_clock_reads_the_servers_clock) {
    enter_world("warrior", "meadow", true);
    pass();
    EXPECT_TRUE(qm_test::was_drawn("13:07")) << qm_test::drawn_text_dump();
}

TEST_F(program_test, escape_closes_the_menu_before_the_whole_map_and_m_opens_the_map) {
    enter_world();
    tap(key_escape);  // nothing open and no target: the menu
    ASSERT_TRUE(program->menus.menu.is_open());
    tap(key_m);
    ASSERT_TRUE(program->large_map.is_open());
    tap(key_escape);
    EXPECT_FALSE(program->menus.menu.is_open());
    EXPECT_TRUE(program->large_map.is_open());
    tap(key_escape);
    EXPECT_FALSE(program->large_map.is_open());
    tap(key_escape);
    EXPECT_TRUE(program->menus.menu.is_open());
}

TEST_F(program_test, escape_drops_an_aimed_spell_before_it_closes_the_whole_map) {
    enter_world("magician");
    server.send_frame(experience_with_bar("meteor_storm"));
    settle();
    tap('1');
    ASSERT_EQ(program->state.armed_slot, 0) << "a ground spell waits for its point";
    tap(key_m);
    ASSERT_TRUE(program->large_map.is_open());
    tap(key_escape);
    EXPECT_EQ(program->state.armed_slot, -1);
    EXPECT_TRUE(program->large_map.is_open());
    tap(key_escape);
    EXPECT_FALSE(program->large_map.is_open());
}

TEST_F(program_test, escape_closes_the_marketplace_before_the_whole_map) {
    enter_world("warrior", "arena");  // its market trader stands at the spawn
    tap(key_h);
    ASSERT_TRUE(program->market.is_open());
    tap(key_m);
    ASSERT_TRUE(program->large_map.is_open());
    tap(key_escape);
    EXPECT_FALSE(program->market.is_open());
    EXPECT_TRUE(program->large_map.is_open());
    tap(key_escape);
    EXPECT_FALSE(program->large_map.is_open());
}

TEST_F(program_test, a_key_the_keys_page_takes_or_refuses_does_not_walk_the_hero) {
    enter_world();
    ASSERT_TRUE(click_button("Off we go")) << "the release notes close first";
    tap(key_escape);
    ASSERT_TRUE(click_button("Options"));
    ASSERT_TRUE(click_text("Keys")) << qm_test::drawn_text_dump();
    // The row's button sits right of its label, showing the bound key; found again before each
    // click, as the page's lines may move.
    const auto key_button = [](const std::string& bound) {
        std::optional<ImVec2> button;
        const auto label = qm_test::find_drawn("Bar slot 2");
        if (!label) return button;
        for (const auto& at : qm_test::find_all_drawn(bound)) {
            if (at.min.x > label->max.x && std::abs(at.centre().y - label->centre().y) < 6.0f) button = at.centre();
        }
        return button;
    };
    ASSERT_TRUE(steady_text("Bar slot 2"));
    const auto button = key_button("2");
    ASSERT_TRUE(button) << qm_test::drawn_text_dump();
    click(*button);
    ASSERT_TRUE(program->menus.menu.is_capturing_key());

    // W is one the game keeps: refused, the row waits on, and the hero stays where it is.
    const glm::vec3 before = program->player->position();
    fake_input::now().keys.insert(key_w);
    for (int i = 0; i < 10; ++i) pass();
    EXPECT_TRUE(program->menus.menu.is_capturing_key());
    EXPECT_FALSE(program->menus.menu.message().empty());
    EXPECT_LT(glm::distance(program->player->position(), before), 0.01f) << "the refused W walked the hero";
    fake_input::now().keys.erase(key_w);
    pass();

    // Escape ends the wait.
    tap(key_escape);
    EXPECT_FALSE(program->menus.menu.is_capturing_key());

    // X (run on) is free to take: the slot gets it, and the same press does not set the hero
    // running.
    ASSERT_TRUE(steady_text("Bar slot 2"));
    const auto again = key_button("2");
    ASSERT_TRUE(again) << qm_test::drawn_text_dump();
    click(*again);
    ASSERT_TRUE(program->menus.menu.is_capturing_key()) << qm_test::drawn_text_dump();
    tap(key_x);
    EXPECT_FALSE(program->menus.menu.is_capturing_key());
    EXPECT_EQ(program->settings.keys["slot_2"], key_x);
    EXPECT_FALSE(program->state.autorun) << "the taken X set the hero running";
    for (int i = 0; i < 5; ++i) pass();
    EXPECT_LT(glm::distance(program->player->position(), before), 0.01f) << "the taken X walked the hero";
    EXPECT_TRUE(program->menus.menu.is_open());

    // Closed, the menu gives the keys back: W walks again.
    program->menus.menu.set_open(false);
    fake_input::now().keys.insert(key_w);
    for (int i = 0; i < 10; ++i) pass();
    fake_input::now().keys.erase(key_w);
    EXPECT_GT(glm::distance(program->player->position(), before), 0.5f) << "W no longer walks";
}

}  // namespace
