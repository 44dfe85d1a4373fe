// Every in-game window wired as the game program wires it, its client playing on the scripted
// game server: a table walks each window's request to its one effect (the message the server
// gets, the local change, or the settings file), in the order the frame draws the windows.
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include "game/app/frame_ui.hpp"
#include "game/app/hud_seam.hpp"
#include "game/app/wire_presentation.hpp"
#include "game/app/panel_requests.hpp"
#include "game/app/server_reports.hpp"
#include "game/app/settings.hpp"
#include "game/app/wire_game_master.hpp"
#include "game/content/attributes.hpp"
#include "game/content/quests.hpp"
#include "game/content/shops.hpp"
#include "game/net/message_ids.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/panels/gm_panel.hpp"
#include "game/world/status_list.hpp"
#include "tests/game/app/control_fixture.hpp"
#include "tests/game/app/wired_windows.hpp"
#include "tests/game/panels/trade_fixtures.hpp"
#include "tests/game/ui/recording_canvas.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/refusing_folder.hpp"
#include "tests/support/release_fixture.hpp"

namespace {

using namespace quillmere;
using net::id_of;
using net::message_id;
using qm_test::payload;
using qm_test::stack;

// The windows the program makes, wired by the same calls in the same order.
class requests_wired : public app_test::control_test {
protected:
    // Connects first, then fills the inventory and the quests, then wires the windows, and last
    // puts the test's own hooks in place.
    void SetUp() override {
        control_test::SetUp();
        // A skip in the base SetUp returns only from that function, so this one has to stop by
        // itself before it touches objects that may not have been made.
        if (IsSkipped()) return;
        connect();
        auto& game = objects->game;
        // Slots 1 and 2 hold two separate stacks of ore, so that the sale further down has to name
        // each slot with its own count. The swords are there for the altar.
        objects->inventory = qm_test::warrior_with({{0, stack("potion", 2)},
                                                    {1, stack("ore", 5)},
                                                    {2, stack("ore", 3)},
                                                    {3, stack("iron_sword", 1)},
                                                    {4, stack("iron_sword", 1)},
                                                    {5, stack("iron_sword", 1)}});
        // One quest is enough for the dialog row, which finds it by its id.
        objects->folder.write("quests/quests.json",
                              R"({"quests": [{"id": "wolves", "title": "Wolves", "text": "Drive them off."}]})");
        load_quests(objects->folder.str());
        connect_hud(game, display, nullptr, session);
        windows.wire(game, [&] { wire_panel_requests(game, session); });
        wire_game_master(game, game_master);
        wire_presentation(game, session);
        // Both hooks are set after the wiring, so that nothing done there can replace them. The
        // store is only counted, not opened, and log lines are kept as plain text without their
        // colour.
        objects->seams.windows.store.toggle = [this] { ++store_toggles; };
        objects->seams.add_log_line = [this](const std::string& text, const glm::vec4&) { log.push_back(text); };
    }
    // The quests live in a catalogue shared by the whole process, so they would otherwise still be
    // there for later tests.
    void TearDown() override { quests().clear(); }

    // Runs a single window step in an ImGui frame of its own. The lookup returns the callable
    // stored for that step, hence the second pair of parentheses.
    void run(panel_step which) {
        objects->imgui->begin_frame();
        step(objects->seams.panels, which)();
        objects->imgui->end_frame();
    }
    // What the client sent from now on (movement left out), up to a marker of ours.
    std::vector<net::byte_vector> sent() {
        // Frames arrive in the order they were sent, so once this one is seen, everything sent
        // before it has been read. Without it, showing that nothing was sent would mean waiting
        // for a timeout. It also means that no row can test guild_leave itself, since its frame
        // would end the reading.
        objects->client.send_guild_leave();
        std::vector<net::byte_vector> got;
        // Each wait is limited to 3 s; if the marker never comes, the loop ends with what has been
        // read so far.
        for (auto f = server.next_frame(std::chrono::seconds(3)); f; f = server.next_frame(std::chrono::seconds(3))) {
            if (*f == net::byte_vector{id_of(message_id::guild_leave)}) break;
            if (!f->empty() && f->at(0) != id_of(message_id::move)) got.push_back(*f);
        }
        return got;
    }

