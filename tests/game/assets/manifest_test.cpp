/*
 * Checks the list of data files and their SHA-256 digests, built from two disk folders when no
 * pack is loaded and from the pack table alone once one is. Digests are compared with ones
 * computed directly through OpenSSL, so the expected values do not come from the code being
 * checked. The disk tests skip themselves after a pack has been installed, because the manifest
 * would then ignore their folders. The last test covers the comparison of two such lists.
 */
#include "game/assets/manifest.hpp"

#include <openssl/sha.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "game/assets/game_data.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::data_file_hash;

std::string oracle_sha256(const std::string& bytes) {
    unsigned char d[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), d);
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char b : d) {
        // High nibble first, so the byte 0xAF becomes "af", in the lower-case form the manifest
        // uses.
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

std::vector<std::string> names_of(const std::vector<data_file_hash>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
}

// The pack, once loaded, stays loaded for the process; under ctest each test runs alone.
#define SKIP_IF_PACK_LOADED() \
    if (quillmere::data_pack_loaded()) GTEST_SKIP() << "a pack was loaded earlier in this process"

TEST(game_data_manifest, from_disk_takes_the_five_files_and_the_json_levels) {
    SKIP_IF_PACK_LOADED();
    qm_test::temp_folder dir;
    for (const char* f : {"items/items.json", "skills/skills.json", "characters/looks.json", "skins/catalog.json",
                          "quests/quests.json"})
        dir.write(std::string("content/") + f, std::string("data of ") + f);
    dir.write("content/items/other.json", "not a data file");
    // Three of these must stay out: readme.txt has the wrong extension, A.JSON fails because the
    // extension test is case-sensitive, and sub/c.json lies below the top of the level folder,
    // which is not searched deeper.
    for (const char* f : {"b.json", "a.json", "readme.txt", "A.JSON", "sub/c.json"})
        dir.write(std::string("maps/") + f, std::string("level ") + f);
    fs::create_directories(dir.path() / "maps/folder.json");

    // The disk folders are named content and maps, yet the entries come out under assets/ and
    // levels/, so the names do not depend on where the data lies.
    const auto manifest = quillmere::game_data_manifest((dir.path() / "content").string(), (dir.path() / "maps").string());
    EXPECT_EQ(names_of(manifest),
              (std::vector<std::string>{"assets/characters/looks.json", "assets/items/items.json",
                                        "assets/quests/quests.json", "assets/skills/skills.json",
                                        "assets/skins/catalog.json", "levels/a.json", "levels/b.json"}));
    ASSERT_EQ(manifest.size(), 7u);
    // Index 1 is the items file and index 5 is levels/a.json, because the list is sorted by name.
    EXPECT_EQ(manifest[1].sha256, oracle_sha256("data of items/items.json"));
    EXPECT_EQ(manifest[5].sha256, oracle_sha256("level a.json"));

    fs::remove(dir.path() / "content/skins/catalog.json");
    // A data file or a level folder that is missing just drops out of the list; it is not an
    // error.
    const auto fewer = quillmere::game_data_manifest((dir.path() / "content").string(), (dir.path() / "nowhere").string());
    EXPECT_EQ(names_of(fewer), (std::vector<std::string>{"assets/characters/looks.json", "assets/items/items.json",
                                                         "assets/quests/quests.json", "assets/skills/skills.json"}));
}

TEST(game_data_manifest, digests_are_cached_by_size_and_modification_time) {
    SKIP_IF_PACK_LOADED();
    qm_test::temp_folder dir;
    const auto file = dir.write("levels/town.json", "version one");
    const auto first = quillmere::cached_file_digest(file);
    ASSERT_EQ(first, oracle_sha256("version one"));

    // Same size and time: the cached digest stands, so the file was not read again.
    const auto stamp = fs::last_write_time(file);
    dir.write("levels/town.json", "version two");
    // Writing moved the time, so it is put back. Both texts are 11 bytes long, which leaves the
    // cache no sign of a change.
    fs::last_write_time(file, stamp);
    EXPECT_EQ(quillmere::cached_file_digest(file), first);

    // Another size: hashed again.
    dir.write("levels/town.json", "version three");
    // 13 bytes instead of 11, with the old time restored, so the size alone has to trigger the new
    // hash.
    fs::last_write_time(file, stamp);
    EXPECT_EQ(quillmere::cached_file_digest(file), oracle_sha256("version three"));

    // The same size with a new time: hashed again, and the manifest the server sees says so.
    dir.write("levels/town.json", "version thre3");
    // Set explicitly rather than left to the clock, since two quick writes could otherwise land on
    // the same time stamp.
    fs::last_write_time(file, stamp + std::chrono::seconds(2));
    EXPECT_EQ(quillmere::cached_file_digest(file), oracle_sha256("version thre3"));
    dir.write("levels/town.json", "version 3hree");
    fs::last_write_time(file, stamp + std::chrono::seconds(4));
    const auto manifest = quillmere::game_data_manifest((dir.path() / "content").string(), (dir.path() / "levels").string());
    EXPECT_EQ(manifest, (std::vector<data_file_hash>{{"levels/town.json", oracle_sha256("version 3hree")}}));

    EXPECT_EQ(quillmere::cached_file_digest(dir.path() / "missing.json"), std::nullopt);
    EXPECT_EQ(quillmere::cached_file_digest(dir.path() / "levels"), std::nullopt);
    EXPECT_EQ(quillmere::cached_file_digest(dir.write("empty.json", "")), oracle_sha256(""));
}

TEST(game_data_manifest, a_loaded_pack_is_described_alone) {
    qm_test::temp_folder dir;
    dir.write("assets/skills/skills.json", "on disk");
    dir.write("levels/cave.json", "on disk");
    quillmere::install_pack_table({{"levels/town.json", "town"}, {"assets/items/items.json", "items"}});
    const auto manifest =
        quillmere::game_data_manifest((dir.path() / "assets").string(), (dir.path() / "levels").string());
    // Sorted by name although the table was given with the level first, and neither file on disk
    // shows up.
    EXPECT_EQ(manifest, (std::vector<data_file_hash>{{"assets/items/items.json", oracle_sha256("items")},
                                                     {"levels/town.json", oracle_sha256("town")}}));

    quillmere::install_pack_table({});
    EXPECT_TRUE(quillmere::game_data_manifest((dir.path() / "assets").string(), (dir.path() / "levels").string())
                    .empty())
        << "a loaded empty pack describes nothing, whatever is on disk";
}

TEST(manifest_mismatch, reports_the_first_entry_of_the_first_list_only) {
    const data_file_hash a{"a", "1"}, b{"b", "2"}, c{"c", "3"}, a_changed{"a", "9"};
    struct row {
        std::vector<data_file_hash> first, second;
        std::optional<std::string> expected;
    };
    // Entries are matched by name, not position, and an entry found only in the second list is no
    // mismatch. The answer follows the first list's own order: {c, a} against nothing gives "c",
    // not "a".
    const std::vector<row> rows = {
        {{a, b}, {a, b}, std::nullopt},
        {{a, b}, {b, a}, std::nullopt},
        {{a, b}, {a}, "b"},
        {{a}, {a, c}, std::nullopt},
        {{a, b}, {a_changed, b}, "a"},
        {{}, {a}, std::nullopt},
        {{c, a}, {}, "c"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(quillmere::first_manifest_mismatch(rows[i].first, rows[i].second), rows[i].expected) << "row " << i;
}

}  // namespace
