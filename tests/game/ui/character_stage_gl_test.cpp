// The character stage against Mesa: a sample hero dressed from the sample content, rendered into
// the stage's texture and read back.
#include "game/ui/character_stage.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include "engine/model/animator.hpp"
#include "engine/render/gltf_instance_3d.hpp"
#include "engine/render/renderer_3d.hpp"
#include "engine/scene/scene_3d.hpp"
#include "engine/scene/third_person_camera.hpp"
#include "game/content/looks.hpp"
#include "game/content/skins.hpp"
#include "game/content/wardrobe.hpp"
#include "game/world/effects/held_item.hpp"
#include "game/world/effects/skin_effects.hpp"
#include "tests/game/ui/sample_assets.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using namespace quillmere;

// The RGBA rows of a texture, bottom row first.
std::vector<qm_test::rgba> texture_pixels(std::uint32_t texture, int width, int height) {
    // Sized up front because glGetTexImage writes straight into this memory. Width and height must
    // be those of the texture's level 0, or the read would run past the end or leave rows out of
    // step.
    std::vector<qm_test::rgba> out(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    glBindTexture(GL_TEXTURE_2D, texture);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return out;
}

// Counts a pixel as covered when its alpha is not zero, whatever its colour, so a black part of
// the figure still counts. This relies on the stage leaving its background fully transparent.
std::size_t covered(const std::vector<qm_test::rgba>& pixels) {
    return static_cast<std::size_t>(std::count_if(pixels.begin(), pixels.end(), [](const qm_test::rgba& p) { return p.a != 0; }));
}

// Share of the covered pixels in the largest 4-connected patch: a whole figure is one patch,
// a body whose pieces fly apart is many.
double largest_patch_share(const std::vector<qm_test::rgba>& pixels, int width, int height) {
    // Flood fill with an explicit stack instead of recursion, so a patch of tens of thousands of
    // pixels cannot exhaust the call stack.
    std::vector<char> seen(pixels.size(), 0);
    std::size_t best = 0;
    std::vector<int> stack;
    for (int start = 0; start < width * height; ++start) {
        if (seen[static_cast<std::size_t>(start)] || pixels[static_cast<std::size_t>(start)].a == 0) continue;
        std::size_t size = 0;
        stack.assign(1, start);
        // A pixel is marked when it is pushed, not when it is popped. Otherwise two neighbours
        // could both push it and size would count it twice.
        seen[static_cast<std::size_t>(start)] = 1;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            ++size;
            const int x = i % width, y = i / width;
            const int next[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto& n : next) {
                // The bounds are checked on x and y before they are folded into an index. At width
                // 200, the left neighbour of pixel 200 (x 0, y 1) would otherwise become 199, the
                // far end of the row below, and join patches that do not touch.
                if (n[0] < 0 || n[1] < 0 || n[0] >= width || n[1] >= height) continue;
                const int j = n[1] * width + n[0];
                if (seen[static_cast<std::size_t>(j)] || pixels[static_cast<std::size_t>(j)].a == 0) continue;
                seen[static_cast<std::size_t>(j)] = 1;
                stack.push_back(j);
            }
        }
        best = std::max(best, size);
    }
    const std::size_t all = covered(pixels);
    // Patches of 900 and 100 pixels give 0.9. An empty picture gives 0 rather than dividing by
    // zero, so it fails a lower bound instead of passing it.
    return all == 0 ? 0.0 : static_cast<double>(best) / static_cast<double>(all);
}

// The sample content on disk, a wardrobe on its assets and a renderer without a window.
class character_stage_gl : public qm_test::gl_test {
protected:
    void SetUp() override {
        qm_test::gl_test::SetUp();
        // The base set-up can skip the test, and returning from it does not end this function.
        // Without this check the lines below would go on to build the renderer and shader for a
        // skipped test.
        if (IsSkipped()) return;
        sample = std::make_unique<qm_test::sample_assets>();
        assets = sample->assets;
        load_skins(assets);
        clothes = std::make_unique<wardrobe>(assets);
        renderer = std::make_shared<orv::renderer_3d>(nullptr);
        shader = sample->default_shader();
    }
    // The looks and the skin models are shared beyond the fixture, so they are emptied here to
    // keep one test's looks out of the next. The models are released before the base class tears
    // down its part.
    void TearDown() override {
        class_looks().clear();
        release_skin_models();
        qm_test::gl_test::TearDown();
    }

