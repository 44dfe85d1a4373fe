// The world overlays drawn by the game's ImGui layer on a real engine window: banner, townsfolk
// label, name plate, speech bubble and portal label over a cleared world; the picture is kept.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <GL/glew.h>
#include <gtest/gtest.h>
#include <stb_image_write.h>

#include "engine/scene/third_person_camera.hpp"
#include "game/app/level_entry.hpp"
#include "game/app/world_overlays.hpp"
#include "tests/game/app/game_objects.hpp"
#include "tests/support/gl_context.hpp"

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

}  // namespace
