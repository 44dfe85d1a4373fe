/*
 * Draws 2D shapes into a real OpenGL window and reads single pixels back to check where they land.
 * Each test opens a frame with begin, issues shapes, and closes it with end; only after that are
 * pixels and the draw call count examined. The fixture paints the window blue first, so a pixel
 * that is still blue shows that nothing touched it. Several tests count draw calls instead of
 * pixels, because quads are gathered into batches that are sent when full, when the texture
 * changes, or at the end of the frame.
 */
#include "engine/render/renderer_2d.hpp"

#include <memory>
#include <vector>

#include "engine/render/shader.hpp"
#include "engine/render/texture.hpp"
#include "tests/engine/render/draw_test_util.hpp"
#include "tests/support/gl_context.hpp"

namespace {

using draw_test::near;
using rgba = qm_test::rgba;

// The float colours go into drawing calls, and the byte colours below are what the same values
// read back as.
const glm::vec4 blue{0, 0, 1, 1};
const glm::vec4 red{1, 0, 0, 1};
const rgba blue_px{0, 0, 255, 255};
const rgba red_px{255, 0, 0, 255};

class renderer_2d_test : public qm_test::gl_test {
protected:
    void SetUp() override {
        qm_test::gl_test::SetUp();
        // A fatal assertion leaves only the function it is in, so without this check the set-up
        // would carry on after the base class had failed.
        if (HasFatalFailure()) return;
        // Declared before the renderer is made, so that a message logged while making it ends up
        // in the text checked below.
        draw_test::captured_log log;
        renderer = draw_test::make_renderer_2d();
        ASSERT_EQ("", log.text());
        draw_test::clear(blue);
    }
    void TearDown() override {
        // The renderer goes first, since releasing OpenGL objects needs the context that the base
        // class is about to take down.
        renderer.reset();
        qm_test::gl_test::TearDown();
    }
    // Using the window size as the frame size makes one drawing unit equal one pixel, which the
    // exact coordinates in the tests rely on.
    glm::vec2 size() { return {float(gl().width()), float(gl().height())}; }

    std::shared_ptr<orv::renderer_2d> renderer;
};

TEST_F(renderer_2d_test, fill_rect_covers_exactly_its_pixels_from_the_top_left) {
    renderer->begin(size());
    // Position and size, so columns 10 to 39 and rows 20 to 59 are covered. The checks take both
    // extreme corners and the first pixel beyond each side.
    renderer->fill_rect({10, 20}, {30, 40}, red);
    renderer->end();
    EXPECT_EQ(red_px, gl().pixel(10, 20));
    EXPECT_EQ(red_px, gl().pixel(39, 59));
    EXPECT_EQ(blue_px, gl().pixel(9, 20));
    EXPECT_EQ(blue_px, gl().pixel(10, 19));
    EXPECT_EQ(blue_px, gl().pixel(40, 59));
    EXPECT_EQ(blue_px, gl().pixel(39, 60));
    EXPECT_EQ(1u, renderer->draw_calls());
    // Depth testing is on again after the frame; blending stays on.
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
}

TEST_F(renderer_2d_test, half_alpha_blends_with_what_is_below) {
    draw_test::clear({0, 0, 0, 1});
    renderer->begin(size());
    renderer->fill_rect({0, 0}, {16, 16}, {1, 1, 1, 0.5f});
    renderer->draw_texture({16, 0}, {16, 16}, nullptr, {1, 0, 0, 0.5f});
    renderer->end();
    // Alpha blends with the same factors: 0.5 x 0.5 + 1 x 0.5.
    EXPECT_TRUE(near({128, 128, 128, 191}, gl().pixel(8, 8), 2));
    EXPECT_TRUE(near({128, 0, 0, 191}, gl().pixel(24, 8), 2));
    EXPECT_EQ(1u, renderer->draw_calls());  // an empty texture batches with solid fills
}

TEST_F(renderer_2d_test, rounded_corners_leave_the_background) {
    renderer->begin(size());
    renderer->fill_rounded_rect({20, 20}, {100, 60}, red, 12);
    renderer->end();
    // With radius 12 the first corner's arc is centred on (32, 32). The middle of pixel (21, 21)
    // is 10.5 x 1.41, about 14.8, away and stays blue; pixel (26, 26) in the next list is about
    // 7.8 away and is filled.
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{20, 20}, {119, 20}, {20, 79}, {119, 79}, {21, 21}}) {
        EXPECT_EQ(blue_px, gl().pixel(x, y)) << x << "," << y;
    }
    for (const auto& [x, y] : std::vector<std::pair<int, int>>{{70, 20}, {20, 50}, {119, 50}, {70, 79}, {26, 26}}) {
        EXPECT_EQ(red_px, gl().pixel(x, y)) << x << "," << y;
    }
}