    // The stage gets a plain pointer to the wardrobe, which the fixture goes on owning. Each test
    // holds its stage in a local variable, so the stage is gone before the fixture's members are
    // destroyed.
    std::unique_ptr<character_stage> make_stage() {
        return std::make_unique<character_stage>(std::shared_ptr<orv::renderer_3d>(renderer), shader, clothes.get(), assets);
    }

    // Members are destroyed in reverse order, so the sample content, declared first, outlives the
    // wardrobe, renderer and shader made from it.
    std::unique_ptr<qm_test::sample_assets> sample;
    std::string assets;
    std::unique_ptr<wardrobe> clothes;
    std::shared_ptr<orv::renderer_3d> renderer;
    std::shared_ptr<orv::shader> shader;
};

TEST_F(character_stage_gl, the_preview_shows_the_dressed_hero_as_one_figure_in_the_window) {
    auto stage = make_stage();
    const preview_look look{"training_sword", 2, "", 0, "", ""};
    stage->show_character("warrior", "humans", look);
    ASSERT_NE(stage->avatar(), nullptr);
    const auto first = stage->avatar();
    stage->show_character("warrior", "humans", look);
    EXPECT_EQ(stage->avatar(), first) << "the same hero again is not rebuilt";

    qm_test::imgui_gl_harness ui(gl(), {20, 20, 30, 255});
    ui.io().DisplaySize = ImVec2(256, 256);
    // The window is placed and sized in every frame, and the image area of 200 by 240 fits inside
    // its 256 by 256. The stage's target takes the size passed to draw_preview, as the checks
    // below expect.
    ui.frames(3, [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(256, 256));
        ImGui::Begin("stage", nullptr, ImGuiWindowFlags_NoDecoration);
        stage->draw_preview(ImVec2(200, 240));
        ImGui::End();
    });
    ASSERT_EQ(stage->target().width(), 200);
    ASSERT_EQ(stage->target().height(), 240);
    const auto pixels = texture_pixels(stage->target().texture(), 200, 240);
    EXPECT_GT(covered(pixels), 500u) << "the hero covers part of the stage";
    EXPECT_GT(largest_patch_share(pixels, 200, 240), 0.9) << "the body is one figure, not scattered pieces";
    EXPECT_FALSE(qm_test::save_screenshot(gl(), "character_stage_preview").empty());

    // The image is on screen: the window's clear colour gave way to the hero somewhere.
    int changed = 0;
    // A pixel counts when it is opaque and at least one channel is more than 20 above the clear
    // colour: 40 against 20 for red and green, 50 against 30 for blue. A dark window background
    // therefore does not count as the hero.
    for (const auto& p : gl().pixels())
        if (!(p == qm_test::rgba{20, 20, 30, 255}) && p.a == 255 && (p.r > 40 || p.g > 40 || p.b > 50)) ++changed;
    EXPECT_GT(changed, 200);
}

TEST_F(character_stage_gl, the_portrait_is_at_least_8_pixels_and_served_from_its_texture_after_three_renders) {
    // Full size, so the head is near the height the portrait looks at when a rig has no head
    // joint of the usual name; and turned for its portrait.
    sample->root.write("assets/characters/looks.json",
               R"({"classes": {"magician": {"animations": "characters/Wizard.gltf", "scale": 1.0, "portrait_turn": 15}}})");
    // The looks file has to be written before this call, which reads it from disk. Its
    // portrait_turn of 15 comes back below as the stage's base turn.
    load_looks(assets);
    auto stage = make_stage();
    stage->show_character("magician", "smorcs", preview_look{});
    ASSERT_NE(stage->avatar(), nullptr);
    EXPECT_EQ(stage->base_turn(), 15.0f);
    std::uint32_t texture = 0;
    // An edge of 4 is raised to 8. Each render uses up one of three portrait frames, so the count
    // stands at 0 after the loop and further calls at this edge would be served from the texture.
    for (int i = 0; i < 3; ++i) texture = stage->render(4);
    ASSERT_NE(texture, 0u);
    EXPECT_EQ(stage->target().width(), 8);
    EXPECT_EQ(stage->portrait_frames(), 0);

    // The new edge sets the count back to 3 and this render uses one, which leaves 2. The two
    // calls that follow bring it to 0, so the pixels read after them are the final cached ones.
    const auto head = stage->render(64);  // a new edge renders again
    EXPECT_EQ(stage->target().width(), 64);
    EXPECT_EQ(stage->portrait_frames(), 2);
    stage->render(64);
    stage->render(64);
    const auto rendered = texture_pixels(head, 64, 64);
    EXPECT_GT(covered(rendered), 64u) << "the head and shoulders fill part of the portrait";

    // Moved out of sight: a fresh render would be empty, the cached texture still holds the hero.
    stage->avatar()->set_position(glm::vec3(500.0f, 0.0f, 0.0f));
    EXPECT_EQ(stage->render(64), head);
    EXPECT_EQ(covered(texture_pixels(head, 64, 64)), covered(rendered));

    // A change of look renders again.
    stage->show_character("magician", "smorcs", preview_look{"", 0, "", 0, "", "ember_robes"});
    // Only the last field of the look differs from before, and that alone sets the count back to
    // 3. Nothing has been rendered since, so none of the three is used yet.
    EXPECT_EQ(stage->portrait_frames(), 3);
}

