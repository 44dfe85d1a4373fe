// The game program's start-up rules that need no window.
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/scene/third_person_camera.hpp"
#include "game/app/frame_state.hpp"
#include "game/app/settings.hpp"
#include "game/app/startup.hpp"
#include "tests/support/capture_cout.hpp"

namespace {

// Slashes are dropped from the end only, so the one inside "/sub" stays, and a site made of
// nothing but slashes gives the same bare path as an empty one.
TEST(startup_rules, server_discovery_address_drops_every_trailing_slash) {
    const std::pair<const char*, const char*> rows[] = {
        {"https://site.example", "https://site.example/game/server.json"},
        {"https://site.example/", "https://site.example/game/server.json"},
        {"https://site.example//", "https://site.example/game/server.json"},
        {"https://site.example/sub/", "https://site.example/sub/game/server.json"},
        {"", "/game/server.json"},
        {"///", "/game/server.json"},
    };
    for (const auto& [site, want] : rows) EXPECT_EQ(quillmere::server_lookup_url(site), want) << site;
}

// The numbers are printed as a default stream prints floats, which is why 220 has no decimals and
// 1e6f comes out as 1e+06. Out-of-the-ordinary distances are shown unclamped, and the monsters'
// distance, left alone in the second settings, keeps its default of 140.
TEST(startup_rules, the_draw_distance_line_shows_the_distances_as_stored) {
    qm_test::capture_cout out;
    quillmere::log_draw_distances(quillmere::settings{});
    quillmere::settings odd;
    odd.prop_distance = 0.5f;
    odd.npc_distance = 1e6f;
    quillmere::log_draw_distances(odd);
    EXPECT_EQ(out.text(),
              "\033[32mquillmere-online: drawing props to 220 npcs to 160 monsters to 140\033[0m\n"
              "\033[32mquillmere-online: drawing props to 0.5 npcs to 1e+06 monsters to 140\033[0m\n");
}

// One call has to fill both objects consistently: the camera's distance, the wanted distance and
// the upper limit are all 15.8, so the camera starts where it is wanted.
TEST(startup_rules, the_camera_starts_at_its_widest_zoom) {
    orv::third_person_camera camera;
    quillmere::frame_state state;
    quillmere::set_up_camera(camera, state);
    EXPECT_FLOAT_EQ(camera.distance(), 15.8f);
    EXPECT_FLOAT_EQ(camera.pitch(), 35.0f);
    EXPECT_FLOAT_EQ(camera.fov(), 45.0f);
    EXPECT_FLOAT_EQ(camera.far(), 500.0f);
    EXPECT_FLOAT_EQ(camera.target_height(), 1.0f);
    // The camera's own lower limit of 2 is separate from the limit of 3 kept in the frame state,
    // so a change to one must not be assumed to change the other.
    EXPECT_FLOAT_EQ(camera.min_distance(), 2.0f);
    EXPECT_FLOAT_EQ(state.wanted_distance, 15.8f);
    EXPECT_FLOAT_EQ(state.min_distance, 3.0f);
    EXPECT_FLOAT_EQ(state.max_distance, 15.8f);
}

}  // namespace
