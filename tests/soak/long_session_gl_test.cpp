// A long session of the real game against the demo world, for as long as it is told
// (QM_SOAK_SECONDS, default 150; QM_SOAK_SEED picks the mix): a seeded random loop of what a
// player and the server do over an hour of play. The server's side goes through the demo world's
// control file (hero lists naming a level that does not exist or a real one, lists held late, a cut
// connection); the player's side is real X keys and clicks on the game's window (the game's
// scripted input only reports where it drew its named places, resizes the window and counts
// frames). Entering and leaving the world, log-out and sign-in by keys, "Try again" after a cut,
// a name typed into the new-hero form while a late list arrives, portal trips both ways with keys
// held and clicks and typing during the travel, five window sizes, equip and unequip by double
// clicks in the bag, chat typed across a change of screen, and Returns and clicks the moment a
// screen appears. A second X client watches the window and its properties all along. Every step
// waits for its answer (a line of the game's log or of the demo world's record); the game must be
// alive at the end. The counts of each step are printed (and kept in soak-counts.txt).
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include "game/content/items.hpp"
#include "game/world/inventory.hpp"
#include "tests/support/game_run.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/typing_hand.hpp"
#include "tests/support/wait_until.hpp"
#include "tests/support/x_keys.hpp"
#include "tests/support/x_windows.hpp"
#include "tests/soak/window_watcher.hpp"
#include "tools/demo_world.hpp"
#include "tools/sample_content.hpp"
#include "tools/sample_world.hpp"