// What the HUD shows: a sample hero at the size the game gives it, with no looks file to set
// one, framed by its head joint. A portrait aimed at a fixed height above a small body was empty.
TEST_F(character_stage_gl, the_portrait_of_a_sample_hero_shows_its_head_and_shoulders) {
    for (const char* calling : {"magician", "warrior"}) {
        // A new stage for each calling, so the second portrait cannot be the cached texture of the
        // first.
        auto stage = make_stage();
        stage->show_character(calling, "humans", preview_look{});
        ASSERT_NE(stage->avatar(), nullptr) << calling;
        const std::uint32_t texture = stage->render(144);
        ASSERT_NE(texture, 0u) << calling;
        const auto pixels = texture_pixels(texture, 144, 144);
        // A tenth of the 20736 pixels, rounded down, is 2073; the figure has to cover more than
        // that.
        EXPECT_GT(covered(pixels), 144u * 144u / 10u) << calling << ": the figure fills part of the portrait";
        std::size_t middle = 0;
        // The square from 56 to 87 on both axes is the central 32 by 32, since (144 - 32) / 2 is
        // 56. More than 256 of its 1024 pixels must be covered, which a figure pushed to an edge
        // or a corner would miss.
        for (int y = 56; y < 88; ++y)
            for (int x = 56; x < 88; ++x) middle += pixels[static_cast<std::size_t>(y * 144 + x)].a != 0;
        EXPECT_GT(middle, 32u * 32u / 4u) << calling << ": centred on the head";
        // Lit from the camera's side: the faces it sees are in the light, not in the ambient shade.
        double brightest = 0.0;
        // Adds up the strongest channel of each covered pixel, so (200, 120, 90) adds 200; the
        // division below turns the sum into a mean. With nothing covered, that division gives NaN,
        // which is not greater than 110, so the check fails as it should.
        for (const auto& p : pixels)
            if (p.a != 0) brightest += std::max({p.r, p.g, p.b});
        EXPECT_GT(brightest / static_cast<double>(covered(pixels)), 110.0) << calling << ": a lit face";
    }
}

TEST_F(character_stage_gl, an_unknown_calling_or_side_leaves_the_stage_empty) {
    auto stage = make_stage();
    // Starts with a valid hero, so the first bad pair has to remove an avatar that is there, not
    // just fail to make one. "Humans" with a capital is among the bad pairs because the side is
    // matched by exact spelling.
    stage->show_character("warrior", "humans", preview_look{});
    ASSERT_NE(stage->avatar(), nullptr);
    for (const auto& [calling, side] : {std::pair{"warrior", "Humans"}, std::pair{"bard", "humans"}, std::pair{"warrior", ""}}) {
        stage->show_character(calling, side, preview_look{});
        EXPECT_EQ(stage->avatar(), nullptr) << calling << " " << side;
        EXPECT_EQ(stage->render(144), 0u);
        EXPECT_TRUE(stage->scene()->drawables().empty());
    }
}

