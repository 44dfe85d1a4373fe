/*
 * Checks which skins a hero is offered and how the appearance panel holds a choice from frame to
 * frame. The fixture writes a small catalogue, loads it and gives it to the panel; the tests then
 * set what is owned and worn, open the panel and draw frames.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/content/skins.hpp"
#include "game/ui/panels/appearance_panel.hpp"
#include "tests/game/panels/store_fixtures.hpp"
#include "tests/support/imgui_harness.hpp"

namespace {

class appearance : public qm_test::panel_env {
protected:
    void SetUp() override {
        panel_env::SetUp();
        write_catalogue(R"({"skins":[{"id":"ember","name":"Ember Robes","class":"magician"},
                                    {"id":"frost","name":"Frost Mail","class":"warrior"},
                                    {"id":"cloak","name":"Plain Cloak"}]})");
        // Must follow write_catalogue, which puts the skins in place for loading.
        skins.load(assets_root());
        panel.set_catalogue(&skins);
    }
    void frame() {
        ui.frame([&] { panel.draw({1280.0f, 720.0f}, client, nullptr, "warrior", "humans", {}); });
    }

    // Declared before the panel, which is given its address, so it is destroyed after it.
    quillmere::skin_catalogue skins;
    quillmere::appearance_panel panel;
    qm_test::imgui_harness ui{ImVec2(1280, 720)};
};

TEST_F(appearance, offers_only_known_skins_the_calling_may_wear_in_owned_order) {
    struct row {
        const char* calling;
        std::vector<std::string> owned;
        std::vector<std::string> offered;
    };
    // In the first row "ember" drops out as a magician's skin and "ghost" as unknown to the
    // catalogue; "cloak" names no class and suits both callings.
    const std::vector<row> rows{
        {"warrior", {"cloak", "ember", "frost", "ghost"}, {"cloak", "frost"}},
        {"magician", {"frost", "ember", "cloak"}, {"ember", "cloak"}},
        {"warrior", {}, {}},
        {"warrior", {"ember"}, {}},
    };
    for (const row& r : rows) {
        std::vector<std::string> got;
        for (const auto* s : quillmere::wearable_skins(r.owned, r.calling, &skins)) got.push_back(s->id);
        EXPECT_EQ(got, r.offered) << r.calling;
    }
}

TEST_F(appearance, each_opening_starts_on_what_is_worn_and_the_close_button_closes) {
    own_skins({"frost", "cloak"});
    wear("frost");
    panel.open("Tailor");
    EXPECT_TRUE(panel.is_open());
    frame();
    EXPECT_EQ(panel.chosen(), "frost");

    // The server reports another worn skin: the choice stays as picked while open.
    wear("");
    frame();
    EXPECT_EQ(panel.chosen(), "frost");

    panel.close();
    frame();
    EXPECT_FALSE(panel.is_open());
    // Nothing is worn by now, so the new opening drops "frost" and starts on the empty id.
    panel.open("Tailor");
    frame();
    EXPECT_EQ(panel.chosen(), "") << "reopened on the hero's own clothes";
}

}  // namespace
