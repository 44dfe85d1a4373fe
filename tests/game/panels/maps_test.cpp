// The maps' geometry: where markers land on the minimap (inside, on the rim, hidden), the plan's
// texture window, the hero's arrow, the whole map's view and which marker its tooltip picks.
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include "game/ui/hud.hpp"
#include "game/ui/panels/maps.hpp"
#include "game/ui/theme.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using namespace quillmere;

// Pixels per world unit: the disc is 170 px across and shows 110 units, about 1.55 px for each.
constexpr float scale_110 = 170.0f / 110.0f;

// A world point `pixels` to the east of the hero at origin, at the default span.
glm::vec3 east(float pixels) { return {pixels / scale_110, 0.0f, 0.0f}; }

// The scale is 170 / span, with the span held at 1 or more, so a span of 0 does not divide by
// zero.
TEST(minimap_geometry, scale_follows_the_span_and_a_span_below_one_is_170_per_unit) {
    EXPECT_FLOAT_EQ(minimap_scale(110.0f), scale_110);
    EXPECT_FLOAT_EQ(minimap_scale(1.0f), 170.0f);
    EXPECT_FLOAT_EQ(minimap_scale(0.5f), 170.0f);
    EXPECT_FLOAT_EQ(minimap_scale(0.0f), 170.0f);
}

// Markers up to 81 px from the centre, the limit included, are drawn where they are. Beyond that
// they vanish, or are pinned at 81 px if they may show at the rim. A pinned ring is 1 px smaller
// than the marker's radius but at least 2: 4.5 gives 3.5 and 2.5 gives 2. Skulls are 14 px inside
// and 11 at the rim.
TEST(minimap_geometry, markers_inside_on_the_rim_or_hidden) {
    struct row {
        const char* what;
        glm::vec3 at;
        float radius;
        bool rim;
        bool skull;
        minimap_shape shape;
        float size;
        float shown_distance;  // from the disc's centre, pixels
    };
    // 500 units are about 773 px at this scale, far outside the disc.
    const glm::vec3 far_north{0.0f, 0.0f, -500.0f};
    const std::vector<row> rows = {
        {"exactly 81 px is inside", east(81.0f), 3.0f, false, false, minimap_shape::dot, 3.0f, 81.0f},
        {"just beyond without rim is hidden", east(81.1f), 3.0f, false, false, minimap_shape::hidden, 0.0f, 0.0f},
        {"just beyond with rim is pinned", east(81.1f), 4.5f, true, false, minimap_shape::ring, 3.5f, 81.0f},
        {"a small rim marker keeps a ring of 2", far_north, 2.5f, true, false, minimap_shape::ring, 2.0f, 81.0f},
        {"a far boss is a small skull at the rim", far_north, 6.0f, true, true, minimap_shape::skull, 11.0f, 81.0f},
        {"a near boss is a big skull", east(10.0f), 6.0f, true, true, minimap_shape::skull, 14.0f, 10.0f},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        const minimap_placement p = place_minimap_marker(r.at, glm::vec3(0.0f), scale_110, r.radius, r.rim, r.skull);
        EXPECT_EQ(p.shape, r.shape);
        EXPECT_FLOAT_EQ(p.size, r.size);
        // The distance is checked without its direction; a hidden marker has a zero offset.
        EXPECT_NEAR(std::hypot(p.offset.x, p.offset.y), r.shown_distance, 1e-3f);
    }
    // Pinned markers keep their direction: north (−z) is up the screen.
    const minimap_placement north = place_minimap_marker(far_north, glm::vec3(0.0f), scale_110, 3.0f, true, false);
    EXPECT_NEAR(north.offset.x, 0.0f, 1e-4f);
    EXPECT_NEAR(north.offset.y, -81.0f, 1e-3f);
    // Only x and z count; the offset is relative to the hero.
    const minimap_placement up_high =
        place_minimap_marker({15.0f, 900.0f, 12.0f}, {10.0f, -3.0f, 10.0f}, 2.0f, 3.0f, false, false);
    // At 2 px per unit the offset is (15 − 10) × 2 = 10 across and (12 − 10) × 2 = 4 down. The 903
    // units between the heights play no part.
    EXPECT_EQ(up_high.shape, minimap_shape::dot);
    EXPECT_FLOAT_EQ(up_high.offset.x, 10.0f);
    EXPECT_FLOAT_EQ(up_high.offset.y, 4.0f);
}

