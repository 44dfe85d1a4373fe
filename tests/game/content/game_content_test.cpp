/*
 * Builds the model catalogue from small temporary asset folders and checks what comes out for
 * creatures, towers and damaged input. The catalogue is shared state: a test writes its files
 * first, has the catalogue rebuilt, and then reads entries through find_model by lower-case file
 * stem. Folder names give the category, a known stem brings its own stats, and other stems take
 * defaults. The last two tests cover display names and the loading steps, where one failing
 * catalogue must not stop the rest.
 */
#include "game/content/game_content.hpp"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/assets/bundles.hpp"
#include "game/content/model_catalogue.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/bundle_writer.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::find_model;
using quillmere::model_catalogue;

class game_content : public ::testing::Test {
protected:
    std::string root() const { return (dir.path() / "assets").string(); }
    // The files hold plain text, yet the tests expect them in the catalogue, so entries come from
    // paths and names and not from parsing a model.
    void add(const std::string& rel) { dir.write("assets/monsters/" + rel, "not really a model"); }
    qm_test::temp_folder dir;
};

TEST_F(game_content, the_worked_rows) {
    for (const char* f : {"PlagueRatling.glb", "flying/Carrionfly.gltf", "zombies/ghoul_2.glb", "Treant.glb"}) add(f);
    quillmere::rebuild_model_catalogue(root());

    struct row {
        const char* name;
        const char* display_name;
        const char* model;
        const char* category;
        float max_health, scale;
        int level;
        bool flying;
        float attack_range, attack_damage, attack_interval, move_speed;
    };
    // Range and damage move by one factor tied to size. ghoul_2 at size 2.0 has 2.2 and 14; the
    // ratling has 0.75 of both, 1.65 and 10.5; the treant has 3 times both, 6.6 and 42, although
    // 7.0 / 2 would be 3.5, so the factor is held at 3. Flying creatures start from a range of
    // 2.6: 2.6 * 0.75 = 1.95.
    const std::vector<row> rows = {
        {"plagueratling", "Plague Ratling", "monsters/PlagueRatling.glb", "", 70, 1.8f, 1, false, 1.65f, 10.5f, 2.2f,
         2.4f},
        {"carrionfly", "Carrionfly", "monsters/flying/Carrionfly.gltf", "flying", 110, 2.4f, 6, true, 1.95f, 6.75f,
         1.8f, 3.2f},
        {"ghoul_2", "ghoul 2", "monsters/zombies/ghoul_2.glb", "zombies", 150, 2.0f, 9, false, 2.2f, 14.0f, 2.2f, 2.4f},
        {"treant", "Treant", "monsters/Treant.glb", "", 170, 7.0f, 13, false, 6.6f, 42.0f, 2.2f, 2.4f},
    };
    for (const auto& r : rows) {
        const auto* e = find_model(r.name);
        ASSERT_NE(e, nullptr) << r.name;
        EXPECT_EQ(e->display_name, r.display_name) << r.name;
        EXPECT_EQ(e->model, r.model) << r.name;
        EXPECT_EQ(e->category, r.category) << r.name;
        EXPECT_FLOAT_EQ(e->max_health, r.max_health) << r.name;
        // The catalogue scale can differ from the kind's size: the ratling's kind has 0.9 and its
        // entry 1.8, while the treant, which has no scale entry, keeps 7.0.
        EXPECT_FLOAT_EQ(e->scale, r.scale) << r.name;
        EXPECT_EQ(e->level, r.level) << r.name;
        EXPECT_EQ(e->flying, r.flying) << r.name;
        EXPECT_FLOAT_EQ(e->attack_range, r.attack_range) << r.name;
        EXPECT_FLOAT_EQ(e->attack_damage, r.attack_damage) << r.name;
        EXPECT_FLOAT_EQ(e->attack_interval, r.attack_interval) << r.name;
        EXPECT_FLOAT_EQ(e->move_speed, r.move_speed) << r.name;
        EXPECT_FLOAT_EQ(e->aggro_range, 11.0f) << r.name;
        EXPECT_FLOAT_EQ(e->leash_range, 45.0f) << r.name;
        EXPECT_TRUE(e->side.empty() && !e->mark_1 && !e->mark_2 && e->mark_3) << r.name;
    }
    // Four files plus the two mage towers, which the rebuild adds without a file.
    EXPECT_EQ(model_catalogue().size(), 6u);
}

