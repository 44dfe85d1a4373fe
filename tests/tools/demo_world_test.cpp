// The demo world program against the game's own client and website requests: started on free
// ports, signed in with the sample account, a hero made and taken into the level, a creature
// fought (and fighting back), its loot taken, a chat line echoed; the minimap's clock reads the
// time where the demo's server runs.
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "game/app/wire_maps.hpp"
#include "game/content/action_bar.hpp"
#include "game/content/creatures.hpp"
#include "game/content/item_rules.hpp"
#include "game/content/items.hpp"
#include "game/content/game_content.hpp"
#include "game/content/shops.hpp"
#include "game/content/skills.hpp"
#include "game/net/client.hpp"
#include "game/net/password_sign_in.hpp"
#include "game/net/sign_in_token.hpp"
#include "game/net/website.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/child_process.hpp"
#include "tools/demo_world.hpp"
#include "tools/sample_content.hpp"

namespace {

namespace net = quillmere::net;
using namespace std::chrono_literals;

using qm_test::wait_until;

nlohmann::json read_json(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str(), nullptr, false);
}

TEST(demo_world, program_serves_the_website_and_the_game_to_the_real_client) {
    qm_test::temp_folder folder;
    for (const auto& [path, bytes] : quillmere::tools::make_sample_content())
        folder.write("content/" + path, bytes);
    quillmere::load_game_content((folder.path() / "content" / "assets").string());
    const auto settings_path = folder.path() / "settings.default.json";
    quillmere::tools::child_process demo({"./qm-demo-world", "--settings-out", settings_path.string()});
    ASSERT_TRUE(demo.started());
    nlohmann::json settings;
    ASSERT_TRUE(wait_until([&] {
        settings = read_json(settings_path);
        return settings.is_object();
    }, 10s)) << "qm-demo-world wrote no settings";
    EXPECT_EQ(settings["server_host"], "127.0.0.1");
    EXPECT_EQ(settings["find_server"], false);
    const std::string site = settings["site_url"].get<std::string>();
    const auto port = settings["server_port"].get<std::uint16_t>();

    // The website: sign-in with the sample account, a refused password, a refresh, discovery.
    const auto refused = net::password_sign_in(site, "demo", "wrong", 5000);
    EXPECT_TRUE(refused.token.empty());
    EXPECT_FALSE(refused.error.empty());
    const auto signed_in = net::password_sign_in(site, "demo", "demo", 5000);
    ASSERT_FALSE(signed_in.token.empty()) << signed_in.error;
    EXPECT_EQ(net::token_subject(signed_in.token), "demo");
    EXPECT_GT(net::token_expiry(signed_in.token), 0);
    const std::string token = net::refresh_token(site, signed_in.token, 5000);
    ASSERT_FALSE(token.empty());
    EXPECT_NE(token, signed_in.token);
    EXPECT_TRUE(net::refresh_token(site, "a.b.c", 5000).empty());

    // The game server, found through the website (the configured port is wrong on purpose).
    net::client client;
    client.set_server_lookup_url(site + "/game/server.json");
    client.connect("127.0.0.1", port == 1 ? 2 : 1);
    const auto pump = [&](const std::function<bool()>& done) {
        return wait_until(
            [&] {
                client.update_from_server();
                return done();
            },
            10s);
    };
    ASSERT_TRUE(pump([&] { return client.state() == net::connection_state::connected; })) << client.error_text();
    client.send_login_token("forged.token.text");
    ASSERT_TRUE(pump([&] { return !client.error_text().empty(); }));
    EXPECT_EQ(client.state(), net::connection_state::connected);
    client.send_login_token(token);
    ASSERT_TRUE(pump([&] { return client.state() == net::connection_state::logged_in; }));
    ASSERT_TRUE(pump([&] { return client.characters().size() == 1; }));

    client.send_create_character("Ash", "humans", "warrior");
    ASSERT_TRUE(pump([&] { return client.characters().size() == 2; }));
    EXPECT_EQ(client.characters()[1].name, "Ash");
    EXPECT_EQ(client.characters()[1].calling, "warrior");
    client.send_enter_world(client.characters()[1].id);
    ASSERT_TRUE(pump([&] { return client.state() == net::connection_state::playing; }));
    EXPECT_TRUE(client.take_entered_world());
    // A new hero comes with its calling's kit on.
    constexpr int weapon_slot = static_cast<int>(quillmere::equipment_slot::weapon);
    ASSERT_TRUE(pump([&] { return client.inventory().is_worn(weapon_slot); }));
    EXPECT_EQ(client.inventory().worn_slot(weapon_slot).id, quillmere::starting_weapon("warrior"));
    EXPECT_EQ(client.inventory().owner_class(), "warrior");
    EXPECT_EQ(client.my_character().name, "Ash");
    EXPECT_FALSE(client.level_name().empty());
    ASSERT_TRUE(pump([&] { return client.my_health() > 0.0f; }));
    // A new hero finds spells of its calling on the bar, something to cast at once.
    ASSERT_TRUE(pump([&] { return quillmere::any_bar_slot_set(client.action_bar()); }));
    for (const std::string& id : client.action_bar()) {
        if (!id.empty()) {
            EXPECT_NE(quillmere::find_skill(id), nullptr) << id << " is no skill of the sample content";
        }
    }

    std::vector<net::monster_event> monsters;
    ASSERT_TRUE(pump([&] {
        for (auto& e : client.take_monster_events())
            if (e.kind == net::monster_spawned)
                monsters.push_back(e);
        return monsters.size() >= 3;
    }));

    // Walk up to the first creature and sting it: it fights back.
    const float start_health = client.my_health();
    client.send_move(monsters[0].position + glm::vec3(1.0f, 0.0f, 0.0f), 0.0f, 0, 1.0f);
    client.send_cast_at_monster("fireball", monsters[0].monster_id, 1.0f, {});
    ASSERT_TRUE(pump([&] { return client.my_health() < start_health; })) << "no creature fought back";
    bool hit_event = false;
    for (const auto& e : client.take_world_events())
        hit_event = hit_event || (e.kind == 1 && e.source_id == monsters[0].monster_id);
    EXPECT_TRUE(hit_event);

    // Fight it down; it dies, drops coins, and the hero gains experience.
    bool died = false;
    std::vector<net::loot_event> loot;
    const auto coins_before = client.inventory().coins();
    float largest_hit = 0.0f;
    // A cast does at most what the world allows, whatever the client claims; three are enough.
    for (int i = 0; i < 3 && !(died && !loot.empty()); ++i) {
        client.send_cast_at_monster("fireball", monsters[0].monster_id, 1.0e6f, {});
        pump([&] {
            for (const auto& e : client.take_monster_events()) {
                died = died || (e.kind == net::monster_died && e.monster_id == monsters[0].monster_id);
                if (e.kind == net::monster_hurt)
                    largest_hit = std::max(largest_hit, e.amount);
            }
            for (auto& e : client.take_loot_events())
                loot.push_back(e);
            return died && !loot.empty();
        });
    }
    ASSERT_TRUE(died);
    EXPECT_GT(largest_hit, 0.0f);
    EXPECT_LE(largest_hit, 200.0f);
    ASSERT_FALSE(loot.empty());
    std::uint64_t gained = 0, total = 0;
    client.take_experience(gained, total);
    EXPECT_GT(gained, 0u);
    client.send_take_loot(loot[0].loot_id);
    ASSERT_TRUE(pump([&] { return client.inventory().coins() > coins_before; }));

    // A bar the client sets comes back with the hero's figures: the skills window's drops land.
    std::vector<std::string> bar(32);
    bar[0] = "fireball";
    bar[9] = "potion";
    client.send_set_action_bar(bar);
    ASSERT_TRUE(pump([&] { return client.action_bar() == bar; }));

    // Chat comes back from the hero.
    client.send_chat(net::chat_world, "hello, meadow");
    std::vector<net::chat_line> chat;
    ASSERT_TRUE(pump([&] {
        for (auto& line : client.take_chat())
            chat.push_back(line);
        return !chat.empty();
    }));
    EXPECT_EQ(chat[0].sender, "Ash");
    EXPECT_EQ(chat[0].text, "hello, meadow");

    // The bar the player arranged is the one the hero comes back with.
    quillmere::bar_slots arranged(quillmere::bar_slot_count);
    arranged[3] = client.action_bar()[0];
    client.send_set_action_bar(arranged);
    client.send_leave_world();
    ASSERT_TRUE(pump([&] { return client.state() == net::connection_state::logged_in; }));
    client.send_enter_world(client.characters()[1].id);
    ASSERT_TRUE(pump([&] { return client.state() == net::connection_state::playing && client.action_bar() == arranged; }));

    client.stop();
    EXPECT_EQ(demo.stop(), 0);
    EXPECT_FALSE(std::filesystem::exists(settings_path)) << "the demo's settings outlived it";
}

}  // namespace