TEST(minimap_geometry, the_plan_window_follows_the_hero) {
    const uv_rect centred = minimap_plan_uv({50, 0, -20}, {50, 7, -20}, 200.0f, 110.0f);
    // The hero stands at the plan's centre, so the window is centred on 0.5. Half of it covers 55
    // of the plan's 200 units, which is 0.275. The differing heights, 0 and 7, are ignored.
    EXPECT_FLOAT_EQ(centred.min.x, 0.5f - 0.275f);
    EXPECT_FLOAT_EQ(centred.max.y, 0.5f + 0.275f);
    // The hero at the plan's north-west corner sees half the window beyond the image.
    const uv_rect corner = minimap_plan_uv({-100, 0, -100}, {0, 0, 0}, 200.0f, 110.0f);
    // The corner lies at 0 in both directions and the window reaches 0.275 to either side. It is
    // not pushed back into 0..1, since that would shift the plan against the markers.
    EXPECT_FLOAT_EQ(corner.min.x, -0.275f);
    EXPECT_FLOAT_EQ(corner.min.y, -0.275f);
    EXPECT_FLOAT_EQ(corner.max.x, 0.275f);
}

TEST(minimap_geometry, the_arrow_points_where_the_hero_faces) {
    const ImVec2 c(100, 100);
    // Facing 0 looks towards +z, which is down the screen; 90 towards +x, right.
    const arrow_shape south = facing_arrow(c, 0.0f, 7.0f, 2.7f, 4.5f);
    EXPECT_NEAR(south.tip.x, 100.0f, 1e-4f);
    EXPECT_NEAR(south.tip.y, 107.0f, 1e-4f);
    // The last three arguments are the reach of the tip, the depth of the back and half its width:
    // 100 − 2.7 = 97.3, and twice 4.5 makes 9. The left corner has the larger x because someone
    // facing down the screen has their left on the viewer's right.
    EXPECT_NEAR(south.left.y, 97.3f, 1e-4f);
    EXPECT_NEAR(south.left.x - south.right.x, 9.0f, 1e-4f);
    const arrow_shape east_facing = facing_arrow(c, 90.0f, 11.0f, 4.2f, 7.0f);
    EXPECT_NEAR(east_facing.tip.x, 111.0f, 1e-4f);
    EXPECT_NEAR(east_facing.tip.y, 100.0f, 1e-4f);
}

