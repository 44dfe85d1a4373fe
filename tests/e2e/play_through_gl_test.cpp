// The whole game as a new player meets it: the demo world and the real game program, driven
// through the game's scripted input (keys, text and clicks on the toolkit's widgets by name).
// Sign in through the test website, create a hero, enter the meadow, walk, cast at a creature until
// it dies, loot it, buy a potion at the merchant and sell it back, chat, die to the poacher and get
// up, open the store and go home from the toolbar, walk through the portal to the riverbank and
// quit. Every wait is on a
// condition: a line the game printed, or a message the demo world says it received. A screenshot
// of each step stays in the build folder under e2e-screens/ for CI to keep.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <gtest/gtest.h>

#include "game/content/items.hpp"
#include "game/content/shops.hpp"
#include "tests/support/game_run.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/sample_content.hpp"
#include "tools/sample_world.hpp"

namespace {

using namespace std::chrono_literals;
using qm_test::wait_until;
namespace tools = quillmere::tools;

constexpr auto step_deadline = qm_test::game_run::step_deadline;
const std::filesystem::path e2e_screens = "e2e-screens";

using qm_test::count_of;

// The numbers after the last line starting with `prefix`.
std::vector<float> last_numbers(const std::string& text, const std::string& prefix) {
    const auto at = text.rfind(prefix);
    if (at == std::string::npos) return {};
    std::istringstream line(text.substr(at + prefix.size(), text.find('\n', at) - at - prefix.size()));
    std::vector<float> numbers;
    for (float v; line >> v;) numbers.push_back(v);
    return numbers;
}

// The rest of the last line that contains `piece`, after it.
std::string last_line_after(const std::string& text, std::string_view piece) {
    const auto at = text.rfind(piece);
    if (at == std::string::npos) return {};
    const auto from = at + piece.size();
    return text.substr(from, text.find('\n', from) - from);
}

// Log files grow through the run: look every 20 ms, not every millisecond, so the waiting leaves
// the CPU to the two programs.
bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    return wait_until(done, timeout, 20ms);
}

class play_through : public ::testing::Test {
protected:
    qm_test::temp_folder folder;
    qm_test::game_run game{folder.path()};
    std::set<std::string> held;
    glm::vec2 forward{0.0f, -1.0f};  // where W takes the hero on the ground, learnt by walking

    void TearDown() override {
        // The run's output beside the screenshots, for whoever reads a failure in CI.
        std::error_code ec;
        std::filesystem::create_directories(e2e_screens, ec);
        for (const char* log : {"game.log", "demo.log"})
            std::filesystem::copy_file(folder.path() / log, e2e_screens / log,
                                       std::filesystem::copy_options::overwrite_existing, ec);
    }

    std::string game_text() const { return game.game_text(); }
    std::string demo_text() const { return game.demo_text(); }

    // Appends one command and waits until the game has acted it out.
    bool run(const std::string& command) {
        const bool ok = game.run(command);
        EXPECT_TRUE(ok) << "the game did not do \"" << command << "\"";
        return ok;
    }
    bool shot(const std::string& name) { return run("shot " + (e2e_screens / (name + ".png")).string()); }

    // The merchant's counter whole on screen: nothing cut off, clear of the bar's row, and all it
    // holds in sight without scrolling it (its lists scroll in a region of their own).
    void expect_counter_whole(const std::string& window) {
        const auto d = game.layout();
        ASSERT_TRUE(d) << "no layout report";
        const auto counter = d->window(window);
        ASSERT_TRUE(counter) << window << " is not drawn";
        EXPECT_TRUE(counter->inside(d->screen)) << qm_test::text_of(*counter) << " leaves the screen";
        for (const std::string& under : qm_test::over_the_bar(*d, window)) ADD_FAILURE() << under;
        for (const std::string& cut : d->cut_off()) ADD_FAILURE() << cut;
        const auto content = d->contents.find(window);
        const auto room = d->rooms.find(window);
        ASSERT_TRUE(content != d->contents.end() && room != d->rooms.end());
        EXPECT_TRUE(content->second.inside(room->second, 1.0f))
            << window << " holds " << qm_test::text_of(content->second) << ", more than fits in it unscrolled "
            << qm_test::text_of(room->second);
    }

    bool game_says(std::string_view line) { return game.game_says(line); }
    bool demo_got(std::string_view line, std::size_t times = 1, std::chrono::milliseconds timeout = step_deadline) {
        return game.demo_got(line, times, timeout);
    }
    std::optional<glm::vec2> hero_at() const { return game.hero_at(); }

