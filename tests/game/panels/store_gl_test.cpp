// The store and appearance windows drawn for real under the theme, with a stand-in stage that
// paints its picture, saved as screenshots and probed where the rows and the preview are.
#include <string>

#include <gtest/gtest.h>
#include <imgui.h>

#include "game/content/skins.hpp"
#include "game/ui/panels/appearance_panel.hpp"
#include "game/ui/panels/store_panel.hpp"
#include "game/ui/theme.hpp"
#include "tests/game/panels/store_fixtures.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/imgui_harness.hpp"
#include "tests/support/wait_until.hpp"

namespace {

using qm_test::rgba;

// The pixel probes below spell this colour out again as rgba{30, 140, 220, 255}, so a change here
// has to be made there too.
constexpr ImU32 stage_colour = IM_COL32(30, 140, 220, 255);

// Paints the preview area in one colour and remembers how it was dressed.
struct painted_stage {
    std::string calling, side;
    quillmere::preview_look look;
    // Both functions capture this, so a painted_stage has to stay where it was built: a copy's
    // seam would still write to the first object. The panels are handed its address, and the stage
    // is therefore declared before them.
    quillmere::preview_stage seam{
        [this](const std::string& c, const std::string& s, const quillmere::preview_look& l) {
            calling = c;
            side = s;
            look = l;
        },
        [](ImVec2 size) {
            const ImVec2 at = ImGui::GetCursorScreenPos();
            ImGui::GetWindowDrawList()->AddRectFilled(at, ImVec2(at.x + size.x, at.y + size.y), stage_colour);
            // Drawing through the draw list takes no room in the layout, so the Dummy claims the
            // same size for the items that follow.
            ImGui::Dummy(size);
        }};
};

// Each channel may differ by up to 7, so 30 matches 37 but not 38. Alpha is not compared.
bool close_pixel(rgba a, rgba b) {
    auto d = [](int x, int y) { return x > y ? x - y : y - x; };
    return d(a.r, b.r) < 8 && d(a.g, b.g) < 8 && d(a.b, b.b) < 8;
}

class panels_gl : public qm_test::panel_env {};

TEST_F(panels_gl, store_window_with_rows_and_preview) {
    qm_test::gl_context gl(1280, 720);
    ASSERT_TRUE(gl.ok());
    qm_test::imgui_gl_harness ui(gl, rgba{20, 24, 28, 255});
    quillmere::ui::apply_theme();
    write_catalogue(R"({"boosts":[{"id":"boost60","name":"Level 60","description":"Takes one character to 60.","level":60}],
      "skins":[{"id":"ember","name":"Ember Robes","class":"magician","description":"Smoulders without burning."},
               {"id":"frost","name":"Frost Mail","class":"warrior","description":"Cold to the touch."},
               {"id":"cloak","name":"Plain Cloak","description":"For every calling."}]})");
    site.on("/store/on-sale.json",
            qm_test::website_answer::json(R"({"products":["boost60","ember"],"listed":["boost60","ember","frost","cloak"],
                                             "waiting":{"frost":"back in May"}})"));
    sign_in("acct 7");
    own_skins({"cloak"});

    painted_stage stage;
    quillmere::store_panel store;
    store.asset_root = assets_root();
    store.set_site(site.url());
    store.set_stage(&stage.seam);
    // The last field, the skin, is left empty here. The look expected further down has "cloak" in
    // its place, so the panel has to fill it from the selected row and pass the other fields on
    // unchanged.
    store.set_wearer("warrior", "smorcs", {"sword", 3, "", 0, "plate", ""});
    store.toggle();
    auto body = [&] { store.draw({1280.0f, 720.0f}, client); };
    // The on-sale answer arrives while frames are being drawn, so the loop keeps drawing until the
    // panel has taken it or ten seconds are over.
    ASSERT_TRUE(qm_test::wait_until([&] {
        ui.frame(body);
        return !store.asking_on_sale();
    }, std::chrono::seconds(10)));
    // The picture read back has to come from frames drawn after the answer was taken.
    ui.frames(3, body);
    EXPECT_FALSE(qm_test::save_screenshot(gl, "store").empty());

    // The last listed skin for a warrior is the cloak, shown on the hero as worn.
    EXPECT_EQ(store.selected(), "cloak");
    EXPECT_EQ(stage.calling, "warrior");
    EXPECT_EQ(stage.side, "smorcs");
    EXPECT_EQ(stage.look, (quillmere::preview_look{"sword", 3, "", 0, "plate", "cloak"}));
    // Window 780 x 460 centred at (640, 324): the preview column on its right.
    EXPECT_TRUE(close_pixel(gl.pixel(640 + 390 - 140, 324 - 100), rgba{30, 140, 220, 255}));
    // The window spans x 250 to 1030 and y 94 to 554, so (440, 324) lies inside it and (20, 20)
    // below lies outside, where the clear colour must remain.
    EXPECT_FALSE(close_pixel(gl.pixel(640 - 200, 324), rgba{20, 24, 28, 255})) << "the window is drawn";
    EXPECT_TRUE(close_pixel(gl.pixel(20, 20), rgba{20, 24, 28, 255}));

}

TEST_F(panels_gl, appearance_window_preview_follows_the_choice) {
    qm_test::gl_context gl(1280, 720);
    ASSERT_TRUE(gl.ok());
    qm_test::imgui_gl_harness ui(gl, rgba{20, 24, 28, 255});
    quillmere::ui::apply_theme();
    write_catalogue(R"({"skins":[{"id":"ember","name":"Ember Robes","class":"magician"},
                                {"id":"cloak","name":"Plain Cloak"}]})");
    quillmere::skin_catalogue skins;
    skins.load(assets_root());
    // Of these three ids only "cloak" is both in the catalogue and open to a warrior: "ember" is
    // for magicians and "unknown" has no entry.
    own_skins({"ember", "cloak", "unknown"});
    wear("cloak");

    painted_stage stage;
    quillmere::appearance_panel panel;
    // The panel is given a pointer, so the catalogue has to outlive it. It is declared first for
    // that and is destroyed last.
    panel.set_catalogue(&skins);
    panel.open("Tailor Wynn");
    auto body = [&] { panel.draw({1280.0f, 720.0f}, client, &stage.seam, "warrior", "humans", {"axe", 1, "", 0, "", ""}); };
    ui.frames(3, body);
    EXPECT_FALSE(qm_test::save_screenshot(gl, "appearance").empty());
    EXPECT_EQ(panel.chosen(), "cloak");
    EXPECT_EQ(stage.look.skin, "cloak");
    EXPECT_EQ(stage.look.main_hand, "axe");
    // Window 560 x 420 centred at (640, 324): the preview on its right.
    EXPECT_TRUE(close_pixel(gl.pixel(640 + 280 - 140, 324 - 60), rgba{30, 140, 220, 255}));
}

}  // namespace
