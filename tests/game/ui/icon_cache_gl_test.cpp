/*
 * Runs the icon cache against real picture files in a temporary folder, inside a GL context. The
 * fixture writes the pictures, loads an item table and a skill table, and only then puts in a file
 * source that counts reads per path. Each cache test builds its own cache on that folder, so a
 * repeated answer can be told from a repeated read by looking at the counts. The last test stands
 * apart and checks the tint colours of status kinds without a fixture.
 */
#include "game/ui/icon_cache.hpp"

#include <map>
#include <memory>

#include <gtest/gtest.h>

#include "engine/core/files.hpp"
#include "engine/render/texture.hpp"
#include "game/content/skills.hpp"
#include "game/world/status_list.hpp"
#include "tests/support/capture_cout.hpp"
#include "tests/support/gl_context.hpp"
#include "tests/support/item_fixtures.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/gltf_maker.hpp"

namespace {

// Reads the disk and counts the reads of each path.
class counting_source : public orv::files::source {
public:
    // Counts before reading, so a read that finds no file is counted too; the test of remembered
    // failures depends on that.
    std::optional<std::string> read(const std::string& path) override {
        ++reads[path];
        return orv::files::read_from_disk(path);
    }
    // Goes round the counter, so asking whether a file exists never raises the numbers that
    // reads_of returns.
    bool exists(const std::string& path) override { return orv::files::read_from_disk(path).has_value(); }
    std::map<std::string, int> reads;
};

class icon_cache_test : public qm_test::gl_test {
protected:
    void SetUp() override {
        qm_test::gl_test::SetUp();
        folder.write("items/icons/blade.png", quillmere::tools::make_png(8, 8, {200, 0, 0, 255}));
        folder.write("items/icons/_placeholder.png", quillmere::tools::make_png(8, 8, {90, 90, 90, 255}));
        folder.write("skills/icons/bolt.png", quillmere::tools::make_png(8, 8, {0, 0, 200, 255}));
        ASSERT_TRUE(qm_test::use_items(R"([
            {"id": "sword_a", "type": "sword", "icon": "items/icons/blade.png"},
            {"id": "sword_b", "type": "sword", "icon": "items/icons/blade.png"},
            {"id": "plain", "type": "material"},
            {"id": "lost", "type": "ring", "icon": "items/icons/nowhere.png"},
            {"id": "bolt", "type": "material", "icon": "items/icons/blade.png"}
        ])"));
        // The id "bolt" is both a skill and an item, each with a different picture, so the status
        // icon test can see which table was asked first.
        folder.write("skills/skills.json", R"({"skills": [{"id": "bolt", "icon": "skills/icons/bolt.png"}]})");
        quillmere::load_skills(folder.str());
        source = std::make_shared<counting_source>();
        // Put in place after the tables are loaded, so the counts hold only what the tests
        // themselves cause.
        orv::files::set_source(source);
    }
    void TearDown() override {
        // Source, items and skills are set through free functions and would outlive the fixture,
        // so each is replaced here before the next test runs. No "none" folder is ever written, so
        // that load finds no skills file.
        orv::files::set_source(nullptr);
        qm_test::use_items("[]");
        quillmere::load_skills((folder.path() / "none").string());
        qm_test::gl_test::TearDown();
    }
    // The key must match the path the cache asks for letter by letter: folder, slash, relative
    // name. A path that was never read gives 0, because the map's operator[] adds a zero entry.
    int reads_of(const std::string& rel) { return source->reads[folder.str() + "/" + rel]; }

    qm_test::temp_folder folder;
    std::shared_ptr<counting_source> source;
};

TEST_F(icon_cache_test, each_file_is_read_once_and_each_item_gets_an_entry) {
    quillmere::icon_cache cache(folder.str());
    const auto a = cache.item_icon("sword_a");
    ASSERT_TRUE(a);
    EXPECT_NE(0u, a->id());
    EXPECT_EQ(a, cache.item_icon("sword_a"));
    EXPECT_EQ(a, cache.item_icon("sword_b"));
    EXPECT_EQ(1, reads_of("items/icons/blade.png"));
    // sword_a and sword_b name the same blade.png, hence two item entries over one path entry.
    EXPECT_EQ(2u, cache.cached_items());
    EXPECT_EQ(1u, cache.cached_paths());
    EXPECT_EQ(cache.item_icon_id("sword_b"), quillmere::imgui_texture(a.get()));
}

TEST_F(icon_cache_test, unknown_ids_and_items_without_icon_show_the_placeholder) {
    quillmere::icon_cache cache(folder.str());
    const auto placeholder = cache.item_icon("no such item");
    ASSERT_TRUE(placeholder);
    EXPECT_NE(0u, placeholder->id());
    EXPECT_EQ(placeholder, cache.item_icon("plain"));
    EXPECT_EQ(1, reads_of("items/icons/_placeholder.png"));
}

TEST_F(icon_cache_test, a_failure_is_remembered_without_a_second_attempt_or_line) {
    quillmere::icon_cache cache(folder.str());
    qm_test::capture_cout out;
    EXPECT_EQ(nullptr, cache.icon_id("lost.png"));
    EXPECT_EQ(nullptr, cache.item_icon_id("lost"));
    const std::size_t lines = out.red_lines();
    // One line for each distinct path that failed: lost.png, asked for directly, and
    // items/icons/nowhere.png, reached through the item "lost".
    EXPECT_EQ(2u, lines);
    EXPECT_EQ(nullptr, cache.icon_id("lost.png"));
    EXPECT_EQ(nullptr, cache.item_icon_id("lost"));
    EXPECT_EQ(lines, out.red_lines());
    EXPECT_EQ(1, reads_of("items/icons/nowhere.png"));
    EXPECT_EQ(1, reads_of("lost.png"));
}

TEST_F(icon_cache_test, an_empty_name_gives_nothing_and_caches_nothing) {
    quillmere::icon_cache cache(folder.str());
    EXPECT_EQ(nullptr, cache.icon(""));
    EXPECT_EQ(0u, cache.cached_paths());
}

TEST_F(icon_cache_test, status_icons_prefer_a_skill_named_by_the_visual) {
    quillmere::icon_cache cache(folder.str());
    quillmere::status_effect effect;
    effect.visual = "bolt";  // a skill with an icon (and also an item)
    effect.id = "sword_a";
    EXPECT_EQ(cache.icon("skills/icons/bolt.png"), cache.status_icon(effect));
    effect.visual = "nothing known";  // falls through to the id: an item
    EXPECT_EQ(cache.item_icon("sword_a"), cache.status_icon(effect));
    effect.id = "";
    // With neither name known the answer is null, not the placeholder that item_icon gives for an
    // unknown id.
    EXPECT_EQ(nullptr, cache.status_icon(effect));
    EXPECT_EQ(nullptr, cache.status_icon_id(effect));
}

TEST(status_kind_color, tints_by_kind) {
    using quillmere::status_kind;
    const std::array<float, 4> white{1, 1, 1, 1};
    EXPECT_EQ((std::array<float, 4>{0.55f, 0.75f, 1.0f, 1.0f}), quillmere::status_kind_color(status_kind::ward));
    EXPECT_EQ((std::array<float, 4>{0.95f, 0.35f, 0.25f, 1.0f}), quillmere::status_kind_color(status_kind::taunted));
    EXPECT_EQ(white, quillmere::status_kind_color(status_kind::seeing));
    EXPECT_EQ(white, quillmere::status_kind_color(static_cast<status_kind>(15)));
}

}  // namespace