TEST_F(character_stage_gl, dragging_turns_the_hero_and_letting_go_eases_back_the_short_way) {
    auto stage = make_stage();
    stage->show_character("rogue", "humans", preview_look{});
    qm_test::imgui_gl_harness ui(gl());
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(256, 256));
        ImGui::Begin("stage", nullptr, ImGuiWindowFlags_NoDecoration);
        stage->draw_preview(ImVec2(200, 200));
        ImGui::End();
    };
    ui.io().DeltaTime = 1e-4f;  // ImGui wants time to pass; no easing while held anyway
    ui.mouse_move(ImVec2(50, 100));
    // The pointer rests on the image before the button goes down, because ImGui works out what is
    // hovered from windows it has already laid out. A press in the very first frame could miss the
    // image.
    ui.frames(2, body);
    ui.mouse_down();
    ui.frame(body);
    ui.mouse_move(ImVec2(150, 100));
    ui.frame(body);
    // The drag covers 100 pixels, from x 50 to 150, and gives 45 degrees, or 0.45 degrees a pixel.
    EXPECT_NEAR(stage->drag_turn(), 45.0f, 1e-3f);
    // The avatar's turn is the sum of the base turn of its look, a fixed -20 for the preview and
    // the drag.
    EXPECT_NEAR(stage->avatar()->rotation().y, stage->base_turn() - 20.0f + 45.0f, 1e-3f);

    // The button has to be up before the turn is set by hand, since a held hero does not ease
    // back.
    ui.mouse_up();
    stage->set_drag_turn(350.0f);
    ui.io().DeltaTime = 0.1f;
    ui.frame(body);
    // 350 is first taken as -10, the same direction by the shorter way. A frame of 0.1 then
    // removes a quarter of it, 0.1 / 0.4, and leaves -7.5.
    EXPECT_NEAR(stage->drag_turn(), -10.0f * (1.0f - 0.25f), 1e-3f) << "from 350 through -10 towards 0";
    ui.io().DeltaTime = 0.4f;
    ui.frame(body);
    EXPECT_EQ(stage->drag_turn(), 0.0f) << "a long frame snaps back";
}

TEST(character_stage_turn, eases_back_the_short_way_and_snaps_on_long_frames) {
    struct row {
        float turn, dt, expected;
    };
    // The turn is brought to its short form and then scaled by 1 - dt / 0.4. So -190 becomes 170,
    // and half of that remains after 0.2, which is 85. Two full turns, 720, are already 0, and a
    // frame of 0.4 leaves nothing of any turn.
    for (const row& r : {row{350.0f, 0.0f, -10.0f}, row{350.0f, 0.2f, -5.0f}, row{-190.0f, 0.2f, 85.0f},
                         row{90.0f, 0.4f, 0.0f}, row{720.0f, 0.1f, 0.0f}})
        EXPECT_NEAR(ease_turn_back(r.turn, r.dt), r.expected, 1e-3f) << r.turn << " " << r.dt;
}

TEST_F(character_stage_gl, in_a_level_the_stage_places_and_turns_the_hero_but_draws_nothing) {
    auto level_scene = std::make_shared<orv::scene_3d>();
    level_scene->set_shader(shader);
    // The stage is handed its own copy of the scene pointer. The test keeps another, so the scene
    // can still be examined after the stage is gone.
    auto stage = character_stage::make_for_level(std::shared_ptr<orv::scene_3d>(level_scene), clothes.get(), assets,
                                                 glm::vec3(3.0f, 1.0f, -2.0f), -75.0f);
    EXPECT_TRUE(stage->in_level());
    stage->show_character("priest", "humans", preview_look{"training_sword", 0, "", 0, "", ""});
    ASSERT_NE(stage->avatar(), nullptr);
    EXPECT_EQ(stage->avatar()->position(), glm::vec3(3.0f, 1.0f, -2.0f));
    EXPECT_EQ(stage->render(144), 0u) << "no renderer of its own";

    qm_test::imgui_gl_harness ui(gl());
    ui.io().DeltaTime = 1e-4f;
    ui.frames(2, [&] {
        ImGui::Begin("stage");
        stage->draw_preview(ImVec2(100, 100));
        ImGui::End();
    });
    // The preview was drawn for two frames, yet no texture was made: in a level the hero belongs
    // to the level's scene, and draw_preview only handles the turning.
    EXPECT_EQ(stage->target().texture(), 0u);
    // The level's facing of -75 is added to the same -20 and base turn as in the preview. Nothing
    // was dragged, so no drag is part of the sum.
    EXPECT_NEAR(stage->avatar()->rotation().y, -75.0f - 20.0f + stage->base_turn(), 1e-3f);
    // Destroying the stage must take its hero out of a scene that lives on, or the level would
    // keep drawing a hero that nothing controls any more.
    stage.reset();
    EXPECT_TRUE(level_scene->drawables().empty()) << "the hero leaves the level's scene with the stage";
}

}  // namespace
