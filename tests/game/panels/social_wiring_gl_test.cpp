// The social windows in the game's frame, against the scripted server: chat lines arrive and
// typed ones leave as chat messages, the log sits on the toolbar and shows the game's lines,
// guild news reaches log and window, the board asks while a board keeper is near, and the
// toolbar's and party's requests become their one effect each.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <imgui_internal.h>

#include "game/app/frame_ui.hpp"
#include "game/app/server_reports.hpp"
#include "game/app/wire_social.hpp"
#include "game/net/message_ids.hpp"
#include "game/world/unit.hpp"
#include "tests/game/app/game_objects.hpp"
#include "tests/game/net/client_fixture.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/wait_until.hpp"

namespace {

using quillmere::net::id_of;
using quillmere::net::message_id;
namespace net = quillmere::net;

// Joins a game's objects to a scripted server over loopback and wires the social windows between
// them. Tests feed messages in with from_server(), draw with frames() and collect what the client
// sent with sent(); both network helpers end on a marker message, because delivery takes time. The
// panels in windows are inspected directly, while objects->seams holds the callbacks through which
// the rest of the game reaches them. SetUp() must have brought the client into play before any of
// this works.
class social_wiring : public app_test::frame_test {
protected:
    void SetUp() override {
        frame_test::SetUp();
        // The base fixture can return without objects, and everything below dereferences them.
        if (!objects) return;
        use_front_screen();
        playing = true;
        enter_level();
        quillmere::wire_social(objects->game, windows);
        // No townsperson stands near, unless a test puts one there.
        objects->seams.npc_within_reach = [](const std::string&) { return false; };
        auto& client = objects->client;
        client.connect(server.host(), server.port());
        ASSERT_TRUE(qm_test::wait_until([&] { return client.state() == net::connection_state::connected; }));
        // Reading the hello here keeps it out of the first list that sent() returns.
        ASSERT_TRUE(server.next_frame().has_value());  // the hello
        // These two messages go straight into the client's inbound queue instead of over the
        // socket, so the single update below handles both without waiting.
        client.push_inbound(qm_test::payload(66).u64(1).str("acct").u8(0));
        client.push_inbound(
            qm_test::payload(68).u32(7).u64(99).str("Hero").str("humans").str("rogue").str("town").vec3(0, 0, 0).u8(0).u8(1));
        client.update_from_server();
        ASSERT_EQ(client.state(), net::connection_state::playing);
        client.take_entered_world();
    }

    // Sends the messages, then a guild record as a marker, and applies them once decoded.
    void from_server(const std::vector<net::byte_vector>& messages) {
        for (const auto& m : messages) server.send_frame(m);
        server.send_frame(qm_test::payload(id_of(message_id::guild_info)).str("Marker").u8(0).u16(0));
        auto& client = objects->client;
        // Messages arrive in order, so once the guild is called "Marker" everything sent before it
        // has been decoded. The name stays set afterwards, so this wait works for the first call
        // in a test. It also means the client's guild is "Marker" from then on.
        ASSERT_TRUE(qm_test::wait_until([&] {
            client.update_from_server();
            return client.guild().name == "Marker";
        }));
        quillmere::apply_server_reports(objects->game, session, 0.0);
    }
    void frames(int n = 2) {
        for (int i = 0; i < n; ++i) quillmere::draw_frame_ui(objects->game);
    }
    // Frames the client sent from now on, up to a marker.
    std::vector<net::byte_vector> sent() {
        // The marker goes out behind whatever is already queued, so the list holds what was sent
        // since the server last read. A guild leave made by the code under test would end the list
        // early and cannot be checked this way.
        objects->client.send_guild_leave();
        std::vector<net::byte_vector> got;
        for (auto f = server.next_frame(); f; f = server.next_frame()) {
            if (*f == net::byte_vector{id_of(message_id::guild_leave)}) break;
            // Movement messages are left out because the tests compare whole lists and movement is
            // not what they check.
            if (f->at(0) != id_of(message_id::move)) got.push_back(*f);
        }
        return got;
    }

    qm_test::scripted_game_server server;
    quillmere::social_windows windows;
    quillmere::world_session session;
};

TEST_F(social_wiring, chat_lines_arrive_with_their_speaker_and_typed_lines_leave) {
    // The final byte arrives as from_game_master and is drawn as [GM]. The doubled brackets in the
    // text are drawn as single ones.
    from_server({qm_test::payload(id_of(message_id::chat)).u8(1).str("Ayla").str("see [[nothing]]").u8(1)});
    ASSERT_EQ(windows.chat.lines().size(), 1u);
    EXPECT_TRUE(windows.chat.lines().front().from_game_master);
    frames();
    EXPECT_TRUE(qm_test::was_drawn("[Nearby] [GM] Ayla: see [nothing]"));

    windows.chat.focus_input();
    // The input field must be active before characters are queued, or ImGui has no field to put
    // them in; focus is taken while drawing, hence the frames.
    frames(3);
    ImGuiIO& io = ImGui::GetIO();
    io.AddInputCharactersUTF8("hello all");
    frames(1);
    // ImGui sees a key press as a change from up to down between frames. The text gets its own
    // frame first, then Enter is held for one frame and released by hand, since KeysDown keeps its
    // value.
    io.KeysDown[GLFW_KEY_ENTER] = true;
    frames(1);
    io.KeysDown[GLFW_KEY_ENTER] = false;
    frames(1);
    EXPECT_EQ(sent(), (std::vector<net::byte_vector>{qm_test::payload(id_of(message_id::chat)).u8(0).str("hello all")}));
}

TEST_F(social_wiring, the_chat_is_not_drawn_off_the_server) {
    objects->client.stop();
    playing = true;
    frames();
    // ImGui remembers a window once it has been drawn, so null proves the chat was never begun,
    // provided no frame drew it before stop().
    EXPECT_EQ(ImGui::FindWindowByName("###chat"), nullptr);
}

TEST_F(social_wiring, the_log_shows_the_games_lines_on_top_of_the_toolbar) {
    ASSERT_TRUE(objects->seams.add_log_line);
    objects->seams.add_log_line("Come closer to Mira", glm::vec4(0.85f, 0.82f, 0.72f, 1.0f));
    frames();
    EXPECT_TRUE(qm_test::was_drawn("Come closer to Mira"));
    const ImGuiWindow* log = ImGui::FindWindowByName("###log");
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->Size.x, windows.toolbar.window_size().x);
    // The log's bottom edge lies 6 pixels above the toolbar's top: a toolbar at y 500 puts it at
    // 494.
    EXPECT_EQ(log->Pos.y + log->Size.y, windows.toolbar.window_pos().y - 6.0f);
}

