// Both maps drawn for real over a generated four-colour plan, saved as screenshots/minimap.png and
// screenshots/whole_map.png and probed: the plan turns with the hero's place, stays inside the
// disc, and the whole map darkens what lies outside the playable circle.
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "engine/render/texture.hpp"
#include "game/ui/panels/maps.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using namespace quillmere;
using qm_test::rgba;

// Quadrants seen from above: north-west red, north-east green, south-west blue, south-east yellow
// (north is −z, the image's top row).
const rgba north_west{220, 40, 40, 255}, north_east{40, 220, 40, 255}, south_west{40, 40, 220, 255},
    south_east{220, 220, 40, 255};

std::shared_ptr<orv::texture> quadrant_plan() {
    constexpr int side = 64;
    std::vector<std::uint8_t> pixels;
    pixels.reserve(side * side * 4);
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const rgba c = y < side / 2 ? (x < side / 2 ? north_west : north_east)
                                        : (x < side / 2 ? south_west : south_east);
            pixels.insert(pixels.end(), {c.r, c.g, c.b, c.a});
        }
    }
    return std::make_shared<orv::texture>(pixels.data(), side, side, 4, false, 0);
}

bool near(rgba a, rgba b, int tolerance = 24) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

int brightness(rgba c) { return c.r + c.g + c.b; }

const rgba clear{30, 60, 30, 255};

TEST(maps_gl, minimap_shows_the_plan_around_the_hero_inside_the_disc) {
    qm_test::gl_context gl(800, 600);
    ASSERT_TRUE(gl.ok());
    qm_test::imgui_gl_harness ui(gl, clear);
    minimap small;
    small.set_plan(quadrant_plan(), {0, 0, 0}, 110.0f);
    small.add_marker({30, 0, 0}, IM_COL32(255, 255, 255, 255), 4.0f, false);
    small.add_boss_marker({0, 0, 300});
    small.set_readouts("21:45", "0,0");

    glm::vec3 hero{0, 0, 0};
    auto body = [&] { small.draw(hero, 30.0f, 110.0f); };
    ui.frames(3, body);
    const ImVec2 p = ImGui::FindWindowByName("##minimap")->DC.CursorStartPos;
    const int cx = static_cast<int>(p.x + 85.0f), cy = static_cast<int>(p.y + 85.0f);
    EXPECT_FALSE(qm_test::save_screenshot(gl, "minimap").empty());

    EXPECT_TRUE(near(gl.pixel(cx - 40, cy - 40), north_west));
    EXPECT_TRUE(near(gl.pixel(cx + 40, cy - 40), north_east));
    EXPECT_TRUE(near(gl.pixel(cx - 40, cy + 40), south_west));
    EXPECT_TRUE(near(gl.pixel(cx + 40, cy + 40), south_east));
    // The image is rounded to the disc: the square's corner shows the scene behind.
    EXPECT_TRUE(near(gl.pixel(static_cast<int>(p.x) + 2, static_cast<int>(p.y) + 2), clear, 4));

    // Walking 40 units north-west puts the hero inside the red quadrant: the disc's centre is red.
    hero = {-40, 0, -40};
    ui.frames(2, body);
    EXPECT_TRUE(near(gl.pixel(cx + 12, cy - 12), north_west));
}

TEST(maps_gl, whole_map_darkens_outside_the_playable_circle) {
    qm_test::gl_context gl(800, 600);
    ASSERT_TRUE(gl.ok());
    qm_test::imgui_gl_harness ui(gl, clear);
    whole_map large;
    large.set_plan(quadrant_plan(), {0, 0, 0}, 200.0f, 90.0f, "Quarters");
    large.set_markers({{{-40, 0, -40}, whole_map::monster, "Rat"},
                       {{40, 0, -40}, whole_map::boss, "Rat King"},
                       {{-40, 0, 40}, whole_map::world_boss, "Dragon"},
                       {{40, 0, 40}, whole_map::person, "Smith"},
                       {{0, 0, 60}, whole_map::portal, "Harbour"}});
    large.set_open(true);
    const std::vector<whole_map::marker> party = {{{20, 0, -10}, whole_map::party_member, "Ann"}};
    auto body = [&] { large.draw({800, 600}, {10, 0, 10}, 135.0f, party); };
    ui.frames(3, body);
    EXPECT_FALSE(qm_test::save_screenshot(gl, "whole_map").empty());

    const ImGuiWindow* window = ImGui::FindWindowByName("###Quarters##world_map");
    ASSERT_NE(window, nullptr);
    const ImVec2 p = window->DC.CursorStartPos;
    const float side = 420.0f;
    // Inside the circle, north-west of the centre: the plan's red. In the square's corner, out of
    // the circle: the same red, darkened.
    const rgba inside = gl.pixel(static_cast<int>(p.x + side * 0.35f), static_cast<int>(p.y + side * 0.35f));
    const rgba corner = gl.pixel(static_cast<int>(p.x + 12.0f), static_cast<int>(p.y + 30.0f));
    EXPECT_TRUE(near(inside, north_west));
    EXPECT_LT(brightness(corner), brightness(inside) / 2);
    EXPECT_GT(corner.r, corner.g);
}

}  // namespace