namespace {

using namespace std::chrono_literals;
namespace tools = quillmere::tools;
using clock_type = std::chrono::steady_clock;

// Generous: a loaded two-core machine draws a few frames a second in software GL, slower still
// under the sanitizers.
constexpr auto deadline = qm_test::game_run::step_deadline;

long long number_from_environment(const char* name, long long fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    return end && *end == '\0' && value >= 0 ? value : fallback;
}

// A log that grows through the run, read from where the last look stopped: an hour's log is not
// read whole every 20 ms. Counts the lines holding each of the pieces it was made with, and keeps
// the rest of the last such line.
class log_watch {
public:
    log_watch(std::filesystem::path path, std::vector<std::string> pieces) : path_(std::move(path)) {
        for (auto& p : pieces) counts_[std::move(p)] = {0, {}};
    }
    std::size_t count(const std::string& piece) {
        refresh();
        return counts_.at(piece).first;
    }
    std::string last(const std::string& piece) {
        refresh();
        return counts_.at(piece).second;
    }
    // The last lines read, for a failure's message.
    std::string tail() {
        refresh();
        std::string out;
        for (const auto& l : recent_) out += l + "\n";
        return out;
    }

private:
    void refresh() {
        std::ifstream in(path_, std::ios::binary);
        if (!in) return;
        in.seekg(static_cast<std::streamoff>(offset_));
        std::string fresh((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        offset_ += fresh.size();
        partial_ += fresh;
        for (auto end = partial_.find('\n'); end != std::string::npos; end = partial_.find('\n')) {
            const std::string line = partial_.substr(0, end);
            partial_.erase(0, end + 1);
            for (auto& [piece, seen] : counts_) {
                const auto at = line.find(piece);
                if (at == std::string::npos) continue;
                ++seen.first;
                seen.second = line.substr(at + piece.size());
            }
            recent_.push_back(line);
            if (recent_.size() > 40) recent_.erase(recent_.begin());
        }
    }

    std::filesystem::path path_;
    std::uintmax_t offset_ = 0;
    std::string partial_;
    std::map<std::string, std::pair<std::size_t, std::string>> counts_;
    std::vector<std::string> recent_;
};

enum class screen { sign_in, try_again, heroes, world, other };

class long_session : public ::testing::Test {
protected:
    qm_test::temp_folder folder;
    qm_test::game_run game{folder.path()};
    std::filesystem::path control = folder.path() / "control.txt";
    log_watch game_log{folder.path() / "game.log",
                       {"quillmere-online: entered ", "could not load the level", "no such level in"}};
    log_watch demo_log{folder.path() / "demo.log",
                       {"qm-demo-world: control ", " refused: ", "qm-demo-world: sent hero list", "got hello",
                        "got login token", "got enter world", "got leave world", "got travel ", "got report inventory",
                        "got chat ", "got move ", "the hero fell", "got respawn"}};
    std::mt19937 random{static_cast<std::uint32_t>(number_from_environment("QM_SOAK_SEED", 1))};
    unsigned long window = 0;
    std::size_t controls = 0;
    std::map<std::string, std::size_t> counts;
    std::string level;  // the level the hero is in, as the game last said
    std::optional<glm::vec2> forward;  // where W takes the hero on the ground, learnt by walking
    std::vector<unsigned long> held;

    void TearDown() override {
        std::ostringstream out;
        for (const auto& [step, n] : counts) out << "soak: " << step << " " << n << "\n";
        std::cout << out.str() << std::flush;
        std::ofstream("soak-counts.txt") << out.str();
        std::error_code ec;
        std::filesystem::create_directories("soak-logs", ec);
        for (const char* log : {"game.log", "demo.log"})
            std::filesystem::copy_file(folder.path() / log, std::filesystem::path("soak-logs") / log,
                                       std::filesystem::copy_options::overwrite_existing, ec);
    }

    bool fail(const std::string& what) {
        const bool gone = game.game_ended();
        ADD_FAILURE() << what << (gone ? "\nthe game has ended" : "") << "\n--- the game's last lines:\n" << game_log.tail() << "--- the demo world's:\n" << demo_log.tail();
        return false;
    }
    bool wait_for(const std::function<bool()>& done, const std::string& what) {
        const bool ok = qm_test::wait_until([&] { return done() || game.game_ended(); }, deadline, 20ms) && done();
        return ok || fail("no answer: " + what);
    }
    bool run(const std::string& command) { return game.run(command) || fail("the game did not do \"" + command + "\""); }

    // ---- the server's side

    bool server(const std::string& command) {
        std::ofstream(control, std::ios::app) << command << '\n';
        const std::size_t n = ++controls;
        if (!wait_for([&] { return demo_log.count("qm-demo-world: control ") >= n; }, "the demo world's " + command))
            return false;
        return demo_log.count(" refused: ") == 0 || fail("the demo world refused " + command + ":" + demo_log.last(" refused: "));
    }

    // ---- the player's hands: X events on the game's window

    bool keys(const std::vector<qm_test::x_key>& k) {
        return qm_test::send_x_keys_to(window, k) || fail("the X keys did not go out");
    }
    bool tap(unsigned long keysym) { return keys({{keysym, true}, {keysym, false}}); }
    bool type(std::string_view text) {
        std::vector<qm_test::x_key> k;
        for (const auto& e : qm_test::typing_hand(text, qm_test::hand_style::taps)) k.push_back({e.keysym, e.down});
        return keys(k);
    }
    bool hold(const std::vector<unsigned long>& want) {
        std::vector<qm_test::x_key> k;
        for (const unsigned long s : held)
            if (std::find(want.begin(), want.end(), s) == want.end()) k.push_back({s, false});
        for (const unsigned long s : want)
            if (std::find(held.begin(), held.end(), s) == held.end()) k.push_back({s, true});
        held = want;
        return k.empty() || keys(k);
    }
    bool click_at(glm::vec2 at, int times = 1) {
        std::vector<qm_test::x_button> b;
        unsigned long t = qm_test::x_time_from_now(0);
        for (int i = 0; i < times; ++i) {
            b.push_back({static_cast<int>(at.x), static_cast<int>(at.y), true, t += 30});
            b.push_back({static_cast<int>(at.x), static_cast<int>(at.y), false, t += 40});
        }
        last_click = t;
        return qm_test::send_x_buttons_to(window, b) || fail("the X clicks did not go out");
    }
    unsigned long last_click = 0;  // X's time of the hand's last release
    // The hand rests past the game's pause after its last key or click: a press right after a
    // change, without one, is set aside as typed for the screen that went.
    bool pause(const std::string& what) {
        const unsigned long last = std::max(last_click, qm_test::x_hand_time());
        return wait_for([&] { return qm_test::x_time_from_now(0) > last + 600; }, what);
    }
    // The hand looks at a screen it has just seen drawn before it acts: a press within a moment of
    // a screen showing was on its way before the player saw it, and is set aside.
    bool look(const std::string& what) {
        const unsigned long seen = qm_test::x_time_from_now(0);
        return pause(what) && wait_for([&] { return qm_test::x_time_from_now(0) > seen + 300; }, what);
    }

    // ---- what is on the screen, from the game's own report of where it drew

    std::optional<qm_test::drawn_layout> drawn() {
        auto d = game.layout();
        if (!d) fail("no layout report");
        return d;
    }
    static screen screen_of(const qm_test::drawn_layout& d) {
        if (d.item("##slot_1")) return screen::world;
        if (d.item("Try again")) return screen::try_again;
        if (d.item("##password")) return screen::sign_in;
        if (d.item("##hero_0") && d.item("Create a new hero")) return screen::heroes;
        return screen::other;
    }
    bool wait_screen(screen want, const std::string& what) {
        std::optional<qm_test::drawn_layout> d;
        return wait_for([&] { return (d = game.layout()) && screen_of(*d) == want; }, what);
    }
    static glm::vec2 centre(const qm_test::screen_rect& r) { return {0.5f * (r.x0 + r.x1), 0.5f * (r.y0 + r.y1)}; }
    // The named place once it is drawn where the frame before drew it.
    std::optional<glm::vec2> place(const std::string& name) {
        std::optional<glm::vec2> at;
        std::optional<glm::vec2> before;
        wait_for([&] {
            const auto d = game.layout();
            const auto r = d ? d->item(name) : std::nullopt;
            before = std::exchange(at, r ? std::optional<glm::vec2>(centre(*r)) : std::nullopt);
            return at && before && *at == *before;
        }, "a place named " + name);
        return at;
    }
    bool click(const std::string& name, int times = 1) {
        const auto at = place(name);
        return at && click_at(*at, times);
    }

    // ---- moves that take the game from one screen to another

    bool entered(std::size_t before, const std::string& what) {
        if (!wait_for([&] { return game_log.count("quillmere-online: entered ") > before; }, what)) return false;
        level = game_log.last("quillmere-online: entered ");
        level = level.substr(0, level.find(' '));
        forward.reset();
        // Returns and a click the moment the world shows: the chat opens and closes, or the keys
        // are set aside while the level loads.
        ++counts["returns and clicks as a screen appears"];
        return tap(XK_Return) && tap(XK_Return) && click_at({40.0f, 300.0f}) && wait_screen(screen::world, what) &&
               settle_chat();
    }
    // Whatever those keys left, the chat line is let go: a click on it takes the keyboard, an
    // empty Return gives it back.
    bool settle_chat() { return run("frames 10") && click("##say") && run("frames 3") && tap(XK_Return) && run("frames 3"); }
    // From the hero list: the hero in row `row` into the world, by a click on its card and Return
    // or the button.
    bool enter_hero(int row) {
        const std::size_t before = game_log.count("quillmere-online: entered ");
        // A player choosing a hero clicks its card once: a click on the card the moment the list
        // showed and this one, within a double click, would enter the world with the first hero.
        if (!pause("a pause before choosing a hero")) return false;
        if (!click("##hero_" + std::to_string(row))) return false;
        if (random() % 2 == 0 ? !tap(XK_Return) : !click("Enter the World")) return false;
        ++counts["world entries"];
        return entered(before, "entering the world");
    }
    // From the world back to the hero list, through the menu (Escape, Disconnect).
    bool leave_world() {
        const std::size_t before = demo_log.count("got leave world");
        if (!tap(XK_Escape) || !click("Disconnect")) return false;
        if (!wait_for([&] { return demo_log.count("got leave world") > before; }, "leaving the world")) return false;
        ++counts["returns to the hero list"];
        if (!wait_screen(screen::heroes, "the hero list after leaving")) return false;
        // A click the moment the list shows, on the first hero's card.
        ++counts["returns and clicks as a screen appears"];
        return click("##hero_0");
    }
    // The sign-in screen filled in by keys: the name, Tab, the password, Return.
    bool sign_in_by_keys() {
        const std::size_t before = demo_log.count("got login token");
        // Typed on without a pause since the click that logged out, the whole sign-in would be set
        // aside as typed for the screen that went.
        if (!place("##name") || !look("a look at the sign-in screen") || !click("##name")) return false;
        if (!keys({{XK_Control_L, true}, {XK_a, true}, {XK_a, false}, {XK_Control_L, false}}) || !type("demo\t")) return false;
        if (!keys({{XK_Control_L, true}, {XK_a, true}, {XK_a, false}, {XK_Control_L, false}}) || !type("demo\n")) return false;
        ++counts["sign-ins by keys"];
        return wait_for([&] { return demo_log.count("got login token") > before; }, "signing in") &&
               wait_screen(screen::heroes, "the hero list after signing in");
    }
    // Wherever the connection left the game (the sign-in screen or "Try again"), back to the list.
    bool back_to_the_list() {
        for (int round = 0; round < 4; ++round) {
            std::optional<qm_test::drawn_layout> d;
            if (!wait_for([&] { return (d = game.layout()) && screen_of(*d) != screen::other && screen_of(*d) != screen::world; },
                          "a screen after the connection went"))
                return false;
            switch (screen_of(*d)) {
            case screen::heroes: return true;
            case screen::try_again: {
                const std::size_t hellos = demo_log.count("got hello");
                ++counts["try again"];
                if (!pause("a pause before Try again") || !click("Try again") || !wait_for([&] { return demo_log.count("got hello") > hellos; }, "Try again"))
                    return false;
                // A saved token signs in by itself; else the hands do.
                if (!run("frames 20")) return false;
                break;
            }
            case screen::sign_in:
                if (!d->item("Sign in")) {
                    if (!run("frames 5")) return false;
                    break;
                }
                return sign_in_by_keys();
            default: break;
            }
        }
        return fail("the game never came back to the hero list");
    }

    // ---- the steps, each from the world back into it

    // A hero list sent while in the world naming the second hero in `place`; then that hero is
    // entered (a missing level sends the game back to the list) and the first.
    bool list_naming(const std::string& place) {
        const std::size_t lists = demo_log.count("qm-demo-world: sent hero list");
        if (!server("list " + place)) return false;
        if (!wait_for([&] { return demo_log.count("qm-demo-world: sent hero list") > lists; }, "the hero list")) return false;
        if (!leave_world()) return false;
        const bool real = tools::find_sample_level(place) != nullptr;
        ++counts[real ? "hero lists naming a real level" : "hero lists naming a missing level"];
        if (real) {
            if (!enter_hero(1) || !leave_world()) return false;
        } else {
            const std::size_t missing = game_log.count("could not load the level");
            const std::size_t left = demo_log.count("got leave world");
            if (!pause("a pause before choosing a hero") || !click("##hero_1") || !tap(XK_Return)) return false;
            if (!wait_for([&] { return game_log.count("could not load the level") > missing; }, "the missing level"))
                return false;
            if (!wait_for([&] { return demo_log.count("got leave world") > left; }, "leaving the missing level")) return false;
            ++counts["missing levels met"];
            if (!wait_screen(screen::heroes, "the list after the missing level")) return false;
        }
        return enter_hero(0);
    }

    bool leave_and_enter() { return leave_world() && enter_hero(0); }

    bool log_out_and_in() {
        if (!leave_world()) return false;
        const std::size_t hellos = demo_log.count("got hello");
        // Past the click the moment the list showed, as a player who means to log out.
        if (!pause("a pause before logging out") || !click("Log out") ||
            !wait_for([&] { return demo_log.count("got hello") > hellos; }, "logging out"))
            return false;
        ++counts["log-outs"];
        return back_to_the_list() && enter_hero(0);
    }

    bool cut_and_try_again() {
        ++counts["cut connections"];
        return server("cut") && back_to_the_list() && enter_hero(0);
    }

    // The list that answers the leaving held late, and a later one held while a name is typed
    // into the new-hero form.
    bool late_lists() {
        std::uniform_int_distribution<int> late(1300, 3000);
        if (!server("hold " + std::to_string(late(random))) || !leave_world()) return false;
        if (!pause("a pause before making a hero") || !click("Create a new hero") || !click("##new_name")) return false;
        if (!server("hold " + std::to_string(late(random))) || !server("list meadow")) return false;
        for (const char* piece : {"mar", "igo", "ld"})
            if (!type(piece) || !run("frames 2")) return false;
        ++counts["late hero lists with a name typed"];
        return enter_hero(0);
    }

    bool resize() {
        static constexpr std::pair<int, int> sizes[] = {{1280, 800}, {1120, 630}, {1920, 1080}, {1600, 900}, {1024, 768}};
        const auto [w, h] = sizes[random() % std::size(sizes)];
        ++counts["window resizes"];
        return run("size " + std::to_string(w) + " " + std::to_string(h)) && run("frames 3");
    }

    // The first worn slot that holds something, and the bag cell its thing goes to when taken off.
    std::optional<std::pair<int, int>> worn_and_cell() {
        quillmere::inventory items;
        items.add_coins(25);
        tools::give_starting_kit(items, "magician");
        for (int slot = 1; slot < quillmere::inventory::worn_size; ++slot) {
            if (!items.is_worn(slot)) continue;
            const std::string id = items.worn_slot(slot).id;
            if (!items.take_off(slot)) continue;
            for (int cell = 0; cell < quillmere::inventory::bag_size; ++cell)
                if (items.bag_slot(cell).id == id) return std::make_pair(slot, cell);
        }
        return std::nullopt;
    }

    bool equip_and_unequip() {
        const auto slots = worn_and_cell();
        if (!slots) return fail("the hero wears nothing to take off");
        if (!tap(XK_b)) return false;
        std::optional<qm_test::drawn_layout> d;
        if (!wait_for([&] { return (d = game.layout()) && d->window("###Bag"); }, "the bag opening")) return false;
        const std::size_t reports = demo_log.count("got report inventory");
        if (!click("##worn_" + std::to_string(slots->first), 2)) return false;
        if (!wait_for([&] { return demo_log.count("got report inventory") > reports; }, "taking off")) return false;
        if (!click("##bag_" + std::to_string(slots->second), 2)) return false;
        if (!wait_for([&] { return demo_log.count("got report inventory") > reports + 1; }, "putting on")) return false;
        ++counts["equips and unequips by double clicks"];
        if (!tap(XK_b)) return false;
        return wait_for([&] { return (d = game.layout()) && !d->window("###Bag"); }, "the bag closing");
    }

    bool chat() {
        const std::string text = "line " + std::to_string(counts["chat lines"] + 1);
        const std::size_t said = demo_log.count("got chat ");
        // An undo on the line taken again after the last was sent: it has nothing of that line to undo.
        const std::vector<qm_test::x_key> undo{{XK_Control_L, true}, {XK_z, true}, {XK_z, false}, {XK_Control_L, false}};
        if (!click("##say") || !run("frames 3") || !keys(undo) || !type(text) || !tap(XK_Return)) return false;
        ++counts["chat lines"];
        return wait_for([&] { return demo_log.count("got chat ") > said; }, "the chat line");
    }

    // Chat opened and typed into, the connection cut under it, typing going on over the next
    // screen, then back.
    bool chat_across_screens() {
        if (!click("##say") || !run("frames 2") || !type("across the")) return false;
        if (!server("cut")) return false;
        ++counts["chat typed across a change of screen"];
        ++counts["cut connections"];
        if (!type(" change") || !tap(XK_Return)) return false;
        return back_to_the_list() && enter_hero(0);
    }

    std::optional<glm::vec2> hero_at() {
        std::istringstream numbers(demo_log.last("got move "));
        float x = 0.0f, y = 0.0f, z = 0.0f;
        if (!(numbers >> x >> y >> z)) return std::nullopt;
        return glm::vec2(x, z);
    }

    // Walks with held keys, steering by the places the server hears, until `arrived`.
    bool walk_to(glm::vec2 goal, float near, const std::function<bool()>& arrived) {
        const auto until = clock_type::now() + 2 * deadline;
        while (clock_type::now() < until) {
            if (arrived()) return hold({});
            // Felled on the way (the poacher hunts near the meadow's paths): up at the start, and on.
            if (fell()) {
                if (!hold({}) || !get_up()) return false;
                continue;
            }
            const auto at = hero_at();
            if (!at) return fail("no place heard");
            const glm::vec2 to = goal - *at;
            const float distance = glm::length(to);
            const glm::vec2 right(-forward->y, forward->x);
            std::vector<unsigned long> k;
            if (distance > near) {
                const float ahead = glm::dot(to, *forward) / distance, aside = glm::dot(to, right) / distance;
                if (ahead > 0.38f) k.push_back(XK_w);
                if (ahead < -0.38f) k.push_back(XK_s);
                if (aside > 0.38f) k.push_back(XK_d);
                if (aside < -0.38f) k.push_back(XK_a);
                if (distance < 5.0f) k.push_back(XK_Shift_L);
            }
            if (!hold(k)) return false;
            const std::size_t seen = demo_log.count("got move ");
            qm_test::wait_until([&] { return arrived() || demo_log.count("got move ") > seen; }, 2s, 20ms);
        }
        hold({});
        return fail("never arrived");
    }
    std::size_t falls = 0;
    bool fell() { return demo_log.count("the hero fell") > falls; }
    bool get_up() {
        falls = demo_log.count("the hero fell");
        const std::size_t before = demo_log.count("got respawn");
        ++counts["deaths"];
        return click("get up") && wait_for([&] { return demo_log.count("got respawn") > before; }, "getting up");
    }
    bool learn_forward() {
        const auto start = hero_at();
        if (!start) return fail("no place heard");
        if (!hold({XK_s})) return false;
        const bool walked = wait_for([&] { return glm::distance(*hero_at(), *start) > 1.5f; }, "walking back");
        if (!hold({}) || !walked) return false;
        forward = glm::normalize(*start - *hero_at());
        return true;
    }

    // Through the level's portal with keys held; clicks and typing while the other level loads.
    bool portal() {
        const tools::sample_level_plan* here = nullptr;
        for (const auto& plan : tools::sample_levels)
            if (level == plan.display_name) here = &plan;
        if (!here) return fail("the hero is in " + level + ", no level of the demo");
        if (!forward && !learn_forward()) return false;
        const std::size_t entries = game_log.count("quillmere-online: entered ");
        const std::size_t travels = demo_log.count("got travel ");
        const auto travelling = [&] { return demo_log.count("got travel ") > travels; };
        if (!walk_to({here->portal.position.x, here->portal.position.z}, here->portal.radius - 1.0f, travelling)) return false;
        ++counts["portal trips"];
        // The hand goes on while the level loads.
        ++counts["clicks and typing during travel"];
        if (!click_at({300.0f, 300.0f}, 2) || !tap(XK_Return) || !type("are we there") || !tap(XK_Return)) return false;
        return entered(entries, "arriving through the portal");
    }

    bool step(int which) {
        switch (which) {
        case 0: return list_naming("atlantis");
        case 1: return list_naming(random() % 2 == 0 ? tools::sample_level_name : tools::second_level_name);
        case 2: return leave_and_enter();
        case 3: return log_out_and_in();
        case 4: return cut_and_try_again();
        case 5: return late_lists();
        case 6: return portal();
        case 7: return resize();
        case 8: return equip_and_unequip();
        case 9: return chat();
        case 10: return chat_across_screens();
        default: return false;
        }
    }
    static constexpr int kinds = 11;
};

TEST_F(long_session, a_mixed_loop_of_play_and_server_turns_leaves_the_game_alive) {
    if (std::filesystem::exists("settings.default.json"))
        GTEST_SKIP() << "settings.default.json in the build folder (scripts/play running?) would point the game elsewhere";
    ASSERT_TRUE(quillmere::load_items_from_text(tools::sample_item_catalogue()));
    const auto seconds = std::chrono::seconds(number_from_environment("QM_SOAK_SECONDS", 150));
    std::ofstream{control};
    ASSERT_TRUE(game.start({}, {"--control", control.string()}, {})) << game.demo_text();
    ASSERT_TRUE(qm_test::wait_until([&] { return (window = qm_test::x_window_of(game.game_pid())) != 0; }, deadline, 20ms))
        << "the game opened no window\n" << game.game_text();
    qm_test::x_focus_on(game.game_pid());
    qm_test::window_watcher watcher(window);
    ASSERT_TRUE(game.demo_got("got hello")) << "the game never reached the demo world";
    ASSERT_TRUE(wait_screen(screen::sign_in, "the sign-in screen"));
    ASSERT_TRUE(sign_in_by_keys());
    ASSERT_TRUE(enter_hero(0));

    const auto end = clock_type::now() + seconds;
    while (clock_type::now() < end && !HasFailure()) {
        // Every kind comes up; resizes, chat and the bag more often, as in play.
        static constexpr int weights[kinds] = {3, 2, 2, 1, 1, 1, 2, 2, 2, 2, 1};
        std::discrete_distribution<int> pick(std::begin(weights), std::end(weights));
        const int which = pick(random);
        ++counts["steps"];
        if (!step(which)) break;
    }
    hold({});
    counts["window watcher looks"] = watcher.looks();
    ASSERT_FALSE(game.game_ended()) << "the game is gone\n" << game_log.tail();
    ASSERT_TRUE(run("frames 3")) << "the game is not alive at the end";
    ASSERT_TRUE(run("quit"));
    EXPECT_EQ(game.game_exit(), 0) << game_log.tail();
    EXPECT_EQ(game.stop_demo(), 0);
}

}  // namespace
