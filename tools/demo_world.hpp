#pragma once
// A small local world for trying the game without the real service: the scripted game server and
// the test website on loopback, answering as the real ones do for one sample account, its heroes,
// one level with a few creatures that fight back, and chat echo. Messages go through the game's
// own codec (game/net/wire); nothing here is a second reading of the protocol.
//
//   quillmere::tools::demo_world world({});
//   client.connect("127.0.0.1", world.game_port());   // site at world.site_url()
//   ...
//   world.stop();
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <glm/vec3.hpp>

#include "game/net/message_ids.hpp"
#include "game/net/wire.hpp"
#include "game/world/inventory.hpp"
#include "tools/demo_showcase.hpp"
#include "tools/sample_world.hpp"
#include "tools/scripted_game_server.hpp"
#include "tools/test_website.hpp"

namespace quillmere::tools {

struct demo_options {
    std::uint16_t game_port = 0;  // 0: the system picks
    std::uint16_t site_port = 0;
    // The sample account (a demo setting, not a secret of any real service).
    std::string login = "demo";
    std::string password = "demo";
    std::string level = sample_level_name;
    // Seconds between creature turns (chasing, striking, coming back).
    float turn_seconds = 0.5f;
    // One stdout line per message the world receives (moves with their place and facing, casts
    // with their spell, chat and travel with their text) and per loot dropped, for tests that
    // wait on what it saw.
    bool trace = false;
    // Shown off on request (demo_showcase): a second, scripted player casting near the first
    // level's entry, and a skin the account's heroes own and wear (empty: none).
    bool guest = false;
    std::string skin;
    // A crowd for measuring the game under load: other players walking about the first level,
    // harmless creatures wandering near their homes, and every two seconds a burst of chat lines.
    struct crowd_options {
        std::uint32_t players = 0;
        std::uint32_t creatures = 0;
        std::uint32_t chat_burst = 0;
    } crowd;
    // For long-session tests: a file the world reads as it grows, one command a line, acted out
    // on the world's thread as the server's own doing, each answered on stdout with
    // "qm-demo-world: control N done" (or "control N refused: why"):
    //   list LEVEL   the hero list now, with the account's second hero (made when missing) in LEVEL
    //   hold MS      the next hero list goes out MS milliseconds late (what comes after waits too)
    //   cut          the connection closed
    // Empty: none.
    std::string control;
};

// A new hero's things: the calling's starting kit in the bag, then each of its lines worn that
// fits without taking off one worn before (so a rogue keeps both daggers in hand and the bow in
// the bag). Items the catalogue does not know stay in the bag.
void give_starting_kit(quillmere::inventory& items, const std::string& calling);

// The demo speaks the protocol's own ids.
using demo_message = quillmere::net::message_id;

class demo_world {
public:
    explicit demo_world(demo_options options);
    ~demo_world();
    demo_world(const demo_world&) = delete;
    demo_world& operator=(const demo_world&) = delete;

    // Both peers have their port.
    bool listening() const { return server_.listening() && site_.listening(); }
    std::uint16_t game_port() const { return server_.port(); }
    std::uint16_t site_port() const { return site_.port(); }
    std::string site_url() const { return site_.url(); }
    // The game's settings.default.json for this world: server address, website, no discovery.
    std::string settings_text() const;
    // Joins the world's thread and closes both peers.
    void stop();

    // The game-server side of the world, one frame at a time (the world's thread).
    struct hero {
        std::uint64_t id = 0;
        std::string name;
        std::string side;
        std::string calling;
        std::uint16_t level = 1;
        std::uint64_t experience = 0;
        std::string place;  // the level the hero is in
        glm::vec3 position{0.0f};
        float health = 100.0f;
        quillmere::inventory items;
        std::string bar;  // the action bar in its one-line form
    };
    struct creature {
        std::uint32_t id = 0;
        std::string kind;
        std::string place;  // the level it lives in
        glm::vec3 home{0.0f};
        glm::vec3 position{0.0f};
        float health = 0.0f;
        float max_health = 0.0f;
        std::uint16_t level = 1;  // as its level file gives it
        float damage = 0.0f;
        float respawn_in = 0.0f;  // seconds while dead
        float strike_in = 0.0f;   // seconds until it may strike again
        bool wanders = false;     // one of the crowd: never hunts, only strolls about its home
        bool provoked = false;    // hit by the hero: hunts it until one of them dies
        bool hunts = false;       // hunts a living hero in reach, provoked or not
    };
    struct loot {
        std::uint32_t id = 0;
        glm::vec3 position{0.0f};
        std::string item;
        std::int64_t coins = 0;
    };

private:
    using handler = void (demo_world::*)(net::message_reader&);
    struct handler_entry {
        demo_message id;
        handler run;
    };
    static const handler_entry handlers_[];

