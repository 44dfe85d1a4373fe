/*
 * Checks what key presses and mouse buttons do in the world: using bar slots, drinking, casting,
 * targeting, talking to townsfolk and opening windows. The fixture loads a small item table and
 * puts flag-backed windows behind the game's window switches, so a test can see what was opened
 * without drawing panels. Keys and buttons go straight to the handlers, while the cursor's place
 * is faked and must be polled before a click. Outcomes are read from the shared state, the hero,
 * the log and console, and, once connected, the types of the messages sent.
 */
#include <map>

#include <gtest/gtest.h>

#include "game/app/bar_use.hpp"
#include "game/app/hero_control.hpp"
#include "game/app/input_commands.hpp"
#include "game/app/key_codes.hpp"
#include "game/app/level_entry.hpp"
#include "game/app/panel_requests.hpp"
#include "game/app/world_overlays.hpp"
#include "game/app/world_queries.hpp"
#include "game/content/items.hpp"
#include "game/ui/hud.hpp"
#include "game/world/builder/level_bounds.hpp"
#include "game/world/builder/level_scene.hpp"
#include "game/world/level/level_writer.hpp"
#include "tests/game/app/control_fixture.hpp"
#include "tests/game/world/test_unit.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/item_fixtures.hpp"

namespace {

using namespace quillmere;
using app_test::fake_input;
using qm_test::test_unit;

// The drinks cover the three kinds of effect: a share of health, a share of mana and a timed
// status. Ore and arrows have no drink entry, so they can stand in the bag without being
// drinkable.
const char* drink_items = R"([
  {"id": "red_potion", "name": "Red Draught", "type": "consumable", "stack_max": 20, "drink": {"health": 0.5}},
  {"id": "blue_potion", "name": "Blue Draught", "type": "consumable", "stack_max": 20, "drink": {"mana": 0.25}},
  {"id": "renewal_potion", "name": "Renewal", "type": "consumable", "stack_max": 20,
   "drink": {"status": "renewal", "magnitude": 2, "seconds": 10}},
  {"id": "ore", "name": "Ore", "type": "material", "stack_max": 20},
  {"id": "arrow", "name": "Arrow", "type": "material", "stack_max": 99}
])";

// Stand-in windows answering from flags.
struct fake_window {
    bool open = false;
    bool is_open() const { return open; }
    void set_open(bool value) { open = value; }
    // The switch works on this very object, so the window has to stay at its address for as long
    // as the switch is in use.
    void wire(window_switch& w) { w = switch_for(*this); }
};

class commands_gl : public app_test::control_test {
protected:
    // Replaces the window switches and their hooks after the base has built the game; when the
    // base skips, there is nothing to replace.
    void SetUp() override {
        control_test::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(qm_test::use_items(drink_items));
        auto& w = objects->seams.windows;
        for (auto& [name, window] : std::map<std::string, window_switch*>{{"menu", &w.game_menu},
                                                                       {"bag", &w.bag},
                                                                       {"skills", &w.skills},
                                                                       {"map", &w.whole_map},
                                                                       {"guild", &w.guild},
                                                                       {"market", &w.market},
                                                                       {"board", &w.board},
                                                                       {"gm", &w.game_master}}) {
            // The first use of a name creates its window inside the map. A std::map does not move
            // its elements when more are added, so switches wired earlier still point at the right
            // flags.
            windows[name].wire(*window);
        }
        // Nothing waits for a key, and the rest of the controls answer quietly.
        w.capturing_key = [] { return false; };
        // These hooks do nothing, but they must be set: a key or click may reach one of them, and
        // an unset function cannot be called. A test that cares about one puts its own in place.
        w.rebind_key = [](int) {};
        w.set_lights_on = [](bool) {};
        w.focus_chat = [] {};
        w.player_menu_open = [] { return false; };
        w.close_player_menu = [] {};
        w.open_player_menu = [](std::uint32_t, const std::string&, bool, bool) {};
        // The tests rely on this yaw: what they place at negative z is ahead of the hero and on
        // the screen.
        objects->camera->set_yaw(0.0f);  // looking down -z
        objects->scene->set_camera(objects->camera);
    }
    // The item table is shared by the whole process, so it is emptied before the next test can see
    // it.
    void TearDown() override {
        qm_test::use_items("[]");
        control_test::TearDown();
    }