TEST_F(game_content, without_monsters_only_the_towers_stand) {
    // No model is written before this rebuild, so an absent monsters folder has to be accepted and
    // not treated as an error.
    quillmere::rebuild_model_catalogue(root());
    ASSERT_EQ(model_catalogue().size(), 2u);
    for (const char* side : {"humans", "smorcs"}) {
        const auto* t = find_model(std::string("mage_tower_") + side);
        ASSERT_NE(t, nullptr) << side;
        EXPECT_EQ(t->display_name, "Mage Tower");
        EXPECT_EQ(t->category, "towers");
        EXPECT_EQ(t->side, side);
        EXPECT_TRUE(t->model.empty());
        EXPECT_FLOAT_EQ(t->max_health, 1.0f);
        EXPECT_FLOAT_EQ(t->scale, 0.5f);
        EXPECT_EQ(t->level, 40);
        EXPECT_FALSE(t->flying);
        EXPECT_FLOAT_EQ(t->aggro_range, 26.0f);
        EXPECT_FLOAT_EQ(t->leash_range, 26.0f);
        EXPECT_FLOAT_EQ(t->attack_range, 26.0f);
        EXPECT_FLOAT_EQ(t->attack_damage, 260.0f);
        EXPECT_FLOAT_EQ(t->attack_interval, 1.0f);
        EXPECT_FLOAT_EQ(t->move_speed, 0.0f);
        EXPECT_TRUE(t->mark_1 && t->mark_2 && !t->mark_3);
    }
}

TEST_F(game_content, categories_defaults_extensions_and_sort) {
    // The extension check ignores case, so .GLB and .GlTf count as models while .txt and .md are
    // skipped. That leaves seven files, and the two towers make nine entries.
    for (const char* f : {"plague_ratling.glb", "flying/bats/Bat.GLB", "flying/Moth.GlTf", "zombies/Walker.glb",
                          "notes.txt", "zombies/readme.md", "b/Zed.glb", "a/Zed.gltf", "a/Alpha.glb"})
        add(f);
    quillmere::rebuild_model_catalogue(root());

    // The underscore stays in the lookup name, so this stem does not match the plagueratling kind
    // and takes the defaults: health 120, size 2.0, level 6.
    const auto* rat = find_model("plague_ratling");
    ASSERT_NE(rat, nullptr);
    EXPECT_FLOAT_EQ(rat->max_health, 120.0f);
    EXPECT_FLOAT_EQ(rat->scale, 2.0f);
    EXPECT_EQ(rat->level, 6);
    EXPECT_FLOAT_EQ(rat->attack_range, 2.2f) << "size 2.0 gives the factor 1";

    const auto* bat = find_model("bat");
    ASSERT_NE(bat, nullptr);
    EXPECT_EQ(bat->category, "flying/bats");
    EXPECT_FALSE(bat->flying) << "only the folder named flying flies";
    EXPECT_FLOAT_EQ(bat->max_health, 120.0f);
    EXPECT_EQ(bat->level, 6);

    const auto* moth = find_model("moth");
    ASSERT_NE(moth, nullptr);
    EXPECT_TRUE(moth->flying);
    EXPECT_FLOAT_EQ(moth->scale, 1.5f);
    EXPECT_FLOAT_EQ(moth->attack_range, 2.6f * 0.75f);
    const auto* walker = find_model("walker");
    ASSERT_NE(walker, nullptr);
    EXPECT_FLOAT_EQ(walker->max_health, 150.0f);
    EXPECT_EQ(walker->level, 9);

    // Two models with one stem: both are listed, the one whose category sorts first is found.
    ASSERT_NE(find_model("zed"), nullptr);
    EXPECT_EQ(find_model("zed")->category, "a");

    std::vector<std::string> order;
    for (const auto& e : model_catalogue()) order.push_back(e.category + ":" + e.display_name);
    // Entries sort by category and then by display name. An empty category comes first, and the
    // two towers have equal keys, so their order between themselves is not checked.
    EXPECT_EQ(order, (std::vector<std::string>{":plague ratling", "a:Alpha", "a:Zed", "b:Zed", "flying:Moth",
                                               "flying/bats:Bat", "towers:Mage Tower", "towers:Mage Tower",
                                               "zombies:Walker"}));
}