    // Holds exactly these of the movement keys (W, A, S, D and SHIFT, which walks instead of running).
    void hold(const std::set<std::string>& keys) {
        for (const std::string k : {"W", "A", "S", "D", "SHIFT"}) {
            const bool want = keys.count(k) != 0;
            if (want == (held.count(k) != 0)) continue;
            run(std::string(want ? "down " : "up ") + k);
            if (want) {
                held.insert(k);
            } else {
                held.erase(k);
            }
        }
    }

    // Walks with the movement keys, steering by the positions the server reports, until the hero
    // stands within `near` of the goal or `arrived` says so. Within `slow_within` of it the hero
    // walks: a slow frame of a loaded machine moves a running hero several units.
    bool walk_to(glm::vec2 goal, float near, const std::function<bool()>& arrived = {}, float slow_within = 5.0f) {
        const glm::vec2 right(-forward.y, forward.x);
        const auto until = std::chrono::steady_clock::now() + 2 * step_deadline;
        while (std::chrono::steady_clock::now() < until) {
            if (arrived && arrived()) {
                hold({});
                return true;
            }
            const auto at = hero_at();
            if (!at) return false;
            const glm::vec2 to = goal - *at;
            const float distance = glm::length(to);
            std::set<std::string> keys;
            if (distance > near) {
                const float ahead = glm::dot(to, forward) / distance;
                const float aside = glm::dot(to, right) / distance;
                if (ahead > 0.38f) keys.insert("W");
                if (ahead < -0.38f) keys.insert("S");
                if (aside > 0.38f) keys.insert("D");
                if (aside < -0.38f) keys.insert("A");
                if (distance < slow_within) keys.insert("SHIFT");
            }
            const bool stopping = keys.empty() && !held.empty();
            hold(keys);
            // The next report from the server, or the arrival (a portal's other level must not see
            // the keys still held: its own portal is a few steps ahead); standing still, a while
            // without either.
            const std::size_t seen = count_of(demo_text(), "got move ");
            wait_for([&] { return (arrived && arrived()) || count_of(demo_text(), "got move ") > seen; }, 2s);
            if (keys.empty() && !stopping) return true;  // stood still within reach for a report
        }
        hold({});
        return false;
    }
};