    void key(int code) { handle_key(objects->game, session, code); }
    void button(int which, bool pressed) { handle_mouse_button(objects->game, session, which, pressed); }
    // The unit has 100 health and the monsters' side. The world holds it too, so a test may drop
    // the returned pointer and still have an enemy standing there.
    std::shared_ptr<test_unit> enemy(const std::string& name, glm::vec3 where) {
        auto made = std::make_shared<test_unit>(name, faction::monsters, 100.0f, where);
        objects->world.add(made);
        return made;
    }
    // Gives the bar's own spell rather than the argument, so a test can set one more field after
    // placing it. The bar hands it out as const, hence the cast.
    spell& put_spell(std::size_t slot, spell made) {
        objects->player->cast_bar().set_slot(slot, made);
        return const_cast<spell&>(*objects->player->cast_bar().spell_in_slot(slot));
    }
    // No cooldown and a range of 100, so that neither of them is the reason a cast is refused.
    static spell make_spell(const std::string& name, spell_targeting targeting, spell_effect effect) {
        spell s;
        s.id = name;
        s.name = name;
        s.targeting = targeting;
        s.effect = effect;
        s.cooldown = 0.0f;
        s.range = 100.0f;
        return s;
    }
    // Only whole lines equal to the text count.
    int lines(const std::string& text) const { return static_cast<int>(std::count(log.begin(), log.end(), text)); }

    // Keyed by the short names given in SetUp. A test opens a window by setting its flag here and
    // sees the game's changes in the same flag.
    std::map<std::string, fake_window> windows;
};

// The pressed key is turned into the default key of the action it is bound to, and the handler
// then knows default keys alone. With slot_1 on L, L gives 1 and the freed 1 gives -1. When rest
// and autorun swap keys, X gives C and C gives X. Keys that no stored binding touches pass through
// unchanged.
TEST(command_key, a_rebound_action_acts_as_its_default_key_and_its_old_key_does_nothing) {
    struct row {
        stored_key_bindings stored;
        int pressed;
        int command;
    };
    const row rows[] = {
        {{{"slot_1", 'L'}}, 'L', '1'},
        {{{"slot_1", 'L'}}, '1', -1},
        {{{"slot_1", 'L'}}, 'B', 'B'},
        {{{"rest", 'X'}, {"autorun", 'C'}}, 'X', 'C'},
        {{{"rest", 'X'}, {"autorun", 'C'}}, 'C', 'X'},
        {{{"rest", 'X'}, {"autorun", 'C'}}, 282, 282},
        {{}, 258, 258},
    };
    for (const row& r : rows) EXPECT_EQ(command_key(r.stored, r.pressed), r.command) << r.pressed;
}

TEST_F(commands_gl, keys_use_slots_turn_pages_and_toggle_flags) {
    connect();
    objects->settings.keys = {{"slot_1", 'L'}};
    objects->inventory.add("red_potion", 3);
    objects->state.shown_bar[0] = "red_potion";
    key('L');
    // The lights stay as they were: L now means slot 1 and nothing else.
    EXPECT_TRUE(objects->state.lights_on);
    // Reading the sent types also uses them up, so the empty list after the next key speaks for
    // that key alone.
    EXPECT_EQ(sent_types(), std::vector<int>{28});  // one use-item request
    key('1');
    EXPECT_TRUE(sent_types().empty());

    // Turning to another page drops the armed slot, which would otherwise point at a different
    // spell, and clears the built level. F2 again, with page 1 already shown, must leave both
    // alone.
    objects->state.armed_slot = 3;
    key(key_f2);
    EXPECT_EQ(objects->state.bar_page, 1u);
    EXPECT_EQ(objects->state.armed_slot, -1);
    EXPECT_EQ(objects->state.built_level, "");
    objects->state.armed_slot = 2;
    objects->state.built_level = "built";
    key(key_f2);
    EXPECT_EQ(objects->state.armed_slot, 2);
    EXPECT_EQ(objects->state.built_level, "built");

    key('X');
    EXPECT_TRUE(objects->state.autorun);
    // Pressing a movement key takes over from autorun.
    key('W');
    EXPECT_FALSE(objects->state.autorun);
    key('B');
    EXPECT_TRUE(windows["bag"].open);
    key(298);  // F9 for an account that is no game master
    EXPECT_FALSE(windows["gm"].open);

    unit_models::log_catcher console;
    key('P');
    EXPECT_FALSE(objects->state.travelling);
    EXPECT_EQ(console.count("\033[32m", "quillmere-online: travelling off"), 1) << console.text();
    // This level has a market: its trader must stand within reach.
    ASSERT_TRUE(objects->client.level_has_market());
    // With no trader about, the key gives a hint in green and leaves the window shut.
    key('H');
    EXPECT_EQ(console.count("\033[32m", "find the market trader"), 1) << console.text();
    EXPECT_FALSE(windows["market"].open);
    level_npc trader;
    trader.name = "Trader";
    trader.role = "market";
    // At the hero's own place the distance is 0, so the trader is within reach.
    trader.position = objects->player->position();
    session.level.npcs = {trader};
    key('H');
    EXPECT_TRUE(windows["market"].open);
}

