#include <gtest/gtest.h>

#include <filesystem>

#include "launcher/update_plan.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using quillmere::launcher::make_plan;
using quillmere::launcher::manifest;

std::vector<std::string> fetched_paths(const quillmere::launcher::update_plan& p) {
    std::vector<std::string> out;
    for (const auto& e : p.to_fetch) out.push_back(e.path);
    return out;
}

struct plan_case : ::testing::Test {
    qm_test::temp_folder dir;
    qm_test::release_fixture old_release;

    void SetUp() override {
        old_release.add("game", "binary-1").add("data/a.json", "{\"a\":1}").add("data/b.json", "{\"b\":2}");
        old_release.install_into(dir.path());
    }
    manifest record() const { return old_release.manifest; }
};

TEST_F(plan_case, identical_release_needs_nothing) {
    const auto p = make_plan(record(), old_release.manifest, dir.path());
    EXPECT_TRUE(p.to_fetch.empty());
    EXPECT_TRUE(p.to_remove.empty());
    EXPECT_EQ(p.total_bytes, 0u);
}

TEST_F(plan_case, empty_record_fetches_everything) {
    const auto p = make_plan(manifest{}, old_release.manifest, dir.path());
    EXPECT_EQ(fetched_paths(p), (std::vector<std::string>{"game", "data/a.json", "data/b.json"}));
    EXPECT_TRUE(p.to_remove.empty());
    EXPECT_EQ(p.total_bytes, 8u + 7u + 7u);
}

TEST_F(plan_case, files_on_disk_decide_by_size_not_content) {
    dir.write("data/a.json", "{\"a\":9}");       // same size, other content: in place
    dir.write("data/b.json", "{\"b\":22}");      // other size: fetched
    std::filesystem::remove(dir.path() / "game");  // deleted: fetched
    const auto p = make_plan(record(), old_release.manifest, dir.path());
    EXPECT_EQ(fetched_paths(p), (std::vector<std::string>{"game", "data/b.json"}));
}

TEST_F(plan_case, folder_in_place_of_a_file_is_fetched) {
    std::filesystem::remove(dir.path() / "game");
    std::filesystem::create_directory(dir.path() / "game");
    EXPECT_EQ(fetched_paths(make_plan(record(), old_release.manifest, dir.path())), std::vector<std::string>{"game"});
}

TEST_F(plan_case, changed_digest_or_unrecorded_file_is_fetched) {
    qm_test::release_fixture next;
    next.add("game", "binary-2").add("data/a.json", "{\"a\":1}").add("data/b.json", "{\"b\":2}").add("new.txt", "n");
    dir.write("new.txt", "n");  // right content on disk, but not recorded
    const auto p = make_plan(record(), next.manifest, dir.path());
    EXPECT_EQ(fetched_paths(p), (std::vector<std::string>{"game", "new.txt"}));
    EXPECT_EQ(p.total_bytes, 9u);
}

TEST_F(plan_case, dropped_paths_are_removed_in_record_order_and_strangers_left_alone) {
    qm_test::release_fixture next;
    next.add("data/a.json", "{\"a\":1}");
    dir.write("mine.txt", "player's own file");
    auto rec = record();
    rec.files.push_back(rec.files[0]);                               // recorded twice: removed twice
    rec.files.push_back({"../outside", 1, std::string(64, 'a')});  // unsafe: never removed
    const auto p = make_plan(rec, next.manifest, dir.path());
    EXPECT_TRUE(p.to_fetch.empty());
    EXPECT_EQ(p.total_bytes, 0u);
    EXPECT_EQ(p.to_remove, (std::vector<std::string>{"game", "data/b.json", "game"}));
}

TEST_F(plan_case, path_listed_twice_is_judged_twice_and_sizes_saturate) {
    manifest next;
    next.files = {{"x", UINT64_MAX, std::string(64, 'a')}, {"x", 5, std::string(64, 'b')}};
    const auto p = make_plan(record(), next, dir.path());
    EXPECT_EQ(fetched_paths(p), (std::vector<std::string>{"x", "x"}));
    EXPECT_EQ(p.total_bytes, UINT64_MAX);
}

}  // namespace
