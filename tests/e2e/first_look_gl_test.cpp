// The game as a new player first sees it, at the smallest window it allows, at its default size
// and on a large screen, against the demo world: the sign-in window, the hero screen with a name
// in Cyrillic, Greek and accented Latin, the world's HUD and chat, the skills window, the whole
// map, and the Options page on every tab with a refused key. Each screen is checked from the
// game's own report of where it drew its windows and named places (nothing overlaps, nothing lies
// off screen or under the bar's names, no window cuts off its own text, the Options page keeps its
// place from tab to tab and a short tab fits what it holds, a refused key says why beside its row)
// and saved under layout-screens/ for whoever looks at them. A hero named as long as a name may be
// goes into the world, and the sign-in window is checked again for a server named by the longest
// host a setting holds. The launcher's window is checked the same way with the longest status it
// writes.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <glm/geometric.hpp>
#include <gtest/gtest.h>

#include "game/ui/smallest_window.hpp"
#include "tests/support/game_run.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/wait_until.hpp"
#include "tools/sample_world.hpp"
#include "tools/child_process.hpp"

namespace {

using qm_test::drawn_layout;
using qm_test::screen_rect;
using qm_test::text_of;

const std::filesystem::path layout_screens = "layout-screens";

// A window by name, else a named place.
std::optional<screen_rect> find(const drawn_layout& d, const std::string& name) {
    if (auto w = d.window(name)) return w;
    return d.item(name);
}

// Each is drawn, on screen (unless listed as allowed past the edge), and no two overlap.
void expect_apart(const drawn_layout& d, const std::vector<std::string>& names) {
    std::vector<std::pair<std::string, screen_rect>> found;
    for (const std::string& name : names) {
        const auto r = find(d, name);
        EXPECT_TRUE(r) << name << " was not drawn";
        if (r) found.emplace_back(name, *r);
    }
    for (std::size_t i = 0; i < found.size(); ++i) {
        EXPECT_TRUE(found[i].second.inside(d.screen)) << found[i].first << " " << text_of(found[i].second) << " leaves the "
                                                     << d.screen.x1 << " x " << d.screen.y1 << " screen";
        for (std::size_t j = i + 1; j < found.size(); ++j) {
            EXPECT_FALSE(found[i].second.overlaps(found[j].second))
                << found[i].first << " " << text_of(found[i].second) << " overlaps " << found[j].first << " "
                << text_of(found[j].second);
        }
    }
}

// No window cuts off its own text or a window inside it. The chat's lines are left out: a word
// wider than the chat (the test types one) is drawn whole on a row of its own, as its rule has it.
void expect_nothing_cut(const drawn_layout& d) {
    for (const std::string& cut : d.cut_off()) {
        if (cut.rfind("###chat/##lines", 0) != 0) ADD_FAILURE() << cut;
    }
}

// Every button, pill and field drawn lies on screen, where the player can reach it, and nothing
// is cut off.
void expect_items_on_screen(const drawn_layout& d) {
    EXPECT_FALSE(d.items.empty());
    for (const auto& [label, r] : d.items) EXPECT_TRUE(r.inside(d.screen)) << label << " " << text_of(r) << " is off screen";
    expect_nothing_cut(d);
}

// A window over the world, on screen and clear of the bar's row: its slots and the names over them.
void expect_clear_of_the_bar(const drawn_layout& d, const std::string& window) {
    const auto w = d.window(window);
    ASSERT_TRUE(w) << window << " is not drawn";
    EXPECT_TRUE(w->inside(d.screen)) << window << " " << text_of(*w) << " leaves the screen";
    EXPECT_TRUE(d.item("##bar_name_1")) << "the bar's names are not drawn";
    for (const std::string& under : qm_test::over_the_bar(d, window)) ADD_FAILURE() << under;
    expect_items_on_screen(d);
}

void expect_sign_in_fits(const drawn_layout& d) {
    expect_apart(d, {"##credentials", "##leave"});
    expect_items_on_screen(d);
    EXPECT_TRUE(d.item("Sign in")) << "no Sign in button";
}

void expect_hero_screen_fits(const drawn_layout& d) {
    expect_apart(d, {"##heroes", "##chosen", "##new_hero", "##leave"});
    expect_items_on_screen(d);
    EXPECT_TRUE(d.item("Create")) << "the Create button is not drawn";
}

// The HUD's pieces, the chat and the log apart; the level readout sits at the bar's left end on
// purpose, so it is only kept apart from the chat. Over the portrait, the hero's name keeps clear
// of the level and calling beside it.
void expect_world_fits(const drawn_layout& d) {
    expect_apart(d, {"###chat", "###log", "##toolbar", "##minimap", "##health_readout", "##bar_catch", "##action_bar"});
    expect_apart(d, {"##hero_name", "##hero_level"});
    if (const auto frame = d.window("##health_readout")) {
        for (const char* name : {"##hero_name", "##hero_level"}) {
            const auto at = d.item(name);
            EXPECT_TRUE(at && at->inside(*frame)) << name << " is not inside the player frame " << text_of(*frame);
        }
    }
    const auto chat = d.window("###chat");
    const auto level = d.window("##level_readout");
    if (chat && level) {
        EXPECT_FALSE(chat->overlaps(*level)) << "the chat covers the level readout";
    }
    if (level) {
        EXPECT_TRUE(level->inside(d.screen)) << "the level readout " << text_of(*level) << " leaves the screen";
    }
    expect_items_on_screen(d);
    for (int slot = 1; slot <= 8; ++slot) {
        const auto at = d.item("##slot_" + std::to_string(slot));
        ASSERT_TRUE(at) << "bar slot " << slot;
        for (const auto& [name, w] : d.windows) {
            if (name == "##level_readout") continue;  // takes no mouse
            EXPECT_FALSE(w.overlaps(*at)) << name << " lies over bar slot " << slot;
        }
    }
}

// The Options page clear of the bar's row (whose labels lie over every window) and of the HUD's
// other pieces, its tabs and Back inside it.
void expect_options_fit(const drawn_layout& d) {
    const auto options = d.window("###Options");
    ASSERT_TRUE(options) << "the Options page is not drawn";
    EXPECT_TRUE(options->inside(d.screen)) << text_of(*options);
    for (const char* name : {"##action_bar", "##bar_catch", "##level_readout", "###chat", "###log", "##toolbar",
                             "##health_readout", "##minimap"}) {
        const auto other = find(d, name);
        if (other) {
            EXPECT_FALSE(options->overlaps(*other)) << "Options " << text_of(*options) << " overlaps " << name;
        }
    }
    for (const char* label : {"Graphics", "Sound", "Gameplay", "Keys", "Back"}) {
        const auto item = d.item(label);
        EXPECT_TRUE(item && item->inside(*options)) << label << " is not inside the Options page";
    }
    expect_nothing_cut(d);
}

// The Options page keeps its top-left corner and width from tab to tab.
void expect_same_place(const screen_rect& a, const screen_rect& b) {
    EXPECT_EQ(a.x0, b.x0);
    EXPECT_EQ(a.y0, b.y0);
    EXPECT_EQ(a.x1, b.x1);
}

// A refused key's reason shows on the Options page beside the row that waits for a key.
void expect_reason_beside(const drawn_layout& d, const std::string& row) {
    const auto options = d.window("###Options");
    const auto button = d.item(row);
    const auto reason = d.item("##key_refused");
    ASSERT_TRUE(options && button);
    ASSERT_TRUE(reason) << "the reason for the refused key is not in sight";
    EXPECT_TRUE(reason->inside(*options)) << text_of(*reason) << " is not inside the Options page " << text_of(*options);
    EXPECT_TRUE(reason->inside(d.screen)) << text_of(*reason);
    EXPECT_LT(reason->y0, button->y1 + 8.0f) << "the reason " << text_of(*reason) << " is not beside " << row << " "
                                             << text_of(*button);
    EXPECT_GT(reason->y1, button->y0) << "the reason " << text_of(*reason) << " is above " << row << " " << text_of(*button);
}

// A window whose name ends in `id` (a title that changes before a fixed "###id").
std::optional<std::pair<std::string, screen_rect>> window_ending(const drawn_layout& d, const std::string& id) {
    for (const auto& [name, r] : d.windows) {
        if (name.size() >= id.size() && name.compare(name.size() - id.size(), id.size(), id) == 0) return std::pair(name, r);
    }
    return std::nullopt;
}

// "What's new" in the middle of the screen, clear of the bar and of the HUD's windows beside it.
void expect_news_fits(const drawn_layout& d) {
    const auto news = d.window("###What's new");
    ASSERT_TRUE(news) << "What's new is not drawn";
    EXPECT_NEAR((news->x0 + news->x1) / 2.0f, d.screen.x1 / 2.0f, 1.0f) << "What's new " << text_of(*news) << " is not centred";
    expect_clear_of_the_bar(d, "###What's new");
    for (const char* name : {"###log", "##toolbar", "##minimap", "###chat", "##health_readout"}) {
        const auto other = find(d, name);
        if (other) {
            EXPECT_FALSE(news->overlaps(*other))
                << "What's new " << text_of(*news) << " overlaps " << name << " " << text_of(*other);
        }
    }
}

// The merchant's counter beside the bag that opens with it: neither covers the other nor lies
// under the bar. Where the screen leaves room beside the minimap and the log (all but the
// smallest), the bag keeps clear of them.
void expect_counter_and_bag_fit(const drawn_layout& d, const std::string& counter) {
    expect_clear_of_the_bar(d, counter);
    expect_clear_of_the_bar(d, "###Bag");
    expect_apart(d, {counter, "###Bag"});
    if (d.screen.x1 > static_cast<float>(quillmere::ui::smallest_window_width)) {
        expect_apart(d, {"###Bag", "##minimap", "###log", "##toolbar"});
    }
}

std::string program_on_path(const std::string& name) {
    std::istringstream path(std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin");
    for (std::string dir; std::getline(path, dir, ':');) {
        const auto candidate = std::filesystem::path(dir) / name;
        if (!dir.empty() && std::filesystem::exists(candidate)) return candidate.string();
    }
    return {};
}

using qm_test::read_file;

class first_look : public ::testing::Test {
protected:
    qm_test::temp_folder folder;
    qm_test::game_run game{folder.path()};

    void TearDown() override {
        std::error_code ec;
        std::filesystem::create_directories(layout_screens, ec);
        std::filesystem::copy_file(folder.path() / "game.log", layout_screens / "game.log",
                                   std::filesystem::copy_options::overwrite_existing, ec);
    }

    bool shot(const std::string& name) { return game.shot(layout_screens / (name + ".png")); }
    drawn_layout layout() {
        auto d = game.layout();
        EXPECT_TRUE(d) << "no layout report";
        return d.value_or(drawn_layout{});
    }
    // The skills window and the whole map, each opened and closed by its key.
    void check_skills_and_map(const std::string& size) {
        SCOPED_TRACE(size);
        ASSERT_TRUE(game.run("tap K"));
        ASSERT_TRUE(game.run("frames 3"));
        {
            const drawn_layout d = layout();
            EXPECT_TRUE(d.window("###skills and stats")) << "K did not open the skills window";
            expect_items_on_screen(d);
        }
        ASSERT_TRUE(shot(size + "-7-skills"));
        ASSERT_TRUE(game.run("tap K"));
        ASSERT_TRUE(game.run("tap M"));
        ASSERT_TRUE(game.run("frames 3"));
        expect_clear_of_the_bar(layout(), "###Meadow##world_map");
        ASSERT_TRUE(shot(size + "-8-map"));
        ASSERT_TRUE(game.run("tap M"));
    }

    // Every tab of the Options page, which is open: one place; Sound and Gameplay no taller
    // than what they hold.
    void check_options_tabs(const std::string& size) {
        SCOPED_TRACE(size);
        std::optional<screen_rect> first;
        for (const char* tab : {"Graphics", "Sound", "Gameplay", "Keys", "Sound", "Keys"}) {
            SCOPED_TRACE(tab);
            ASSERT_TRUE(game.run(std::string("click ") + tab));
            ASSERT_TRUE(game.run("frames 2"));
            const drawn_layout d = layout();
            expect_options_fit(d);
            const auto options = d.window("###Options");
            ASSERT_TRUE(options);
            if (first) {
                expect_same_place(*options, *first);
            } else {
                first = options;
            }
            const auto back = d.item("Back");
            const auto last = d.item(std::string(tab) == "Sound" ? "music" : "Read the latest notes again");
            if (std::string(tab) == "Sound" || std::string(tab) == "Gameplay") {
                ASSERT_TRUE(back && last);
                EXPECT_LT(back->y0 - last->y1, 40.0f) << tab << " leaves the page empty from " << text_of(*last)
                                                       << " down to Back " << text_of(*back);
                ASSERT_TRUE(shot(size + "-6-options-" + tab));
            }
        }
        ASSERT_TRUE(shot(size + "-6-options-keys"));
    }

    // The sizes a window is looked at in, starting from and returning to the default.
    void at_each_size(const std::string& what, const std::function<void(const drawn_layout&)>& check) {
        for (const auto& [name, size] : std::vector<std::pair<std::string, std::string>>{
                 {"default", "1280 800"}, {"small", smallest_size()}, {"large", "1920 1080"}}) {
            SCOPED_TRACE(name);
            ASSERT_TRUE(game.run("size " + size));
            ASSERT_TRUE(game.run("frames 3"));
            check(layout());
            ASSERT_TRUE(shot(name + "-" + what));
        }
        ASSERT_TRUE(game.run("size 1280 800"));
        ASSERT_TRUE(game.run("frames 2"));
    }
    static std::string smallest_size() {
        return std::to_string(quillmere::ui::smallest_window_width) + " " +
               std::to_string(quillmere::ui::smallest_window_height);
    }

    // Walks to the side (D, or A when D leads away), slowly, until the demo world hears the hero
    // stands within `near` of `goal`. The keys are let go on the report that comes within reach or
    // turns away from the goal, not after a count of frames: on a loaded machine a few frames carry
    // the hero past the whole stretch within reach.
    bool step_aside_to(glm::vec2 goal, float near) {
        const auto distance = [&] {
            const auto at = game.hero_at();
            return at ? glm::distance(*at, goal) : -1.0f;
        };
        std::string key = "D";
        for (int step = 0; step < 8; ++step) {
            float last = distance();
            if (last < 0.0f) return false;
            if (last <= near) return true;
            if (!(game.run("down SHIFT") && game.run("down " + key))) return false;
            bool away = false;
            qm_test::wait_until(
                [&] {
                    const float now = distance();
                    away = now > last + 0.01f;
                    last = std::min(last, now);
                    return now <= near || away;
                },
                std::chrono::seconds(30), std::chrono::milliseconds(20));
            if (!(game.run("up " + key) && game.run("up SHIFT"))) return false;
            // Where it stopped: the report of the frame that let go may come after the keys are up.
            const std::size_t heard = qm_test::count_of(game.demo_text(), "got move ");
            game.demo_got("got move ", heard + 1, std::chrono::seconds(3));
            if (away) key = key == "D" ? "A" : "D";
        }
        const float end = distance();
        return end >= 0.0f && end <= near;  // -1: the game no longer says where the hero is
    }

    // The window manager's hints of the game's window, as xprop reads them.
    std::string window_hints() {
        const std::string xprop = program_on_path("xprop");
        if (xprop.empty()) return {};
        const auto out = folder.path() / "hints.txt";
        quillmere::tools::child_process p({xprop, "-name", "Quillmere Online", "WM_NORMAL_HINTS"}, out);
        p.wait(std::chrono::seconds(30));
        return read_file(out);
    }
};

TEST_F(first_look, every_screen_fits_the_smallest_and_the_default_window) {
    if (std::filesystem::exists("settings.default.json"))
        GTEST_SKIP() << "settings.default.json in the build folder (scripts/play running?) would point the game elsewhere";
    std::filesystem::create_directories(layout_screens);
    ASSERT_TRUE(game.start());
    ASSERT_TRUE(game.run("frames 2"));

    // The window cannot be made smaller than the screens are laid out for.
    const std::string smallest = std::to_string(quillmere::ui::smallest_window_width) + " by " +
                                 std::to_string(quillmere::ui::smallest_window_height);
    const std::string hints = window_hints();
    EXPECT_NE(hints.find("minimum size: " + smallest), std::string::npos) << hints;
    const std::string small_size = smallest_size();

    // Signing in, in the smallest window.
    ASSERT_TRUE(game.run("size " + small_size));
    ASSERT_TRUE(game.demo_got("got hello")) << "the game never reached the demo world";
    ASSERT_TRUE(game.run("frames 10"));
    expect_sign_in_fits(layout());
    ASSERT_TRUE(shot("small-1-sign-in"));
    ASSERT_TRUE(game.sign_in()) << "the game did not sign in";

    // A new hero whose name is in three scripts, in both sizes.
    const std::string name = "\xD0\x97\xD0\xBE\xD1\x8F \xCE\x96\xCF\x89\xCE\xAE Zo\xC3\xAB";  // Зоя Ζωή Zoë
    ASSERT_TRUE(game.run("click Create a new hero"));
    ASSERT_TRUE(game.run("click ##new_name"));
    ASSERT_TRUE(game.run("type " + name));
    ASSERT_TRUE(game.run("frames 3"));
    expect_hero_screen_fits(layout());
    ASSERT_TRUE(shot("small-2-new-hero"));
    ASSERT_TRUE(game.run("size 1280 800"));
    ASSERT_TRUE(game.run("frames 3"));
    expect_hero_screen_fits(layout());
    ASSERT_TRUE(shot("default-2-new-hero"));
    ASSERT_TRUE(game.run("click Create"));
    ASSERT_TRUE(game.demo_got("got create character " + name)) << "the name did not reach the server whole";
    ASSERT_TRUE(game.run("frames 5"));
    ASSERT_TRUE(shot("default-3-heroes"));

    // A second hero whose name is as long as the game allows, who goes on into the world: the
    // name is cut short of what lies beside it, on the hero screen and over the portrait.
    const std::string long_name = "Bartholomew Quillfeather, Warden of the Western Marches and Wey";
    ASSERT_EQ(long_name.size(), 63u);
    ASSERT_TRUE(game.run("click Create a new hero"));
    ASSERT_TRUE(game.run("click ##new_name"));
    ASSERT_TRUE(game.run("type " + long_name));
    ASSERT_TRUE(game.run("click Create"));
    ASSERT_TRUE(game.demo_got("got create character " + long_name)) << "the long name did not reach the server whole";
    ASSERT_TRUE(game.run("frames 5"));
    {
        const drawn_layout d = layout();
        expect_apart(d, {"##heroes", "##chosen", "##enter", "##leave"});
        expect_items_on_screen(d);
    }
    ASSERT_TRUE(shot("default-3-long-name"));

    ASSERT_TRUE(game.run("click Enter the World"));
    ASSERT_TRUE(game.game_says("quillmere-online: entered")) << game.game_text();
    ASSERT_TRUE(game.run("frames 3"));
    expect_news_fits(layout());
    ASSERT_TRUE(shot("default-4-whats-new"));
    // Made smaller while the notes are open: they are placed again for the new screen.
    ASSERT_TRUE(game.run("size " + small_size));
    ASSERT_TRUE(game.run("frames 3"));
    expect_news_fits(layout());
    ASSERT_TRUE(shot("small-4-whats-new-resized"));
    ASSERT_TRUE(game.run("size 1280 800"));
    ASSERT_TRUE(game.run("frames 2"));
    ASSERT_TRUE(game.run("click Off we go")) << "no news window to close";

    // The chat takes no more than a line may carry: 300 letters in one go leave 255.
    ASSERT_TRUE(game.run("tap ENTER"));
    ASSERT_TRUE(game.run("frames 5"));
    std::string letters;
    for (int i = 0; i < 300; ++i) letters += "\xC3\xA9";  // é
    ASSERT_TRUE(game.run("type " + letters));
    ASSERT_TRUE(game.run("frames 3"));
    ASSERT_TRUE(shot("default-4-chat-full"));
    ASSERT_TRUE(game.run("tap ENTER"));
    ASSERT_TRUE(game.demo_got("got chat ")) << "the chat line never reached the server";
    EXPECT_NE(game.demo_text().find("got chat " + letters.substr(0, 510) + "\n"), std::string::npos)
        << "the line sent is not the 255 letters the field took";

    // The world in the default window: the HUD apart, and bar slot 1 answers the mouse.
    ASSERT_TRUE(game.run("frames 3"));
    expect_world_fits(layout());
    ASSERT_TRUE(shot("default-5-world"));
    const std::string refused = "Arcane Bolt : ";
    std::size_t answers = qm_test::count_of(game.game_text(), refused);
    ASSERT_TRUE(game.run("click ##slot_1"));
    EXPECT_TRUE(game.game_says(refused, answers + 1, std::chrono::seconds(30)))
        << "a click on bar slot 1 did not reach the bar";

    // The altar beside where heroes arrive, at every size: above the bar, whole.
    ASSERT_TRUE(game.run("tap E"));
    ASSERT_TRUE(game.run("frames 3"));
    at_each_size("9-altar", [](const drawn_layout& d) {
        const auto altar = window_ending(d, "###forge");
        ASSERT_TRUE(altar) << "E beside the altar did not open it";
        expect_clear_of_the_bar(d, altar->first);
    });
    ASSERT_TRUE(game.run("tap E"));

    // A step on, the merchant's counter and the bag that opens with it.
    ASSERT_TRUE(step_aside_to({quillmere::tools::sample_merchant.position.x, quillmere::tools::sample_merchant.position.z},
                              quillmere::tools::sample_merchant.reach - 0.5f))
        << "could not reach the merchant";
    ASSERT_TRUE(game.run("tap E"));
    ASSERT_TRUE(game.run("frames 3"));
    at_each_size("10-counter", [](const drawn_layout& d) {
        ASSERT_TRUE(d.window("###Bag")) << "the bag did not open with the counter";
        expect_counter_and_bag_fit(d, "###Merchant");
    });
    ASSERT_TRUE(game.run("tap E"));

    check_skills_and_map("default");

    // The Options page on each tab: one place, clear of the bar, a short tab no taller than it.
    ASSERT_TRUE(game.run("tap ESCAPE"));
    ASSERT_TRUE(game.run("click Options"));
    ASSERT_TRUE(game.run("frames 3"));
    check_options_tabs("default");

    // A key the game keeps: the row keeps waiting, and says why beside itself; the keys stay
    // where they were.
    const auto key_before = layout().item("##keys_slot_1");
    ASSERT_TRUE(key_before) << "the Keys tab has no slot 1 row";
    ASSERT_TRUE(game.run("click ##keys_slot_1"));
    ASSERT_TRUE(game.run("tap W"));
    ASSERT_TRUE(game.run("frames 2"));
    {
        const drawn_layout d = layout();
        expect_reason_beside(d, "##keys_slot_1");
        const auto key_after = d.item("##keys_slot_1");
        ASSERT_TRUE(key_after);
        EXPECT_EQ(key_after->x0, key_before->x0) << "the refusal moved the key column";
        EXPECT_EQ(key_after->x1, key_before->x1) << "the refusal moved the key column";
    }
    ASSERT_TRUE(shot("default-6-options-keys-refused"));

    // The same in the smallest window.
    ASSERT_TRUE(game.run("size " + small_size));
    ASSERT_TRUE(game.run("frames 3"));
    {
        const drawn_layout d = layout();
        expect_options_fit(d);
        expect_reason_beside(d, "##keys_slot_1");
    }
    ASSERT_TRUE(shot("small-6-options-keys-refused"));
    ASSERT_TRUE(game.run("tap ESCAPE"));  // the row stops waiting; the menu stays
    check_options_tabs("small");
    // What's new opened again after the window became smaller: placed for the screen it is on.
    ASSERT_TRUE(game.run("click Gameplay"));
    ASSERT_TRUE(game.run("click Read the latest notes again"));
    ASSERT_TRUE(game.run("frames 3"));
    expect_news_fits(layout());
    ASSERT_TRUE(shot("small-4-whats-new"));
    ASSERT_TRUE(game.run("click Off we go"));  // the notes closed the menu
    ASSERT_TRUE(game.run("frames 3"));
    expect_world_fits(layout());
    ASSERT_TRUE(shot("small-5-world"));
    answers = qm_test::count_of(game.game_text(), refused);
    ASSERT_TRUE(game.run("click ##slot_1"));
    EXPECT_TRUE(game.game_says(refused, answers + 1, std::chrono::seconds(30)))
        << "a click on bar slot 1 did not reach the bar";
    check_skills_and_map("small");

    // And on a large screen.
    ASSERT_TRUE(game.run("size 1920 1080"));
    ASSERT_TRUE(game.run("frames 3"));
    expect_world_fits(layout());
    ASSERT_TRUE(shot("large-5-world"));
    check_skills_and_map("large");
    ASSERT_TRUE(game.run("tap ESCAPE"));
    ASSERT_TRUE(game.run("click Options"));
    check_options_tabs("large");
    ASSERT_TRUE(game.run("click Gameplay"));
    ASSERT_TRUE(game.run("click Read the latest notes again"));
    ASSERT_TRUE(game.run("frames 3"));
    expect_news_fits(layout());
    ASSERT_TRUE(shot("large-4-whats-new"));
    ASSERT_TRUE(game.run("click Off we go"));

    ASSERT_TRUE(game.run("quit"));
    EXPECT_EQ(game.game_exit(), 0) << game.game_text();
    EXPECT_EQ(game.stop_demo(), 0);
}

// A server named by the longest host a setting may hold (253 characters), which no resolver
// knows: the sign-in panel says so and stays on the smallest screen and the default one, its
// buttons in place and the whole reason within reach.
TEST_F(first_look, the_sign_in_panel_keeps_on_screen_when_the_longest_host_cannot_be_found) {
    if (std::filesystem::exists("settings.default.json"))
        GTEST_SKIP() << "settings.default.json in the build folder (scripts/play running?) would point the game elsewhere";
    std::filesystem::create_directories(layout_screens);
    const std::string host = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                             std::string(53, 'd') + ".invalid";
    ASSERT_EQ(host.size(), 253u);
    ASSERT_TRUE(game.start(host));
    for (const auto& [name, size] :
         std::vector<std::pair<std::string, std::string>>{{"small", smallest_size()}, {"default", "1280 800"}}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(game.run("size " + size));
        std::optional<drawn_layout> d;
        ASSERT_TRUE(qm_test::wait_until(
            [&] {
                d = game.layout();
                return d && d->item("Try again");
            },
            std::chrono::minutes(3), std::chrono::milliseconds(200)))
            << "the game never said it could not reach the server\n" << game.game_text();
        ASSERT_TRUE(game.run("frames 3"));
        d = layout();
        expect_apart(*d, {"##credentials", "##leave"});
        expect_items_on_screen(*d);
        for (const char* label : {"##name", "##password", "Try again", "I need an account"})
            EXPECT_TRUE(d->item(label)) << label << " is not drawn";
        ASSERT_TRUE(shot(name + "-1-sign-in-longest-host"));
    }
    ASSERT_TRUE(game.run("quit"));
    EXPECT_EQ(game.game_exit(), 0) << game.game_text();
    EXPECT_EQ(game.stop_demo(), 0);
}

// The launcher, whose window has one size, with the longest status it writes: a website named by
// a host of 253 characters that cannot be reached. The status wraps short of the Play button and
// ends within the window; the button and everything else stay whole.
TEST(first_look_launcher, the_longest_status_wraps_beside_the_play_button) {
    namespace fs = std::filesystem;
    fs::create_directories(layout_screens);
    qm_test::temp_folder program, logs;
    fs::copy_file("quillmere-launcher", program.path() / "quillmere-launcher");
    for (const char* folder : {"assets", "shader", "levels"})
        fs::create_directory_symlink(fs::absolute(folder), program.path() / folder);
    // A name no resolver knows (".invalid" is kept for that), at the longest a host name may be.
    const std::string host = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                             std::string(53, 'd') + ".invalid";
    ASSERT_EQ(host.size(), 253u);
    program.write("settings.default.json", R"({"site_url": "https://)" + host + R"("})");

    qm_test::scripted_program launcher(logs.path() / "script.txt", logs.path() / "launcher.log");
    ASSERT_TRUE(launcher.start({(program.path() / "quillmere-launcher").string()}));
    // The status grows from a line ("Checking...") to the reason no release list came.
    std::optional<drawn_layout> d;
    const auto reason_shown = [&] {
        d = launcher.layout();
        const auto status = d ? d->item("##status") : std::nullopt;
        return status && status->y1 - status->y0 > 40.0f;
    };
    ASSERT_TRUE(qm_test::wait_until(reason_shown, std::chrono::minutes(3), std::chrono::milliseconds(200)))
        << launcher.text();
    expect_apart(*d, {"##status", "##play"});
    expect_items_on_screen(*d);
    EXPECT_TRUE(d->item("Play")) << "no Play button";
    // The launcher works in its own folder: the picture goes to the tests' by its whole path.
    ASSERT_TRUE(launcher.run("shot " + fs::absolute(layout_screens / "launcher-longest-status.png").string()));
    ASSERT_TRUE(launcher.run("quit"));
    EXPECT_EQ(launcher.wait(qm_test::scripted_program::step_deadline), 0) << launcher.text();
}

}  // namespace