TEST_F(commands_gl, keys_do_nothing_outside_the_world_but_the_keys_page_takes_every_key) {
    std::vector<int> captured;
    objects->seams.windows.capturing_key = [&] { return true; };
    objects->seams.windows.rebind_key = [&](int code) { captured.push_back(code); };
    objects->state.armed_slot = 1;
    // While the keys page waits, even Escape is a key to bind. It must not reach its usual
    // command, and the armed slot shows that it did not.
    key(key_escape);
    EXPECT_EQ(captured, std::vector<int>{key_escape});
    EXPECT_EQ(objects->state.armed_slot, 1);

    objects->seams.windows.capturing_key = [] { return false; };
    // With capture off again, the handler itself has to drop keys while the game is not in the
    // world.
    playing = false;
    key('X');
    EXPECT_FALSE(objects->state.autorun);
}

// Each press undoes one thing, in a fixed order: the armed slot, then open windows, then the
// target. With nothing left to undo it opens the game menu, and once more closes it.
TEST_F(commands_gl, escape_backs_out_one_step_at_a_time) {
    const auto foe = enemy("foe", {0.0f, 0.0f, -5.0f});
    objects->player->set_target(foe);
    objects->state.armed_slot = 2;
    windows["bag"].open = true;
    key(key_escape);
    EXPECT_EQ(objects->state.armed_slot, -1);
    EXPECT_TRUE(windows["bag"].open);
    key(key_escape);
    EXPECT_FALSE(windows["bag"].open);
    EXPECT_EQ(objects->player->target(), foe);
    key(key_escape);
    EXPECT_EQ(objects->player->target(), nullptr);
    EXPECT_FALSE(windows["menu"].open);
    key(key_escape);
    EXPECT_TRUE(windows["menu"].open);
    key(key_escape);
    EXPECT_FALSE(windows["menu"].open);
}

TEST_F(commands_gl, tab_walks_the_enemies_ahead_nearest_and_most_central_first) {
    key(key_tab);  // nobody hostile within 60
    EXPECT_EQ(objects->player->target(), nullptr);
    // One unit past the limit of 60.
    enemy("far", {0.0f, 0.0f, -61.0f});
    const auto friendly = std::make_shared<test_unit>("friend", faction::humans, 100.0f, glm::vec3(0.0f, 0.0f, -3.0f));
    objects->world.add(friendly);
    const auto dead = enemy("dead", {0.0f, 0.0f, -2.0f});
    // More than its 100 health, so it is dead. It and the friend stand nearer than the enemies
    // added later, and neither may be picked.
    dead->take_damage(1000.0f);
    key(key_tab);
    EXPECT_EQ(objects->player->target(), nullptr);

    // Ahead at 10 scores 5; aside at 5 scores 2.5 + 90 + 1000.
    const auto ahead = enemy("ahead", {0.0f, 0.0f, -10.0f});
    const auto aside = enemy("aside", {5.0f, 0.0f, 0.0f});
    // The aside enemy is nearer, but its score of 1092.5 loses to 5: being in view counts for far
    // more than distance. Further presses go on to the next enemy and then round to the first.
    key(key_tab);
    EXPECT_EQ(objects->player->target(), ahead);
    key(key_tab);
    EXPECT_EQ(objects->player->target(), aside);
    key(key_tab);
    EXPECT_EQ(objects->player->target(), ahead);
}

