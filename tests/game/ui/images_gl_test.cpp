/*
 * Checks pictures drawn by the interface by looking at what reaches ImGui's draw lists rather than
 * at pixels. Files are written to a temporary folder, loaded as textures in a GL context, drawn
 * inside a harness frame, and the added vertices or draw commands are then inspected. Loading
 * failures are told apart by what they print to standard output.
 */
#include "game/ui/images.hpp"

#include <gtest/gtest.h>

#include "game/ui/theme.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"

namespace {

namespace ui = quillmere::ui;

class images : public qm_test::gl_test {
protected:
    void TearDown() override {
        // The logo is reached through free functions and outlives the test body, so it is let go
        // while the GL context of the base class is still up.
        ui::release_logo();
        qm_test::gl_test::TearDown();
    }

    // Colours of the background draw list after one frame that draws `body`.
    std::vector<ImU32> drawn(const std::function<void()>& body) {
        std::vector<ImU32> colours;
        harness.frame([&] {
            ImDrawList* dl = ImGui::GetBackgroundDrawList();
            // Only vertices from this index on belong to the body; whatever the list held before
            // is left out.
            const int first = dl->VtxBuffer.Size;
            body();
            colours = qm_test::colours_of(dl, first);
        });
        return colours;
    }

    qm_test::temp_folder folder;
    qm_test::imgui_harness harness;
};

TEST_F(images, missing_files_stay_empty_quietly_and_broken_ones_say_so) {
    folder.write("broken.png", "not a picture");
    qm_test::capture_cout out;
    ui::ui_image missing((folder.path() / "missing.png").string());
    ui::ui_image empty_path("");
    EXPECT_FALSE(missing.ok());
    EXPECT_FALSE(empty_path.ok());
    EXPECT_EQ("", out.text());
    ui::ui_image broken((folder.path() / "broken.png").string());
    EXPECT_FALSE(broken.ok());
    EXPECT_EQ(nullptr, broken.texture_id());
    EXPECT_NE(std::string::npos, out.text().find("ui: could not read"));
    EXPECT_TRUE(drawn([&] { broken.draw_cover(ImVec2(800, 600), 1, 1); }).empty());
}

TEST_F(images, alpha_and_darkness_of_a_cover) {
    folder.write("sky.png", quillmere::tools::make_png(32, 16, {40, 80, 160, 255}));
    ui::ui_image sky((folder.path() / "sky.png").string());
    ASSERT_TRUE(sky.ok());
    EXPECT_EQ(32, sky.width());
    EXPECT_EQ(16, sky.height());
    EXPECT_NE(nullptr, sky.texture_id());

    EXPECT_TRUE(drawn([&] { sky.draw_cover(ImVec2(800, 600), 1, 0); }).empty()) << "alpha 0 draws nothing at all";
    // Without darkness there is no black layer, so the picture's untinted white is the one colour
    // found.
    EXPECT_EQ(std::vector<ImU32>{IM_COL32(255, 255, 255, 255)}, drawn([&] { sky.draw_cover(ImVec2(800, 600), 0, 1); }));
    const std::vector<ImU32> half = drawn([&] { sky.draw_cover(ImVec2(800, 600), 1, 0.5f); });
    // Darkness 1 at alpha 0.5 gives two layers, the picture and black over it, both at half alpha:
    // 0.5 x 255 = 127.5, cut to 127.
    EXPECT_EQ((std::vector<ImU32>{IM_COL32(255, 255, 255, 127), IM_COL32(0, 0, 0, 127)}), half);
    // Here the picture stays opaque and only the black layer is thin: 0.2 x 255 = 51.
    const std::vector<ImU32> boxed = drawn([&] { sky.draw_cover_rect(ImVec2(10, 10), ImVec2(110, 60), 0.2f, 0, 3); });
    EXPECT_EQ((std::vector<ImU32>{IM_COL32(255, 255, 255, 255), IM_COL32(0, 0, 0, 51)}), boxed);
}

TEST_F(images, the_logo_finds_its_emblem_under_the_assets_root_once) {
    folder.write("ui/emblem.png", quillmere::tools::make_png(40, 50, {200, 160, 90, 255}));
    ui::fonts() = {};
    ui::load_fonts(folder.str());  // keeps the root; no font files here
    const auto images_drawn = [&] {
        int count = 0;
        harness.frame([&] {
            ImDrawList* dl = ImGui::GetForegroundDrawList();
            const int before = dl->CmdBuffer.Size;
            ui::draw_logo(dl, ImVec2(300, 200), 120, 1);
            for (int i = before; i < dl->CmdBuffer.Size; ++i) {
                // Text is drawn with the font atlas, so a command with another texture must be the
                // emblem.
                if (dl->CmdBuffer[i].TextureId != ImGui::GetIO().Fonts->TexID) ++count;
            }
        });
        return count;
    };
    EXPECT_EQ(1, images_drawn());
    folder.write("ui/emblem.png", "gone bad");  // never read again
    EXPECT_EQ(1, images_drawn());
}

TEST_F(images, window_icon_failures_are_silent) {
    qm_test::capture_cout out;
    ui::set_window_icon(nullptr, folder.str());
    ui::set_window_icon(gl().window(), folder.str());  // no icon file
    // Unlike a broken ui_image, which prints a line, a broken window icon must leave the output
    // empty.
    folder.write("ui/app-icon.png", "not a picture");
    ui::set_window_icon(gl().window(), folder.str());
    folder.write("ui/app-icon.png", quillmere::tools::make_png(32, 32, {1, 2, 3, 255}));
    ui::set_window_icon(gl().window(), folder.str());
    EXPECT_EQ("", out.text());
}

}  // namespace