TEST(whole_map_geometry, view_span_is_the_playable_circle_or_the_plan) {
    // A playable radius wins over the plan's size: 100 gives 212, a little more than the circle's
    // 200 across. With radius 0 the plan's size is used, held at 1 or more so that the scale
    // derived from it stays finite.
    EXPECT_FLOAT_EQ(whole_map_view_span(100.0f, 512.0f), 212.0f);
    EXPECT_FLOAT_EQ(whole_map_view_span(0.0f, 512.0f), 512.0f);
    EXPECT_FLOAT_EQ(whole_map_view_span(0.0f, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(whole_map_view_span(0.0f, 0.0f), 1.0f);
    const map_view view{ImVec2(200, 200), glm::vec3(10, 0, 10), 2.0f};
    // The view puts world point (10, 10) at pixel (200, 200) with 2 px per unit: x is 200 + 10 × 2
    // = 220 and y is 200 − 10 × 2 = 180. The height of 50 does not count.
    EXPECT_FLOAT_EQ(view.to_screen({20, 50, 0}).x, 220.0f);
    EXPECT_FLOAT_EQ(view.to_screen({20, 50, 0}).y, 180.0f);
}

TEST(whole_map_geometry, tooltip_pick_nearest_labelled_within_8_px_earlier_on_ties) {
    // One pixel per unit around the origin, so the coordinates below are also the distances from
    // the mouse in pixels.
    const map_view view{ImVec2(0, 0), glm::vec3(0.0f), 1.0f};
    using m = whole_map::marker;
    const std::vector<m> fixed = {
        {{-5, 0, 0}, whole_map::monster, "Wolf"},
        {{0, 0, 1}, whole_map::person, ""},  // nearest, but has no label
        {{5, 0, 0}, 99, "Odd kind"},         // same distance as the wolf, later
    };
    // Ann is 5 px away as well, so this is a tie of three. The fixed markers are looked at before
    // the party and in their own order, which leaves the wolf as the pick.
    const std::vector<m> party = {{{0, 0, -5}, whole_map::party_member, "Ann"}};
    const m* picked = pick_map_marker(fixed, party, view, ImVec2(0, 0));
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(picked->label, "Wolf");
    // A nearer party member wins over fixed markers.
    const std::vector<m> near_party = {{{0, 0, -4}, whole_map::party_member, "Ann"}};
    EXPECT_EQ(pick_map_marker(fixed, near_party, view, ImVec2(0, 0))->label, "Ann");
    // 8 px or more away: nothing; just inside: picked.
    const std::vector<m> edge = {{{8, 0, 0}, whole_map::portal, "Gate"}};
    // The limit is exclusive: exactly 8 px picks nothing, while moving the mouse by 0.1 brings the
    // marker to 7.9 px.
    EXPECT_EQ(pick_map_marker(edge, {}, view, ImVec2(0, 0)), nullptr);
    EXPECT_NE(pick_map_marker(edge, {}, view, ImVec2(0.1f, 0)), nullptr);
}

// ImGui shows only what stands before "##", so an empty name would leave the window without a
// title. The part after it still counts towards the window's id.
TEST(whole_map_geometry, window_name_falls_back_to_map) {
    EXPECT_EQ(whole_map_window_name(""), "Map##world_map");
    EXPECT_EQ(whole_map_window_name("Old Harbour"), "Old Harbour##world_map");
}

// ---- drawn through a headless ImGui

ImVec2 centre_of(const qm_test::vertex_box& box) {
    // Shapes are found by their colour and reduced to the middle of the box around their vertices,
    // which is the true centre for symmetric shapes such as the disc and the dots.
    return {(box.min.x + box.max.x) / 2.0f, (box.min.y + box.max.y) / 2.0f};
}

// These tests draw without a GPU and read the vertices ImGui produced. Each shape under test needs
// a colour of its own, because the colour is all that tells it from its neighbours in the draw
// list.
class maps_drawn : public ::testing::Test {
protected:
    qm_test::imgui_harness ui{ImVec2(800, 600)};
    minimap small;
    // This has to equal the minimap's own background colour, or the disc is not found.
    const ImU32 disc = IM_COL32(14, 16, 20, 190);
};

TEST_F(maps_drawn, minimap_sits_top_right_and_places_markers_around_the_hero) {
    const ImU32 near_colour = IM_COL32(1, 200, 3, 255);
    const ImU32 rim_colour = IM_COL32(4, 5, 200, 255);
    const ImU32 hidden_colour = IM_COL32(200, 7, 8, 255);
    // Away from the origin, so a marker placed by its world position instead of its offset from
    // the hero would land in the wrong spot.
    const glm::vec3 hero{100, 0, 100};
    small.add_marker(hero + east(30.0f), near_colour, 3.0f, false);
    // 400 units south with the rim allowed is pinned at the disc's lower edge; the same distance
    // north without it must leave no vertex.
    small.add_marker(hero + glm::vec3(0, 0, 400), rim_colour, 3.5f, true);
    small.add_marker(hero + glm::vec3(0, 0, -400), hidden_colour, 3.0f, false);
    // The markers are added once but drawn in two frames, so draw() does not clear them; that is
    // left to clear_markers().
    ui.frames(2, [&] { small.draw(hero, 0.0f, 110.0f); });

    const ImDrawList* list = qm_test::window_draw_list("##minimap");
    ASSERT_NE(list, nullptr);
    const qm_test::vertex_box disc_box = qm_test::box_of_colour(list, disc);
    ASSERT_GT(disc_box.count, 0);
    const ImVec2 c = centre_of(disc_box);
    // 12 px from the top-right corner of the screen.
    EXPECT_NEAR(c.x + 85.0f, 800.0f - 12.0f - ImGui::GetStyle().WindowPadding.x, 1.0f);
    // 85 px is the disc's radius, half of its 170 px, so this is its upper edge.
    EXPECT_NEAR(c.y - 85.0f, 12.0f + ImGui::GetStyle().WindowPadding.y, 1.0f);

    const ImVec2 near = centre_of(qm_test::box_of_colour(list, near_colour));
    EXPECT_NEAR(near.x - c.x, 30.0f, 0.6f);
    EXPECT_NEAR(near.y - c.y, 0.0f, 0.6f);
    const ImVec2 rim = centre_of(qm_test::box_of_colour(list, rim_colour));
    EXPECT_NEAR(rim.x - c.x, 0.0f, 0.6f);
    // South is down the screen, so the pinned marker lies at +81.
    EXPECT_NEAR(rim.y - c.y, 81.0f, 0.6f);
    EXPECT_EQ(qm_test::box_of_colour(list, hidden_colour).count, 0);
    // The arrow is drawn last, over the markers.
    EXPECT_EQ(list->VtxBuffer.back().col & ~IM_COL32_A_MASK, IM_COL32(30, 30, 30, 0));
}

TEST_F(maps_drawn, markers_are_kept_for_the_frame_and_cleared_without_freeing) {
    for (int i = 0; i < 40; ++i) small.add_marker({float(i), 0, 0}, IM_COL32_WHITE, 3.0f, false);
    // A boss marker is an ordinary marker with fixed settings: a skull, allowed at the rim, radius
    // 6.
    small.add_boss_marker({1, 2, 3});
    ASSERT_EQ(small.markers().size(), 41u);
    EXPECT_TRUE(small.markers().back().skull);
    EXPECT_TRUE(small.markers().back().show_at_rim);
    EXPECT_FLOAT_EQ(small.markers().back().radius, 6.0f);
    // The markers are gathered anew again and again, so clearing keeps the storage; refilling up
    // to the same number then needs no allocation.
    const std::size_t capacity = small.markers().capacity();
    small.clear_markers();
    EXPECT_TRUE(small.markers().empty());
    EXPECT_EQ(small.markers().capacity(), capacity);
}

TEST_F(maps_drawn, readouts_take_room_only_when_there_is_text_and_explain_themselves) {
    // The height is that of the last drawn frame. The window sizes itself to its content, hence
    // the several frames before each reading.
    auto height = [] { return ImGui::FindWindowByName("##minimap")->Size.y; };
    ui.frames(3, [&] { small.draw({0, 0, 0}, 0.0f, 110.0f); });
    const float bare = height();
    small.set_readouts("12:34", "10,-4");
    ui.frames(3, [&] { small.draw({0, 0, 0}, 0.0f, 110.0f); });
    // Both readouts together add one block of 34 px and a single item spacing.
    EXPECT_NEAR(height() - bare, 34.0f + ImGui::GetStyle().ItemSpacing.y, 0.5f);

    // Over the clock's pill: "Server time".
    const ImGuiWindow* window = ImGui::FindWindowByName("##minimap");
    const ImVec2 p = window->DC.CursorStartPos;
    ui.mouse_move(ImVec2(p.x + 85.0f, p.y + 169.0f));
    ui.frames(3, [&] { small.draw({0, 0, 0}, 0.0f, 110.0f); });
    // ImGui gives its first tooltip this name and keeps the window after it has gone. Whether it
    // is showing is therefore read from Active, not from the pointer.
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active);

    small.set_readouts("", "");
    ui.frames(2, [&] { small.draw({0, 0, 0}, 0.0f, 110.0f); });
    EXPECT_NEAR(height(), bare, 0.5f);
    // The mouse has not moved, so the tooltip goes because there is no longer a pill under it.
    EXPECT_FALSE(ImGui::FindWindowByName("##Tooltip_00")->Active);
}

TEST_F(maps_drawn, whole_map_draws_only_while_open_and_its_close_button_closes_it) {
    whole_map large;
    const std::vector<whole_map::marker> none;
    ui.frames(2, [&] { large.draw({800, 600}, {0, 0, 0}, 0.0f, none); });
    // A closed map does not even begin its window, so ImGui knows none by that name.
    EXPECT_EQ(ImGui::FindWindowByName("###Map##world_map"), nullptr);

    // The poorest plan there can be: no texture, no size, no circle and no name. The view span
    // falls back to 1 and the title to "Map".
    large.set_plan(nullptr, {0, 0, 0}, 0.0f, 0.0f, "");
    large.set_open(true);
    ui.frames(2, [&] { large.draw({800, 1200}, {0, 0, 0}, 0.0f, none); });
    // ImGui keeps a window for as long as its context lives, so this pointer serves the rest of
    // the test.
    ImGuiWindow* window = ImGui::FindWindowByName("###Map##world_map");
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(window->Active);
    // On a tall screen the plan square is floor(min(0.6 × 800, 0.7 × 1200)) = 480.
    qm_test::vertex_box square = qm_test::box_of_colour(window->DrawList, IM_COL32(14, 16, 20, 255));
    EXPECT_NEAR(square.max.x - square.min.x, 480.0f, 0.5f);

    // On a short one (0.7 × 600 would be 420) it keeps the window's foot above the bar's row,
    // whose names lie over every window, and the legend wraps inside the narrower window.
    for (const glm::vec2 size : {glm::vec2(800, 600), glm::vec2(1120, 630)}) {
        // The size follows from the screen given to draw(), not from the harness, so one window
        // can go through several screens. Some frames are needed for it to settle after each
        // change.
        ui.frames(3, [&] { large.draw(size, {0, 0, 0}, 0.0f, none); });
        square = qm_test::box_of_colour(window->DrawList, IM_COL32(14, 16, 20, 255));
        // The plain 0.7 rule would give 420 px and 441 px on these two screens; the square must
        // come out smaller to leave room below.
        EXPECT_LT(square.max.x - square.min.x, 0.7f * size.y) << size.x;
        const float foot = window->Pos.y + window->Size.y;
        EXPECT_LE(foot, quillmere::hud::bar_row_top(size.y)) << size.x;
        // The foot is held from both sides: not past the bar's row, but less than 16 px above it,
        // so the plan is not shrunk more than needed.
        EXPECT_GT(foot, quillmere::hud::bar_row_top(size.y) - 16.0f) << "the plan could be larger at " << size.x;
        const qm_test::vertex_box legend = qm_test::box_of_colour(window->DrawList, ui::text_muted(0.9f));
        ASSERT_GT(legend.count, 0);
        EXPECT_LE(legend.max.x, window->Pos.x + window->Size.x) << "the legend runs past the window at " << size.x;
        EXPECT_LE(legend.max.y, foot) << size.x;
    }

    // A minimised window (size 0) still draws without tripping ImGui.
    ui.frames(2, [&] { large.draw({0, 0}, {0, 0, 0}, 0.0f, none); });
    // A screen of size 0 must not count as closing the map, so it comes back when the window is
    // restored.
    EXPECT_TRUE(large.is_open());

    // The map is laid out at full size again before the title bar is measured; the position from
    // the zero-sized screen would be of no use for the click.
    ui.frames(2, [&] { large.draw({800, 600}, {0, 0, 0}, 0.0f, none); });
    // ImGui puts the close button at the right end of the title bar. Its centre is one frame
    // padding and half a font size in from the edge.
    const ImRect close = window->TitleBarRect();
    ui.click(ImVec2(close.Max.x - ImGui::GetStyle().FramePadding.x - ImGui::GetFontSize() / 2.0f,
                    (close.Min.y + close.Max.y) / 2.0f),
             [&] { large.draw({800, 600}, {0, 0, 0}, 0.0f, none); });
    EXPECT_FALSE(large.is_open());
}

TEST_F(maps_drawn, whole_map_with_bounds_darkens_outside_and_shows_a_tooltip_over_a_marker) {
    whole_map large;
    // The radius of 100 makes the view 212 units wide, whatever the plan's own 400. The centre is
    // away from the origin so that markers have to be placed relative to it.
    large.set_plan(nullptr, {50, 0, 50}, 400.0f, 100.0f, "Fen");
    large.set_markers({{{50, 0, 50}, whole_map::boss, "Fen Queen  (level 9)"}, {{80, 0, 50}, whole_map::portal, "Town"}});
    large.set_open(true);
    // Party members are handed over with each draw, while the fixed markers stay in the map from
    // set_markers().
    const std::vector<whole_map::marker> party = {{{20, 0, 50}, whole_map::party_member, "Ann"}};
    auto body = [&] { large.draw({800, 600}, {60, 0, 60}, 45.0f, party); };
    ui.frames(2, body);
    ImGuiWindow* window = ImGui::FindWindowByName("###Fen##world_map");
    ASSERT_NE(window, nullptr);
    const qm_test::vertex_box shade = qm_test::box_of_colour(window->DrawList, IM_COL32(10, 12, 16, 170));
    // This colour is used for the shade outside the circle, so any vertex of it shows that the
    // shade was drawn.
    EXPECT_GT(shade.count, 0);
    // The party dot sits 30 world units west of the centre: 30 × side / 212 px.
    const qm_test::vertex_box square = qm_test::box_of_colour(window->DrawList, IM_COL32(14, 16, 20, 255));
    const ImVec2 square_centre = centre_of(square);
    // (the party's outline colour is its own; the fill colour is shared with the legend)
    const ImVec2 ann = centre_of(qm_test::box_of_colour(window->DrawList, IM_COL32(10, 30, 10, 220)));
    // The scale is taken from the square as drawn, so the check holds for any side. A side of 318
    // px would give 1.5 px per unit and put Ann 45 px left of the centre.
    EXPECT_NEAR(square_centre.x - ann.x, 30.0f * (square.max.x - square.min.x) / 212.0f, 1.0f);

    // 2 px beside the dot's centre is well within the 8 px at which a marker is picked.
    ui.mouse_move(ImVec2(ann.x + 2.0f, ann.y));
    ui.frames(3, body);
    const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
    ASSERT_NE(tip, nullptr);
    EXPECT_TRUE(tip->Active);
    // All markers lie on one horizontal line, so 40 px below it none is in reach and the tooltip
    // has to go.
    ui.mouse_move(ImVec2(ann.x, ann.y + 40.0f));
    ui.frames(3, body);
    EXPECT_FALSE(tip->Active);
}

}  // namespace