TEST_F(commands_gl, drinks_are_asked_once_per_cooldown_and_refused_with_a_reason) {
    connect();
    auto& game = objects->game;
    objects->inventory.add("red_potion", 1);
    objects->inventory.add("renewal_potion", 2);
    drink_item(game, "red_potion");
    // The cooldown starts when the request is made, without waiting for the server's answer.
    EXPECT_FLOAT_EQ(objects->state.drink_cooldown, 1.0f);
    drink_item(game, "red_potion");  // cooling down: silent
    drink_item(game, "ore");         // no drink
    EXPECT_EQ(sent_types(), std::vector<int>{28});
    // The second call would have said that none were left if asking had taken the potion. The one
    // in the bag is still counted.
    EXPECT_TRUE(log.empty());

    drink_item(game, "blue_potion");  // none in the bag: said during the cooldown too
    EXPECT_EQ(lines("none left"), 1);

    // With the cooldown gone, the effect already running is the one reason left to refuse.
    objects->state.drink_cooldown = 0.0f;
    status_effect renewal;
    renewal.kind = status_kind::renewal;
    // The running effect carries the item's id, which ties it to the drink that gave it.
    renewal.id = "renewal_potion";
    renewal.time_left = 5.0f;
    objects->player->statuses().add(renewal);
    drink_item(game, "renewal_potion");
    EXPECT_EQ(lines("you already have that -- take it off first"), 1);
    // A refused drink starts no cooldown and sends nothing, so another can be drunk at once.
    EXPECT_EQ(objects->state.drink_cooldown, 0.0f);
    EXPECT_TRUE(sent_types().empty());
}

TEST_F(commands_gl, drink_reports_show_health_and_mana_as_whole_numbers) {
    auto& game = objects->game;
    // The health gained is passed in, and 34.5 is shown as 35. The mana gained is worked out here
    // from the item.
    apply_drink(game, *find_item("red_potion"), 34.5f);
    apply_drink(game, *find_item("renewal_potion"), 0.0f);
    // The drink gives 0.25 x 200 = 50: from 100 to 150, then to the full 200, then nothing. The
    // report shows what was gained, not what the drink could give.
    objects->player->set_max_mana(200.0f);
    objects->player->set_mana(100.0f);
    apply_drink(game, *find_item("blue_potion"), 0.0f);
    EXPECT_FLOAT_EQ(objects->player->mana(), 150.0f);
    apply_drink(game, *find_item("blue_potion"), 0.0f);
    apply_drink(game, *find_item("blue_potion"), 0.0f);  // full: nothing gained
    EXPECT_EQ(log, (std::vector<std::string>{"+35 hp (Red Draught)", "Renewal", "+50 mana (Blue Draught)",
                                             "+50 mana (Blue Draught)", "+0 mana (Blue Draught)"}));
}

TEST_F(commands_gl, bar_spells_pass_the_weapon_and_target_rules_before_the_cast) {
    auto& game = objects->game;
    unit_models::log_catcher console;
    // Aimed at oneself, the spell needs no target, so the refusal can come from the missing arrows
    // alone. The next two spells do the same for the weapon rules.
    put_spell(0, make_spell("Volley", spell_targeting::self, spell_effect::damage)).needs_arrow = true;
    objects->inventory.add("arrow", 5, 1);  // arrows of a higher level do not count
    use_bar_slot(game, 0);
    EXPECT_EQ(lines("no arrows left"), 1);

    put_spell(1, make_spell("Twin Cut", spell_targeting::self, spell_effect::damage)).two_blades = true;
    use_bar_slot(game, 1);
    EXPECT_EQ(lines("that needs a dagger in each hand"), 1);
    put_spell(2, make_spell("Cleave", spell_targeting::self, spell_effect::damage)).weapon = "axe";
    use_bar_slot(game, 2);
    EXPECT_EQ(lines("that needs a axe in hand"), 1);

    // A damage spell on a friend is refused before the attempt; healing an enemy is attempted.
    const auto pal = std::make_shared<test_unit>("pal", faction::humans, 100.0f, glm::vec3(0.0f, 0.0f, -3.0f));
    objects->world.add(pal);
    objects->player->set_target(pal);
    // Refused in yellow with the spell's name, and no cast begins.
    put_spell(3, make_spell("Bolt", spell_targeting::single_target, spell_effect::damage));
    use_bar_slot(game, 3);
    EXPECT_EQ(console.yellow("Bolt : that is not what they are for"), 1) << console.text();
    EXPECT_FALSE(objects->player->cast_bar().is_casting());
    put_spell(4, make_spell("Mend", spell_targeting::single_target, spell_effect::healing));
    objects->player->set_target(enemy("foe", {0.0f, 0.0f, -4.0f}));
    use_bar_slot(game, 4);
    // Without a name in front the text would match a refusal of Mend too. The count still at 1
    // means that Mend was let through.
    EXPECT_EQ(console.yellow("that is not what they are for"), 1);

    // Ground spells: a long reach arms the slot, a short one casts at once.
    put_spell(5, make_spell("Rain", spell_targeting::ground_area, spell_effect::damage)).range = 1.5f;
    // The line between the two lies from 1.0 up to 1.5. An armed slot waits for a click to say
    // where the spell lands.
    use_bar_slot(game, 5);
    EXPECT_EQ(objects->state.armed_slot, 5);
    // Cleared by hand, or the check after Stomp would see Rain's slot.
    objects->state.armed_slot = -1;
    put_spell(6, make_spell("Stomp", spell_targeting::ground_area, spell_effect::damage)).range = 1.0f;
    use_bar_slot(game, 6);
    EXPECT_EQ(objects->state.armed_slot, -1);

    use_bar_slot(game, 7);  // empty slot: nothing
    EXPECT_EQ(console.yellow("slot"), 0);
}

