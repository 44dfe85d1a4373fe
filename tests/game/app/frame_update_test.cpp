// Rules of the per-frame update that need no window.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/app/frame_update.hpp"
#include "game/world/unit.hpp"
#include "game/world/world.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

// The cooldown is changed in place through the reference. A step that overshoots ends at zero, as
// 0.1 - 0.5 does, but a value already below zero is left alone: -1 stays -1, so clamping every
// result to zero would break the last row.
TEST(frame_update_rules, drink_cooldown_counts_down_to_exactly_zero) {
    struct row {
        float before, dt, after;
    };
    for (const row r : {row{1.0f, 0.25f, 0.75f}, row{0.1f, 0.5f, 0.0f}, row{0.5f, 0.5f, 0.0f}, row{0.0f, 0.1f, 0.0f},
                        row{-1.0f, 0.1f, -1.0f}}) {
        float cooldown = r.before;
        quillmere::count_down(cooldown, r.dt);
        EXPECT_EQ(cooldown, r.after) << r.before << " - " << r.dt;
    }
}

TEST(frame_update_rules, the_frame_after_a_level_was_entered_plays_no_time) {
    quillmere::frame_state s;
    EXPECT_EQ(quillmere::play_seconds(s, 0.25f), 0.25f);
    s.level_loaded = true;
    // Three seconds of loading on a slow machine: none of it moves the hero or runs a timer.
    EXPECT_EQ(quillmere::play_seconds(s, 3.0f), 0.0f);
    // The call that returns zero also clears the flag, so exactly one frame is swallowed. If it
    // stayed set, play time would stand still from then on.
    EXPECT_FALSE(s.level_loaded);
    EXPECT_EQ(quillmere::play_seconds(s, 0.1f), 0.1f);
}

// The rows fix the order of preference: MainMenu.mp3, then MainMenu.ogg, then Redodaz.mp3. The
// last row expects a name in other letter case not to match.
TEST(frame_update_rules, menu_track_is_the_first_candidate_that_exists) {
    struct row {
        std::vector<const char*> files;
        const char* chosen;
    };
    const row rows[] = {
        {{}, ""},
        {{"audio/Redodaz.mp3"}, "/audio/Redodaz.mp3"},
        {{"audio/Redodaz.mp3", "audio/MainMenu.ogg"}, "/audio/MainMenu.ogg"},
        {{"audio/MainMenu.ogg", "audio/MainMenu.mp3", "audio/Redodaz.mp3"}, "/audio/MainMenu.mp3"},
        {{"audio/mainmenu.mp3", "audio/Other.mp3"}, ""},
    };
    for (const auto& r : rows) {
        // Each row gets its own folder, so files written for one row cannot decide the next.
        qm_test::temp_folder root;
        for (const char* file : r.files) root.write(file, "x");
        const std::string chosen = quillmere::choose_menu_track(root.str());
        // An empty choice must give an empty string, not the bare root path.
        EXPECT_EQ(chosen, *r.chosen ? root.str() + r.chosen : std::string()) << r.chosen;
    }
}

// The limit to 0..1 comes after the scaling: 5 * 0.6 = 3 is cut to 1, while limiting the input
// first would give 0.6.
TEST(frame_update_rules, menu_volume_is_six_tenths_of_the_music_volume) {
    EXPECT_FLOAT_EQ(quillmere::menu_volume(1.0f), 0.6f);
    EXPECT_EQ(quillmere::menu_volume(0.0f), 0.0f);
    EXPECT_EQ(quillmere::menu_volume(-2.0f), 0.0f);
    EXPECT_EQ(quillmere::menu_volume(5.0f), 1.0f);
}

TEST(frame_update_rules, threat_is_the_nearest_living_unfriendly_unit) {
    using quillmere::faction;
    quillmere::world world;
    auto hero = std::make_shared<quillmere::remote_avatar>(1, "hero", faction::humans, 100.0f);
    world.add(hero);
    // The hero is in the world too but does not count as its own threat; with nobody else there
    // the result is the large value 1e9.
    EXPECT_EQ(quillmere::threat_distance(world, *hero), 1e9f);

    auto friend_near = std::make_shared<quillmere::remote_avatar>(2, "friend", faction::humans, 100.0f);
    friend_near->set_position({1.0f, 0.0f, 0.0f});
    auto foe_far = std::make_shared<quillmere::remote_avatar>(3, "far", faction::smorcs, 100.0f);
    foe_far->set_position({0.0f, 0.0f, 12.0f});
    auto foe_dead = std::make_shared<quillmere::remote_avatar>(4, "dead", faction::smorcs, 100.0f);
    foe_dead->set_position({2.0f, 0.0f, 0.0f});
    // At distance 2 this unit would beat the foe at 12 if the dead counted.
    foe_dead->set_health(0.0f);
    auto foe_near = std::make_shared<quillmere::remote_avatar>(5, "near", faction::smorcs, 100.0f);
    // The root of 9 + 16 is 5; leaving out y would give 4.
    foe_near->set_position({0.0f, 3.0f, 4.0f});  // three dimensions count
    for (const auto& u : {friend_near, foe_far, foe_dead}) world.add(u);
    EXPECT_FLOAT_EQ(quillmere::threat_distance(world, *hero), 12.0f);
    world.add(foe_near);
    EXPECT_FLOAT_EQ(quillmere::threat_distance(world, *hero), 5.0f);
}

}  // namespace