TEST_F(play_through, sign_in_create_a_hero_fight_loot_chat_travel_and_quit) {
    if (std::filesystem::exists("settings.default.json"))
        GTEST_SKIP() << "settings.default.json in the build folder (scripts/play running?) would point the game elsewhere";
    std::filesystem::create_directories(e2e_screens);
    for (const auto& old : std::filesystem::directory_iterator(e2e_screens)) std::filesystem::remove(old.path());
    // The player's own settings point the game at the demo world.
    ASSERT_TRUE(game.start()) << "the demo world or the game did not start\n" << demo_text();

    // Sign in with the sample account through the website.
    ASSERT_TRUE(run("click ##name"));
    ASSERT_TRUE(run("type demo"));
    ASSERT_TRUE(run("click ##password"));
    ASSERT_TRUE(run("type demo"));
    ASSERT_TRUE(shot("01-sign-in"));
    // The button only signs in once the game has reached the world.
    ASSERT_TRUE(demo_got("got hello")) << "the game never reached the demo world";
    ASSERT_TRUE(run("frames 10"));
    ASSERT_TRUE(run("click Sign in"));
    ASSERT_TRUE(demo_got("got login token")) << "the game did not sign in with the website's token";

    // A new hero: a magician, whose first bar slot holds a spell that strikes from afar.
    ASSERT_TRUE(run("click Create a new hero"));
    ASSERT_TRUE(run("click ##new_name"));
    ASSERT_TRUE(run("type Ash"));
    ASSERT_TRUE(run("click Magician"));
    ASSERT_TRUE(shot("02-new-hero"));
    ASSERT_TRUE(run("click Create"));
    ASSERT_TRUE(demo_got("got create character"));
    ASSERT_TRUE(run("click Enter the World"));
    ASSERT_TRUE(game_says("quillmere-online: entered Meadow")) << game_text();
    ASSERT_TRUE(demo_got("got move ")) << "the hero's place never reached the server";
    ASSERT_TRUE(shot("03-meadow"));
    ASSERT_TRUE(run("click Off we go")) << "no news window to close";

    // Walk back from the creatures (out of their reach, not of a spell's): the distance the
    // server sees, and so the way W goes, which later steering uses.
    const glm::vec2 start = *hero_at();
    ASSERT_TRUE(run("down S"));
    const bool walked = wait_for([&] { return glm::distance(*hero_at(), start) > 1.5f; }, step_deadline);
    ASSERT_TRUE(run("up S"));
    ASSERT_TRUE(walked) << "the hero did not walk";
    forward = glm::normalize(start - *hero_at());
    ASSERT_TRUE(shot("04-walked"));

    // Target the enemy ahead and cast at it until it dies: each cast reaches the server aimed at
    // that creature, the server's answer plays out in the world, and the kill is written to the
    // log. Tab once: pressed again it walks on to the next enemy. A tap either starts a cast or is
    // refused with a line in the log; a refusal for the cooldown only means the bar is not ready
    // yet (a slow frame can come before it is), so tap again.
    const std::string refused = "Arcane Bolt : ";
    const std::string dropped = "qm-demo-world: dropped loot at ";
    std::size_t casts_sent = 0;
    const auto fight = [&](bool first) {
        const std::size_t drops = count_of(demo_text(), dropped);
        const auto killed = [&] { return count_of(demo_text(), dropped) > drops; };
        if (!run("tap TAB")) return false;
        std::string aimed;  // "at creature <id>" of the first cast
        const auto fight_until = std::chrono::steady_clock::now() + 3 * step_deadline;
        while (!killed() && std::chrono::steady_clock::now() < fight_until) {
            const std::size_t casts = count_of(demo_text(), "got cast ");
            const std::size_t refusals = count_of(game_text(), refused);
            if (!run("tap 1")) return false;
            // The game answers a tap within its frames: a refusal is in the log once the tap is done.
            const std::string game_now = game_text();
            if (count_of(game_now, refused) > refusals) {
                const std::string why = last_line_after(game_now, refused);
                EXPECT_EQ(why.find("caster is dead"), std::string::npos)
                    << "the creatures won after " << casts_sent << " casts\n" << game_now;
                EXPECT_TRUE(why.find("still on cooldown") != std::string::npos || killed())
                    << "the cast was refused: " << why;
                if (why.find("still on cooldown") == std::string::npos && !killed()) return false;
                continue;
            }
            EXPECT_TRUE(demo_got("got cast ", casts + 1) || killed()) << "a cast started but never reached the server";
            ++casts_sent;
            const std::string at = last_line_after(demo_text(), "qm-demo-world: got cast arcane_bolt ");
            if (aimed.empty()) {
                aimed = at;
                EXPECT_EQ(aimed.rfind("at creature ", 0), 0u) << "Tab picked no creature: " << at;
                if (first) {
                    EXPECT_TRUE(shot("05-cast"));
                }
            }
            EXPECT_EQ(at, aimed) << "the casts went at another target";
        }
        return killed();
    };

    // Loot: the drop lies where the creature fell, and the game keeps an untouched drop for ten
    // seconds. This hand steers by the server's reports, a few a second on a loaded machine, so it
    // fights the brigand from just beyond the reach at which a provoked creature comes for the hero
    // (10 units in the demo world), straight ahead for Tab, and the run to its chest is short: from
    // where the walk back ended, twice as far, the run alone took nine of the ten seconds there. A
    // round that misses the chest all the same fights again from the same place.
    const tools::sample_creature& brigand = *std::find_if(
        tools::sample_creatures.begin(), tools::sample_creatures.end(),
        [](const tools::sample_creature& c) { return std::string_view(c.kind) == "highwaybrigand"; });
    const glm::vec2 vantage = glm::vec2(brigand.home.x, brigand.home.z) - 11.5f * forward;
    bool asked = false;
    std::string rounds;  // where each chest fell, where the hero stood and when, for a failure
    for (int round = 0; round < 3 && !asked && !HasFailure(); ++round) {
        ASSERT_TRUE(walk_to(vantage, 1.0f)) << "could not reach the place to fight from";
        ASSERT_TRUE(fight(round == 0)) << "no kill after " << casts_sent << " casts\n" << game_text();
        const auto killed_at = std::chrono::steady_clock::now();
        const auto drop = last_numbers(demo_text(), dropped);
        ASSERT_GE(drop.size(), 3u) << "the kill dropped nothing";
        ASSERT_TRUE(walk_to({drop[0], drop[2]}, 2.0f, {}, 0.0f)) << "could not reach the loot";
        const glm::vec2 stood = *hero_at();
        const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed_at).count();
        ASSERT_TRUE(run("tap E"));
        asked = demo_got("got take loot", 1, 15s);
        rounds += "chest at " + std::to_string(drop[0]) + " " + std::to_string(drop[2]) + ", the hero " +
                  std::to_string(glm::distance(stood, {drop[0], drop[2]})) + " from it, E " + std::to_string(seconds) +
                  " s after the kill\n";
    }
    // Checked once the chest is reached: its ten seconds leave no time to look first.
    ASSERT_TRUE(game_says(" died")) << "no kill in the log\n" << game_text();
    ASSERT_TRUE(shot("06-kill"));
    ASSERT_TRUE(asked) << "the game never asked for the loot\n" << rounds << game_text();
    ASSERT_TRUE(game_says("coins")) << "the loot did not reach the bag";
    ASSERT_TRUE(shot("07-loot"));

    // Trade: the loot's coins buy a Small Health Potion at the merchant's counter, and the
    // merchant takes it back; each time the bag and the coins are what the server sends.
    ASSERT_TRUE(quillmere::load_items_from_text(tools::sample_item_catalogue()));
    const quillmere::shop& shop = *quillmere::find_shop(tools::sample_merchant.shop);
    const quillmere::item_definition& potion = *quillmere::find_item("potion_health_small");
    const std::int64_t price = shop.sell_price(potion, 0);
    // Stacks in the bag and coins, as the game's last inventory line gives them.
    const auto carried = [&] {
        int stacks = -1;
        long long coins = -1;
        std::sscanf(last_line_after(game_text(), "carrying ").c_str(), "%d things and %lld coins", &stacks, &coins);
        return std::pair<int, std::int64_t>(stacks, coins);
    };
    const auto [stacks_before, coins_before] = carried();
    ASSERT_GE(coins_before, price) << "the loot does not pay for a potion";
    ASSERT_TRUE(walk_to({tools::sample_merchant.position.x, tools::sample_merchant.position.z}, 2.5f))
        << "could not reach the merchant";
    ASSERT_TRUE(run("tap E"));
    ASSERT_TRUE(run("click " + potion.name)) << "no counter with the potion on its shelf";
    if (coins_before / price > 1) {
        ASSERT_TRUE(run("click Next"));  // more than one affordable: the dialog asks how many first
    }
    ASSERT_TRUE(shot("07b-counter"));
    ASSERT_TRUE(run("click Buy"));
    ASSERT_TRUE(demo_got("got buy merchant potion_health_small 1"));
    ASSERT_TRUE(wait_for([&] { return carried().first == stacks_before + 1; }, step_deadline))
        << "the potion never reached the bag\n" << game_text();
    EXPECT_EQ(carried().second, coins_before - price);
    ASSERT_TRUE(run("frames 5"));
    ASSERT_TRUE(shot("07c-bought"));
    ASSERT_TRUE(run("click sell " + potion.name)) << "the counter does not offer to buy the potion back";
    ASSERT_TRUE(run("click Sell"));
    ASSERT_TRUE(demo_got("got sell merchant potion_health_small slot "));
    ASSERT_TRUE(wait_for([&] { return carried().first == stacks_before; }, step_deadline))
        << "the potion never left the bag\n" << game_text();
    EXPECT_EQ(carried().second, coins_before - price + shop.buy_price(potion, 0));
    ASSERT_TRUE(run("frames 5"));
    ASSERT_TRUE(shot("07d-sold"));
    // The counter whole at the default size, the smallest and a large one.
    const std::string counter = "###" + shop.name;
    expect_counter_whole(counter);
    for (const auto& [size, name] : {std::pair<const char*, const char*>{"1120 630", "07e-counter-small"},
                                     {"1920 1080", "07f-counter-large"}, {"1280 800", nullptr}}) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(run(std::string("size ") + size));
        ASSERT_TRUE(run("frames 3"));
        expect_counter_whole(counter);
        if (name) {
            ASSERT_TRUE(shot(name));
        }
    }
    ASSERT_TRUE(run("tap E"));  // the counter closes, and the bag with it

    // Chat: Enter opens the line, the text goes to the server and comes back.
    ASSERT_TRUE(run("tap ENTER"));
    ASSERT_TRUE(run("frames 5"));
    ASSERT_TRUE(run("type hello meadow"));
    ASSERT_TRUE(run("tap ENTER"));
    ASSERT_TRUE(demo_got("got chat hello meadow")) << "the chat line never reached the server";
    ASSERT_TRUE(run("frames 5"));
    ASSERT_TRUE(shot("08-chat"));

    // Death: the poacher off the paths comes for a hero who walks up to it and hits hard. The
    // death window's button gets the hero up at the start, where the server puts it too.
    const tools::sample_creature& poacher = *std::find_if(tools::sample_creatures.begin(), tools::sample_creatures.end(),
                                                          [](const tools::sample_creature& c) { return c.hunts; });
    const auto fell = [&] { return demo_text().find("qm-demo-world: the hero fell") != std::string::npos; };
    walk_to({poacher.home.x, poacher.home.z}, 1.0f, fell);
    ASSERT_TRUE(demo_got("qm-demo-world: the hero fell")) << "the poacher never felled the hero";
    hold({});
    ASSERT_TRUE(run("frames 5"));
    ASSERT_TRUE(shot("08b-dead"));
    ASSERT_TRUE(run("click get up")) << "no death window";
    ASSERT_TRUE(demo_got("qm-demo-world: got respawn"));
    const glm::vec2 home(tools::sample_start.x, tools::sample_start.z);
    const auto near_home = [&] {
        const auto at = hero_at();
        return at && glm::distance(*at, home) < 0.5f;
    };
    ASSERT_TRUE(wait_for(near_home, step_deadline)) << "the hero did not get up at the start";

    // The toolbar: the store opens and closes, and the way home takes a hero who stands still
    // back to the start.
    // The click is acted on after the frame's store step: the store shows from the frame after.
    ASSERT_TRUE(run("click ##store"));
    ASSERT_TRUE(run("frames 2"));
    const auto with_store = game.layout();
    ASSERT_TRUE(with_store && with_store->window("###Store")) << "the toolbar did not open the store";
    ASSERT_TRUE(shot("08c-store"));
    ASSERT_TRUE(run("click ##store"));
    ASSERT_TRUE(run("frames 2"));
    const auto without_store = game.layout();
    ASSERT_TRUE(without_store);
    EXPECT_FALSE(without_store->window("###Store")) << "the store did not close";
    const glm::vec2 risen = *hero_at();
    ASSERT_TRUE(run("down S"));
    const bool stepped_off = wait_for([&] { return glm::distance(*hero_at(), risen) > 2.0f; }, step_deadline);
    ASSERT_TRUE(run("up S"));
    ASSERT_TRUE(stepped_off) << "the hero did not walk off";
    ASSERT_TRUE(run("frames 3"));
    ASSERT_FALSE(near_home());
    ASSERT_TRUE(run("click ##town"));
    ASSERT_TRUE(wait_for(near_home, step_deadline)) << "the town button did not take the hero home";
    ASSERT_TRUE(shot("08d-home"));

    // Travel: stand in the meadow's portal until it takes the hero to the riverbank.
    const tools::sample_portal& portal = tools::find_sample_level(tools::sample_level_name)->portal;
    const auto in_riverbank = [&] { return game_text().find("quillmere-online: entered Riverbank") != std::string::npos; };
    // Stop a step inside its edge and stand: keys still held when the riverbank appears would walk
    // the hero on towards that level's own portal.
    ASSERT_TRUE(walk_to({portal.position.x, portal.position.z}, portal.radius - 1.0f, in_riverbank))
        << "could not reach the portal";
    ASSERT_TRUE(game_says("quillmere-online: entered Riverbank")) << game_text();
    ASSERT_TRUE(demo_got(std::string("got travel ") + tools::second_level_name));
    ASSERT_TRUE(run("frames 5"));
    ASSERT_TRUE(shot("09-riverbank"));
    EXPECT_EQ(count_of(demo_text(), "got travel "), 1u) << "the hero went on travelling";

    // Quit as the window's close button does: the game ends by itself, cleanly.
    ASSERT_TRUE(run("quit"));
    EXPECT_EQ(game.game_exit(), 0) << game_text();
    EXPECT_EQ(game.stop_demo(), 0);
    for (const char* step : {"01-sign-in", "03-meadow", "05-cast", "09-riverbank"})
        EXPECT_GT(std::filesystem::file_size(e2e_screens / (std::string(step) + ".png")), 1000u) << step;
}

}  // namespace