TEST_F(commands_gl, a_right_click_disarms_but_a_right_drag_only_turns_the_camera) {
    hero_controls controls;
    objects->state.armed_slot = 4;
    // Polled before the press, so that the engine knows where the cursor was when the turn began.
    fake_input::now().x = 100.0;
    poll();
    // Pressing the right button starts the turn and hides the cursor at once. Whether it was a
    // click or a drag is known at the release, so the slot stays armed until then.
    button(1, true);
    EXPECT_TRUE(objects->state.mouse_look);
    EXPECT_FALSE(objects->engine->window()->cursor_visible());
    for (int i = 0; i < 3; ++i) control_hero(objects->game, controls, 0.016f);  // skipped frames pass
    // 3 pixels from 100 is under the drag threshold, so the release counts as a click and disarms.
    fake_input::now().x = 103.0;
    poll();
    control_hero(objects->game, controls, 0.016f);
    button(1, false);
    EXPECT_EQ(objects->state.armed_slot, -1);
    EXPECT_TRUE(objects->engine->window()->cursor_visible());

    objects->state.armed_slot = 4;
    button(1, true);
    for (int i = 0; i < 3; ++i) control_hero(objects->game, controls, 0.016f);
    // 10 pixels from 103, a drag: the release ends the turn and leaves the slot armed.
    fake_input::now().x = 113.0;
    poll();
    control_hero(objects->game, controls, 0.016f);
    button(1, false);
    EXPECT_EQ(objects->state.armed_slot, 4);

    // Leaving the world while turning: the release still shows the cursor.
    button(1, true);
    playing = false;
    // The release must be handled even outside the world, or the cursor would stay hidden and the
    // camera would go on turning.
    button(1, false);
    EXPECT_FALSE(objects->state.mouse_look);
    EXPECT_TRUE(objects->engine->window()->cursor_visible());
}