namespace {

// The world in this process, a client signed in with the sample account and its hero in the
// meadow; `pump` decodes until a condition holds.
struct world_visit {
    quillmere::tools::demo_world world{{}};
    net::client client;
    std::vector<net::monster_event> spawned;

    bool pump(const std::function<bool()>& done) {
        return wait_until(
            [&] {
                client.update_from_server();
                for (auto& e : client.take_monster_events())
                    if (e.kind == net::monster_spawned)
                        spawned.push_back(e);
                return done();
            },
            10s);
    }
    bool enter() {
        client.connect("127.0.0.1", world.game_port());
        if (!pump([&] { return client.state() == net::connection_state::connected; }))
            return false;
        client.send_login("demo", "demo");
        if (!pump([&] { return !client.characters().empty(); }))
            return false;
        client.send_enter_world(client.characters()[0].id);
        return pump([&] { return client.state() == net::connection_state::playing && spawned.size() >= 3; });
    }
};

// Each calling's kit, in the bag or worn, and nothing of it lost: what it holds in its hands, both
// rings, the necklace and the armour on; a second weapon goes to the other hand only where the
// calling fights with two, and a ranged weapon waits in the bag.
TEST(demo_world, heroes_start_wearing_their_callings_kit) {
    using quillmere::inventory;
    constexpr auto slot = [](quillmere::equipment_slot s) { return static_cast<int>(s); };
    using enum quillmere::equipment_slot;
    ASSERT_TRUE(quillmere::load_items_from_text(quillmere::tools::sample_item_catalogue()));
    struct expected {
        const char* calling;
        const char* weapon;   // "" when that hand stays empty
        const char* offhand;
        std::vector<std::string> in_bag;
    };
    const std::vector<expected> table{
        {"magician", "staff_oak", "", {}},
        {"priest", "", "tome_novice", {}},  // a book is held in the other hand
        {"rogue", "dagger_iron", "dagger_iron", {"bow_wooden", "arrow"}},
        {"warrior", "sword_iron", "shield_round", {}},
    };
    for (const expected& e : table) {
        inventory items;
        quillmere::tools::give_starting_kit(items, e.calling);
        EXPECT_EQ(items.owner_class(), e.calling);
        EXPECT_EQ(items.worn_slot(slot(weapon)).id, e.weapon) << e.calling;
        EXPECT_EQ(items.worn_slot(slot(offhand)).id, e.offhand) << e.calling;
        for (const auto worn : {armor, ring_left, ring_right, necklace})
            EXPECT_TRUE(items.is_worn(slot(worn))) << e.calling << " " << quillmere::equipment_slot_name(worn);
        std::vector<std::string> bag;
        for (const auto& stack : items.bag())
            if (!stack.empty())
                bag.push_back(stack.id);
        EXPECT_EQ(bag, e.in_bag) << e.calling;
        for (const quillmere::kit_item& line : quillmere::starting_kit(e.calling)) {
            std::int32_t held = items.count(line.item);
            for (const auto worn : quillmere::equipment_slot_order())
                held += items.worn_slot(slot(worn)).id == line.item ? 1 : 0;
            std::int32_t listed = 0;
            for (const quillmere::kit_item& other : quillmere::starting_kit(e.calling))
                listed += other.item == line.item ? other.count : 0;
            EXPECT_EQ(held, listed) << e.calling << " " << line.item;
        }
    }
}

TEST(demo_world, portal_takes_the_hero_to_the_other_level_and_its_creatures) {
    namespace tools = quillmere::tools;
    world_visit visit;
    ASSERT_TRUE(visit.world.listening());
    ASSERT_TRUE(visit.enter());
    EXPECT_EQ(visit.client.level_name(), tools::sample_level_name);
    const tools::sample_level_plan& meadow = *tools::find_sample_level(tools::sample_level_name);
    ASSERT_EQ(meadow.portal.target_level, std::string(tools::second_level_name));

    // Asked from the start, far from the portal: the server keeps the hero where it is.
    visit.client.send_travel(tools::second_level_name, meadow.spawns[0].position, 0.0f);
    ASSERT_TRUE(visit.pump([&] { return !visit.client.notice_text().empty(); }));
    EXPECT_EQ(visit.client.level_name(), tools::sample_level_name);
    EXPECT_EQ(visit.client.take_travel_target(), tools::sample_level_name) << "the refusal moves the hero back";

    // Standing in the portal (as the last report says), the journey is the client's own: the
    // server names the new level without asking the client to move, and announces its creatures.
    visit.client.send_move(meadow.portal.position, 0.0f, 0, 1.0f);
    visit.spawned.clear();
    visit.client.send_travel(tools::second_level_name, glm::vec3(0.0f), 0.0f);
    ASSERT_TRUE(visit.pump([&] { return visit.client.level_name() == tools::second_level_name && !visit.spawned.empty(); }));
    EXPECT_TRUE(visit.client.take_travel_target().empty());
    std::size_t riverbank_creatures = 0;
    for (const auto& c : tools::sample_creatures)
        riverbank_creatures += std::string(c.level) == tools::second_level_name ? 1 : 0;
    ASSERT_TRUE(visit.pump([&] { return visit.spawned.size() >= riverbank_creatures; }));
    EXPECT_EQ(visit.spawned.size(), riverbank_creatures);

    // The riverbank's portal leads back only; the meadow's portal is not here.
    visit.client.send_travel(tools::second_level_name, glm::vec3(0.0f), 0.0f);
    visit.client.send_travel("../meadow", glm::vec3(0.0f), 0.0f);
    const tools::sample_level_plan& riverbank = *tools::find_sample_level(tools::second_level_name);
    visit.client.send_move(riverbank.portal.position + glm::vec3(riverbank.portal.radius, 0.0f, 0.0f), 0.0f, 0, 1.0f);
    visit.client.send_travel(tools::sample_level_name, glm::vec3(0.0f), 0.0f);
    ASSERT_TRUE(visit.pump([&] { return visit.client.level_name() == tools::sample_level_name; }));
    visit.client.stop();
}

}  // namespace

