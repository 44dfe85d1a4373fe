// The game-master panel: the item maker's search and limits, the six answer lines, and what each
// control sends, driven through ImGui and carried by the real client to the scripted game server.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "game/app/wire_game_master.hpp"
#include "game/content/items.hpp"
#include "game/ui/panels/gm_panel.hpp"
#include "game/world/player.hpp"
#include "tests/game/net/client_fixture.hpp"
#include "tests/game/world/unit_models.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using namespace quillmere;
using qm_test::payload;

// Checks the item maker's rules against a small catalogue, then drives the panel as a game master
// would, with a real client connected to a scripted server. A press activates a widget by its
// computed ID, run_game_master_step draws the panel and sends what the press set, and next_sent
// reads the frame at the server to compare with expect_sent. The tests rely on an order: enter the
// world, show the panel and draw it, and only then compute IDs, which are hashed from the window's
// own.
item_definition item(std::string id, std::string name, item_kind kind, rarity r, std::int32_t stack = 1,
                     bool retired = false) {
    item_definition d;
    d.id = std::move(id);
    d.name = std::move(name);
    d.kind = kind;
    d.rarity = r;
    d.stack_max = stack;
    d.retired = retired;
    return d;
}

void use_test_catalogue() {
    // Replaces the shared catalogue, which keeps these items after the test, so each test that
    // needs them calls this first. The retired sword is rare, so it would match both "rare" and
    // "sword" if retired items were listed. The ember's name is split in two literals because a
    // hex escape would otherwise swallow the "c" that follows.
    item_catalogue() = {
        item("iron_sword", "Iron Sword", item_kind::sword, rarity::common),
        item("moon_blade", "Moon Blade", item_kind::sword, rarity::rare),
        item("rare_axe", "Rarely Sharp Axe", item_kind::axe, rarity::common),
        item("old_sword", "Old Sword", item_kind::sword, rarity::rare, 1, true),
        item("potion", "Red Potion", item_kind::consumable, rarity::common, 20),
        item("ember", "Ember \xC3\x89" "clat", item_kind::material, rarity::epic, 5),
    };
}

std::vector<std::string> listed(const std::string& filter) {
    std::vector<std::string> ids;
    // gm_item_listed gets the search already lowered, so it is lowered once here and not per item.
    const std::string search = gm_lowered(filter);
    for (const item_definition& d : item_catalogue()) {
        if (gm_item_listed(d, search)) ids.push_back(d.id);
    }
    return ids;
}

TEST(gm_item_maker, search_lowers_both_sides_and_matches_across_the_joined_words) {
    use_test_catalogue();
    using ids = std::vector<std::string>;
    // An empty search matches everything except the retired sword.
    EXPECT_EQ(listed(""), (ids{"iron_sword", "moon_blade", "rare_axe", "potion", "ember"}));
    EXPECT_EQ(listed("SWORD"), (ids{"iron_sword", "moon_blade"}));
    EXPECT_EQ(listed("rare sword"), ids{"moon_blade"});  // rarity, a space, then the kind
    // Found in different words: the blade by its rarity, the axe by its name, though it is common.
    EXPECT_EQ(listed("rare"), (ids{"moon_blade", "rare_axe"}));
    EXPECT_EQ(listed("material"), ids{"ember"});
    // Bytes above 127 are left alone rather than fed to tolower as negative values.
    EXPECT_EQ(listed("\xC3\x89"), ids{"ember"});
    EXPECT_EQ(gm_lowered("A\xC3\x89z"), "a\xC3\x89z");
}

TEST(gm_item_maker, counts_are_limited_by_stacking) {
    struct row {
        int count;
        std::int32_t stack;
        int limited;
    };
    // At least 1, and at most 12 for an item that does not stack or four full stacks for one that
    // does: stacks of 2 allow 8, stacks of 20 allow 80. Four stacks of INT32_MAX do not fit in 32
    // bits, so the limit needs a wider type.
    for (const row& r : std::vector<row>{{0, 1, 1}, {-5, 1, 1}, {50, 1, 12}, {3, 1, 3}, {0, 20, 1}, {80, 20, 80},
                                         {81, 20, 80}, {5, 2, 5}, {9, 2, 8}, {INT32_MAX, INT32_MAX, INT32_MAX}}) {
        EXPECT_EQ(gm_limited_count(r.count, r.stack), r.limited) << r.count << " of stack " << r.stack;
    }
    EXPECT_EQ(gm_make_text("iron_sword", 2, 3), "iron_sword 2 3");
}

TEST(gm_answer_lines, seven_in_one_frame_leave_the_last_six_also_while_closed) {
    qm_test::imgui_harness ui;
    gm_panel panel;
    const std::vector<std::string> seven = {"1", "2", "3", "4", "5", "6", "7"};
    // The panel was never shown, yet it keeps the lines it is given; the oldest of the seven makes
    // room.
    ui.frame([&] { panel.draw({}, seven); });
    EXPECT_EQ(panel.lines(), (std::vector<std::string>{"2", "3", "4", "5", "6", "7"}));
    ui.frame([&] { panel.draw({}, {"8"}); });
    EXPECT_EQ(panel.lines().front(), "3");
    EXPECT_EQ(panel.lines().back(), "8");
    EXPECT_EQ(ImGui::FindWindowByName("###game master"), nullptr);
}