TEST_F(commands_gl, left_clicks_use_the_bar_cast_armed_spells_talk_and_target) {
    connect();
    const glm::vec2 size = window_size(*objects->engine);
    objects->inventory.add("red_potion", 2);
    objects->state.shown_bar[1] = "red_potion";
    objects->state.armed_slot = 5;
    // The middle of the second slot, so the click lands well inside it.
    const glm::vec2 slot = hud::bar_slot_position(size, 1) + hud::bar_slot_size() * 0.5f;
    fake_input::now().x = slot.x;
    fake_input::now().y = slot.y;
    poll();
    // The bar is asked before the armed spell, so this click drinks the potion and casts nothing.
    button(0, true);
    EXPECT_EQ(sent_types(), std::vector<int>{28});
    EXPECT_EQ(objects->state.armed_slot, 5);  // the bar click used its own slot

    // Over the sky the armed slot waits.
    fake_input::now().x = size.x * 0.5f;
    fake_input::now().y = 5.0f;
    poll();
    // Without a point on the ground there is nowhere to cast, so the click neither casts nor
    // disarms.
    objects->state.ground_hit = false;
    button(0, true);
    EXPECT_EQ(objects->state.armed_slot, 5);
    // Disarmed, so that the next clicks are taken as clicks on the world.
    objects->state.armed_slot = -1;

    // A trader far off is named; the click does not reach it.
    objects->camera->set_target(objects->player->position());
    objects->camera->snap();
    level_npc trader;
    trader.name = "Trader";
    trader.role = "market";
    trader.reach = 4.0f;
    // 20 units ahead, against a reach of 4.
    trader.position = objects->player->position() + glm::vec3(0.0f, 0.0f, -20.0f);
    session.level.npcs = {trader};
    glm::vec2 on_screen;
    // The click is aimed at the trader's body, one unit above the ground at that spot, and turned
    // into screen pixels by the game's own camera.
    const glm::vec3 aim{trader.position.x, objects->terrain->height_at(trader.position.x, trader.position.z) + 1.0f,
                        trader.position.z};
    ASSERT_TRUE(objects->camera->world_to_screen(aim, size, on_screen));
    fake_input::now().x = on_screen.x;
    fake_input::now().y = on_screen.y;
    poll();
    button(0, true);
    EXPECT_EQ(lines("Come closer to Trader"), 1);

    // Clicking nothing clears the target.
    session.level.npcs.clear();
    // The enemy stands behind the view and the cursor still points where the trader was, so the
    // click hits nobody.
    objects->player->set_target(enemy("foe", {30.0f, 0.0f, 30.0f}));
    button(0, true);
    EXPECT_EQ(objects->player->target(), nullptr);
}

TEST_F(commands_gl, townsfolk_open_the_window_of_their_role) {
    auto& game = objects->game;
    std::vector<std::string> opened;
    auto& w = objects->seams.windows;
    bool counter = false;
    std::string counter_shop;
    // Acts as a toggle per shop. The merchant opens it; the outfitter finds another shop open, so
    // it stays open under the new name; the outfitter again finds the same shop and closes it.
    w.toggle_counter = [&](const std::string& shop) {
        counter = !(counter && counter_shop == shop);
        counter_shop = shop;
    };
    w.counter_open = [&] { return counter; };
    w.toggle_altar = [&](const std::string& title) { opened.push_back("altar " + title); };
    w.open_appearance_from = [&](const level_npc& npc) { opened.push_back("appearance " + npc.name); };
    w.open_quest_from = [&](const level_npc& npc, const quest&) { opened.push_back("quest " + npc.name); };
    auto npc = [](const std::string& name, const std::string& role) {
        level_npc made;
        made.name = name;
        made.role = role;
        made.position = glm::vec3(1.0f, 0.0f, 2.0f);
        made.reach = 3.5f;
        return made;
    };
    unit_models::log_catcher console;
    // No townsperson at all is allowed and does nothing.
    serve_townsfolk(game, nullptr);
    level_npc quester = npc("Sage", "quest");
    // The quest's id is not known, so there is no quest to open a window with.
    quester.quest = "no_such_quest";
    serve_townsfolk(game, &quester);
    EXPECT_TRUE(opened.empty());

    const level_npc stylist = npc("Stylist", "appearance");
    serve_townsfolk(game, &stylist);
    const level_npc guild = npc("Warden", "guild");
    const level_npc board = npc("Crier", "bulletin");
    serve_townsfolk(game, &guild);
    // Asked twice on purpose: a toggle would have closed the window again.
    serve_townsfolk(game, &guild);
    serve_townsfolk(game, &board);
    EXPECT_TRUE(windows["guild"].open);  // already open stays open
    EXPECT_TRUE(windows["board"].open);

    const level_npc trader = npc("Trader", "market");
    // This test never connects, and without the server's word the level has no market. The trader
    // says so and the window stays shut.
    serve_townsfolk(game, &trader);  // no market in this level
    EXPECT_EQ(console.count("\033[32m", "Trader does not deal here"), 1) << console.text();
    EXPECT_FALSE(windows["market"].open);

    const level_npc merchant = npc("Mira", "merchant");
    const level_npc outfitter = npc("Olaf", "outfitter");
    // The counter brings the bag along, since buying and selling need both.
    serve_townsfolk(game, &merchant);
    EXPECT_TRUE(counter);
    EXPECT_TRUE(windows["bag"].open);
    serve_townsfolk(game, &outfitter);  // switches shops, the bag stays
    EXPECT_EQ(counter_shop, "outfitter");
    EXPECT_TRUE(windows["bag"].open);
    // Closing the counter closes the bag with it.
    serve_townsfolk(game, &outfitter);
    EXPECT_FALSE(counter);
    EXPECT_FALSE(windows["bag"].open);
    EXPECT_EQ(console.count("\033[32m", "Mira :"), 1);

    // The altar takes the name with its brackets dropped as its title, while the spoken line keeps
    // the full name.
    const level_npc smith = npc("Smith (Altar)", "upgrade");
    const level_npc mentor = npc("Mentor", "respec");
    serve_townsfolk(game, &smith);
    serve_townsfolk(game, &mentor);
    EXPECT_EQ(console.count("\033[32m", "Smith (Altar) : three of a kind, and I will make it one"), 1) << console.text();
    EXPECT_TRUE(windows["skills"].open);
    // The whole list in order, which also shows that no one else in the test opened an appearance,
    // altar or quest window.
    EXPECT_EQ(opened, (std::vector<std::string>{"appearance Stylist", "altar Smith Altar"}));
}