TEST_F(game_content, creatures_can_come_from_bundles) {
    add("Loose.glb");
    dir.write("assets/monsters.qma", quillmere::tools::build_bundle({{"assets/monsters/flying/Wasp.glb", "w"}},
                                                                     quillmere::default_seal_key()));
    const fs::path previous = fs::current_path();
    // Entry names in the bundle begin with assets/, and the root passed below is the same relative
    // name, so the working directory has to be the temporary folder for the loose file to be found
    // too.
    fs::current_path(dir.path());
    ASSERT_TRUE(quillmere::mount_bundles("assets", quillmere::default_seal_key()));
    quillmere::rebuild_model_catalogue("assets");
    // The lookups come after this, so entries have to outlive the mount they were found in.
    quillmere::unmount_bundles();
    fs::current_path(previous);
    ASSERT_NE(find_model("wasp"), nullptr);
    EXPECT_EQ(find_model("wasp")->model, "monsters/flying/Wasp.glb");
    EXPECT_EQ(find_model("wasp")->category, "flying");
    ASSERT_NE(find_model("loose"), nullptr);
    EXPECT_EQ(find_model("loose")->model, "monsters/Loose.glb");
}

TEST(creature_display_name, splits_words_the_way_players_read_them) {
    // A space goes in before a capital that follows a small letter or digit, and before the last
    // capital of a run when a small letter comes next: ORCBoss splits before the B. An underscore
    // becomes one space, even before a capital or at the start, and ABC stays whole.
    const std::vector<std::pair<const char*, const char*>> rows = {
        {"GoblinScavenger", "Goblin Scavenger"}, {"ORCBoss", "ORC Boss"},       {"Wolf2Alpha", "Wolf2 Alpha"},
        {"mossback_troll", "mossback troll"},    {"Plague_Ratling", "Plague Ratling"}, {"ABC", "ABC"},
        {"a", "a"},                              {"_Lead", " Lead"},           {"X_Y", "X Y"},
    };
    for (const auto& [stem, shown] : rows) EXPECT_EQ(quillmere::creature_display_name(stem), shown) << stem;
}

TEST(load_game_content, a_failing_catalogue_costs_one_red_line_and_nothing_else) {
    std::vector<std::string> ran;
    testing::internal::CaptureStdout();
    // Each step is caught by itself, so the models step still runs after two failures. A
    // std::exception adds its own text to the line; a thrown int has none and is reported as an
    // unknown error.
    EXPECT_NO_THROW(quillmere::run_content_steps({
        {"item catalogue", "assets/items/items.json", [&] { ran.push_back("items"); }},
        {"skill catalogue", "assets/skills/skills.json", [&] { throw std::runtime_error("disk on fire"); }},
        {"quest list", "assets/quests/quests.json", [&] { throw 42; }},
        {"model catalogue", "assets/monsters", [&] { ran.push_back("models"); }},
    }));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(ran, (std::vector<std::string>{"items", "models"}));
    EXPECT_EQ(out,
              "\033[31mquillmere-online: could not load the skill catalogue from assets/skills/skills.json - disk on "
              "fire\033[0m\n"
              "\033[31mquillmere-online: could not load the quest list from assets/quests/quests.json - unknown "
              "error\033[0m\n");

    // Damaged catalogue files never escape as exceptions; the model catalogue is still built.
    qm_test::temp_folder dir;
    dir.write("assets/items/items.json", R"({"items": [{"id": 5, "name": []}]})");
    dir.write("assets/skills/skills.json", R"({"skills": "oops", "basics": 3})");
    dir.write("assets/quests/quests.json", "[[[[");
    dir.write("assets/monsters/Treant.glb", "x");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_NO_THROW(quillmere::load_game_content((dir.path() / "assets").string()));
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_NE(find_model("treant"), nullptr);
    EXPECT_NE(find_model("mage_tower_smorcs"), nullptr);
}

}  // namespace
