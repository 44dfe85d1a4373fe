/*
 * Pins the order in which a data name is answered: a loaded pack table first, then an installed
 * source, and the disk when no source is set. The fixture gives its tests a temporary folder and
 * removes the source afterwards, but nothing here unloads the pack table, so the test that needs
 * it absent checks for that and skips. map_source logs the names that reach it, and a latch-driven
 * source holds one read open while another source is installed.
 */
#include "game/assets/game_data.hpp"

#include <latch>
#include <map>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "tests/support/blocking_source.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using quillmere::asset_source;

// An asset source answering from a map, recording what it was asked.
class map_source : public asset_source {
public:
    explicit map_source(std::map<std::string, std::string> files) : files_(std::move(files)) {}
    std::optional<std::string> read(const std::string& path) override {
        // Recorded before the lookup, so a name that is then not found still shows up in asked().
        remember(path);
        auto it = files_.find(path);
        if (it == files_.end()) return std::nullopt;
        return it->second;
    }
    bool exists(const std::string& path) override {
        remember(path);
        return files_.count(path) != 0;
    }
    std::vector<std::string> list(const std::string& folder) override {
        std::vector<std::string> out;
        // The added slash keeps sibling names out: folder "a" matches "a/b" but not "ab/c". The
        // map iterates in key order, so the result comes out sorted.
        for (const auto& [name, content] : files_)
            if (name.rfind(folder + "/", 0) == 0) out.push_back(name);
        return out;
    }
    std::vector<std::string> asked() {
        std::lock_guard lock(m_);
        return asked_;
    }

private:
    void remember(const std::string& path) {
        std::lock_guard lock(m_);
        asked_.push_back(path);
    }
    std::map<std::string, std::string> files_;
    // Guards asked_ alone; files_ is not changed after construction and can be read without it.
    std::mutex m_;
    std::vector<std::string> asked_;
};

class game_data : public ::testing::Test {
protected:
    // The source is shared by the whole process, so one left installed would answer the next
    // test's reads in place of the disk.
    void TearDown() override { quillmere::set_asset_source(nullptr); }
    qm_test::temp_folder dir;
};

// Runs first in this program; under ctest every test has a process of its own.
TEST_F(game_data, without_a_pack_every_name_takes_the_asset_road) {
    if (quillmere::data_pack_loaded()) GTEST_SKIP() << "a pack was loaded earlier in this process";
    auto file = dir.write("assets/items/items.json", "disk").string();
    EXPECT_EQ(quillmere::read_game_data(file), "disk");
    EXPECT_FALSE(quillmere::read_game_data(file + ".missing").has_value());
}

TEST(pack_key, names_normalise_to_the_stored_form) {
    struct row {
        const char* name;
        const char* key;
    };
    // A ".." cancels the segment before it, and one with nothing left to cancel is kept in a
    // relative name: in "a/../../levels/town.json" the first removes "a" and the second stays. At
    // the root it is dropped instead, so "/../town.json" becomes "/town.json". A trailing slash is
    // kept, and a name that cancels out entirely becomes ".".
    const row rows[] = {
        {"assets/items/items.json", "assets/items/items.json"},
        {"./assets/items/items.json", "assets/items/items.json"},
        {"././assets/items/items.json", "assets/items/items.json"},
        {"assets//items/items.json", "assets/items/items.json"},
        {"assets\\items\\items.json", "assets/items/items.json"},
        {"assets/x/../items/items.json", "assets/items/items.json"},
        {"assets/./items/./items.json", "assets/items/items.json"},
        {"assets\\x\\..\\\\items/items.json", "assets/items/items.json"},
        {"Assets/items/items.json", "Assets/items/items.json"},
        {"../levels/town.json", "../levels/town.json"},
        {"a/../../levels/town.json", "../levels/town.json"},
        {"/levels/../town.json", "/town.json"},
        {"/../town.json", "/town.json"},
        {"levels/", "levels/"},
        {"levels/x/..", "levels/"},
        {"a/..", "."},
        {"", "."},
    };
    for (const auto& r : rows) EXPECT_EQ(quillmere::pack_key(r.name), r.key) << r.name;
}

TEST_F(game_data, a_loaded_pack_answers_first_and_everything_else_falls_through) {
    auto source = std::make_shared<map_source>(std::map<std::string, std::string>{
        {"Assets/items/items.json", "from assets"}, {"assets/skills/skills.json", "skills from assets"}});
    quillmere::set_asset_source(source);
    quillmere::install_pack_table({{"assets/items/items.json", "from pack"}});
    ASSERT_TRUE(quillmere::data_pack_loaded());

    for (const char* name : {"assets/items/items.json", "./assets/items/items.json", "assets//items/items.json",
                             "assets\\items\\items.json", "assets/x/../items/items.json"})
        EXPECT_EQ(quillmere::read_game_data(name), "from pack") << name;
    // Case is kept: the asset road gets the name exactly as given.
    EXPECT_EQ(quillmere::read_game_data("Assets/items/items.json"), "from assets");
    // Not found, because the source compares names exactly and has no "./" entry. The normalised
    // key serves the pack lookup and is not passed on.
    EXPECT_EQ(quillmere::read_game_data("./assets/skills/skills.json"), std::nullopt);
    EXPECT_EQ(quillmere::read_game_data("assets/skills/skills.json"), "skills from assets");
    const auto asked = source->asked();
    // None of the five spellings answered by the pack appear here, so a pack hit does not touch
    // the source.
    EXPECT_EQ(asked, (std::vector<std::string>{"Assets/items/items.json", "./assets/skills/skills.json",
                                               "assets/skills/skills.json"}));

    // An empty pack still counts as loaded; every name falls through.
    quillmere::install_pack_table({});
    EXPECT_TRUE(quillmere::data_pack_loaded());
    EXPECT_EQ(quillmere::read_game_data("assets/skills/skills.json"), "skills from assets");
    EXPECT_EQ(quillmere::read_game_data("assets/items/items.json"), std::nullopt);
}