TEST_F(renderer_2d_test, rounded_outline_is_hollow_with_round_corners) {
    renderer->begin(size());
    renderer->draw_rounded_rect_outline({20, 20}, {100, 60}, 3, red, 10);
    renderer->end();
    EXPECT_EQ(red_px, gl().pixel(70, 20));   // top edge
    EXPECT_EQ(red_px, gl().pixel(70, 22));
    EXPECT_EQ(blue_px, gl().pixel(70, 23));  // inside
    EXPECT_EQ(blue_px, gl().pixel(70, 50));
    EXPECT_EQ(red_px, gl().pixel(20, 50));   // left edge
    EXPECT_EQ(blue_px, gl().pixel(20, 20));  // corner outside the arc
    // The arc's centre is (30, 30) and the ring runs from radius 7 to 10. This pixel is only about
    // 3.5 from the centre, so it belongs to the hollow part.
    EXPECT_EQ(blue_px, gl().pixel(27, 27));  // corner inside the arc
}

TEST_F(renderer_2d_test, outline_thickness_is_limited_to_half_the_smaller_side) {
    renderer->begin(size());
    // Half of the smaller side is 10, so the asked-for 30 becomes 10: the top strip takes rows 10
    // to 19 and the bottom strip rows 20 to 29, meeting without a gap or spilling outside.
    renderer->draw_rect_outline({10, 10}, {40, 20}, 30, red);
    renderer->draw_rect_outline({100, 100}, {40, 40}, 2, red);
    renderer->end();
    EXPECT_EQ(red_px, gl().pixel(30, 19));  // thickness 10 fills the 20-pixel height
    EXPECT_EQ(red_px, gl().pixel(30, 20));
    EXPECT_EQ(blue_px, gl().pixel(50, 20));
    EXPECT_EQ(red_px, gl().pixel(101, 120));
    EXPECT_EQ(blue_px, gl().pixel(102, 120));
    EXPECT_EQ(red_px, gl().pixel(139, 120));
    EXPECT_EQ(blue_px, gl().pixel(120, 120));
}

TEST_F(renderer_2d_test, bar_draws_background_partial_fill_and_border) {
    renderer->begin(size());
    // The border of 2 on both sides leaves 104 - 4 = 100 pixels inside, so half of it is columns 2
    // to 51, and column 52 shows the background.
    renderer->draw_bar({0, 0}, {104, 20}, 0.5f, {0, 1, 0, 1}, {0, 0, 0, 1}, {1, 1, 1, 1}, 2);
    // The fraction applies to the height, counted from the top: 0.25 x 40 = 10 rows, 100 to 109. A
    // value of 7 is held to the whole rectangle, and 0 draws nothing.
    renderer->fill_rect_fraction({0, 100}, {10, 40}, 0.25f, red);
    renderer->fill_rect_fraction({20, 100}, {10, 40}, 7.0f, red);
    renderer->fill_rect_fraction({40, 100}, {10, 40}, 0.0f, red);
    renderer->end();
    EXPECT_EQ((rgba{255, 255, 255, 255}), gl().pixel(0, 0));
    EXPECT_EQ((rgba{0, 255, 0, 255}), gl().pixel(2, 10));
    EXPECT_EQ((rgba{0, 255, 0, 255}), gl().pixel(51, 10));  // half of the 100-pixel inner width
    EXPECT_EQ((rgba{0, 0, 0, 255}), gl().pixel(52, 10));
    EXPECT_EQ((rgba{255, 255, 255, 255}), gl().pixel(103, 19));
    EXPECT_EQ(red_px, gl().pixel(5, 109));
    EXPECT_EQ(blue_px, gl().pixel(5, 110));
    EXPECT_EQ(red_px, gl().pixel(25, 139));
    EXPECT_EQ(blue_px, gl().pixel(45, 100));
}

TEST_F(renderer_2d_test, a_full_batch_flushes_so_513_quads_take_two_draws) {
    renderer->begin(size());
    for (int i = 0; i < 513; ++i) {
        // Spreads the quads over rows of 200 so that the last one has a pixel of its own: 512 %
        // 200 = 112 and 512 / 200 = 2.
        renderer->fill_rect({float(i % 200), float(i / 200)}, {1, 1}, red);
    }
    renderer->end();
    EXPECT_EQ(2u, renderer->draw_calls());
    EXPECT_EQ(red_px, gl().pixel(112, 2));  // quad 512, drawn by the second call

    renderer->begin(size());
    // Exactly one full batch. It must not be followed by an empty draw when the frame ends.
    for (int i = 0; i < 512; ++i) renderer->fill_rect({0, 0}, {1, 1}, red);
    renderer->end();
    EXPECT_EQ(1u, renderer->draw_calls());
}