// ---- the panel driven through ImGui, its commands sent over loopback

class gm_on_server : public qm_test::connected_client {
protected:
    void SetUp() override {
        connected_client::SetUp();
        // A fatal failure in the base SetUp only returns from that function, so it has to be
        // checked before going on.
        if (HasFatalFailure()) return;
        use_test_catalogue();
        unit_models::log_catcher quiet;
        hero = std::make_shared<player>(character_class_id::warrior, models.humanoid("hero.glb", unit_models::hero_clips()),
                                        faction::humans, &record);
    }

    // Logged in (as a game master or not) and in the world, with two players present.
    void enter_as(bool game_master) {
        // The last byte of the login frame carries the game-master flag.
        feed(payload(66).u64(1).str("acct").u8(game_master ? 1 : 0));
        feed(payload(68).u32(7).u64(99).str("Hero").str("humans").str("rogue").str("town").vec3(0, 0, 0).u8(0).u8(1));
        // Fatal only for this helper: on failure the players are not set, but the calling test
        // still runs on.
        ASSERT_EQ(client.state(), quillmere::net::connection_state::playing);
        // One name holds printf specifiers, so a panel that used names as format strings would be
        // caught.
        client.players() = {record_of(21, "Mallory"), record_of(22, "Trent %s%n")};
    }

    static quillmere::net::player_record record_of(std::uint32_t id, std::string name) {
        quillmere::net::player_record r;
        r.unit_id = id;
        r.name = std::move(name);
        return r;
    }

    void step() {
        // Drawing and sending happen in the same step, inside one ImGui frame.
        ui.frame([&] { run_game_master_step(client, panel, hero.get(), lines); });
    }
    void steps(int n) {
        for (int i = 0; i < n; ++i) step();
    }

    // Ids as ImGui makes them inside the panel's window.
    ImGuiWindow* window() { return ImGui::FindWindowByName("###game master"); }
    // Hashed the way ImGui nests IDs: window, tab bar, then tab. The window is dereferenced
    // unchecked, so it must have been drawn at least once.
    ImGuiID tab(const char* label) { return ImHashStr(label, 0, ImHashStr("##gm", 0, window()->ID)); }
    ImGuiID in_tab(const char* tab_label, const char* widget) { return ImHashStr(widget, 0, tab(tab_label)); }
    ImGuiWindow* list_box(const char* tab_label, const char* id) {
        char name[256];
        // ImGui names a child opened by ID after its parent and the ID in eight hex digits.
        ImFormatString(name, sizeof name, "%s/%08X", window()->Name, in_tab(tab_label, id));
        return ImGui::FindWindowByName(name);
    }

    // Presses the control next frame and lets the step send what it set.
    void press(ImGuiID id) {
        // Works without a mouse position, but only on a widget drawn in the next frame, so one on
        // another tab needs open_tab first.
        ImGui::ActivateItem(id);
        steps(2);
    }
    void open_tab(const char* label) {
        press(tab(label));
        // A newly chosen tab shows its content a frame later, and only then can its widgets be
        // pressed.
        steps(1);
    }
    void type_into(ImGuiID field, const char* text) {
        ImGui::ActivateItem(field);
        // Set after ActivateItem, which resets these flags.
        GImGui->NavNextActivateFlags = ImGuiActivateFlags_PreferInput;  // edit the text, as Enter would
        // Gives the field time to start editing with its text selected, so that typing replaces
        // the old value.
        steps(2);
        ui.type(text);
        steps(2);
    }

    static quillmere::net::byte_vector expect_sent(std::uint8_t code, const std::string& text) {
        return payload(27).u8(code).str(text);
    }

    qm_test::imgui_harness ui{ImVec2(800, 600)};
    gm_panel panel;
    unit_models::model_folder models;
    // Declared before the hero, who is built with a pointer to it, and so destroyed after him.
    character_class record = unit_models::test_class();
    std::shared_ptr<player> hero;
    std::vector<std::string> lines;
};

TEST_F(gm_on_server, a_non_game_master_sees_nothing_and_sends_nothing) {
    enter_as(false);
    // show() alone is not enough: without the game-master flag no window appears.
    panel.show();
    steps(3);
    EXPECT_EQ(window(), nullptr);
    EXPECT_TRUE(nothing_sent_before_marker());
}

