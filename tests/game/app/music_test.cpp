// The music player over SDL_mixer's dummy audio driver, with Ogg tones encoded at test time, and
// the music zones choosing tracks, rim fades and the calm factor.
#include <cstdlib>
#include <string>

#include <SDL_mixer.h>
#include <gtest/gtest.h>

#include "game/app/music_player.hpp"
#include "game/app/music_zones.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/ogg_maker.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using namespace quillmere;

// Gives each test its own player and two short tracks of different pitch. The zone tests that need
// a working player derive from it.
class music_player_test : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        a = folder.write("a.ogg", qm_test::make_ogg_tone(1.0f, 440.0f)).string();
        b = folder.write("b.ogg", qm_test::make_ogg_tone(1.0f, 660.0f)).string();
        qm_test::capture_cout quiet;
        // The driver variable must be set before this, because the player opens its device while
        // it is constructed. What it prints then is captured and becomes the reason for a skip.
        player = std::make_unique<music_player>();
        if (!player->ready()) GTEST_SKIP() << "no dummy audio device: " << quiet.text();
    }
    void TearDown() override { player.reset(); }

    // Updates in steps of 1/8 s (exact in binary); the number of steps until the level reaches `level`.
    int steps_until(float level, int limit = 100) {
        // Counts from 1, so the result is the number of updates made, and at least one is made
        // even if the level is already there. A level not reached within the limit gives -1, which
        // no expected count matches.
        for (int i = 1; i <= limit; ++i) {
            player->update(0.125f);
            if (std::abs(player->level() - level) < 1e-4f) return i;
        }
        return -1;
    }

    qm_test::temp_folder folder;
    std::string a;
    std::string b;
    std::unique_ptr<music_player> player;
};

TEST_F(music_player_test, a_cross_fade_takes_the_fade_time_out_and_again_in) {
    player->play(a, 0.5f);
    player->update(0.0f);  // nothing played: the switch comes at once, whatever the fade
    EXPECT_EQ(player->current_track(), a);
    EXPECT_TRUE(player->playing());
    EXPECT_EQ(steps_until(1.0f), 4);  // 0.5 s

    player->play(b, 0.5f);
    // Had the 10 s taken hold, the fade out would need 80 steps of 1/8 s instead of 4.
    player->play(b, 10.0f);  // already wanted: not even the rate changes
    EXPECT_EQ(steps_until(0.0f), 4);
    EXPECT_EQ(player->current_track(), b);  // switched on the frame the level reached 0
    EXPECT_EQ(steps_until(1.0f), 4);
    // An argument of -1 asks SDL_mixer for the volume without changing it; 128 is its maximum.
    EXPECT_EQ(Mix_VolumeMusic(-1), 128);
}

TEST_F(music_player_test, volume_is_clamped_and_scaled_by_the_fade_level) {
    player->set_volume(1.7f);
    EXPECT_EQ(player->volume(), 1.0f);
    player->set_volume(-1.0f);
    EXPECT_EQ(player->volume(), 0.0f);

    player->play(a, 1.0f);
    player->update(0.0f);
    EXPECT_EQ(steps_until(0.5f), 4);
    // The new volume reaches the mixer at once, without another update: 128 times volume 0.5 times
    // fade level 0.5 is 32.
    player->set_volume(0.5f);
    EXPECT_EQ(Mix_VolumeMusic(-1), 32);
}

TEST_F(music_player_test, stop_fades_out_then_halts_and_the_same_track_starts_again) {
    player->play(a, 0.1f);
    player->update(0.0f);
    // One update as long as the whole fade brings the level to 1, so the stop below has the full
    // way down to go.
    player->update(0.1f);
    player->stop(3.0f);
    EXPECT_NEAR(steps_until(0.0f), 24, 1);  // 3 s, give or take a rounding step
    EXPECT_FALSE(player->playing());
    EXPECT_EQ(player->current_track(), "");
    // After a stop the track no longer counts as wanted, so asking for the same one again is a new
    // request and not a repeat to ignore.
    player->play(a, 1.0f);
    player->update(0.0f);
    EXPECT_TRUE(player->playing());
}