    void run();
    void handle(const net::byte_vector& payload);
    static void trace(const net::byte_vector& payload);
    void turn(float seconds);
    void send(const net::byte_vector& payload) { server_.send_frame(payload); }
    void send_all(const std::vector<net::byte_vector>& payloads) {
        for (const auto& payload : payloads) send(payload);
    }
    void refuse(std::uint8_t reason);
    void sign_in(const std::string& login);
    void send_character_list();
    // New lines of the control file, acted out in order.
    void read_control();
    std::string control_command(const std::string& line);
    void send_health();
    void send_inventory();
    // The hero's figures (experience, points, bar) with what was just gained.
    void send_experience(const hero& h, std::uint64_t gained);
    void spawn(const creature& c);
    // The living creatures of the hero's level, announced after entering it.
    void spawn_creatures_of(const hero& h);
    // The crowd: made once, joined when a hero enters its level, moved and talking each turn.
    void make_crowd();
    void join_crowd(const hero& h);
    void crowd_turn(const hero& h, float seconds);
    void kill(creature& c, std::uint32_t killer);
    hero* playing_hero();
    // The keeper of a shop in the hero's level who will trade with it now; null (and the keeper's
    // reason said) when the hero is dead or away from the counter, or there is no such counter.
    const sample_keeper* counter_for(const hero& h, const std::string& shop_id);
    // A townsperson's line on the nearby channel, as the game shows chat.
    void say(const sample_keeper& keeper, const std::string& text);

    void on_hello(net::message_reader& in);
    void on_login(net::message_reader& in);
    void on_create_account(net::message_reader& in);
    void on_login_token(net::message_reader& in);
    void on_token_refresh(net::message_reader& in);
    void on_create_character(net::message_reader& in);
    void on_enter_world(net::message_reader& in);
    void on_move(net::message_reader& in);
    void on_leave_world(net::message_reader& in);
    void on_travel(net::message_reader& in);
    void on_cast(net::message_reader& in);
    void on_take_loot(net::message_reader& in);
    void on_respawn(net::message_reader& in);
    void on_chat(net::message_reader& in);
    void on_set_action_bar(net::message_reader& in);
    void on_buy(net::message_reader& in);
    void on_sell(net::message_reader& in);

    // Website side (its own threads): sign-in tokens are random and known only to this world.
    std::string issue_token(const std::string& login);
    std::string login_of_token(const std::string& token) const;

    demo_options options_;
    qm_test::scripted_game_server server_;
    qm_test::test_website site_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;

    mutable std::mutex accounts_mutex_;
    std::map<std::string, std::string> passwords_;  // login -> password (under accounts_mutex_)
    std::map<std::string, std::string> tokens_;     // token -> login (under accounts_mutex_)

    // World thread only.
    std::map<std::string, std::vector<hero>> heroes_;  // login -> heroes
    std::string account_;                              // signed-in login of the current client
    std::uint64_t playing_ = 0;  // id of the hero in the world, 0 when none
    std::vector<creature> creatures_;
    std::vector<loot> loot_;
    std::uint64_t next_hero_id_ = 1;
    std::uint32_t next_loot_id_ = 1;
    struct walker {
        std::uint32_t id = 0;
        std::string name;
        glm::vec3 centre{0.0f};
        float radius = 0.0f;
        float angle = 0.0f;
    };
    std::vector<walker> walkers_;
    std::uint32_t crowd_turns_ = 0;
    // The control file: how far it is read, the unfinished last line, the lines acted out.
    std::uint64_t control_read_ = 0;
    std::string control_partial_;
    std::size_t control_lines_ = 0;
    std::uint32_t hold_next_list_ms_ = 0;
    demo_showcase showcase_{options_.guest ? options_.level : std::string(), options_.skin};
};

}  // namespace quillmere::tools