TEST_F(gm_on_server, every_control_sends_its_code_and_text) {
    enter_as(true);
    panel.show();
    steps(2);
    ASSERT_NE(window(), nullptr);

    open_tab("Players & levels");
    press(in_tab("Players & levels", "unseen"));
    EXPECT_EQ(next_sent(), expect_sent(0, ""));
    // The hero's speed follows the switch without waiting for an answer: 5 while unseen and 1
    // again after the second press.
    EXPECT_FLOAT_EQ(hero->move_speed(), 5.0f);  // at once, in the same step
    press(in_tab("Players & levels", "unseen"));
    EXPECT_EQ(next_sent(), expect_sent(1, ""));
    EXPECT_FLOAT_EQ(hero->move_speed(), 1.0f);

    // The list of those present: one row per player under the player's unit id.
    ImGuiWindow* present = list_box("Players & levels", "##present");
    ASSERT_NE(present, nullptr);
    const int trent = 22;
    // Each row's IDs are seeded with the unit id's bytes, as PushID(int) does, so equal labels in
    // different rows stay apart. The id needs a variable because its address is hashed.
    press(ImHashStr("ban", 0, ImHashData(&trent, sizeof trent, present->ID)));
    EXPECT_EQ(next_sent(), expect_sent(3, "Trent %s%n"));
    const int mallory = 21;
    press(ImHashStr("kick", 0, ImHashData(&mallory, sizeof mallory, present->ID)));
    EXPECT_EQ(next_sent(), expect_sent(2, "Mallory"));

    // By name, and levels by name; with the fields empty their buttons send nothing.
    press(in_tab("Players & levels", "kick"));
    press(in_tab("Players & levels", "close it"));
    EXPECT_TRUE(nothing_sent_before_marker());
    type_into(in_tab("Players & levels", "##typed"), "Eve");
    struct row {
        const char* control;
        std::uint8_t code;
        const char* text;
    };
    // "Eve" is typed once for three presses, so sending must not clear the field.
    for (const row& r : std::vector<row>{{"kick", 2, "Eve"}, {"ban", 3, "Eve"}, {"unban", 4, "Eve"}}) {
        press(in_tab("Players & levels", r.control));
        EXPECT_EQ(next_sent(), expect_sent(r.code, r.text)) << r.control;
    }
    type_into(in_tab("Players & levels", "##level"), "crypt");
    press(in_tab("Players & levels", "close it"));
    EXPECT_EQ(next_sent(), expect_sent(5, "crypt"));
    press(in_tab("Players & levels", "open it"));
    EXPECT_EQ(next_sent(), expect_sent(6, "crypt"));
    // Nothing may follow the last command: a control that sent twice would show here.
    EXPECT_TRUE(nothing_sent_before_marker());
}

TEST_F(gm_on_server, the_item_maker_sends_id_level_and_count) {
    enter_as(true);
    panel.show();
    steps(2);
    ASSERT_NE(window(), nullptr);
    // The Items tab is the first: pick the iron sword (not stacking) from the list.
    ImGuiWindow* items = list_box("Items", "##items");
    ASSERT_NE(items, nullptr);
    const std::string id = "iron_sword";
    // Rows of this list are seeded with the item's id text and not with a number.
    press(ImHashStr("##item", 0, ImHashStr(id.data(), id.size(), items->ID)));
    EXPECT_EQ(panel.picked_item(), "iron_sword");
    press(in_tab("Items", "+2"));
    EXPECT_EQ(panel.upgrade_level(), 2);
    type_into(in_tab("Items", "how many"), "3");  // the field starts at 1, all selected
    steps(1);
    EXPECT_EQ(panel.count(), 3);
    // With "###" only the part from there on makes the ID, so the button's visible text may
    // change.
    press(in_tab("Items", "###make"));
    EXPECT_EQ(next_sent(), expect_sent(7, "iron_sword 2 3"));

    // A count of 50 for a non-stacking item is held to 12.
    type_into(in_tab("Items", "how many"), "50");
    // Already limited in the field, before anything is made.
    EXPECT_EQ(panel.count(), 12);

    // A stacking item: level 0 only, up to four stacks.
    const std::string potion = "potion";
    press(ImHashStr("##item", 0, ImHashStr(potion.data(), potion.size(), items->ID)));
    type_into(in_tab("Items", "how many"), "99");
    // Picking a stacking item drops the +2 left from the sword.
    EXPECT_EQ(panel.upgrade_level(), 0);
    // Four stacks of 20 hold 80, so 99 is cut to that.
    EXPECT_EQ(panel.count(), 80);
    press(in_tab("Items", "###make"));
    EXPECT_EQ(next_sent(), expect_sent(7, "potion 0 80"));
}

TEST_F(gm_on_server, answer_lines_come_from_the_server) {
    enter_as(true);
    server.send_frame(payload(92).str("kicked Mallory"));
    // The frame crosses a real connection and may arrive later, so the client is polled and
    // stepped until a line shows up. The panel is never shown here, and the line is kept all the
    // same.
    ASSERT_TRUE(qm_test::wait_until([&] {
        client.update_from_server();
        step();
        return !panel.lines().empty();
    }));
    EXPECT_EQ(panel.lines(), std::vector<std::string>{"kicked Mallory"});
}

}  // namespace
