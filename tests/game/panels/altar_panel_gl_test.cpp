// The upgrade altar drawn for real under the theme with the build's own assets: "How an upgrade
// shows" holds the four pictures the build made, loaded without a red line, each brighter than
// the one before. Saved as screenshots/altar.png.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "game/ui/icon_cache.hpp"
#include "game/ui/panels/altar_panel.hpp"
#include "game/ui/theme.hpp"
#include "game/world/inventory.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/drawn_text.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

using qm_test::rgba;

TEST(altar_gl, the_upgrade_pictures_show_from_the_built_assets) {
    qm_test::gl_context gl(1120, 720);
    ASSERT_TRUE(gl.ok());
    qm_test::imgui_gl_harness ui(gl, rgba{20, 24, 28, 255});
    quillmere::ui::apply_theme();
    quillmere::inventory items;
    quillmere::altar_panel altar;
    altar.open();
    const qm_test::capture_cout console;
    {
        quillmere::icon_cache icons("assets");  // the build's own, as the game loads them
        ui.frames(3, [&] { altar.draw(items, &icons); });
        EXPECT_EQ(console.red_lines(), 0u) << console.text();
        EXPECT_FALSE(qm_test::save_screenshot(gl, "altar").empty());

        // Down the middle of each picture, above its label: more light at each level.
        int last = -1;
        for (int level = 0; level <= 3; ++level) {
            // The rules above name "+1" to "+3" too: the label is the lowest.
            const auto found = qm_test::find_all_drawn("+" + std::to_string(level));
            ASSERT_FALSE(found.empty()) << qm_test::drawn_text_dump();
            const auto label = std::max_element(found.begin(), found.end(), [](const auto& a, const auto& b) {
                return a.min.y < b.min.y;
            });
            const int x = static_cast<int>(label->centre().x);
            int light = 0;
            for (int y = static_cast<int>(label->min.y) - 128; y < static_cast<int>(label->min.y); ++y) {
                for (int dx = -20; dx <= 20; ++dx) {
                    const rgba p = gl.pixel(x + dx, y);
                    light += p.r + p.g + p.b > 3 * 140;
                }
            }
            EXPECT_GT(light, last) << "+" << level << " is no brighter than the one before";
            last = light;
        }
    }
}

}  // namespace
