// The chat window drawn for real (Mesa under the virtual display) in the game's theme and fonts:
// lines of every channel, a game master, an item link and a long line that wraps, saved as
// screenshots/chat_panel.png and probed at its corner, its prefixes and its link.
#include <memory>

#include <gtest/gtest.h>

#include "game/ui/panels/chat_panel.hpp"
#include "game/ui/theme.hpp"
#include "game/ui/widgets.hpp"
#include "tests/game/panels/social_fixtures.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/temp_folder.hpp"
#include "tests/support/ui_fonts.hpp"

namespace {

namespace ui = quillmere::ui;
namespace net = quillmere::net;

class chat_screenshot : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gl.ok());
        ASSERT_TRUE(qm_test::use_items(panel_test::chat_items_json()));
        qm_test::write_test_ui_fonts(fonts);
        harness = std::make_unique<qm_test::imgui_gl_harness>(gl, qm_test::rgba{40, 70, 50, 255});
        ui::fonts() = {};
        ui::load_fonts(fonts.str());
        ui::apply_theme();
    }
    void TearDown() override {
        harness.reset();
        ui::fonts() = {};
        qm_test::use_items("[]");
    }

    // The brightest pixel in a drawn text's box: the text's own colour.
    qm_test::rgba brightest_in(const qm_test::drawn_text& text) {
        qm_test::rgba best{};
        for (int y = static_cast<int>(text.min.y); y <= static_cast<int>(text.max.y); ++y) {
            for (int x = static_cast<int>(text.min.x); x <= static_cast<int>(text.max.x); ++x) {
                const qm_test::rgba p = gl.pixel(x, y);
                if (p.r + p.g + p.b > best.r + best.g + best.b) best = p;
            }
        }
        return best;
    }

    // Wide enough for the chat's full width beside the action bar's row.
    qm_test::gl_context gl{1600, 400};
    qm_test::temp_folder fonts;
    std::unique_ptr<qm_test::imgui_gl_harness> harness;
};

TEST_F(chat_screenshot, channels_speakers_links_and_a_wrapped_line) {
    quillmere::chat_panel chat;
    chat.add_line({net::chat_world, "", "The gates of Quillmere open at dawn", false});
    chat.add_line({net::chat_city, "Ayla", "anyone selling [[fire_sword:3]]?", false});
    chat.add_line({net::chat_nearby, "Bram", "over here", false});
    chat.add_line({net::chat_party, "Cid", "pull the wolves to the river, then we fight them one by one there", false});
    chat.add_line({net::chat_news, "", "Oakshield was founded", false});
    chat.add_line({net::chat_city, "Warden", "be kind to each other", true});
    const auto body = [&] { chat.draw(); };
    harness->frames(4, body);
    EXPECT_FALSE(qm_test::save_screenshot(gl, "chat_panel").empty());

    // The window's lower left corner is 16 pixels in from the screen's; its body is dark.
    const qm_test::rgba inside = gl.pixel(16 + 6, 400 - 16 - 6);
    const qm_test::rgba outside = gl.pixel(8, 400 - 8);
    EXPECT_EQ(outside, (qm_test::rgba{40, 70, 50, 255}));
    EXPECT_NE(inside, outside);

    const auto city = qm_test::find_drawn("[City] Ayla:");
    const auto link = qm_test::find_drawn("[Fire Sword +3]");
    const auto gm = qm_test::find_drawn("[GM]");
    const auto wrapped_end = qm_test::find_drawn("there");
    const auto party = qm_test::find_drawn("[Party] Cid:");
    ASSERT_TRUE(city && link && gm && wrapped_end && party);
    // City blue, the epic link violet, the game master's tag gold.
    const qm_test::rgba blue = brightest_in(*city);
    EXPECT_GT(blue.b, blue.r + 60);
    const qm_test::rgba violet = brightest_in(*link);
    EXPECT_GT(violet.b, violet.g + 60);
    EXPECT_GT(violet.r, violet.g + 40);
    const qm_test::rgba gold = brightest_in(*gm);
    EXPECT_GT(gold.r, gold.b + 80);
    // The long party line goes on in a second row, starting at the left edge.
    EXPECT_GT(wrapped_end->min.y, party->max.y);
}

}  // namespace