TEST_F(commands_gl, the_death_window_offers_the_raisers_hand_or_getting_up_at_the_spawn) {
    connect();
    auto& client = objects->client;
    ASSERT_TRUE(client.respawn_costs_experience());  // the entered-world report says so
    // The cost is named because the server said that respawning takes experience.
    EXPECT_EQ(death_window_texts(client).line, "respawning costs 5% of this level");
    EXPECT_EQ(death_window_texts(client).button, "get up");

    session.level.spawns = {{"home", glm::vec3(8.0f, 0.0f, 3.0f), 45.0f, ""}};
    // Far more than the hero's health. Getting up is for the dead, so the test makes sure of that
    // first.
    objects->player->take_damage(10000.0f);
    ASSERT_FALSE(objects->player->is_alive());
    // Sends the request and moves the hero to the spawn in the same call, without waiting for an
    // answer.
    get_up(objects->game, session);
    EXPECT_EQ(sent_types(), std::vector<int>{23});
    EXPECT_NEAR(objects->player->position().x, 8.0f, 1e-4f);
    EXPECT_FLOAT_EQ(objects->player->facing(), 45.0f);
}

// A level lists more townsfolk than the world builder makes: the game looks at the ones it made
// only. The 257th, nearest of all to the hero, has no label and is neither talked to nor clicked;
// the 256th, the last one made, is.
TEST_F(commands_gl, townsfolk_past_the_bound_have_no_label_and_are_neither_talked_to_nor_picked) {
    session.levels_folder = objects->folder.str() + "/levels";
    // A bare terrain is enough: the bound is kept by the code that reads the level's list, not by
    // this builder.
    objects->seams.level.build = [](const level&, const progress_callback&) {
        return std::make_shared<orv::terrain_3d>(64.0f, 8);
    };
    level crowded;
    crowded.name = "crowded";
    // Index 255 is the last one made and index 256 the first left out.
    crowded.npcs.resize(max_level_townsfolk + 1);
    for (std::size_t i = 0; i < crowded.npcs.size(); ++i) {
        crowded.npcs[i].name = "Townsperson " + std::to_string(i);
        // More than 200 units away, so none of the crowd can be talked to or clicked by mistake.
        crowded.npcs[i].position = glm::vec3(200.0f, 0.0f, 200.0f + static_cast<float>(i));  // far off
    }
    // Turns one of the crowd into a trader with a reach of 4, at a place of the caller's choosing.
    const auto trader = [&crowded](std::size_t i, const std::string& name, glm::vec3 where) {
        level_npc& npc = crowded.npcs[i];
        npc.name = name;
        npc.role = "market";
        npc.reach = 4.0f;
        npc.position = where;
    };
    // The names do not tell the distance. Near Trader stands 3 units from the hero and Far Trader
    // 2, so a search without the bound would pick Far Trader.
    trader(max_level_townsfolk - 1, "Near Trader", glm::vec3(3.0f, 0.0f, 0.0f));
    trader(max_level_townsfolk, "Far Trader", glm::vec3(0.0f, 0.0f, -2.0f));
    write_level(crowded, session.levels_folder + "/crowded.json");
    // Entered from the file, so the full list goes through the writer and the loader before the
    // bound is tested.
    ASSERT_TRUE(quillmere::enter_level(objects->game, session, "crowded", ""));
    EXPECT_EQ(session.level.npcs.size(), max_level_townsfolk + 1) << "the record keeps what the file lists";
    EXPECT_EQ(level_map_markers(session.level).size(), max_level_townsfolk);
    objects->player->place_at(glm::vec3(0.0f));
    objects->camera->set_target(objects->player->position());
    objects->camera->snap();

    unit_models::log_catcher console;
    // Not connected, so there is no market here and the answer names the trader who was chosen.
    key(69);  // talk
    EXPECT_EQ(console.count("\033[32m", "Near Trader does not deal here"), 1) << console.text();

    const glm::vec2 size = window_size(*objects->engine);
    // Exactly where Far Trader would be standing, so a click that ignored the bound would hit him.
    const glm::vec3 aim{0.0f, objects->terrain->height_at(0.0f, -2.0f) + 1.0f, -2.0f};
    glm::vec2 on_screen;
    ASSERT_TRUE(objects->camera->world_to_screen(aim, size, on_screen));
    fake_input::now().x = on_screen.x;
    fake_input::now().y = on_screen.y;
    poll();
    button(0, true);
    EXPECT_EQ(console.text().find("Far Trader"), std::string::npos) << console.text();
    // A pick out of reach would have asked the hero to come closer in the log, so both places are
    // checked.
    EXPECT_TRUE(log.empty());

    objects->imgui->begin_frame();
    draw_world_overlays(objects->game, session);
    objects->imgui->end_frame();
    EXPECT_TRUE(qm_test::was_drawn("Near Trader")) << qm_test::drawn_text_dump();
    EXPECT_FALSE(qm_test::was_drawn("Far Trader")) << qm_test::drawn_text_dump();
}