TEST_F(game_data, the_disk_road_reads_tests_and_lists_regular_files_only) {
    auto empty = dir.write("empty.json", "").string();
    EXPECT_EQ(quillmere::read_disk_file(empty), "");
    EXPECT_EQ(quillmere::read_asset(empty), "");
    EXPECT_TRUE(quillmere::asset_exists(empty));
    EXPECT_FALSE(quillmere::read_disk_file(dir.str() + "/missing").has_value());
    EXPECT_FALSE(quillmere::asset_exists(dir.str() + "/missing"));
    EXPECT_FALSE(quillmere::asset_exists(dir.str()));
    EXPECT_FALSE(quillmere::read_asset(dir.str()).has_value()) << "a folder reads as nothing";

    const std::string levels = dir.str() + "/levels";
    for (const char* f : {"b.json", "a.json", "B.json", "deep/er/file.ext", "deep/a.json", "z/.hidden"})
        dir.write(std::string("levels/") + f, f);
    std::filesystem::create_directories(levels + "/empty_folder");
    std::filesystem::create_symlink(levels + "/a.json", levels + "/link.json");
    // The listing does not descend through a linked folder, or deep/a.json would turn up again
    // under deep_link, yet a link to a file is listed like a file. The empty folder adds no entry.
    std::filesystem::create_directory_symlink(levels + "/deep", levels + "/deep_link");
    // Sorted by byte value, so "B.json" (0x42) comes before "a.json" (0x61).
    const std::vector<std::string> expected = {
        levels + "/B.json",   levels + "/a.json",    levels + "/b.json",    levels + "/deep/a.json",
        levels + "/deep/er/file.ext", levels + "/link.json", levels + "/z/.hidden"};
    EXPECT_EQ(quillmere::list_disk_folder(levels), expected);
    EXPECT_EQ(quillmere::list_asset_folder(levels), expected);
    EXPECT_TRUE(quillmere::list_disk_folder(levels + "/missing").empty());
    EXPECT_TRUE(quillmere::list_disk_folder(levels + "/a.json").empty());
}

TEST_F(game_data, relative_folders_are_listed_as_given) {
    dir.write("assets/icons/sword.png", "p");
    auto previous = std::filesystem::current_path();
    // The working directory belongs to the whole process, so both listings are taken first and it
    // is put back before the checks and before the temporary folder goes away.
    std::filesystem::current_path(dir.path());
    const auto listed = quillmere::list_disk_folder("assets");
    const auto listed_dot = quillmere::list_disk_folder("./assets");
    std::filesystem::current_path(previous);
    EXPECT_EQ(listed, std::vector<std::string>{"assets/icons/sword.png"});
    EXPECT_EQ(listed_dot, std::vector<std::string>{"./assets/icons/sword.png"});
}

TEST_F(game_data, an_installed_source_answers_alone_until_removed) {
    auto on_disk = dir.write("x.txt", "disk").string();
    quillmere::set_asset_source(std::make_shared<map_source>(std::map<std::string, std::string>{{"a/b", "S"}}));
    EXPECT_EQ(quillmere::read_asset("a/b"), "S");
    EXPECT_TRUE(quillmere::asset_exists("a/b"));
    EXPECT_EQ(quillmere::list_asset_folder("a"), std::vector<std::string>{"a/b"});
    EXPECT_FALSE(quillmere::read_asset(on_disk).has_value());
    EXPECT_FALSE(quillmere::asset_exists(on_disk));
    quillmere::set_asset_source(nullptr);
    EXPECT_EQ(quillmere::read_asset(on_disk), "disk");
}

class blocking_source : public qm_test::blocking_source<asset_source> {
public:
    std::vector<std::string> list(const std::string&) override { return {}; }
};

TEST_F(game_data, a_read_in_progress_finishes_on_the_source_it_started_on) {
    auto old_source = std::make_shared<blocking_source>();
    std::weak_ptr<blocking_source> watch = old_source;
    // Ownership moves to the installed source below, so the test keeps a plain pointer for the
    // latches and a weak one to see when the object dies. The plain one stays valid while the
    // blocked read holds the source.
    auto* raw = old_source.get();
    quillmere::set_asset_source(std::move(old_source));

    std::optional<std::string> result;
    std::thread reader([&] { result = quillmere::read_asset("x"); });
    // Waits until the reader is inside the old source. Without this the swap could come first and
    // the read would return "new".
    raw->entered.wait();
    quillmere::set_asset_source(std::make_shared<map_source>(std::map<std::string, std::string>{{"x", "new"}}));
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(quillmere::read_asset("x"), "new");
    raw->release.count_down();
    // Joining makes result readable here without a race and ends the read's hold on the source,
    // which the expired check below relies on.
    reader.join();
    EXPECT_EQ(result, "old");
    EXPECT_TRUE(watch.expired());
}

}  // namespace