TEST_F(social_wiring, guild_news_goes_to_the_log_and_the_window) {
    from_server({qm_test::payload(id_of(message_id::guild_news)).str("Ayla joined Oakshield")});
    frames();
    ASSERT_FALSE(windows.log.lines().empty());
    EXPECT_EQ(windows.log.lines().back().text, "Ayla joined Oakshield");
    EXPECT_EQ(windows.guild.last_news(), "Ayla joined Oakshield");
}

TEST_F(social_wiring, the_board_asks_while_a_board_keeper_is_near_and_closes_without_one) {
    bool near = true;
    // near is captured by reference, so changing it below alters the answer from the next frame
    // on.
    objects->seams.npc_within_reach = [&](const std::string& role) { return near && role == "bulletin"; };
    objects->seams.windows.board.set_open(true);
    frames(3);
    // Three frames with the board open give one question, not one per frame.
    EXPECT_EQ(sent(), (std::vector<net::byte_vector>{net::byte_vector{id_of(message_id::ask_board)}}));
    near = false;
    frames(1);
    EXPECT_FALSE(windows.board.is_open());
}

TEST_F(social_wiring, the_keys_and_townsfolk_reach_the_windows) {
    auto& controls = objects->seams.windows;
    controls.guild.toggle();
    EXPECT_TRUE(windows.guild.is_open());
    controls.guild.set_open(false);
    EXPECT_FALSE(windows.guild.is_open());
    controls.board.toggle();
    EXPECT_TRUE(windows.board.is_open());
    controls.open_player_menu(5, "Bram", true, true);
    EXPECT_TRUE(controls.player_menu_open());
    controls.close_player_menu();
    EXPECT_FALSE(controls.player_menu_open());
}

TEST_F(social_wiring, each_party_request_becomes_one_message) {
    auto& game = objects->game;
    quillmere::act_on_party_action(game, quillmere::party_invite, 42, "");
    // A guild invitation carries the player's name, while the party invitation above carries the
    // id.
    quillmere::act_on_party_action(game, quillmere::party_invite_to_guild, 42, "Bram");
    quillmere::act_on_party_action(game, quillmere::party_leave, 0, "");
    // This one must add nothing to the list, which is why three messages are expected from four
    // calls.
    quillmere::act_on_party_action(game, quillmere::party_none, 0, "");
    EXPECT_EQ(sent(), (std::vector<net::byte_vector>{
                          qm_test::payload(id_of(message_id::party_invite)).u32(42),
                          qm_test::payload(id_of(message_id::guild_invite)).str("Bram"),
                          net::byte_vector{id_of(message_id::party_leave)},
                      }));
}

TEST_F(social_wiring, aiming_at_a_member_targets_their_avatar_when_it_is_here) {
    auto avatar = std::make_shared<quillmere::remote_avatar>(5, "Bram", quillmere::faction::humans, 100.0f);
    objects->world.add(avatar);
    // No avatar with id 6 is in the world, so the target stays null; id 5 then finds the one added
    // above.
    quillmere::act_on_party_action(objects->game, quillmere::party_aim, 6, "");
    EXPECT_EQ(objects->player->target(), nullptr);
    quillmere::act_on_party_action(objects->game, quillmere::party_aim, 5, "");
    EXPECT_EQ(objects->player->target(), avatar);
}

TEST_F(social_wiring, toolbar_buttons_start_the_return_or_toggle_their_windows) {
    int skills = 0, bag = 0, store = 0, menu = 0;
    auto& controls = objects->seams.windows;
    controls.skills.toggle = [&] { ++skills; };
    controls.bag.toggle = [&] { ++bag; };
    controls.store.toggle = [&] { ++store; };
    controls.game_menu.toggle = [&] { ++menu; };
    auto& game = objects->game;
    // The loop relies on the toolbar constants from skills to options being consecutive.
    for (std::int32_t b = quillmere::toolbar_skills; b <= quillmere::toolbar_options; ++b) {
        quillmere::act_on_toolbar_click(game, b);
    }
    EXPECT_EQ(skills + bag + store + menu, 4);
    // The sum alone would accept 2 + 1 + 1 + 0; the product is then 0, so together they prove one
    // toggle for each window.
    EXPECT_EQ(skills * bag * store * menu, 1);

    quillmere::act_on_toolbar_click(game, quillmere::toolbar_town);
    EXPECT_FLOAT_EQ(objects->state.recall_timer, 1.0f);
    objects->state.recall_timer = -1.0f;
    // A hero without health cannot start the return, so the timer must keep the -1 set just
    // before.
    objects->player->set_health(0.0f);
    quillmere::act_on_toolbar_click(game, quillmere::toolbar_town);
    EXPECT_FLOAT_EQ(objects->state.recall_timer, -1.0f);
}

}  // namespace
