// Speech bubbles: fading, growth upwards, the guild lift, and who gets none.
#include <map>
#include <string>

#include <gtest/gtest.h>

#include "engine/scene/camera.hpp"
#include "game/app/speech_bubbles.hpp"
#include "game/net/client.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using namespace quillmere;

// The last two arguments are the time the bubble ends and the time now, and the fade is the time
// left divided by half a second, held between 0 and 1. With the end at 10.0, a now of 9.75 leaves
// 0.25 s and gives 0.5, while 10.5 is past the end and gives 0 rather than a negative value.
TEST(speech_bubble_layout, fades_in_its_last_half_second) {
    const glm::vec2 at{300.0f, 200.0f};
    EXPECT_FLOAT_EQ(lay_out_speech_bubble(at, {50, 13}, 13.0f, false, 10.0, 5.0).fade, 1.0f);
    EXPECT_FLOAT_EQ(lay_out_speech_bubble(at, {50, 13}, 13.0f, false, 10.0, 9.75).fade, 0.5f);
    EXPECT_FLOAT_EQ(lay_out_speech_bubble(at, {50, 13}, 13.0f, false, 10.0, 10.5).fade, 0.0f);
}

TEST(speech_bubble_layout, a_long_line_grows_upwards_and_a_guild_lifts_the_whole_bubble) {
    const glm::vec2 at{300.0f, 200.0f};
    const auto one = lay_out_speech_bubble(at, {120, 13}, 13.0f, false, 10.0, 0.0);
    const auto three = lay_out_speech_bubble(at, {240, 39}, 13.0f, false, 10.0, 0.0);
    // The bottom edge lies at 200 - 15 - 13 - 10 = 162 and doesn't depend on the text's height, so
    // the tail tip stays at 169 for one line or three.
    EXPECT_FLOAT_EQ(one.body_max.y, 200.0f - 15.0f - 13.0f - 10.0f);
    EXPECT_FLOAT_EQ(three.body_max.y, one.body_max.y);
    EXPECT_FLOAT_EQ(three.tail[2].y, one.tail[2].y);
    EXPECT_FLOAT_EQ(three.tail[2].y, one.body_max.y + 7.0f);
    EXPECT_FLOAT_EQ(one.body_max.y - one.body_min.y, 13.0f + 10.0f);
    // The extra 39 - 13 = 26 pixels of text all go to the top edge, which moves from 139 to 113.
    EXPECT_FLOAT_EQ(three.body_min.y, one.body_min.y - 26.0f);
    EXPECT_FLOAT_EQ(three.body_max.x - three.body_min.x, 240.0f + 18.0f);
    EXPECT_FLOAT_EQ(three.text_at.x, three.body_min.x + 9.0f);
    EXPECT_FLOAT_EQ(three.text_at.y, three.body_min.y + 5.0f);

    const auto guild = lay_out_speech_bubble(at, {120, 13}, 13.0f, true, 10.0, 0.0);
    // Screen y grows downwards, so a lift makes y smaller: 1 + 0.85 * 13 = 12.05 takes the bottom
    // edge from 162 to 149.95.
    EXPECT_FLOAT_EQ(one.body_max.y - guild.body_max.y, 1.0f + 0.85f * 13.0f);
}

TEST(speech_bubble_painter, draws_only_for_a_speaker_with_an_entry_in_front_of_the_camera) {
    qm_test::imgui_harness ui;
    std::map<std::string, speech_bubble> bubbles{{"Ann", {"hello there", 20.0}}};
    orv::camera camera;  // at the origin, looking down -z
    net::client client;
    ui.frame([&] {
        ImDrawList* list = ImGui::GetBackgroundDrawList();
        const speech_bubble_painter paint(bubbles, camera, {800.0f, 600.0f}, 10.0, client, list);
        // Counted after the painter is built, so that only vertices added by the draw calls can
        // change the result.
        const int start = list->VtxBuffer.Size;
        paint.draw(0.0f, -1.0f, -10.0f, "Bob");  // no entry
        paint.draw(0.0f, -1.0f, 10.0f, "Ann");   // behind the camera
        EXPECT_EQ(list->VtxBuffer.Size, start);
        // Bob's position with Ann's name: this shows that the missing entry, not the place, kept
        // the first call from drawing.
        paint.draw(0.0f, -1.0f, -10.0f, "Ann");
        EXPECT_GT(list->VtxBuffer.Size, start);
    });
}

}  // namespace
