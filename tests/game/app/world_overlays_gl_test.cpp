// The world overlays drawn by the game's ImGui layer on a real engine window: banner, townsfolk
// label, name plate, speech bubble and portal label over a cleared world; the picture is kept.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <stb_image_write.h>

#include "engine/scene/third_person_camera.hpp"
#include "game/app/level_entry.hpp"
#include "game/app/world_overlays.hpp"
#include "game/ui/hud.hpp"
#include "game/ui/name_plate.hpp"
#include "game/world/level/level_reader.hpp"
#include "tests/game/app/game_objects.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/wait_until.hpp"

namespace {

using app_test::frame_test;
using qm_test::rgba;

// The engine window's framebuffer, rows top to bottom; also written to screenshots/<name>.png.
std::vector<rgba> read_window(int width, int height, const std::string& name) {
    std::vector<rgba> pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    std::vector<rgba> rows(pixels.size());
    for (int y = 0; y < height; ++y) {
        std::copy_n(pixels.begin() + static_cast<std::ptrdiff_t>(y) * width, width,
                    rows.begin() + static_cast<std::ptrdiff_t>(height - 1 - y) * width);
    }
    std::filesystem::create_directories("screenshots");
    stbi_write_png(("screenshots/" + name + ".png").c_str(), width, height, 4, rows.data(), width * 4);
    return rows;
}

// The depth at which the point (x, height) projects between `top` and `bottom` on the window.
std::optional<float> depth_where_seen(const orv::camera& camera, glm::vec2 x_and_height, float top, float bottom) {
    for (float z = -40.0f; z < 13.0f; z += 0.0625f) {
        glm::vec2 p;
        if (camera.world_to_screen({x_and_height.x, x_and_height.y, z}, {320.0f, 240.0f}, p) && p.y > top && p.y < bottom)
            return z;
    }
    return std::nullopt;
}

TEST_F(frame_test, world_overlays_show_over_the_world) {
    enter_level();
    auto& game = objects->game;
    overlook_origin();

    quillmere::world_session session;
    quillmere::level_portal portal;
    portal.id = "road";
    portal.label = "Old Road";
    portal.position = {3.0f, 0.0f, -4.0f};
    portal.color = {0.2f, 0.9f, 0.4f};
    session.level.portals = {portal};
    quillmere::level_npc trader;
    trader.name = "Mira";
    trader.role = "market";
    trader.position = {-4.0f, 0.0f, -2.0f};
    session.level.npcs = {trader};
    session.banner_text = "The market opens";
    objects->state.banner_until = glfwGetTime() + 60.0;
    quillmere::net::player_record ann;
    ann.unit_id = 77;
    ann.name = "Ann";
    ann.side = "smorcs";
    ann.is_game_master = true;
    ann.guild = "Owls";
    ann.shown_position = {1.0f, 0.0f, 0.0f};
    objects->client.players().push_back(ann);
    session.speech_bubbles["Ann"] = {"well met, traveller", glfwGetTime() + 60.0};

    int w = 0;
    int h = 0;
    glfwGetFramebufferSize(objects->engine->window()->handle(), &w, &h);
    ASSERT_GT(w, 0);
    glViewport(0, 0, w, h);
    glClearColor(0.1f, 0.12f, 0.15f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    objects->imgui->begin_frame();
    quillmere::draw_world_overlays(game, session);
    objects->imgui->end_frame();
    const auto pixels = read_window(w, h, "world_overlays");

    // The banner: pale gold letters across the middle, 17% down the window.
    int gold = 0;
    const int band = static_cast<int>(0.17f * static_cast<float>(h));
    for (int y = band; y < band + 20 && y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const rgba p = pixels[static_cast<std::size_t>(y * w + x)];
            if (p.r > 200 && p.g > 170 && p.b > 100 && p.b < 200) ++gold;
        }
    }
    EXPECT_GT(gold, 10);
    // The bubble's dark body with its gold border somewhere above Ann; the portal label in green.
    int green = 0;
    for (const rgba& p : pixels) {
        if (p.g > 200 && p.r < 200 && p.b < 200) ++green;
    }
    EXPECT_GT(green, 5);
}

// A townsperson's label is drawn over the world but never over the HUD's player frame or bar
// while they are drawn: on this small window only a band between them is left.
TEST_F(frame_test, labels_over_the_world_keep_off_the_player_frame_and_the_bar) {
    enter_level();
    overlook_origin();
    auto& game = objects->game;
    const glm::vec2 size(320.0f, 240.0f);
    const float bar_top = quillmere::hud::bar_row_top(size.y);
    const float frame_foot = quillmere::hud::player_frame_bottom;

    // The label's middle lies 4 px above the projected head (its text about 18 px high): a place
    // for it in the free band, one over the bar and one over the player frame.
    const auto free_z = depth_where_seen(*game.camera, {0.0f, 1.9f}, frame_foot + 18.0f, bar_top - 10.0f);
    const auto bar_z = depth_where_seen(*game.camera, {0.0f, 1.9f}, bar_top + 18.0f, size.y - 10.0f);
    const auto frame_z = depth_where_seen(*game.camera, {0.0f, 1.9f}, 34.0f, frame_foot - 10.0f);
    ASSERT_TRUE(free_z && bar_z && frame_z) << "the camera shows no place for each case";

    const auto vertices_for = [&](float z, bool hud_shown) {
        quillmere::world_session session;
        quillmere::level_npc keeper;
        keeper.name = "Altar (Upgrades)";
        keeper.role = "upgrade";
        keeper.reach = 1000.0f;
        keeper.position = {0.0f, 0.0f, z};
        session.level.npcs = {keeper};
        int count = 0;
        objects->state.hud_shown = hud_shown;
        objects->imgui->begin_frame();
        const int before = ImGui::GetBackgroundDrawList()->VtxBuffer.Size;
        quillmere::draw_world_overlays(game, session);
        count = ImGui::GetBackgroundDrawList()->VtxBuffer.Size - before;
        objects->imgui->end_frame();
        return count;
    };
    EXPECT_GT(vertices_for(*free_z, true), 0) << "the label between the frame and the bar is not drawn";
    EXPECT_EQ(vertices_for(*bar_z, true), 0) << "the label is drawn over the bar";
    EXPECT_EQ(vertices_for(*frame_z, true), 0) << "the label is drawn over the player frame";
    // Without the HUD (a side stage, say) nothing is in the way.
    EXPECT_GT(vertices_for(*bar_z, false), 0) << "the label is hidden where no bar is drawn";
}

// A townsperson's name is the level file's, of any length: the label over their head is cut to a
// name plate's width and ends in an ellipsis.
TEST_F(frame_test, a_townspersons_label_is_no_wider_than_a_name_plate) {
    enter_level();
    overlook_origin();
    std::string name = "Keeper";
    while (name.size() < 60000) name += " of the Long Road";
    quillmere::world_session session;
    session.level = quillmere::level_from_json(nlohmann::json{
        {"npcs", {{{"name", name}, {"role", "market"}, {"reach", 3.0}, {"position", {0.0, 0.0, -2.0}}}}}});
    ASSERT_EQ(session.level.npcs.size(), 1u);
    ASSERT_EQ(session.level.npcs[0].name.size(), name.size());
    // A window wide enough to show more than a name plate: text past its edges is not drawn.
    GLFWwindow* window = objects->engine->window()->handle();
    glfwSetWindowSize(window, 1280, 400);
    ASSERT_TRUE(qm_test::wait_until([&] {
        glfwPollEvents();
        int w = 0, h = 0;
        glfwGetWindowSize(window, &w, &h);
        return w == 1280 && h == 400;
    }, std::chrono::seconds(30)));
    objects->state.hud_shown = false;
    objects->imgui->begin_frame();
    quillmere::draw_world_overlays(objects->game, session);
    objects->imgui->end_frame();

    const auto glyphs = qm_test::glyphs_of(ImGui::GetBackgroundDrawList());
    ASSERT_FALSE(glyphs.empty()) << "the label is not drawn";
    float left = glyphs.front().min.x, right = glyphs.front().max.x;
    std::string text;
    for (const qm_test::drawn_glyph& g : glyphs) {
        left = std::min(left, g.min.x);
        right = std::max(right, g.max.x);
        if (g.colour == glyphs.back().colour) text += static_cast<char>(g.codepoint < 128 ? g.codepoint : '~');
    }
    // The outline is the text again, a pixel to each side.
    EXPECT_LE(right - left, quillmere::name_plate_most_width + 2.0f);
    EXPECT_EQ(text.rfind("Keeperofthe", 0), 0u) << text.substr(0, 200);
    EXPECT_TRUE(text.ends_with("...") || text.ends_with("~"))
        << "no ellipsis: " << text.substr(text.size() - std::min<std::size_t>(text.size(), 40));
}

}  // namespace