TEST_F(music_player_test, a_missing_or_undecodable_track_is_one_red_line_and_never_retried) {
    const std::string broken = folder.write("broken.ogg", "OggS but not really").string();
    for (const std::string& path : {folder.str() + "/missing.ogg", broken}) {
        SCOPED_TRACE(path);
        // Made anew for each path, so the count of red lines starts from zero for both.
        qm_test::capture_cout out;
        player->play(path, 1.0f);
        player->update(0.0f);
        EXPECT_EQ(out.red_lines(), 1u);
        EXPECT_NE(out.text().find("audio: could not load " + path + " :"), std::string::npos);
        if (path != broken) {
            EXPECT_NE(out.text().find("no such file"), std::string::npos) << out.text();
        }
        EXPECT_EQ(player->wanted_track(), "");
        EXPECT_EQ(player->current_track(), "");
        player->play(path, 1.0f);
        player->update(0.0f);
        // Still one line after the second request: the failure is remembered by path, and load
        // gives null for it too.
        EXPECT_EQ(out.red_lines(), 1u);
        EXPECT_EQ(player->load(path), nullptr);
    }
}

TEST(music_player_without_audio, stays_silent_and_every_call_is_harmless) {
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    qm_test::capture_cout out;
    // The unknown driver name matters only during this construction. The variable is put back
    // right after it, so that later tests in the same process get the dummy driver.
    music_player player;
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    EXPECT_FALSE(player.ready());
    EXPECT_EQ(out.red_lines(), 1u);
    player.play("anything.ogg", 1.0f);
    player.update(1.0f);
    player.stop(1.0f);
    player.set_volume(0.3f);
    EXPECT_FALSE(player.playing());
    EXPECT_EQ(player.wanted_track(), "");
}

// ---- music zones

level_music_region region(const std::string& track, glm::vec3 at, float radius, float volume = 1.0f) {
    // The track name serves as the id as well. A radius of 0 makes the region cover the whole
    // level, as the tests below use it.
    level_music_region r;
    r.id = track;
    r.track = track;
    r.position = at;
    r.radius = radius;
    r.volume = volume;
    r.fade_seconds = 2.0f;
    return r;
}

// The point {5, 0, 0} lies in both the wide and the small region, and radius 15 beats 40. At {19,
// 0, 0} the hero is 14 from the small region's centre, past the 11.25 where its outer quarter
// begins; on its own the region would be fading there, but another one covers the spot.
TEST(music_zones, the_smallest_containing_region_wins_and_a_whole_level_region_loses_to_any) {
    level lv;
    lv.music = {region("wide.ogg", {0, 0, 0}, 40.0f), region("small.ogg", {5, 0, 0}, 15.0f),
                region("everywhere.ogg", {0, 0, 0}, 0.0f), region("", {0, 0, 0}, 1.0f)};
    music_zones zones;
    zones.set_regions(lv, "assets");
    EXPECT_EQ(zones.region_at({5, 0, 0})->track, "small.ogg");
    EXPECT_EQ(zones.region_at({30, 7, 0})->track, "wide.ogg");
    EXPECT_EQ(zones.region_at({500, 0, 0})->track, "everywhere.ogg");
    // Inside both A and B: no rim fade while A still covers the hero.
    EXPECT_EQ(zones.edge_factor(*zones.region_at({19, 0, 0}), {19, 0, 0}), 1.0f);
}

TEST(music_zones, a_lone_region_fades_over_its_outer_quarter) {
    level lv;
    lv.music = {region("lone.ogg", {0, 0, 0}, 20.0f)};
    music_zones zones;
    zones.set_regions(lv, "");
    const auto& r = *zones.region_at({0, 0, 0});
    // The outer quarter of radius 20 runs from 15 to 20, so at 18 the factor is (20 - 18) / 5 =
    // 0.4.
    EXPECT_NEAR(zones.edge_factor(r, {18, 0, 0}), 0.4f, 1e-5f);
    EXPECT_EQ(zones.edge_factor(r, {0, 0, 20}), 0.0f);
    EXPECT_EQ(zones.edge_factor(r, {14, 0, 0}), 1.0f);
    EXPECT_EQ(zones.edge_factor(r, {3, 0, 0}), 1.0f);
}