    qm_test::panel_catalogue catalogue;
    // Draws on a canvas that records, so the display needs no drawing surface of its own.
    hud display{std::make_shared<qm_test::recording_canvas>()};
    app_test::window_groups windows;
    // These references are short names for windows inside the group above, so a change made
    // through them is a change to the wired windows.
    menu_windows& menus = windows.menus;
    social_windows& social = windows.social;
    bag_panel& bag = windows.bag;
    counter_panel& counter = windows.counter;
    altar_panel& altar = windows.altar;
    gm_panel game_master;
    int store_toggles = 0;
};

// One request of one window: how the player makes it, and what it must become.
struct request_row {
    const char* request;
    std::function<void()> make;
    std::vector<net::byte_vector> messages;  // in order; none for a local effect
    std::function<void()> check;             // the local effect; may be empty
};

// The rows run in order on one connection and one set of windows, so what a row leaves behind is
// there for the next ones. Disconnect has to stay last, because it ends the play that the other
// rows need. The lambdas run only in the loop below, after the table has been built.
TEST_F(requests_wired, every_request_becomes_its_one_effect) {
    auto& game = objects->game;
    auto& state = objects->state;
    // The bar travels as one text with a comma between places: a first entry and 31 commas make 32
    // places, the other 31 empty.
    const auto bar_of = [](const std::string& first) { return first + std::string(31, ','); };
    // Reads GLFW's close flag. Asking to exit only sets the flag and leaves the window in place,
    // so the disconnect row can still run after the exit row.
    const auto window_closing = [this] { return glfwWindowShouldClose(objects->engine->window()->handle()) != 0; };

    const std::vector<request_row> rows = {
        {"status effect double-clicked away", [&] { cancel_effect(game, "might"); },
         {payload(id_of(message_id::cancel_status)).str("might")}, {}},
        {"bag changed: the next update reports the inventory",
         [&] {
             // The flag is only a note that a report is due; the update sends the message and
             // clears the flag, which the row checks.
             state.report_inventory = true;
             apply_server_reports(game, session, 0.0);
         },
         {net::byte_vector{id_of(message_id::report_inventory)}}, [&] { EXPECT_FALSE(state.report_inventory); }},
        {"bag item to use: a drink", [&] { objects->seams.use_item("potion"); },
         {payload(id_of(message_id::use_item)).str("potion")},
         [&] { EXPECT_FLOAT_EQ(state.drink_cooldown, 1.0f); }},
        {"bag item to use: not a drink", [&] { objects->seams.use_item("ore"); }, {}, {}},
        {"bulletin board opened beside its keeper",
         [&] {
             // Answers yes for the bulletin keeper alone, as if the hero stood beside one, and
             // stays in force for the rows that follow.
             objects->seams.npc_within_reach = [](const std::string& role) { return role == "bulletin"; };
             objects->seams.windows.board.set_open(true);
             run(panel_step::board);
         },
         {net::byte_vector{id_of(message_id::ask_board)}}, {}},
        {"attribute point",
         [&] {
             // The window only holds the request; the bar_targets step is what sends it. The byte
             // before the text tells the kinds apart: 0 for an attribute, 1 for a school, 2 and 3
             // for the two resets.
             menus.skills.spend_attribute(2);
             run(panel_step::bar_targets);
         },
         {payload(id_of(message_id::spend_point)).u8(0).str(attribute_name(2))}, {}},
        {"skill point",
         [&] {
             menus.skills.spend_school_point("fire");
             run(panel_step::bar_targets);
         },
         {payload(id_of(message_id::spend_point)).u8(1).str("fire")}, {}},
        {"changed action bar",
         [&] {
             // The sheet is filled from the game first, because put_on_bar works from it.
             fill_hero_sheet(game, menus.sheet);
             menus.skills.put_on_bar(menus.sheet, 0, "potion");
             run(panel_step::bar_targets);
         },
         {payload(id_of(message_id::set_action_bar)).str(bar_of("potion"))}, {}},
        {"point requests of kind 2 and 3",
         [&] {
             // Both requests are held at the same time, and a single step sends both, in this
             // order.
             menus.skills.ask_reset_stats();
             menus.skills.ask_reset_skills();
             run(panel_step::bar_targets);
         },
         {payload(id_of(message_id::spend_point)).u8(2).str(""), payload(id_of(message_id::spend_point)).u8(3).str("")},
         {}},
        {"toolbar: town", [&] { act_on_toolbar_click(game, toolbar_town); }, {},
         [&] { EXPECT_FLOAT_EQ(state.recall_timer, 1.0f); }},
        {"toolbar: skills, bag, store, options",
         [&] {
             // Four clicks that stay on this side: no message may go out, and each leaves its own
             // trace for the check.
             act_on_toolbar_click(game, toolbar_skills);
             act_on_toolbar_click(game, toolbar_bag);
             act_on_toolbar_click(game, toolbar_store);
             act_on_toolbar_click(game, toolbar_options);
         },
         {},
         [&] {
             EXPECT_TRUE(menus.skills.is_open());
             EXPECT_TRUE(bag.is_open());
             EXPECT_EQ(store_toggles, 1);
             EXPECT_TRUE(menus.menu.is_open());
         }},
        {"party: aim at a member here",
         [&] {
             // The aim is found by id among the avatars of the world, so a member with id 5 has to
             // be there first.
             auto avatar = std::make_shared<remote_avatar>(5, "Bram", faction::humans, 100.0f);
             objects->world.add(avatar);
             act_on_party_action(game, party_aim, 5, "");
         },
         {}, [&] { ASSERT_TRUE(objects->player->target()); EXPECT_EQ(objects->player->target()->name(), "Bram"); }},
        {"party: invite, to the guild, accept, decline, leave",
         [&] {
             // The party invitation carries the id and the guild invitation the name, though the
             // call passes both. Accepting and declining share one message type, with 1 or 0
             // behind it.
             act_on_party_action(game, party_invite, 42, "");
             act_on_party_action(game, party_invite_to_guild, 42, "Bram");
             act_on_party_action(game, party_join, 0, "");
             act_on_party_action(game, party_decline, 0, "");
             act_on_party_action(game, party_leave, 0, "");
         },
         {payload(id_of(message_id::party_invite)).u32(42), payload(id_of(message_id::guild_invite)).str("Bram"),
          payload(id_of(message_id::party_answer)).u8(1), payload(id_of(message_id::party_answer)).u8(0),
          net::byte_vector{id_of(message_id::party_leave)}},
         {}},
        {"quest dialog: accept, then complete",
         [&] { act_on_quest_choice(menus.quests, "wolves", quest_dialog::accept); }, {},
         [&] {
             // Accepting brings the quest to state 1. It is then marked ready by hand, since no
             // wolves are driven off here, and completing it brings state 3.
             EXPECT_EQ(menus.quests.state(*find_quest("wolves")), 1);
             menus.quests.mark_ready(*find_quest("wolves"));
             act_on_quest_choice(menus.quests, "wolves", quest_dialog::complete);
             EXPECT_EQ(menus.quests.state(*find_quest("wolves")), 3);
         }},
        {"newest note seen", [&] { remember_notes_seen(game, "Spring"); }, {},
         [&] { EXPECT_EQ(read_settings(objects->settings_path).notes_seen, "Spring"); }},
        {"options changed",
         [&] {
             objects->settings.npc_distance = 42.0f;
             apply_and_save_settings(game);
         },
         {},
         [&] {
             // The same change has to show in two places: in the running renderer, and in the file
             // when it is read back.
             EXPECT_EQ(objects->engine->renderer()->layer(3).max_distance, 42.0f);
             EXPECT_EQ(read_settings(objects->settings_path).npc_distance, 42.0f);
         }},
        {"menu: read the latest notes again",
         [&] {
             // The toolbar row above left the menu open, so finding it closed afterwards shows
             // that this choice closed it.
             menus.notes.set_notes({{"spring", "Spring", {"new things"}}});
             act_on_menu_choice(game, menus, game_menu::read_notes);
         },
         {},
         [&] {
             EXPECT_TRUE(menus.notes.is_open());
             EXPECT_FALSE(menus.menu.is_open());
         }},
        {"game-master command", [&] { send_gm_request(objects->client, {true, 2, "Bram"}); },
         {payload(id_of(message_id::gm_command)).u8(2).str("Bram")}, {}},
        {"altar upgrade", [&] {
             altar.lay_out("iron_sword", 0);
             upgrade_at_altar(game, altar);
         },
         {payload(id_of(message_id::report_inventory))}, {}},
        {"counter: buy", [&] { send_trade_request(game, {trade_kind::buy, "merchant", {{"potion", 0, 4, -1}}}); },
         {payload(id_of(message_id::buy)).str("merchant").str("potion").u32(4)}, {}},
        {"counter: two ticked stacks sold",
         [&] {
             // The ticks go by bag slot, and the sale becomes one message for each slot: 5 ore
             // from slot 1, then 3 from slot 2.
             counter.open(find_shop("merchant"));
             counter.set_ticked(1, true);
             counter.set_ticked(2, true);
             counter.sell_ticked(objects->inventory);
             // Cleared just before the step, so the lines checked are those this step adds and not
             // those of earlier rows.
             log.clear();
             run(panel_step::counter_altar);
         },
         {payload(id_of(message_id::sell)).str("merchant").str("ore").u8(1).u32(5),
          payload(id_of(message_id::sell)).str("merchant").str("ore").u8(2).u32(3)},
         [&] { EXPECT_EQ(log, (std::vector<std::string>{"sold 5 Ore", "sold 3 Ore"})); }},
        {"menu: exit", [&] { act_on_menu_choice(game, menus, game_menu::exit); }, {},
         [&] { EXPECT_TRUE(window_closing()); }},
        {"menu: disconnect",
         [&] {
             // The capture lasts only as long as this lambda, so the console is checked here and
             // not in the row's check.
             qm_test::capture_cout console;
             act_on_menu_choice(game, menus, game_menu::disconnect);
             EXPECT_NE(console.text().find("quillmere-online: leaving the world"), std::string::npos);
         },
         {net::byte_vector{id_of(message_id::leave_world)}},
         [&] { EXPECT_EQ(objects->client.state(), net::connection_state::logged_in); }},
    };

    for (const request_row& row : rows) {
        SCOPED_TRACE(row.request);
        row.make();
        // Asked after the request was made, because the request itself may end the play, as
        // disconnect does.
        if (objects->client.state() == net::connection_state::playing) {
            std::vector<net::byte_vector> got = sent();
            // The altar's report carries the whole inventory: its type is what matters here.
            if (row.messages.size() == 1 && row.messages[0].size() == 1 && got.size() == 1 && !got[0].empty() &&
                got[0][0] == id_of(message_id::report_inventory)) {
                // Cut down only when the row expects a bare message type and the single message
                // received has that type; in other cases the whole content is compared.
                got[0].resize(1);
            }
            EXPECT_EQ(got, row.messages);
        } else {
            // Out of the world the marker is not used, so the next frame is read directly.
            // Comparing optionals makes a timeout a plain mismatch. A row that ends the play must
            // name a message, or at(0) throws.
            EXPECT_EQ(server.next_frame(std::chrono::seconds(3)), std::optional<net::byte_vector>(row.messages.at(0)));
        }
        // Runs after the messages were read, when the request has had its effect. An empty
        // std::function has to be skipped, since calling it throws.
        if (row.check) row.check();
    }
}

TEST_F(requests_wired, each_window_step_with_a_request_is_filled_and_requests_are_taken_once) {
    const auto& panels = objects->seams.panels;
    for (const panel_step which :
         {panel_step::hud_readouts, panel_step::bag, panel_step::skills, panel_step::board, panel_step::guild,
          panel_step::bar_targets, panel_step::death_window, panel_step::party, panel_step::toolbar, panel_step::chat,
          panel_step::game_menu, panel_step::release_notes, panel_step::quest_dialog, panel_step::saving,
          panel_step::market, panel_step::game_master, panel_step::counter_altar}) {
        // A step that nobody filled is an empty function and converts to false; the number printed
        // tells which one it was.
        EXPECT_TRUE(step(panels, which)) << static_cast<int>(which);
    }
    EXPECT_TRUE(objects->seams.use_item);

    // A request held by a window goes out once, however many frames follow.
    menus.skills.spend_attribute(1);
    // The first step takes the request out of the window as it sends it. If it stayed there, the
    // second step would send it again and two messages would be read.
    run(panel_step::bar_targets);
    run(panel_step::bar_targets);
    EXPECT_EQ(sent(), (std::vector<net::byte_vector>{payload(id_of(message_id::spend_point)).u8(0).str(attribute_name(1))}));
}

// Options changed and a note seen, saved into a folder that refuses the file: each save says, on
// the console and in the log panel, which file (settings.json, not the temporary written first)
// and why; the game keeps what the player chose, and the old file stays whole.
TEST_F(requests_wired, a_save_the_folder_refuses_says_which_file_and_why_and_leaves_the_old_one) {
    const std::filesystem::path folder = std::filesystem::path(objects->settings_path).parent_path();
    for (const auto way : qm_test::refusals) {
        SCOPED_TRACE(qm_test::refusal_name(way));
        // Each way of refusing starts without the folder, so nothing from the previous round, such
        // as a leftover temporary, can affect it.
        std::filesystem::remove_all(folder);
        qm_test::refusing_folder refusing(folder, "settings.json", way);
        // Not every system can produce every refusal. One that cannot be made is named on the
        // console and passed over, without failing the test.
        if (!refusing.made()) {
            std::cout << "skipped " << qm_test::refusal_name(way) << ": " << refusing.why_not() << "\n";
            continue;
        }
        // The round before left max_fps at 30 and notes_seen at Spring in memory. With those kept,
        // the check for Spring below could pass although nothing had been remembered in this
        // round.
        objects->settings = settings{};
        objects->settings.max_fps = 144;
        // This save has to succeed, before the folder starts to refuse: it writes the old file,
        // with 144, that must survive the failed saves.
        apply_and_save_settings(objects->game);
        const std::string old = qm_test::file_text(objects->settings_path);
        ASSERT_EQ(read_settings(objects->settings_path).max_fps, 144);
        log.clear();

        refusing.arm();
        const std::string said = "could not write settings " + objects->settings_path + ": " + refusing.reason();
        qm_test::capture_cout console;
        objects->settings.max_fps = 30;
        apply_and_save_settings(objects->game);
        EXPECT_TRUE(remember_notes_seen(objects->game, "Spring"));
        refusing.disarm();
        // The console gets the reason in red behind the program's name, while the log panel gets
        // the bare text. Two saves fail, so each shows its line twice.
        const std::string line = "\033[31mquillmere-online: could not save settings: " + said + "\033[0m\n";
        EXPECT_EQ(console.text(), line + line);
        EXPECT_EQ(log, (std::vector<std::string>{said, said}));
        EXPECT_EQ(objects->settings.notes_seen, "Spring");
        EXPECT_EQ(objects->engine->window()->max_fps(), 30) << "applied all the same";
        EXPECT_EQ(qm_test::file_text(objects->settings_path), old);
        // symlink_status does not follow links, so even a link that leads nowhere would count as
        // left behind. Something may be at that path only in the case where the refusal itself is
        // a folder placed there.
        EXPECT_EQ(std::filesystem::exists(std::filesystem::symlink_status(objects->settings_path + ".tmp")),
                  way == qm_test::refusal::folder_at_temporary)
            << "no temporary left";
    }
}

}  // namespace