namespace {

namespace tools = quillmere::tools;

// The creatures carry the levels their level file gives them.
TEST(demo_world, creatures_have_the_level_of_their_level_file) {
    std::map<std::string, std::int32_t> in_file;
    const auto meadow = nlohmann::json::parse(tools::make_sample_content().at("levels/meadow.json"));
    for (const auto& slot : meadow["monster_slots"])
        in_file[slot["kind"].get<std::string>()] = slot["level"].get<std::int32_t>();
    ASSERT_EQ(in_file.at("goblinscavenger"), 2);
    ASSERT_EQ(in_file.at("highwaybrigand"), 5);

    world_visit visit;
    ASSERT_TRUE(visit.enter());
    ASSERT_EQ(visit.spawned.size(), in_file.size());
    for (const net::monster_event& e : visit.spawned)
        EXPECT_EQ(e.level, in_file.at(e.creature)) << e.creature;
    visit.client.stop();
}

// At the merchant's counter, with the sample hero's 25 coins and an empty bag: each trade answered
// with the new inventory, or refused with the merchant's word on why and nothing changed.
TEST(demo_world, the_merchant_sells_buys_back_and_says_why_it_will_not) {
    world_visit visit;
    ASSERT_TRUE(visit.enter());
    net::client& client = visit.client;
    const quillmere::shop& merchant = *quillmere::find_shop("merchant");
    const quillmere::item_definition& potion = *quillmere::find_item("potion_health_small");
    const std::int64_t price = merchant.sell_price(potion, 0);
    const std::int64_t paid_back = merchant.buy_price(potion, 0);
    ASSERT_EQ(client.inventory().coins(), 25);
    ASSERT_LT(price, 25);
    const glm::vec3 counter = tools::sample_merchant.position + glm::vec3(1.0f, 0.0f, 1.0f);
    const auto potion_slot = [&] {
        const auto& bag = client.inventory().bag();
        const auto at = std::find_if(bag.begin(), bag.end(), [&](const auto& stack) { return stack.id == potion.id; });
        return static_cast<std::uint8_t>(at - bag.begin());
    };

    struct row {
        const char* what;
        glm::vec3 at;
        std::function<void()> ask;
        std::string said;     // the merchant's answer; empty when the trade goes through
        std::int64_t coins;   // afterwards
        std::int32_t potions;  // afterwards
    };
    const glm::vec3 far_away = tools::sample_merchant.position + glm::vec3(0.0f, 0.0f, 12.0f);
    const std::vector<row> rows{
        {"from across the meadow", far_away, [&] { client.send_buy("merchant", potion.id, 1); },
         "Come to my counter", 25, 0},
        {"more than the coins pay for", counter, [&] { client.send_buy("merchant", potion.id, 3); },
         "That comes to " + std::to_string(3 * price) + " coins, and you have 25.", 25, 0},
        {"what the shelf does not hold", counter, [&] { client.send_buy("merchant", "staff_oak", 1); },
         "I have none of that", 25, 0},
        {"two", counter, [&] { client.send_buy("merchant", potion.id, 2); }, "", 25 - 2 * price, 2},
        {"one back from its bag slot", counter, [&] { client.send_sell("merchant", potion.id, potion_slot(), 1); }, "",
         25 - 2 * price + paid_back, 1},
        {"more than the slot holds", counter, [&] { client.send_sell("merchant", potion.id, potion_slot(), 5); },
         "You have only a Small Health Potion there.", 25 - 2 * price + paid_back, 1},
        {"from a slot without it", counter,
         [&] { client.send_sell("merchant", potion.id, static_cast<std::uint8_t>(potion_slot() + 1), 1); },
         "I see no Small Health Potion in your bag there.", 25 - 2 * price + paid_back, 1},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        client.send_move(r.at, 0.0f, 0, 1.0f);
        client.take_inventory_changed();
        client.take_chat();
        r.ask();
        std::vector<net::chat_line> said;
        ASSERT_TRUE(visit.pump([&] {
            for (auto& line : client.take_chat())
                said.push_back(line);
            return !said.empty() || client.take_inventory_changed();
        }));
        if (r.said.empty()) {
            EXPECT_TRUE(said.empty()) << said[0].text;
        } else {
            ASSERT_EQ(said.size(), 1u);
            EXPECT_EQ(said[0].channel, net::chat_nearby);
            EXPECT_EQ(said[0].sender, tools::sample_merchant.name);
            EXPECT_NE(said[0].text.find(r.said), std::string::npos) << said[0].text;
        }
        EXPECT_EQ(client.inventory().coins(), r.coins);
        EXPECT_EQ(client.inventory().count(potion.id), r.potions);
    }
    client.stop();
}

// A hero who leaves the world dead comes back dead where it fell, and gets up when it asks.
TEST(demo_world, a_hero_who_left_dead_comes_back_dead) {
    world_visit visit;
    ASSERT_TRUE(visit.enter());
    net::client& client = visit.client;
    // Stand within reach of all three meadow creatures and sting each: they come for the hero.
    const glm::vec3 fell_at{-2.0f, 0.0f, -9.0f};
    client.send_move(fell_at, 0.0f, 0, 1.0f);
    for (const net::monster_event& e : visit.spawned)
        client.send_cast_at_monster("fireball", e.monster_id, 1.0f, {});
    ASSERT_TRUE(wait_until(
        [&] {
            client.update_from_server();
            return client.my_health_max() > 0.0f && client.my_health() <= 0.0f;
        },
        120s))
        << "the creatures did not win";
    client.stop();

    net::client again;
    again.connect("127.0.0.1", visit.world.game_port());
    const auto pump = [&](const std::function<bool()>& done) {
        return wait_until(
            [&] {
                again.update_from_server();
                return done();
            },
            10s);
    };
    ASSERT_TRUE(pump([&] { return again.state() == net::connection_state::connected; }));
    again.send_login("demo", "demo");
    ASSERT_TRUE(pump([&] { return !again.characters().empty(); }));
    again.send_enter_world(again.characters()[0].id);
    ASSERT_TRUE(pump([&] { return again.state() == net::connection_state::playing && again.my_health_max() > 0.0f; }));
    EXPECT_EQ(again.my_health(), 0.0f);
    glm::vec3 start{0.0f};
    ASSERT_TRUE(again.take_start_position(start));
    EXPECT_FLOAT_EQ(start.x, fell_at.x);
    EXPECT_FLOAT_EQ(start.z, fell_at.z);

    again.send_respawn();
    ASSERT_TRUE(pump([&] { return again.my_health() > 0.0f; }));
    EXPECT_EQ(again.my_health(), again.my_health_max());
    again.stop();
}

// The process's time zone set for a while (a POSIX zone text, which needs no zone files).
class scoped_zone {
public:
    explicit scoped_zone(const char* tz) {
        if (const char* old = std::getenv("TZ")) saved_ = old;
        ::setenv("TZ", tz, 1);
        ::tzset();
    }
    ~scoped_zone() {
        if (saved_) ::setenv("TZ", saved_->c_str(), 1); else ::unsetenv("TZ");
        ::tzset();
    }
    scoped_zone(const scoped_zone&) = delete;
    scoped_zone& operator=(const scoped_zone&) = delete;

private:
    std::optional<std::string> saved_;
};

// The minimap's clock shows the time of day where the demo's server runs, whichever side of UTC
// its zone lies.
TEST(demo_world, the_minimap_clock_reads_the_time_where_the_server_is) {
    struct zone {
        const char* tz;
        int minutes_from_utc;
    };
    for (const zone& z : {zone{"UTC0", 0}, zone{"QMT-5:30", 330}, zone{"QMT+3", -180}}) {
        const scoped_zone here(z.tz);
        quillmere::tools::demo_world world{{}};
        net::client client;
        client.connect("127.0.0.1", world.game_port());
        ASSERT_TRUE(wait_until(
            [&] {
                client.update_from_server();
                return !quillmere::minimap_clock_text(client).empty();
            },
            10s))
            << z.tz << ": no clock came with the welcome";
        // UTC shifted by the zone, read on either side of the game's reading (a minute may turn).
        const auto zone_time = [&] {
            return quillmere::clock_text_utc(std::time(nullptr) + 60 * static_cast<std::int64_t>(z.minutes_from_utc));
        };
        const std::string before = zone_time();
        const std::string shown = quillmere::minimap_clock_text(client);
        const std::string after = zone_time();
        EXPECT_TRUE(shown == before || shown == after)
            << z.tz << ": the minimap shows " << shown << ", the server's clock says " << before;
        client.stop();
    }
}

}  // namespace