TEST(music_zones, calm_drops_fast_when_enemies_come_near_and_recovers_slowly) {
    level lv;
    lv.music = {region("a.ogg", {0, 0, 0}, 0.0f)};
    music_zones zones;
    zones.set_regions(lv, "");
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    qm_test::capture_cout quiet;
    music_player silent_player;  // with or without a device, the zones work the same
    float t = 0.0f;
    // The time limit ends the loop if the factor never gets there, and the check on t then fails
    // instead of the test hanging.
    while (zones.volume_factor() > 0.575f + 1e-4f && t < 5.0f) {
        zones.update(silent_player, {0, 0, 0}, 21.0f, 1.0f, 0.01f);
        t += 0.01f;
    }
    EXPECT_NEAR(t, 0.27f, 0.015f);
    EXPECT_NEAR(zones.volume_factor(), 0.575f, 1e-4f);
    t = 0.0f;
    // No tolerance here: the factor has to arrive at exactly 1, not merely come close to it.
    while (zones.volume_factor() < 1.0f && t < 5.0f) {
        zones.update(silent_player, {0, 0, 0}, 1e9f, 1.0f, 0.01f);
        t += 0.01f;
    }
    EXPECT_NEAR(t, 1.22f, 0.015f);
}

// Adds nothing to the fixture; it gives the zone tests a suite name of their own.
class music_zones_playing : public music_player_test {};

TEST_F(music_zones_playing, the_region_track_plays_at_its_volume_and_leaving_fades_out_over_3_seconds) {
    level lv;
    lv.music = {region("a.ogg", {0, 0, 0}, 50.0f)};
    music_zones zones;
    // The folder joined with the region's track must give the very path held in a, which the
    // checks below compare as text.
    zones.set_regions(lv, folder.str());
    zones.update(*player, {0, 0, 0}, 1e9f, 0.6f, 0.0f);
    EXPECT_EQ(zones.current_track(), a);
    EXPECT_EQ(player->wanted_track(), a);
    EXPECT_NEAR(player->volume(), 0.18f, 1e-6f);

    player->update(0.0f);
    // Longer than the region's 2 s fade, so the track is at full level before the hero leaves.
    player->update(5.0f);
    zones.update(*player, {100, 0, 0}, 1e9f, 0.6f, 0.1f);  // out of every region
    EXPECT_EQ(zones.current_track(), "");
    EXPECT_EQ(player->wanted_track(), "");
    // Leaving has its own fade time: the region's 2 s would take only 16 steps.
    EXPECT_NEAR(steps_until(0.0f), 24, 1);  // 3 s, give or take a rounding step

    zones.update(*player, {0, 0, 0}, 1e9f, 0.6f, 0.1f);  // back in: asked anew
    EXPECT_EQ(player->wanted_track(), a);
}

TEST(music_zones, a_track_outside_the_assets_is_dropped_with_one_yellow_line) {
    level lv;
    // Either bad region would show if it were kept: the first covers the whole level and would
    // answer at {500, 0, 0}, and the second, with radius 10, would win over radius 20 at the
    // centre.
    lv.music = {region("../../etc/passwd", {0, 0, 0}, 0.0f), region("/etc/shadow", {0, 0, 0}, 10.0f),
                region("music/ok.ogg", {0, 0, 0}, 20.0f)};
    music_zones zones;
    qm_test::capture_cout out;
    zones.set_regions(lv, "assets");
    EXPECT_EQ(out.yellow_lines(), 2u);
    EXPECT_EQ(zones.region_at({0, 0, 0})->track, "music/ok.ogg");
    EXPECT_EQ(zones.region_at({500, 0, 0}), nullptr);
}

}  // namespace