TEST_F(commands_gl, the_nearest_townsperson_of_a_role_within_its_reach_and_the_body_to_outline) {
    const glm::vec3 at = objects->player->position();
    auto npc = [&](const std::string& name, const std::string& role, glm::vec3 offset, float reach) {
        level_npc made;
        made.name = name;
        made.role = role;
        made.position = at + offset;
        made.reach = reach;
        return made;
    };
    level& lv = session.level;
    // The distance is measured on the ground: (3, 4) is 5 units off, and the height of 7 is
    // ignored. Each one's own reach decides, so 5.01 fails against 5, and 4 fails against 2
    // although it is the nearer.
    lv.npcs = {npc("edge", "market", {3.0f, 7.0f, 4.0f}, 5.0f), npc("twin", "market", {-4.0f, 0.0f, 3.0f}, 5.0f),
               npc("beyond", "guild", {0.0f, 0.0f, 5.01f}, 5.0f), npc("near", "guild", {0.0f, 0.0f, 4.0f}, 2.0f)};
    const level_npc* found = nearest_npc_with_role(objects->player.get(), lv, "market");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->name, "edge");  // exactly at its reach, and first of two equals
    EXPECT_EQ(nearest_npc_with_role(objects->player.get(), lv, "guild"), nullptr);
    // Without a hero there is nobody to measure from, and the answer is null.
    EXPECT_EQ(nearest_npc_with_role(nullptr, lv, "market"), nullptr);
    // Asked without a role, the same rule finds the same one.
    EXPECT_EQ(townsperson_in_reach(objects->game, lv)->name, "edge");

    avatar_map avatars;
    avatar& other = avatars[5];
    other.unit = std::make_shared<remote_avatar>(5, "Other", faction::humans, 100.0f);
    other.model = objects->player->model_instance();  // any body will do
    // The body comes from the avatar whose unit is the one asked for. The hero himself, a monster
    // that is not among the avatars, and null each give no body.
    EXPECT_EQ(outline_instance_for(objects->player.get(), avatars, other.unit), other.model);
    EXPECT_EQ(outline_instance_for(objects->player.get(), avatars, objects->player), nullptr);
    EXPECT_EQ(outline_instance_for(objects->player.get(), avatars, enemy("stranger", {1.0f, 0.0f, 1.0f})), nullptr);
    EXPECT_EQ(outline_instance_for(objects->player.get(), avatars, nullptr), nullptr);
}

}  // namespace
