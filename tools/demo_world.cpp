/*
 * Runs a small game server and its sign-in site in one process, on sample data. One thread owns
 * the world: run takes a frame, handle finds its handler in a table, and the handler changes
 * heroes, creatures or loot and sends the answer; between frames, turn moves the creatures, the
 * crowd and the guest. The site shares the passwords and tokens with that thread, which is why
 * they sit behind accounts_mutex_. A client says hello, signs in, picks or makes a hero and enters
 * the world; until then playing_hero gives null, and handlers that need a hero drop the message.
 */
#include "tools/demo_world.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <limits>
#include <random>
#include <string_view>
#include <utility>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <nlohmann/json.hpp>

#include "engine/core/numbers.hpp"
#include "engine/core/printable.hpp"
#include "game/content/action_bar.hpp"
#include "game/content/character_class.hpp"
#include "game/net/client.hpp"
#include "game/net/inventory_snapshot.hpp"
#include "game/content/creatures.hpp"
#include "game/content/game_rules.hpp"
#include "game/content/item_rules.hpp"
#include "game/content/items.hpp"
#include "game/content/shops.hpp"
#include "tools/base64.hpp"
#include "tools/sample_content.hpp"
#include "tools/sample_world.hpp"

namespace quillmere::tools {

namespace {

using json = nlohmann::json;
using net::byte_vector;
using net::message_reader;

// Unit ids are fixed ranges: the hero is 1, sample creatures start at 1000, the showcase guest is
// 9001, walkers start at 10000 and crowd creatures at 20000. The ranges must not meet, since
// messages name a unit by its id alone.
constexpr std::uint32_t hero_unit_id = 1;
constexpr float hero_max_health = 100.0f;
// Beyond this distance a creature gives up and walks home. A provoked one keeps its grudge,
// though, and comes again when the hero is back within range.
constexpr float aggro_range = 10.0f;
constexpr float strike_range = 1.8f;
constexpr float creature_speed = 3.0f;
constexpr float respawn_seconds = 10.0f;
// One strike a second: a new hero can fight one creature and live.
constexpr float strike_seconds = 1.0f;
// The most one cast may do and reach here, whatever the client claims.
constexpr float max_cast_amount = 200.0f;
constexpr float max_cast_radius = 15.0f;
constexpr std::size_t max_heroes = 8;
constexpr std::size_t max_loot = 64;
constexpr std::uint64_t experience_per_level = 200;
constexpr std::int64_t token_seconds = 3600;
// How far outside a portal's edge the hero's last reported position may be when it asks to travel
// (reports come a few times a second).
constexpr float portal_slack = 2.0f;
// The same allowance at a shop keeper's counter, and the most pieces one trade may move.
constexpr float counter_slack = 2.0f;
constexpr std::uint32_t max_trade_count = 5000;
constexpr float notice_seconds = 4.0f;
constexpr float fallback_creature_health = 80.0f;

// The angle is in radians, with x before z: 0 looks along +z and a quarter turn looks along +x.
float facing_towards(const glm::vec3& from, const glm::vec3& to) { return std::atan2(to.x - from.x, to.z - from.z); }

std::string random_hex(std::size_t bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::random_device device;
    std::string out;
    for (std::size_t i = 0; i < bytes; ++i) {
        // Each draw is cut to one byte and gives two digits, so the text is twice as long as
        // `bytes`: 24 gives 48 characters.
        const unsigned v = device() & 0xffu;
        out += digits[v >> 4];
        out += digits[v & 15u];
    }
    return out;
}

std::int64_t unix_seconds() {
    using namespace std::chrono;
    return duration_cast<seconds>(system_clock::now().time_since_epoch()).count();
}

std::uint64_t unix_ms() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

// How far this machine's time zone stands from UTC, in minutes (negative west of it): a server
// shows its own zone's time, and the demo's server is the player's own machine.
std::int64_t zone_minutes() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (!::localtime_r(&now, &local)) return 0;
    // tm_gmtoff is in seconds east of UTC: 19800 gives 330 minutes and -12600 gives -210. A failed
    // conversion above counts as UTC.
    return static_cast<std::int64_t>(local.tm_gmtoff) / 60;
}

qm_test::website_answer json_answer(const json& body, int status = 200) {
    return qm_test::website_answer::json(body.dump(), status);
}

// A member of a JSON request body when it is a string, else empty text.
std::string string_member(const std::string& body, const char* name) {
    // The false turns off exceptions: broken text gives a discarded value, which is not an object,
    // so it ends as empty text just like a missing member.
    const json doc = json::parse(body, nullptr, false);
    if (!doc.is_object())
        return {};
    const auto it = doc.find(name);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A new hero's bar: the calling's spells on the first page, so there is something to cast.
std::string first_bar(const std::string& calling_name) {
    character_class_id id{};
    if (!parse_character_class_id(calling_name, id))
        return {};
    // An unset spell takes no slot, so the spells stand without gaps, and those beyond the first
    // page are left off. The slots after them stay empty.
    bar_slots bar(bar_slot_count);
    std::size_t slot = 0;
    for (const auto& spell : character_class_of(id).spells)
        if (spell && slot < bar_page_slots)
            bar[slot++] = spell->id;
    return join_bar_slots(bar);
}

// Where a hero enters the world in a level: its first spawn, or the sample start for a level the
// plans do not know.
glm::vec3 entry_position(const std::string& level) {
    const sample_level_plan* plan = find_sample_level(level);
    return plan ? plan->spawns.front().position : sample_start;
}

// price x count, held at the largest value rather than wrapping.
std::int64_t times(std::int64_t price, std::uint32_t count) {
    // Dividing the limit tests for overflow without causing one: at a count of 5000, a price above
    // 1844674407370955 is held. The zero test stands first because the division needs it.
    constexpr std::int64_t most = std::numeric_limits<std::int64_t>::max();
    return count != 0 && price > most / count ? most : price * count;
}

// "a Small Health Potion", "an Iron Ring", "3 x Small Health Potion".
std::string pieces(std::uint32_t count, const item_definition& item) {
    if (count != 1)
        return std::to_string(count) + " x " + item.name;
    // The first letter alone decides, not the sound of the word, and an empty name takes "a".
    const bool vowel = !item.name.empty() && std::string_view("AEIOUaeiou").find(item.name[0]) != std::string_view::npos;
    return (vowel ? "an " : "a ") + item.name;
}

// True when every worn slot of `before` still holds what it held.
bool kept_what_was_worn(const quillmere::inventory& before, const quillmere::inventory& after) {
    // A slot that was empty may fill up. Id and level are both compared, so the same item at
    // another level counts as a change.
    for (const equipment_slot slot : equipment_slot_order()) {
        const item_stack& was = before.worn_slot(static_cast<int>(slot));
        const item_stack& now = after.worn_slot(static_cast<int>(slot));
        if (!was.empty() && (was.id != now.id || was.level != now.level))
            return false;
    }
    return true;
}

}  // namespace

// The whole kit goes into the bag first, then each piece is tried on in the kit's order. Wearing a
// piece can push out one put on before, so the inventory is copied ahead of each try and put back
// when that happened: of two pieces for one slot the earlier is worn and the later stays in the
// bag.
void give_starting_kit(quillmere::inventory& items, const std::string& calling) {
    items.set_owner(calling, base_attributes(calling, 1));
    const std::vector<kit_item> kit = starting_kit(calling);
    for (const kit_item& line : kit)
        items.add(line.item, line.count, 0, line.flag ? 1 : 0);
    for (const kit_item& line : kit) {
        const quillmere::inventory before = items;
        if (items.equip(line.item, 0) == equip_worn && !kept_what_was_worn(before, items))
            items = before;
    }
}

// handle runs the first row whose id matches, so a message type belongs here once. A type without
// a row is dropped with no answer.
const demo_world::handler_entry demo_world::handlers_[] = {
    {demo_message::hello, &demo_world::on_hello},
    {demo_message::login, &demo_world::on_login},
    {demo_message::create_account, &demo_world::on_create_account},
    {demo_message::login_token, &demo_world::on_login_token},
    {demo_message::token_refresh, &demo_world::on_token_refresh},
    {demo_message::create_character, &demo_world::on_create_character},
    {demo_message::enter_world, &demo_world::on_enter_world},
    {demo_message::move, &demo_world::on_move},
    {demo_message::leave_world, &demo_world::on_leave_world},
    {demo_message::travel, &demo_world::on_travel},
    {demo_message::cast, &demo_world::on_cast},
    {demo_message::take_loot, &demo_world::on_take_loot},
    {demo_message::respawn, &demo_world::on_respawn},
    {demo_message::chat, &demo_world::on_chat},
    {demo_message::set_action_bar, &demo_world::on_set_action_bar},
    {demo_message::buy, &demo_world::on_buy},
    {demo_message::sell, &demo_world::on_sell},
};

// The order counts: the item catalogue is loaded before the sample hero's kit is made from it, and
// the thread starts last. From then on that thread uses heroes_, creatures_ and walkers_ without a
// lock, so anything set up after it would race with it. If listening() is false, no thread starts.
demo_world::demo_world(demo_options options)
    : options_(std::move(options)), server_(options_.game_port), site_(options_.site_port) {
    // The world hands out the sample items, so it knows them as the game does.
    if (!load_items_from_text(sample_item_catalogue()))
        std::cerr << "qm-demo-world: the sample items did not load; heroes start without their kit\n";
    server_.keep_history(false);
    site_.keep_history(false);
    // Written without accounts_mutex_, which holds only because no site route is registered and
    // the world's thread has not started yet.
    passwords_[options_.login] = options_.password;
    hero sample;
    sample.id = next_hero_id_++;
    sample.name = "Wren";
    sample.side = "humans";
    sample.calling = "magician";
    sample.place = options_.level;
    sample.position = entry_position(sample.place);
    sample.items.add_coins(25);
    give_starting_kit(sample.items, sample.calling);
    sample.bar = first_bar(sample.calling);
    heroes_[options_.login].push_back(std::move(sample));

    site_.on("POST", "/game/password-sign-in", [this](const qm_test::recorded_request& r) {
        const std::string login = string_member(r.body, "login");
        const std::string password = string_member(r.body, "password");
        // The answer is kept in a flag so that the lock is gone before issue_token, which takes
        // accounts_mutex_ itself.
        bool known = false;
        {
            std::lock_guard lock(accounts_mutex_);
            const auto it = passwords_.find(login);
            known = !login.empty() && it != passwords_.end() && it->second == password;
        }
        if (!known)
            return json_answer({{"error", "Wrong name or password (the demo account is in the README)."}}, 401);
        return json_answer({{"token", issue_token(login)}});
    });
    site_.on("POST", "/game/token/refresh", [this](const qm_test::recorded_request& r) {
        const std::string login = login_of_token(string_member(r.body, "token"));
        if (login.empty())
            return json_answer({{"error", "unknown token"}}, 401);
        return json_answer({{"token", issue_token(login)}});
    });
    site_.on("GET", "/game/server.json", [this](const qm_test::recorded_request&) {
        return json_answer({{"host", "127.0.0.1"}, {"port", server_.port()}});
    });

    for (std::size_t i = 0; i < sample_creatures.size(); ++i) {
        const sample_creature& sample_kind = sample_creatures[i];
        creature c;
        c.id = 1000 + static_cast<std::uint32_t>(i);
        c.kind = sample_kind.kind;
        c.place = sample_kind.level;
        c.home = c.position = sample_kind.home;
        // A kind the creature tables lack still needs health above 0, because turn takes a
        // creature at 0 for a dead one.
        const auto known = creature_kinds().find(c.kind);
        c.max_health = known != creature_kinds().end() ? known->second.max_health : fallback_creature_health;
        c.health = c.max_health;
        c.level = sample_creature_level(sample_kind);
        c.damage = sample_kind.damage;
        c.hunts = sample_kind.hunts;
        creatures_.push_back(c);
    }
    make_crowd();
    if (listening())
        thread_ = std::thread([this] { run(); });
}

// Fills the options' level with strolling creatures 6 to 40 units from its entry and walkers whose
// circles are centred within 20. The seed is fixed, so the same build draws the same crowd on each
// run; one more draw anywhere would shift all that follow it. Crowd creatures wander, which makes
// turn skip them, so they do not hunt or strike.
void demo_world::make_crowd() {
    const std::string& level = options_.level;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    const auto around = [&](float least, float most) {
        // The first draw picks the direction and the second the distance: 0.25 and 0.5 between 6
        // and 40 give a quarter turn and 6 + 34 x 0.5 = 23, a point 23 units along +x.
        const float angle = 6.2831853f * unit(random);
        const float r = least + (most - least) * unit(random);
        return entry_position(level) + glm::vec3(r * std::sin(angle), 0.0f, r * std::cos(angle));
    };
    for (std::uint32_t i = 0; i < options_.crowd.creatures; ++i) {
        const sample_creature& sample_kind = sample_creatures[i % sample_creatures.size()];
        creature c;
        c.id = 20000 + i;
        c.kind = sample_kind.kind;
        c.place = level;
        c.home = c.position = around(6.0f, 40.0f);
        const auto known = creature_kinds().find(c.kind);
        c.max_health = known != creature_kinds().end() ? known->second.max_health : fallback_creature_health;
        c.health = c.max_health;
        c.level = sample_creature_level(sample_kind);
        c.wanders = true;
        creatures_.push_back(c);
    }
    for (std::uint32_t i = 0; i < options_.crowd.players; ++i) {
        walker w;
        w.id = 10000 + i;
        w.name = "Walker" + std::to_string(i + 1);
        w.centre = around(0.0f, 20.0f);
        w.radius = 3.0f + 10.0f * unit(random);
        w.angle = 6.2831853f * unit(random);
        walkers_.push_back(w);
    }
}

// Shows each walker as a player who has joined, placed where its angle stands now, so the next
// crowd_turn moves it on from there without a jump. It has to run on each arrival in the crowd's
// level, since crowd_turn sends only ids and places.
void demo_world::join_crowd(const hero& h) {
    if (h.place != options_.level)
        return;
    const std::array<const char*, 4> callings{"magician", "rogue", "warrior", "priest"};
    for (std::size_t i = 0; i < walkers_.size(); ++i) {
        const walker& w = walkers_[i];
        auto m = net::start_message(demo_message::player_joined);
        net::put_u32(m, w.id);
        net::put_string(m, w.name);
        // Sides alternate and callings repeat every four walkers: Walker6 has i = 5 and so is a
        // smorcs rogue.
        net::put_string(m, i % 2 == 0 ? "humans" : "smorcs");
        net::put_vec3(m, w.centre + glm::vec3(w.radius * std::sin(w.angle), 0.0f, w.radius * std::cos(w.angle)));
        net::put_f32(m, 0.0f);
        net::put_f32(m, hero_max_health);
        net::put_f32(m, hero_max_health);
        net::put_string(m, callings[i % callings.size()]);
        // From here on come four pairs of text and number and a last text, the same layout as in
        // demo_showcase::on_enter, where the first text is a staff. The two must stay alike, as
        // they fill the same message.
        net::put_string(m, "");
        net::put_u8(m, 0);
        net::put_string(m, "");
        net::put_u8(m, 0);
        net::put_string(m, "");
        net::put_u8(m, 0);
        net::put_string(m, "");
        net::put_u8(m, 0);
        net::put_string(m, "");
        send(m);
    }
}

// Walkers and strolling creatures go out as one message for each group, with the count ahead of
// the entries. crowd_turns_ grows only while the hero is in the crowd's level, so the crowd waits
// in place while the hero is away.
void demo_world::crowd_turn(const hero& h, float seconds) {
    if (h.place != options_.level)
        return;
    ++crowd_turns_;
    if (!walkers_.empty()) {
        auto m = net::start_message(demo_message::players_moved);
        net::put_u16(m, static_cast<std::uint32_t>(walkers_.size()));
        for (walker& w : walkers_) {
            // Dividing by the radius turns a speed into an angle: 2.5 units a second for half a
            // second on a circle of radius 5 adds 0.25 radians. make_crowd gives a radius of at
            // least 3, so this does not divide by zero.
            w.angle += seconds * 2.5f / w.radius;  // about walking pace along its circle
            net::put_u32(m, w.id);
            net::put_vec3(m, w.centre + glm::vec3(w.radius * std::sin(w.angle), 0.0f, w.radius * std::cos(w.angle)));
            // The place on the circle is (sin, cos) of the angle, so a quarter turn more is the
            // direction of travel and the walker looks along its path.
            net::put_f32(m, w.angle + 1.5707963f);
            net::put_u8(m, 1);
        }
        send(m);
    }
    std::vector<const creature*> strolling;
    for (creature& c : creatures_) {
        if (!c.wanders || c.health <= 0.0f)
            continue;
        // The place is worked out from home and the turn count, not from the last place, so no
        // error builds up. Each turn adds 0.3 radians whatever its length, which makes a circle of
        // radius 2 in about 21 turns. The id in the phase keeps creatures from moving in step.
        const float phase = static_cast<float>(c.id) + 0.3f * static_cast<float>(crowd_turns_);
        c.position = c.home + glm::vec3(2.0f * std::sin(phase), 0.0f, 2.0f * std::cos(phase));
        strolling.push_back(&c);
    }
    if (!strolling.empty()) {
        auto m = net::start_message(demo_message::monsters_moved);
        net::put_u16(m, static_cast<std::uint32_t>(strolling.size()));
        for (const creature* c : strolling) {
            net::put_u32(m, c->id);
            net::put_vec3(m, c->position);
            net::put_f32(m, facing_towards(c->home, c->position));
        }
        send(m);
    }
    // A burst every fourth turn (two seconds at the usual pace).
    if (options_.crowd.chat_burst > 0 && !walkers_.empty() && crowd_turns_ % 4 == 0) {
        for (std::uint32_t i = 0; i < options_.crowd.chat_burst; ++i) {
            // Adding the turn count shifts who speaks first: with 3 walkers, turn 4 starts at
            // index 1 and goes on with 2 and 0.
            const walker& w = walkers_[(crowd_turns_ + i) % walkers_.size()];
            auto m = net::start_message(demo_message::chat);
            net::put_u8(m, net::chat_world);
            net::put_string(m, w.name);
            net::put_string(m, "Anyone for the riverbank? Line " + std::to_string(i + 1) + " of a long chat.");
            net::put_u8(m, 0);
            send(m);
        }
    }
}

demo_world::~demo_world() { stop(); }

// The thread is joined before the server is stopped, because run and its handlers still use the
// server until they return. A thread that never started or was joined before is not joinable, so
// its join is skipped. It must not be called from the world's own thread, which cannot join
// itself.
void demo_world::stop() {
    stopping_ = true;
    if (thread_.joinable())
        thread_.join();
    server_.stop();
    site_.stop();
}

std::string demo_world::settings_text() const {
    const json doc{{"server_host", "127.0.0.1"},
                   {"server_port", game_port()},
                   {"site_url", site_url()},
                   {"find_server", false},
                   {"written_by", "qm-demo-world"}};
    return doc.dump(2) + "\n";
}

// The text has the three dotted parts of a JWT, and login_of_token finds the login by the whole of
// it. The random last part keeps two tokens apart that one login gets within the same second. The
// lock is taken here, so a caller must not hold it already.
std::string demo_world::issue_token(const std::string& login) {
    const json header{{"alg", "none"}, {"typ", "JWT"}};
    const json claims{{"sub", login}, {"exp", unix_seconds() + token_seconds}};
    std::string token = base64url(header.dump()) + "." + base64url(claims.dump()) + "." + random_hex(24);
    std::lock_guard lock(accounts_mutex_);
    tokens_[token] = login;
    return token;
}

// Empty text means the token is unknown, so no account may have an empty login; on_create_account
// refuses one for that reason too.
std::string demo_world::login_of_token(const std::string& token) const {
    std::lock_guard lock(accounts_mutex_);
    const auto it = tokens_.find(token);
    return it == tokens_.end() ? std::string() : it->second;
}

// ---- the world's thread

void demo_world::run() {
    using clock = std::chrono::steady_clock;
    auto last_turn = clock::now();
    while (!stopping_) {
        // A pass handles at most one frame and then looks at the clock, so a steady stream of
        // messages cannot keep the creatures from moving.
        if (const auto frame = server_.next_frame(std::chrono::milliseconds(20)))
            handle(*frame);
        // Nobody is in the world while no client is connected (a new one starts with its hello).
        if (!server_.client_connected())
            playing_ = 0;
        if (!options_.control.empty())
            read_control();
        const auto now = clock::now();
        const float since = std::chrono::duration<float>(now - last_turn).count();
        if (since >= options_.turn_seconds) {
            // The turn is given the time that really passed, not the set length, so a late one
            // makes up for it: after 0.6 seconds a creature may step 1.8 units instead of 1.5.
            last_turn = now;
            turn(since);
        }
    }
}

// Reads the payload with a reader of its own, so the one in handle still starts at the first
// field. Sign-in and token messages fall to the default case and print only their name, which
// keeps passwords and tokens out of the output.
void demo_world::trace(const byte_vector& payload) {
    message_reader in(payload);
    if (!in.ok())
        return;
    std::string line = std::string("qm-demo-world: got ") + net::message_name(in.type());
    switch (static_cast<demo_message>(in.type())) {
        case demo_message::move: {
            const glm::vec3 p = in.get_vec3();
            const float facing = in.get_f32();
            // A very large float prints some 40 digits, and four of those outrun the buffer;
            // snprintf then cuts the text short and still ends it properly.
            char numbers[96];
            std::snprintf(numbers, sizeof(numbers), " %.2f %.2f %.2f %.1f", static_cast<double>(p.x),
                          static_cast<double>(p.y), static_cast<double>(p.z), static_cast<double>(facing));
            line += numbers;
            break;
        }
        case demo_message::cast: {
            // The spell and what it was aimed at: "at creature 1000", "at point", "at self", "at player 7".
            line += " " + orv::printable(in.get_string());
            const std::uint8_t kind = in.get_u8();
            const std::uint32_t target = in.get_u32();
            if (!in.ok())
                break;
            static constexpr std::array<const char*, 4> kinds{"creature", "point", "self", "player"};
            line += std::string(" at ") + (kind < kinds.size() ? kinds[kind] : "?");
            if (kind == 0 || kind == 3)
                line += " " + std::to_string(target);
            break;
        }
        case demo_message::travel: line += " " + orv::printable(in.get_string()); break;
        // Trades have no name in the protocol's table: "got buy merchant potion_health 2",
        // "got sell merchant potion_health slot 0 x2".
        case demo_message::buy:
        case demo_message::sell: {
            const bool buying = static_cast<demo_message>(in.type()) == demo_message::buy;
            line = std::string("qm-demo-world: got ") + (buying ? "buy" : "sell");
            line += " " + orv::printable(in.get_string());
            line += " " + orv::printable(in.get_string());
            if (!buying)
                line += " slot " + std::to_string(in.get_u8());
            const std::uint32_t count = in.get_u32();
            line += (buying ? " " : " x") + std::to_string(count);
            break;
        }
        // "got create character Ash smorcs magician": name, side and calling.
        case demo_message::create_character:
            for (int field = 0; field < 3; ++field)
                line += " " + orv::printable(in.get_string());
            break;
        case demo_message::chat:
            in.get_u8();
            line += " " + orv::printable(in.get_string());
            break;
        default: break;
    }
    std::cout << line << std::endl;
}

void demo_world::handle(const byte_vector& payload) {
    if (options_.trace)
        trace(payload);
    message_reader in(payload);
    if (!in.ok())
        return;
    for (const auto& entry : handlers_) {
        if (static_cast<std::uint8_t>(entry.id) == in.type()) {
            (this->*entry.run)(in);
            return;
        }
    }
}

// The hero is looked up anew on each call. Adding a hero to the account can move the others in
// memory, so the pointer is good only until the list grows; callers keep it for one message or one
// turn.
demo_world::hero* demo_world::playing_hero() {
    if (playing_ == 0)
        return nullptr;
    auto& list = heroes_[account_];
    const auto it = std::find_if(list.begin(), list.end(), [&](const hero& h) { return h.id == playing_; });
    return it == list.end() ? nullptr : &*it;
}

// As used below, 1 answers a wrong protocol number, 2 an unknown login, password or token, 3 a
// name already taken, 5 a hero that cannot be made or found, 6 a missing sign-in or a full hero
// list, and 9 a message that did not read whole or an account without a name or password.
void demo_world::refuse(std::uint8_t reason) {
    auto m = net::start_message(demo_message::refused);
    net::put_u8(m, reason);
    net::put_string(m, net::refusal_text(reason));
    send(m);
}

// The shared end of signing in by password, by token and by a new account; checking the login is
// the caller's part. playing_ is cleared because a hero id only counts within the list of the
// account signed in.
void demo_world::sign_in(const std::string& login) {
    account_ = login;
    playing_ = 0;
    auto m = net::start_message(demo_message::logged_in);
    // std::hash promises the same number for the same login only within one run of the program, so
    // this must not be stored as a lasting id.
    net::put_u64(m, std::hash<std::string>{}(login));
    net::put_string(m, login);
    net::put_u8(m, 0);
    send(m);
    send_character_list();
}

// Takes up only what was added to the file since the last pass: control_read_ holds the bytes
// already read, and an unfinished line waits in control_partial_. If "hol" is read first and "d
// 500" with its line end later, one command "hold 500" runs. The file may only grow, because one
// rewritten shorter is still read from the old offset.
void demo_world::read_control() {
    std::ifstream in(options_.control, std::ios::binary);
    if (!in)
        return;
    in.seekg(static_cast<std::streamoff>(control_read_));
    std::string fresh((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    control_read_ += fresh.size();
    control_partial_ += fresh;
    for (auto end = control_partial_.find('\n'); end != std::string::npos; end = control_partial_.find('\n')) {
        const std::string line = control_partial_.substr(0, end);
        control_partial_.erase(0, end + 1);
        const std::string why = control_command(line);
        // Refused and empty lines count too, so the printed number is the line's place in the
        // file.
        ++control_lines_;
        std::cout << "qm-demo-world: control " << control_lines_ << (why.empty() ? " done" : " refused: " + why)
                  << std::endl;
    }
}

// A command of the control file; empty when done, else why not.
std::string demo_world::control_command(const std::string& line) {
    const auto space = line.find(' ');
    const std::string verb = line.substr(0, space);
    const std::string rest = space == std::string::npos ? std::string() : line.substr(space + 1);
    if (verb == "cut") {
        server_.close_client();
        return {};
    }
    if (verb == "hold") {
        unsigned ms = 0;
        // The test of the end turns down trailing text: "500ms" stops at the m and is refused. No
        // digits at all, or a number too large for the type, shows in ec.
        const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), ms);
        if (ec != std::errc() || end != rest.data() + rest.size() || ms > 60000)
            return "hold takes milliseconds up to 60000";
        // Only noted here; the next send_character_list takes it up, whichever message causes it.
        hold_next_list_ms_ = ms;
        return {};
    }
    if (verb == "list") {
        if (account_.empty() || rest.empty())
            return account_.empty() ? "nobody is signed in" : "list takes a level's name";
        auto& list = heroes_[account_];
        if (list.size() < 2) {
            hero other;
            other.id = next_hero_id_++;
            other.name = "Atlas";
            other.side = "smorcs";
            other.calling = "warrior";
            other.bar = first_bar(other.calling);
            give_starting_kit(other.items, other.calling);
            list.push_back(std::move(other));
        }
        list[1].place = rest;
        list[1].position = entry_position(rest);
        send_character_list();
        return {};
    }
    return "no such command";
}

void demo_world::send_character_list() {
    const auto& list = heroes_[account_];
    if (hold_next_list_ms_ > 0) {
        // exchange reads the hold and sets it back to 0 in one step, so one command holds one list
        // and the following ones go out at once.
        server_.pause(std::chrono::milliseconds(std::exchange(hold_next_list_ms_, 0u)));
        if (options_.trace)
            std::cout << "qm-demo-world: holding the hero list" << std::endl;
    }
    if (options_.trace)
        std::cout << "qm-demo-world: sent hero list" << std::endl;
    auto m = net::start_message(demo_message::character_list);
    net::put_u16(m, static_cast<std::uint32_t>(list.size()));
    for (const hero& h : list) {
        net::put_u64(m, h.id);
        net::put_string(m, h.name);
        net::put_string(m, h.side);
        net::put_string(m, h.place);
        net::put_u16(m, h.level);
        net::put_u64(m, static_cast<std::uint64_t>(h.items.coins()));
        net::put_string(m, h.calling);
        net::put_string(m, "");
        net::put_u8(m, 0);
        net::put_string(m, "");
        net::put_u8(m, 0);
        net::put_string(m, "");
    }
    send(m);
}

void demo_world::send_health() {
    const hero* h = playing_hero();
    if (!h)
        return;
    auto m = net::start_message(demo_message::player_health);
    net::put_u32(m, hero_unit_id);
    net::put_f32(m, h->health);
    net::put_f32(m, hero_max_health);
    send(m);
}

void demo_world::send_inventory() {
    const hero* h = playing_hero();
    if (!h)
        return;
    auto m = net::start_message(demo_message::inventory);
    net::write_inventory(m, h->items);
    send(m);
}

// Sends the creature as it stands, wounds included, and changes nothing in the world. That lets it
// serve for entering a level as well as for a creature's return.
void demo_world::spawn(const creature& c) {
    auto m = net::start_message(demo_message::monster_spawned);
    net::put_u32(m, c.id);
    net::put_string(m, c.kind);
    net::put_vec3(m, c.position);
    net::put_f32(m, 0.0f);
    net::put_f32(m, c.health);
    net::put_f32(m, c.max_health);
    net::put_string(m, "");
    net::put_u16(m, c.level);
    net::put_u8(m, 0);
    send(m);
}

// Marks the creature dead, reports it, drops coins and then pays experience. The creature stays in
// creatures_, where health 0 makes turn count respawn_in down, so on_cast can go on with its loop
// after this call.
void demo_world::kill(creature& c, std::uint32_t killer) {
    c.health = 0.0f;
    c.provoked = false;
    c.respawn_in = respawn_seconds;
    auto died = net::start_message(demo_message::monster_died);
    net::put_u32(died, c.id);
    net::put_u32(died, killer);
    send(died);

    // When max_loot drops already lie on the ground this one is left out, but the experience
    // further down is still paid. Drops hold coins only, so the item text stays empty.
    if (loot_.size() < max_loot) {
        // A creature of 80 health leaves 5 + 80 / 10 = 13 coins. The cast cuts fractions, so one
        // of 85 leaves 13 as well.
        loot drop{next_loot_id_++, c.position, "", static_cast<std::int64_t>(5 + c.max_health / 10.0f)};
        loot_.push_back(drop);
        if (options_.trace) {
            char line[128];
            std::snprintf(line, sizeof(line), "qm-demo-world: dropped loot at %.2f %.2f %.2f (id %u)",
                          static_cast<double>(drop.position.x), static_cast<double>(drop.position.y),
                          static_cast<double>(drop.position.z), drop.id);
            std::cout << line << std::endl;
        }
        auto m = net::start_message(demo_message::loot_dropped);
        net::put_u32(m, drop.id);
        net::put_vec3(m, drop.position);
        net::put_string(m, drop.item);
        net::put_u32(m, 0);
        net::put_u8(m, 0);
        net::put_u64(m, static_cast<std::uint64_t>(drop.coins));
        net::put_u32(m, hero_unit_id);
        send(m);
    }

    hero* h = playing_hero();
    if (!h)
        return;
    const auto gained = static_cast<std::uint64_t>(c.max_health);
    h->experience += gained;
    // A kill pays the creature's full health as experience, so five kills at 80 make 400 and level
    // 1 + 400 / 200 = 3. The cap of 60 is applied in 64 bits before narrowing, so a huge total
    // cannot wrap round to a low level.
    h->level = static_cast<std::uint16_t>(std::min<std::uint64_t>(1 + h->experience / experience_per_level, 60));
    send_experience(*h, gained);
}

// A gain of 0 is a plain refresh, used on entering the world and after a change of the bar. With
// 450 experience the client gets 200 as the length of a level and 450 % 200 = 50 as the part done.
void demo_world::send_experience(const hero& h, std::uint64_t gained) {
    constexpr std::uint64_t per_level = experience_per_level;
    const auto level = static_cast<std::uint8_t>(h.level);
    auto m = net::start_message(demo_message::experience_gained);
    net::put_u64(m, gained);
    net::put_u64(m, h.experience);
    net::put_u8(m, level);
    net::put_u64(m, per_level);
    net::put_u64(m, h.experience % per_level);
    net::put_u8(m, 0);
    net::put_u8(m, 0);
    net::put_string(m, "");
    net::put_string(m, "");
    net::put_string(m, h.bar);
    net::put_u64(m, 0);
    send(m);
}

// The bar is kept as the client sent it (the client reads at most 32 entries back) and echoed
// with the hero's figures, which is how the client learns its bar.
void demo_world::on_set_action_bar(message_reader& in) {
    // The text may be up to 4096 bytes, 128 for each of the 32 ids. A bar that is turned down
    // leaves the old one in place and gets no answer.
    std::string bar = in.get_string();
    hero* h = playing_hero();
    // The bar's one-line form is 32 ids; anything far longer is not a bar.
    if (!in.ok() || !h || bar.size() > 32 * 128)
        return;
    h->bar = std::move(bar);
    send_experience(*h, 0);
}

// The crowd and the showcase move only with a hero in play. Then each creature gets one step: a
// dead one counts down to its return, a living one heads for the hero or for home, and one within
// reach strikes. Without a hero the living stand still, but the countdown of the dead goes on.
void demo_world::turn(float seconds) {
    hero* h = playing_hero();
    if (h) {
        crowd_turn(*h, seconds);
        send_all(showcase_.turn(h->place, seconds));
    }
    for (creature& c : creatures_) {
        if (c.health <= 0.0f) {
            c.respawn_in -= seconds;
            // With nobody in play the time may run below 0, and the creature returns on the first
            // turn that has a hero. In another level it revives without a message, and
            // spawn_creatures_of shows it when the hero gets there.
            if (c.respawn_in <= 0.0f && h) {
                c.position = c.home;
                c.health = c.max_health;
                if (c.place == h->place)
                    spawn(c);
            }
            continue;
        }
        if (!h || c.place != h->place || c.wanders)
            continue;
        // A provoked creature hunts whatever the hero's health, so without this it would go on
        // striking one who has fallen.
        if (h->health <= 0.0f)
            c.provoked = false;
        // Most creatures only fight back: a hero still loading in, or walking by, is left alone.
        const bool hunting = (c.provoked || (c.hunts && h->health > 0.0f)) &&
                             glm::distance(c.position, h->position) < aggro_range;
        // A hunter stops at striking distance, while one going home walks until it is within 0.1
        // of its place.
        const glm::vec3 goal = hunting ? h->position : c.home;
        const float distance = glm::distance(c.position, goal);
        const float stop_at = hunting ? strike_range : 0.1f;
        // A step ends at stop_at give or take rounding: within a hair of it counts as there, or a
        // hunter could creep on by ever smaller steps and never strike.
        if (distance > stop_at + 0.01f) {
            // The smaller value keeps a step from going past stop_at: half a second allows 1.5
            // units, but a hunter 2.5 away moves only 0.7 and ends at 1.8. distance is above 0
            // here, so the division below holds.
            const float step = std::min(creature_speed * seconds, distance - stop_at);
            c.position += (goal - c.position) / distance * step;
            auto m = net::start_message(demo_message::monster_moved);
            net::put_u32(m, c.id);
            net::put_vec3(m, c.position);
            net::put_f32(m, facing_towards(c.position, goal));
            send(m);
        } else if (hunting && (c.strike_in -= seconds) <= 0.0f) {
            // The wait runs down only while the hero is in reach, so a creature that has to walk
            // keeps the rest of it. With turns of half a second it strikes on every second turn.
            c.strike_in = strike_seconds;
            // The creature fights back: a hit on the hero, as a world event and new health.
            h->health = std::max(0.0f, h->health - c.damage);
            // The fields stand in the same order as in world_event of the showcase, here with 1 as
            // the kind for a hit. The event carries only the damage, so the new health has to
            // follow in a message of its own.
            auto m = net::start_message(demo_message::world_event);
            net::put_u8(m, 1);
            net::put_u32(m, c.id);
            net::put_u32(m, hero_unit_id);
            net::put_f32(m, c.damage);
            net::put_string(m, "");
            net::put_vec3(m, h->position);
            net::put_f32(m, 0.0f);
            send(m);
            send_health();
            if (h->health <= 0.0f && options_.trace)
                std::cout << "qm-demo-world: the hero fell" << std::endl;
        }
    }
}

// ---- messages from the client

void demo_world::on_hello(message_reader& in) {
    // Cleared before anything is read, so a new client starts signed out even when its hello is
    // cut short or names another protocol.
    account_.clear();
    playing_ = 0;
    const std::uint32_t protocol = in.get_u32();
    if (!in.ok())
        return;
    if (protocol != net::protocol_number) {
        refuse(1);
        return;
    }
    auto m = net::start_message(demo_message::welcome);
    net::put_u32(m, net::protocol_number);
    net::put_u64(m, unix_ms());
    // The shift rides as its 64-bit two's complement, which the client reads back as signed.
    net::put_u64(m, static_cast<std::uint64_t>(zone_minutes()));
    send(m);
}

// The site reads the same passwords, hence the lock; it covers only the lookup and is gone before
// an answer is sent. An unknown login and a wrong password get the same refusal.
void demo_world::on_login(message_reader& in) {
    const std::string login = in.get_string();
    const std::string password = in.get_string();
    if (!in.ok())
        return refuse(9);
    bool known = false;
    {
        std::lock_guard lock(accounts_mutex_);
        const auto it = passwords_.find(login);
        known = it != passwords_.end() && it->second == password;
    }
    if (!known)
        return refuse(2);
    sign_in(login);
}

void demo_world::on_create_account(message_reader& in) {
    const std::string login = in.get_string();
    const std::string password = in.get_string();
    if (!in.ok() || login.empty() || password.empty())
        return refuse(9);
    {
        std::lock_guard lock(accounts_mutex_);
        // emplace leaves an existing login and its password untouched and reports that with false,
        // so the test and the insert are one step under one lock.
        if (!passwords_.emplace(login, password).second)
            return refuse(3);
    }
    sign_in(login);
}

void demo_world::on_login_token(message_reader& in) {
    // The lookup changes nothing, so it may come before the test of the reader; a message that was
    // cut short is then refused with 9, not as an unknown token.
    const std::string login = login_of_token(in.get_string());
    if (!in.ok())
        return refuse(9);
    if (login.empty())
        return refuse(2);
    sign_in(login);
}

// Success is silent. Only a token that is unknown, or that belongs to another login than the one
// signed in, gets an answer.
void demo_world::on_token_refresh(message_reader& in) {
    const std::string login = login_of_token(in.get_string());
    if (login.empty() || login != account_)
        refuse(2);
}

void demo_world::on_create_character(message_reader& in) {
    hero h;
    h.name = in.get_string();
    h.side = in.get_string();
    h.calling = in.get_string();
    if (!in.ok() || account_.empty())
        return refuse(in.ok() ? 6 : 9);
    character_class_id calling{};
    if (h.name.empty() || !parse_character_class_id(h.calling, calling))
        return refuse(5);
    auto& list = heroes_[account_];
    if (list.size() >= max_heroes)
        return refuse(6);
    // Names are compared over the heroes of all accounts and letter for letter, so "Ash" and "ash"
    // are two different heroes.
    for (const auto& [login, heroes] : heroes_)
        for (const hero& other : heroes)
            if (other.name == h.name)
                return refuse(3);
    h.id = next_hero_id_++;
    h.place = options_.level;
    h.position = entry_position(h.place);
    h.bar = first_bar(h.calling);
    give_starting_kit(h.items, h.calling);
    list.push_back(std::move(h));
    send_character_list();
}

// Puts a hero of the signed-in account into play and sends all the client needs to show it: the
// level first, then health, bag, experience with the bar, creatures, crowd and showcase. The id is
// searched only in the account's own list, so another account's hero is refused.
void demo_world::on_enter_world(message_reader& in) {
    const std::uint64_t id = in.get_u64();
    if (!in.ok() || account_.empty())
        return refuse(in.ok() ? 6 : 9);
    auto& list = heroes_[account_];
    const auto it = std::find_if(list.begin(), list.end(), [&](const hero& h) { return h.id == id; });
    if (it == list.end())
        return refuse(5);
    // Set before the sends below, because send_health and send_inventory find the hero through it
    // and would send nothing otherwise.
    playing_ = id;
    // A hero who left dead comes back dead where it fell, to get up as it would have then.
    if (it->health > 0.0f)
        it->position = entry_position(it->place);
    auto m = net::start_message(demo_message::entered_world);
    net::put_u32(m, hero_unit_id);
    net::put_u64(m, it->id);
    net::put_string(m, it->name);
    net::put_string(m, it->side);
    net::put_string(m, it->calling);
    net::put_string(m, it->place);
    net::put_vec3(m, it->position);
    net::put_u8(m, 0);
    net::put_u8(m, 0);
    send(m);
    send_health();
    send_inventory();
    send_experience(*it, 0);
    spawn_creatures_of(*it);
    join_crowd(*it);
    send_all(showcase_.on_enter(it->place));
}

// Starts a level anew for the client. A drop is stored without its level, so the loot has to be
// cleared here or it could be taken from another level. Grudges end in all levels, and dead
// creatures are left out because turn shows them when they return.
void demo_world::spawn_creatures_of(const hero& h) {
    loot_.clear();
    for (creature& c : creatures_) {
        c.provoked = false;
        if (c.health > 0.0f && c.place == h.place)
            spawn(c);
    }
}

// The last two values are not kept, but reading them lets in.ok() speak for the whole message. A
// place that is not finite would spoil the distance tests elsewhere, and a dead hero's reports are
// dropped so that it stays where it fell.
void demo_world::on_move(message_reader& in) {
    const glm::vec3 position = in.get_vec3();
    in.get_f32();
    in.get_u8();
    hero* h = playing_hero();
    if (in.ok() && h && orv::finite(position) && h->health > 0.0f)
        h->position = position;
}

// Only playing_ is cleared. The hero keeps its level, health and bag in heroes_, and the list sent
// back shows its present place and coins.
void demo_world::on_leave_world(message_reader&) {
    if (account_.empty())
        return;
    playing_ = 0;
    send_character_list();
}

// A hero walks through its level's portal: it must have stood in it (by its last reported place),
// and arrives at the portal's spawn in the other level, where the client has already put it.
// A refused journey sends the hero's own level back with the move flag and a notice.
void demo_world::on_travel(message_reader& in) {
    const std::string target = in.get_string();
    // The point and the number sent along are read past and not used; the place of arrival comes
    // from the plans.
    in.get_vec3();
    in.get_f32();
    hero* h = playing_hero();
    if (!in.ok() || !h)
        return;
    const sample_level_plan* here = find_sample_level(h->place);
    const sample_level_plan* there = find_sample_level(target);
    // Both plans are tested before they are read. The distance is flat, over x and z, so standing
    // higher or lower than the portal does not matter; a portal of radius 1.5 lets the hero travel
    // from up to 3.5 units away.
    const bool allowed = here && there && target == here->portal.target_level && h->health > 0.0f &&
                         glm::distance(glm::vec2(h->position.x, h->position.z),
                                       glm::vec2(here->portal.position.x, here->portal.position.z)) <=
                             here->portal.radius + portal_slack;
    auto m = net::start_message(demo_message::travelled);
    if (!allowed) {
        net::put_string(m, h->place);
        net::put_u8(m, 0);
        net::put_u8(m, 0);
        // This is the move flag, 1 only for a refusal: the client has already changed levels and
        // must be put back. On success the same byte is 0.
        net::put_u8(m, 1);
        send(m);
        auto notice = net::start_message(demo_message::notice);
        net::put_string(notice, "That way is closed.");
        net::put_f32(notice, notice_seconds);
        send(notice);
        return;
    }
    h->place = there->name;
    // `here` was looked up before the place changed, so it is still the level left behind, and its
    // portal names the spawn to arrive at.
    h->position = sample_arrival(*there, here->portal.target_spawn).position;
    net::put_string(m, h->place);
    net::put_u8(m, 0);
    net::put_u8(m, 0);
    net::put_u8(m, 0);
    send(m);
    spawn_creatures_of(*h);
    join_crowd(*h);
    send_all(showcase_.on_enter(h->place));
}

// The target kinds are those trace prints: 0 a creature, 1 a point, 2 the hero and 3 a player. A
// cast at a player changes nothing here, and one at the hero counts only with effect 1, the heal.
void demo_world::on_cast(message_reader& in) {
    in.get_string();
    const std::uint8_t target_kind = in.get_u8();
    const std::uint32_t target = in.get_u32();
    const glm::vec3 point = in.get_vec3();
    const float radius = in.get_f32();
    const float amount = in.get_f32();
    const std::uint8_t effect = in.get_u8();
    hero* h = playing_hero();
    // clamp lets a NaN through, as comparisons with it are false. std::max(0.0f, NaN) then gives
    // 0, so a single such cast would kill whatever it hit.
    if (!in.ok() || !h || h->health <= 0.0f || !std::isfinite(amount) || !std::isfinite(radius) || !orv::finite(point))
        return;
    const float power = std::clamp(amount, 0.0f, max_cast_amount);
    if (target_kind == 2) {  // at self: a heal mends the hero
        if (effect == 1) {
            h->health = std::min(hero_max_health, h->health + power);
            send_health();
        }
        return;
    }
    const float reach = std::clamp(radius, 0.0f, max_cast_radius);
    for (creature& c : creatures_) {
        if (c.health <= 0.0f || c.place != h->place)
            continue;
        // A creature is matched by its id at whatever distance within the hero's level. A point
        // takes each living creature within reach, so one cast can hit several.
        const bool hit = (target_kind == 0 && c.id == target) ||
                         (target_kind == 1 && glm::distance(c.position, point) <= reach);
        if (!hit)
            continue;
        c.health = std::max(0.0f, c.health - power);
        // Even a hit of 0 provokes. The hurt message goes out ahead of the death that kill
        // reports, so the client sees the health reach 0 first.
        c.provoked = true;
        auto m = net::start_message(demo_message::monster_hurt);
        net::put_u32(m, c.id);
        net::put_f32(m, c.health);
        // The full power is reported, not the health lost: a creature with 30 left that takes 50
        // shows health 0 and a hit of 50.
        net::put_f32(m, power);
        net::put_u32(m, hero_unit_id);
        send(m);
        if (c.health <= 0.0f)
            kill(c, hero_unit_id);
    }
}

// The drop is removed once its coins are paid, so asking twice for one id pays once, and the
// second request is ignored. The reply reads from `it` and so has to be built before the erase,
// which makes `it` invalid.
void demo_world::on_take_loot(message_reader& in) {
    const std::uint32_t id = in.get_u32();
    hero* h = playing_hero();
    const auto it = std::find_if(loot_.begin(), loot_.end(), [&](const loot& l) { return l.id == id; });
    if (!in.ok() || !h || it == loot_.end())
        return;
    h->items.add_coins(it->coins);
    auto m = net::start_message(demo_message::loot_taken);
    net::put_u32(m, it->id);
    net::put_u32(m, hero_unit_id);
    net::put_string(m, it->item);
    net::put_u32(m, 0);
    net::put_u8(m, 0);
    net::put_u64(m, static_cast<std::uint64_t>(it->coins));
    send(m);
    loot_.erase(it);
    send_inventory();
}

// Works only on a hero at 0 health, so a living one cannot use it to heal or to jump to the entry.
// The hero gets up in the level where it fell.
void demo_world::on_respawn(message_reader&) {
    hero* h = playing_hero();
    if (!h || h->health > 0.0f)
        return;
    h->health = hero_max_health;
    h->position = entry_position(h->place);
    send_health();
}

// The line goes back to the client under the hero's name. Channels numbered above net::chat_news
// and empty lines are dropped without an answer.
void demo_world::on_chat(message_reader& in) {
    const std::uint8_t channel = in.get_u8();
    const std::string text = in.get_string();
    const hero* h = playing_hero();
    if (!in.ok() || !h || channel > net::chat_news || text.empty())
        return;
    auto m = net::start_message(demo_message::chat);
    net::put_u8(m, channel);
    net::put_string(m, h->name);
    net::put_string(m, text);
    net::put_u8(m, 0);
    send(m);
}

// ---- trading at a shop keeper's counter: the shop's own prices, the hero's coins and bag as this
// world keeps them, the new inventory as the answer; a refusal is the keeper's word on why.

const sample_keeper* demo_world::counter_for(const hero& h, const std::string& shop_id) {
    // Null means no trade, and the callers just return. A wrong shop, level or catalogue entry is
    // passed over in silence; for a dead or distant hero the keeper has already said why. A keeper
    // returned also proves that find_shop knows the shop, which on_buy and on_sell rely on when
    // they use its result untested.
    const sample_keeper& keeper = sample_merchant;
    if (shop_id != keeper.shop || h.place != keeper.level || !find_shop(shop_id))
        return nullptr;
    if (h.health <= 0.0f) {
        say(keeper, "Come back when you are on your feet.");
        return nullptr;
    }
    // Height is left out, as at the portals: a keeper with a reach of 3 trades with a hero up to 5
    // units away.
    if (glm::distance(glm::vec2(h.position.x, h.position.z), glm::vec2(keeper.position.x, keeper.position.z)) >
        keeper.reach + counter_slack) {
        say(keeper, "Come to my counter if you want to trade.");
        return nullptr;
    }
    return &keeper;
}

// The answer goes out as nearby chat in the keeper's name, so a refused trade needs no message
// type of its own.
void demo_world::say(const sample_keeper& keeper, const std::string& text) {
    auto m = net::start_message(demo_message::chat);
    net::put_u8(m, net::chat_nearby);
    net::put_string(m, keeper.name);
    net::put_string(m, text);
    net::put_u8(m, 0);
    send(m);
}

// Each test comes before the first change, so a refused purchase leaves coins and bag as they
// were.
void demo_world::on_buy(message_reader& in) {
    const std::string shop_id = in.get_string();
    const std::string item_id = in.get_string();
    const std::uint32_t count = in.get_u32();
    hero* h = playing_hero();
    if (!in.ok() || !h || count == 0)
        return;
    const sample_keeper* keeper = counter_for(*h, shop_id);
    if (!keeper)
        return;
    const shop& seller = *find_shop(shop_id);
    const item_definition* item = find_item(item_id);
    if (!item || !seller.stocks(item_id))
        return say(*keeper, "I have none of that to sell.");
    // This has to come before the casts to int32 below: 5000 fits, while a count above 2147483647
    // would turn negative.
    if (count > max_trade_count)
        return say(*keeper, "I do not have that many.");
    const std::int64_t price = seller.sell_price(*item, 0);
    const std::int64_t total = times(price, count);
    // times holds a product that is too large at the top value, so it cannot wrap round and pass
    // here as a small sum.
    if (total > h->items.coins())
        return say(*keeper, "That comes to " + std::to_string(total) + " coins, and you have " +
                                std::to_string(h->items.coins()) + ".");
    if (!h->items.has_room_for(item_id, static_cast<std::int32_t>(count)))
        return say(*keeper, "Your bag has no room for " + pieces(count, *item) + ".");
    // Coins are taken only after has_room_for has agreed, so the hero does not pay for pieces the
    // bag cannot hold.
    h->items.spend_coins(total);
    h->items.add(item_id, static_cast<std::int32_t>(count));
    send_inventory();
}

// The stack in the named bag slot is sold, as many of it as asked; the bag keeps its order.
void demo_world::on_sell(message_reader& in) {
    const std::string shop_id = in.get_string();
    const std::string item_id = in.get_string();
    const std::uint8_t slot = in.get_u8();
    const std::uint32_t count = in.get_u32();
    hero* h = playing_hero();
    if (!in.ok() || !h || count == 0)
        return;
    const sample_keeper* keeper = counter_for(*h, shop_id);
    if (!keeper)
        return;
    const shop& buyer = *find_shop(shop_id);
    const item_definition* item = find_item(item_id);
    // The client names both the slot and the item. If the bag has changed since and the slot now
    // holds something else, the ids differ and the sale is refused instead of taking the wrong
    // piece.
    const item_stack& stack = h->items.bag_slot(slot);
    if (!item || stack.empty() || stack.id != item_id)
        return say(*keeper, "I see no " + (item ? item->name : std::string("such thing")) + " in your bag there.");
    // This keeps the subtraction further down from going below 0, and it also means that count
    // fits an int32.
    if (count > static_cast<std::uint32_t>(stack.count))
        return say(*keeper, "You have only " + pieces(static_cast<std::uint32_t>(stack.count), *item) + " there.");
    if (stack_is_bound(stack))
        return say(*keeper, "That is bound to you; I cannot take it.");
    if (!buyer.takes(*item))
        return say(*keeper, "I do not buy " + item->name + ".");
    // Worked out before set_bag replaces the bag, while `stack` still stands for the pieces being
    // sold and gives their level.
    const std::int64_t paid = times(buyer.buy_price(*item, stack.level), count);
    // The change is made in a copy at the same index, so the other stacks keep their slots.
    // Selling 2 of 5 leaves 3, and selling all 5 hands set_bag a stack with a count of 0.
    std::vector<item_stack> bag = h->items.bag();
    bag[slot].count -= static_cast<std::int32_t>(count);
    h->items.set_bag(bag);
    h->items.add_coins(paid);
    send_inventory();
}

}  // namespace quillmere::tools