TEST_F(renderer_2d_test, each_texture_change_costs_one_draw_call) {
    const std::uint8_t green[4] = {0, 255, 0, 255};
    auto picture = std::make_shared<orv::texture>(green, 1, 1, 4);
    renderer->begin(size());
    renderer->fill_rect({0, 0}, {8, 8}, red);
    renderer->draw_texture({8, 0}, {8, 8}, picture);
    renderer->fill_rect({16, 0}, {8, 8}, red);
    renderer->draw_texture({24, 0}, {8, 8}, picture);
    renderer->end();
    // White, picture, white, picture: the two textures alternate, and quads are not reordered to
    // bring equal textures together, as that could change what covers what. The count starts again
    // with each frame.
    EXPECT_EQ(4u, renderer->draw_calls());
    EXPECT_EQ((rgba{0, 255, 0, 255}), gl().pixel(28, 4));

    // A transparent fill draws nothing but still switches to the white texture.
    renderer->begin(size());
    renderer->draw_texture({0, 0}, {8, 8}, picture);
    // Were this fill skipped before the switch, both pictures would share one batch and the count
    // would be 1. The white batch itself stays empty and costs no draw.
    renderer->fill_rect({0, 0}, {8, 8}, {1, 1, 1, 0});
    renderer->draw_texture({0, 8}, {8, 8}, picture);
    renderer->end();
    EXPECT_EQ(2u, renderer->draw_calls());

    // draw_quad keeps whatever texture the batch has.
    renderer->begin(size());
    renderer->set_texture(picture);
    renderer->draw_quad({40, 40}, {4, 4}, {0, 0}, {1, 1}, {1, 1, 1, 1});
    renderer->set_texture(nullptr);
    renderer->fill_rect({0, 0}, {1, 1}, red);
    renderer->end();
    EXPECT_EQ(2u, renderer->draw_calls());
    EXPECT_EQ((rgba{0, 255, 0, 255}), gl().pixel(41, 41));
}

TEST_F(renderer_2d_test, nothing_is_drawn_outside_a_frame_or_with_empty_sizes) {
    renderer->fill_rect({0, 0}, {50, 50}, red);
    // A zero frame size is raised to 1 x 1. This frame is never ended; the next begin simply
    // replaces it.
    renderer->begin({0, 0});
    EXPECT_EQ(glm::vec2(1, 1), renderer->frame_size());
    renderer->begin(size());
    renderer->fill_rect({0, 0}, {0, 50}, red);
    renderer->fill_rect({0, 0}, {50, -1}, red);
    renderer->fill_rounded_rect({0, 0}, {-5, 50}, red, 3);
    renderer->end();
    renderer->fill_rect({0, 0}, {50, 50}, red);
    EXPECT_EQ(0u, renderer->draw_calls());
    EXPECT_FALSE(renderer->in_frame());
    EXPECT_EQ(blue_px, gl().pixel(1, 1));
}

TEST_F(renderer_2d_test, odd_width_rgb_and_flipped_textures_draw_as_uploaded) {
    // 3 x 2 RGB: top row red, green, blue; bottom row white, black, yellow.
    const std::uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 255, 255, 0};
    // A row of three RGB texels is 9 bytes long. Under OpenGL's default unpack alignment of 4 the
    // second row would be read from byte 12 instead of 9, and its colours would come out shifted.
    auto upright = std::make_shared<orv::texture>(rgb, 3, 2, 3, false, 0);
    auto flipped = std::make_shared<orv::texture>(rgb, 3, 2, 3, true, 0);
    renderer->begin(size());
    renderer->draw_texture({0, 0}, {60, 40}, upright);
    renderer->draw_texture({0, 100}, {60, 40}, flipped);
    renderer->end();
    // Texel centres at 20-pixel steps; the linear magnification blends only slightly there.
    const auto at = [&](int col, int row, int top) { return gl().pixel(10 + 20 * col, top + 10 + 20 * row); };
    const int tol = 12;
    EXPECT_TRUE(near({255, 0, 0, 255}, at(0, 0, 0), tol));
    EXPECT_TRUE(near({0, 255, 0, 255}, at(1, 0, 0), tol));
    EXPECT_TRUE(near({0, 0, 255, 255}, at(2, 0, 0), tol));
    EXPECT_TRUE(near({255, 255, 255, 255}, at(0, 1, 0), tol));
    EXPECT_TRUE(near({0, 0, 0, 255}, at(1, 1, 0), tol));
    EXPECT_TRUE(near({255, 255, 0, 255}, at(2, 1, 0), tol));
    // The flipped copy shows the uploaded bottom row on top, so white, the first texel of that
    // row, is expected at the top left.
    EXPECT_TRUE(near({255, 255, 255, 255}, at(0, 0, 100), tol));
    EXPECT_TRUE(near({255, 255, 0, 255}, at(2, 0, 100), tol));
    EXPECT_TRUE(near({255, 0, 0, 255}, at(0, 1, 100), tol));
    EXPECT_TRUE(near({0, 0, 255, 255}, at(2, 1, 100), tol));
}

TEST_F(renderer_2d_test, a_ready_program_is_used_as_it_is) {
    auto program = renderer->program();
    // Both renderers hold the same program. This one is a local, so it is gone before TearDown
    // ends the context.
    orv::renderer_2d second(program);
    EXPECT_EQ(program, second.program());
    second.begin(size());
    second.fill_rect({0, 0}, {4, 4}, red);
    second.end();
    EXPECT_EQ(red_px, gl().pixel(2, 2));
}

}  // namespace