namespace {

// The control file: the server's own doings on a test's word, in the order written, while the
// client is in the world.
TEST(demo_world, the_control_file_sends_lists_holds_them_and_cuts) {
    namespace tools = quillmere::tools;
    qm_test::temp_folder folder;
    const auto control = folder.path() / "control.txt";
    std::ofstream{control};
    tools::demo_options options;
    options.control = control.string();
    tools::demo_world world(options);
    ASSERT_TRUE(world.listening());
    net::client client;
    const auto pump = [&](const std::function<bool()>& done, std::chrono::milliseconds timeout = 30s) {
        return wait_until([&] {
            client.update_from_server();
            return done();
        }, timeout);
    };
    client.connect("127.0.0.1", world.game_port());
    ASSERT_TRUE(pump([&] { return client.state() == net::connection_state::connected; }));
    client.send_login("demo", "demo");
    ASSERT_TRUE(pump([&] { return client.characters().size() == 1; }));
    client.send_enter_world(client.characters()[0].id);
    ASSERT_TRUE(pump([&] { return client.state() == net::connection_state::playing; }));
    const auto second_in = [&](const std::string& level) {
        return client.characters().size() == 2 && client.characters()[1].level_name == level;
    };

    // A list naming the second hero (made for it) in a level nobody has, while in the world.
    std::ofstream(control, std::ios::app) << "list atlantis\n";
    ASSERT_TRUE(pump([&] { return second_in("atlantis"); }));
    EXPECT_EQ(client.characters()[0].name, "Wren");
    EXPECT_EQ(client.state(), net::connection_state::playing);

    // Held: the next list comes no sooner than asked.
    const auto asked = std::chrono::steady_clock::now();
    std::ofstream(control, std::ios::app) << "hold 1500\nlist riverbank\n";
    ASSERT_TRUE(pump([&] { return second_in(tools::second_level_name); }));
    EXPECT_GE(std::chrono::steady_clock::now() - asked, 1500ms);

    // Words it does not know change nothing; a cut ends the connection.
    std::ofstream(control, std::ios::app) << "fly\nhold soon\ncut\n";
    ASSERT_TRUE(pump([&] {
        return client.state() == net::connection_state::offline || client.state() == net::connection_state::failed;
    }));
    client.stop();
    world.stop();
}

}  // namespace
