/*
 * These tests check a splash screen's opacity curve first as plain arithmetic, then as pixels read
 * back from a real GL context. The fixture builds the 2D renderer the splash draws with, and its
 * frame helper clears to white and passes a time step to draw. Since the background is white, the
 * darkness of a pixel shows how opaque the black veil is.
 */
#include "engine/core/splash.hpp"

#include <filesystem>
#include <memory>
#include <string>

#include <GL/glew.h>
#include <gtest/gtest.h>

#include "engine/render/renderer_2d.hpp"
#include "tests/support/gl_context.hpp"

namespace {

using qm_test::rgba;

TEST(splash_opacity, fades_in_holds_and_fades_out) {
    struct row {
        float seconds;  // of the default 2.2
        float opacity;
    };
    // As fractions of the whole, opacity rises until 0.18 (0.396 / 2.2), holds until 0.7 (1.54 /
    // 2.2), then falls to 0 at 1. Fractions outside 0 to 1 give 0.
    for (const row& r : {row{0.0f, 0.0f}, row{0.198f, 0.5f}, row{0.396f, 1.0f}, row{1.0f, 1.0f}, row{1.54f, 1.0f},
                         row{1.87f, 0.5f}, row{2.2f, 0.0f}, row{2.3f, 0.0f}, row{-0.1f, 0.0f}}) {
        EXPECT_NEAR(r.opacity, orv::splash_opacity(r.seconds / 2.2f), 1e-4f) << r.seconds;
    }
}

TEST(splash, nothing_to_show_without_time_or_renderer) {
    orv::splash none(nullptr, "orv-assets/orv-splash.png", 0.0f);
    EXPECT_TRUE(none.done());
    EXPECT_FLOAT_EQ(0.0f, none.duration());
    EXPECT_FALSE(none.draw(glm::vec2(10.0f), 0.1f));

    // The duration is positive here, so the missing renderer alone makes the splash done and its
    // duration 0.
    orv::splash no_renderer(nullptr, "orv-assets/orv-splash.png", 2.2f);
    EXPECT_TRUE(no_renderer.done());
    EXPECT_FLOAT_EQ(0.0f, no_renderer.duration());
}

class splash_gl : public qm_test::gl_test {
protected:
    void SetUp() override {
        gl_test::SetUp();
        overlay = std::make_shared<orv::renderer_2d>(std::string(QM_SOURCE_DIR) + "/shader/ui_vert.glsl",
                                                     std::string(QM_SOURCE_DIR) + "/shader/ui_frag.glsl");
    }
    void TearDown() override {
        // Released before the base tears down, the reverse of the order in SetUp.
        overlay.reset();
        gl_test::TearDown();
    }

    // Clears to white, then one splash frame.
    bool frame(orv::splash& s, float dt) {
        glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return s.draw(glm::vec2(static_cast<float>(gl().width()), static_cast<float>(gl().height())), dt);
    }

    std::shared_ptr<orv::renderer_2d> overlay;
};

TEST_F(splash_gl, a_missing_picture_leaves_a_black_veil_fading_in_and_out) {
    orv::splash veil(overlay, "no/such/picture.png", 2.2f);
    EXPECT_EQ(0, veil.image_width());
    EXPECT_FALSE(veil.done());
    struct step {
        float dt;
        int grey;  // the white background under the veil
    };
    // Steps add up to 0.198, 1.0, 1.87 and 2.37 s. The last overshoots 2.2, yet its draw still
    // returns true.
    for (const step& s : {step{0.198f, 128}, step{0.802f, 0}, step{0.87f, 128}, step{0.5f, 255}}) {
        ASSERT_TRUE(frame(veil, s.dt));
        EXPECT_NEAR(s.grey, gl().pixel(10, 10).r, 2) << veil.elapsed();
        EXPECT_NEAR(s.grey, gl().pixel(200, 140).g, 2) << veil.elapsed();
    }
    // Past its duration it has drawn its last frame.
    EXPECT_TRUE(veil.done());
    EXPECT_FALSE(frame(veil, 0.1f));
    // The helper has just cleared to white, so a white pixel means the refused draw left nothing
    // behind.
    EXPECT_EQ((rgba{255, 255, 255, 255}), gl().pixel(10, 10));
}

TEST_F(splash_gl, the_built_picture_is_fitted_inside_the_window) {
    // The build draws the picture beside the programs, which is where the tests run.
    const auto folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
    const std::string path = (folder / "orv-assets" / "orv-splash.png").string();
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    orv::splash picture(overlay, path, 2.2f);
    ASSERT_EQ(768, picture.image_width());
    ASSERT_EQ(384, picture.image_height());
    ASSERT_TRUE(frame(picture, 1.0f));  // full opacity
    // A 256 x 256 window shows it 256 x 128, centred: veil above and below, picture between.
    EXPECT_EQ((rgba{0, 0, 0, 255}), gl().pixel(128, 20));
    // The picture covers rows 64 to 192, so 20 and 236 both fall in the veil.
    EXPECT_EQ((rgba{0, 0, 0, 255}), gl().pixel(128, 236));
    const rgba inside = gl().pixel(128, 128);
    EXPECT_GT(static_cast<int>(inside.r) + inside.g + inside.b, 20);
}

}  // namespace
