/*
 * Builds data packs in a temporary folder, loads them with load_data_pack and checks the resulting
 * table both directly and through read_game_data. A pack is a header with a count, a directory of
 * names with offsets and sizes, and a data area enciphered per entry by name. A load either
 * replaces the whole table or leaves the earlier one untouched, which the damage tests rely on.
 * The later tests cover reading the key from a settings file and how the packer collects and names
 * files.
 */
#include "game/assets/data_pack.hpp"

#include <openssl/sha.h>

#include <map>
#include <random>

#include <gtest/gtest.h>

#include "game/assets/game_data.hpp"
#include "tests/support/memory_cap.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/data_pack_writer.hpp"

namespace {

using quillmere::data_pack_key;
using quillmere::tools::pack_entry;

// Byte i is seed * 31 + i * 7, cut to eight bits: seed 1 gives 31, 38, 45 and so on. As 31 is odd,
// two different seeds always differ in the first byte already.
data_pack_key key_of(std::uint8_t seed) {
    data_pack_key k{};
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(seed * 31 + i * 7);
    return k;
}

// The pack's plain table, as a reader on another thread would copy it.
std::map<std::string, std::string> current_table() {
    // Returning by value means the result is complete before the pack object goes out of scope, so
    // tests compare their own map and not one that a later load could change.
    quillmere::locked_pack pack;
    return pack.table();
}

// Nothing here unloads a pack, so a table may still be in place when the next test starts in the
// same process. Tests that look at the table therefore load a pack of their own first. Both write
// helpers return the path as text, ready for load_data_pack.
class data_pack : public ::testing::Test {
protected:
    std::string write(const std::string& name, const std::string& bytes) { return dir.write(name, bytes).string(); }
    std::string write_pack(const std::string& name, const std::vector<pack_entry>& entries, const data_pack_key& key) {
        return write(name, quillmere::tools::build_data_pack(entries, key));
    }
    qm_test::temp_folder dir;
};

TEST_F(data_pack, round_trip_through_the_packer) {
    const auto key = key_of(1);
    // 5000 random bytes include zeros and values above 127 and span 157 keystream blocks of 32
    // bytes, so handling that is only fit for text, or that restarts the stream, would show.
    std::string binary(5000, '\0');
    std::mt19937 rng(4);
    for (auto& c : binary) c = static_cast<char>(rng());
    const std::vector<pack_entry> entries = {{"assets/items/items.json", R"({"items":[]})"},
                                             {"levels/town.json", binary},
                                             {"levels/empty.json", ""},
                                             {"assets/skills/skills.json", std::string(33, 's')}};
    const auto path = write_pack("data.pak", entries, key);
    ASSERT_TRUE(quillmere::load_data_pack(path, key));
    EXPECT_TRUE(quillmere::data_pack_loaded());
    std::map<std::string, std::string> expected;
    for (const auto& e : entries) expected[e.name] = e.content;
    EXPECT_EQ(current_table(), expected);
    // The leading ./ is not part of the stored name; the lookup removes it.
    EXPECT_EQ(quillmere::read_game_data("./levels/town.json"), binary);
    // The comparison is with an optional, so an empty entry must be found as empty text and not
    // reported as absent.
    EXPECT_EQ(quillmere::read_game_data("levels/empty.json"), "");
}

TEST_F(data_pack, the_keystream_is_sha256_of_key_name_and_block_number) {
    // Independent check with OpenSSL: block i of an entry is XORed with
    // SHA-256(key || name || i as 8 little-endian bytes). 33 bytes use blocks 0 and 1.
    const auto key = key_of(2);
    const std::string name = "assets/quests/quests.json";
    // XOR with zeros leaves the keystream itself, so the ciphered bytes can be compared with the
    // hash output directly.
    const std::string plain(33, '\0');
    std::string ciphered = plain;
    quillmere::data_pack_cipher(key, name, ciphered.data(), ciphered.size());
    for (std::uint64_t block = 0; block < 2; ++block) {
        std::string input(reinterpret_cast<const char*>(key.data()), key.size());
        input += name;
        // Appends the block number lowest byte first, so block 1 adds 01 followed by seven zero
        // bytes.
        for (int b = 0; b < 8; ++b) input += static_cast<char>(block >> (8 * b));
        unsigned char stream[32];
        SHA256(reinterpret_cast<const unsigned char*>(input.data()), input.size(), stream);
        // 33 bytes are one full block of 32 and a single byte of the next, which checks that the
        // block number moves on and that a partial block uses the start of its hash.
        const std::size_t n = block == 0 ? 32 : 1;
        for (std::size_t j = 0; j < n; ++j)
            EXPECT_EQ(static_cast<unsigned char>(ciphered[block * 32 + j]), stream[j]) << block << ":" << j;
    }
    // Deciphering is the same operation.
    quillmere::data_pack_cipher(key, name, ciphered.data(), ciphered.size());
    EXPECT_EQ(ciphered, plain);
}

TEST_F(data_pack, a_wrong_key_gives_wrong_bytes_not_a_failure) {
    const std::vector<pack_entry> entries = {{"assets/items/items.json", "{\"items\": [1, 2, 3]}"}};
    const auto path = write_pack("data.pak", entries, key_of(3));
    // The load reports success because the pack has no check on its contents. The directory is not
    // enciphered, so the name is still found and the length is right; only the bytes differ.
    ASSERT_TRUE(quillmere::load_data_pack(path, key_of(4)));
    const auto got = quillmere::read_game_data("assets/items/items.json");
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(got->size(), entries[0].content.size());
    EXPECT_NE(*got, entries[0].content);
}

TEST_F(data_pack, names_are_kept_as_stored_and_the_later_duplicate_wins) {
    const auto key = key_of(5);
    const auto path = write_pack("data.pak",
                                 {{"levels/a.json", "first"}, {"./levels/b.json", "dotted"}, {"levels/a.json", "second"}},
                                 key);
    ASSERT_TRUE(quillmere::load_data_pack(path, key));
    const auto table = current_table();
    // Three entries but two names: the repeated levels/a.json fills one place, and the dotted name
    // keeps a place of its own.
    EXPECT_EQ(table.size(), 2u);
    EXPECT_EQ(table.at("levels/a.json"), "second");
    // Deciphered with its stored name, and never found by a lookup.
    EXPECT_EQ(table.at("./levels/b.json"), "dotted");
    // The lookup drops the leading ./ and asks for levels/b.json, which is not the stored key.
    EXPECT_EQ(quillmere::read_game_data("./levels/b.json"), std::nullopt);
}

TEST_F(data_pack, the_entry_count_limit) {
    const auto key = key_of(6);
    std::vector<pack_entry> entries;
    // The names are the numbers themselves, hence distinct, so the table's size equals the entry
    // count and no entry is lost to a duplicate.
    for (std::uint32_t i = 0; i < quillmere::data_pack_max_entries; ++i) entries.push_back({std::to_string(i), "x"});
    ASSERT_TRUE(quillmere::load_data_pack(write_pack("max.pak", entries, key), key));
    EXPECT_EQ(current_table().size(), quillmere::data_pack_max_entries);

    entries.push_back({"one too many", "x"});
    EXPECT_THROW(quillmere::tools::build_data_pack(entries, key), std::invalid_argument);
    // The writer throws above the limit, so this pack is put together by hand. The loop's <= adds
    // exactly the max + 1 entries that the header states, and their empty ranges are valid, so
    // only the count can be refused. It is the directory that is counted: the repeated name would
    // leave a single entry in the table.
    std::string over = quillmere::tools::data_pack_header(quillmere::data_pack_max_entries + 1);
    for (std::uint32_t i = 0; i <= quillmere::data_pack_max_entries; ++i)
        quillmere::tools::append_directory_entry(over, "e", 0, 0);
    EXPECT_FALSE(quillmere::load_data_pack(write("over.pak", over), key));
    EXPECT_EQ(current_table().size(), quillmere::data_pack_max_entries) << "the earlier table stays";
}

TEST_F(data_pack, a_damaged_pack_loads_nothing_and_keeps_the_earlier_table) {
    const auto key = key_of(7);
    const std::vector<pack_entry> good_entries = {{"levels/good.json", "good"}};
    ASSERT_TRUE(quillmere::load_data_pack(write_pack("good.pak", good_entries, key), key));
    const auto before = current_table();

    // The header takes 12 bytes, 8 of magic and 4 of count. Each entry adds a 2-byte name length,
    // the name, and 8 bytes each for offset and size; the cuts in the rows are measured from this.
    const std::string good = quillmere::tools::build_data_pack({{"a", "0123456789"}, {"b", "abc"}}, key);
    // Writes the given ranges without checking them and leaves the data unciphered, which does not
    // matter for packs that are judged by their directory.
    auto directory_with = [](std::vector<std::tuple<std::string, std::uint64_t, std::uint64_t>> dir, std::string data) {
        std::string out = quillmere::tools::data_pack_header(static_cast<std::uint32_t>(dir.size()));
        for (auto& [name, offset, size] : dir) quillmere::tools::append_directory_entry(out, name, offset, size);
        return out + data;
    };
    // The largest 64-bit value, for sums that overflow: 2 + (huge - 1) wraps to 0 and huge + 2
    // wraps to 1. Both look in range for four bytes of data if offset and size are simply added.
    const std::uint64_t huge = ~std::uint64_t{0};
    struct row {
        std::string why;
        std::string bytes;
    };
    // The cut at 12 + 2 + 1 + 8 + 4 = 27 bytes ends halfway through the first size. An offset of 5
    // in four bytes is refused even for an empty entry. The duplicate row shows that a range is
    // checked although a later entry of the same name would replace it.
    const row rows[] = {
        {"empty file", ""},
        {"magic only", "QMPACK01"},
        {"11 bytes", good.substr(0, 11)},
        {"wrong magic", "QMPACK02" + good.substr(8)},
        {"lower-case magic", "qmpack01" + good.substr(8)},
        {"directory cut inside a name", good.substr(0, 13)},
        {"directory cut inside a size", good.substr(0, 12 + 2 + 1 + 8 + 4)},
        {"second entry cut short", good.substr(0, good.size() - 1)},
        {"entry past the end", directory_with({{"a", 0, 4}, {"b", 2, 3}}, "abcd")},
        {"offset past the end", directory_with({{"a", 5, 0}}, "abcd")},
        {"size that wraps", directory_with({{"a", 2, huge - 1}}, "abcd")},
        {"offset that wraps", directory_with({{"a", huge, 2}}, "abcd")},
        {"size far beyond the file", directory_with({{"a", 0, std::uint64_t{1} << 62}}, "abcd")},
        {"an earlier duplicate past the end", directory_with({{"a", 0, 9}, {"a", 0, 2}}, "abcd")},
        {"name length past the end", quillmere::tools::data_pack_header(1) + std::string("\xff\xff", 2) + "abc"},
        {"count larger than the directory", quillmere::tools::data_pack_header(90000) + std::string(64, '\0')},
    };
    for (const auto& r : rows) {
        // Each bad pack must leave the table as good.pak made it, with no partial update, and the
        // pack must still count as loaded.
        EXPECT_FALSE(quillmere::load_data_pack(write("bad.pak", r.bytes), key)) << r.why;
        EXPECT_EQ(current_table(), before) << r.why;
        EXPECT_TRUE(quillmere::data_pack_loaded());
    }
    EXPECT_FALSE(quillmere::load_data_pack(dir.str() + "/missing.pak", key));
    EXPECT_FALSE(quillmere::load_data_pack(dir.str(), key)) << "a folder";
    EXPECT_EQ(current_table(), before);

    // Shared ranges, gaps and trailing bytes are allowed.
    EXPECT_TRUE(quillmere::load_data_pack(write("odd.pak", directory_with({{"a", 0, 4}, {"b", 1, 2}, {"c", 4, 0}}, "abcdXX")), key));
    EXPECT_EQ(current_table().size(), 3u);
}

TEST_F(data_pack, claims_the_file_cannot_back_are_refused_before_allocating) {
    if (!qm_test::address_space_capped_runs) GTEST_SKIP() << "no address-space cap under AddressSanitizer";
    const auto key = key_of(8);
    const std::string data(std::size_t{1} << 20, 'd');
    // All entries start at offset 0 and claim the same size, so the ranges overlap completely.
    // With one_name they also share the name "e", which leaves one of them to keep.
    auto pack_of = [](std::uint32_t count, std::uint64_t size, const std::string& range, bool one_name = false) {
        std::string out = quillmere::tools::data_pack_header(count);
        for (std::uint32_t i = 0; i < count; ++i)
            quillmere::tools::append_directory_entry(out, one_name ? "e" : "levels/e" + std::to_string(i) + ".json", 0, size);
        return out + range;
    };
    struct row {
        const char* why;
        std::string bytes;
        bool loads;
    };
    // The limit is on what the kept entries would hold together, compared with the file: two
    // copies of 1 MiB pass and three are refused. 5,000 distinct names would need about 5 GiB,
    // while 5,000 entries of one name need 1 MiB. The checks below pick rows 1 and 5 by index, so
    // new rows belong at the end.
    const row rows[] = {
        {"one entry claiming 1 GiB of a 1 MiB data area", pack_of(1, std::uint64_t{1} << 30, data), false},
        // Each range is in the file, but together they are far more than it backs: every entry
        // would be deciphered and held on its own (1.7 GB from under 1 MB).
        {"2,000 entries naming one 900 KB range", pack_of(2000, 900'000, std::string(900'000, 'd')), false},
        {"5,000 entries sharing the whole 1 MiB", pack_of(5000, data.size(), data), false},
        {"three entries sharing it", pack_of(3, data.size(), data), false},
        {"two entries sharing it", pack_of(2, data.size(), data), true},
        // Only the last entry of a name is kept, so the earlier ones cost nothing.
        {"5,000 entries of one name sharing it", pack_of(5000, data.size(), data, true), true},
    };
    ASSERT_LT(rows[1].bytes.size(), 1'000'000u);
    for (const auto& r : rows) {
        const std::string path = write("claims.pak", r.bytes);
        // 256 MiB is ample for the rows that load, so a result of 1 there shows that the
        // duplicates were not each deciphered and held.
        const int status = qm_test::run_with_memory_cap(std::size_t{256} << 20,
                                                       [&] { return quillmere::load_data_pack(path, key) ? 1 : 0; });
        EXPECT_EQ(status, r.loads ? 1 : 0) << r.why;
    }
    ASSERT_TRUE(quillmere::load_data_pack(write("one_name.pak", rows[5].bytes), key));
    // The data area was written as plain 'd' bytes, so loading turns it into those bytes XORed
    // with the stream for "e". Applying the cipher here gives the same text to compare with.
    std::string plain = data;
    quillmere::data_pack_cipher(key, "e", plain.data(), plain.size());
    EXPECT_EQ(current_table(), (std::map<std::string, std::string>{{"e", plain}}));
}

TEST_F(data_pack, the_key_setting) {
    std::string error;
    // A settings file that does not exist is no error: the default key is used, as it is for a
    // file without the setting.
    EXPECT_EQ(quillmere::read_data_pack_key(dir.str() + "/missing.json", error), quillmere::default_data_pack_key());
    const auto custom = key_of(9);
    const std::string hex = quillmere::data_pack_key_hex(custom);
    struct row {
        std::string file;
        // Empty when the file must be refused, in which case a message is expected as well.
        std::optional<data_pack_key> key;
    };
    std::string upper = hex;
    for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // The hex text has 64 digits. The bad ones are one digit short, one or two too long, or have a
    // wrong character at the end, where a check of the first digits alone would miss it. The
    // deeply nested row has a valid key and must still be refused. A top-level array has no
    // setting and gives the default, but text that is not complete JSON is an error.
    const row rows[] = {
        {R"({"site_url": "https://example.invalid"})", quillmere::default_data_pack_key()},
        {R"({"data_pack_key": ")" + hex + R"("})", custom},
        {R"({"data_pack_key": ")" + upper + R"("})", custom},
        {R"({"data_pack_key": ")" + hex.substr(1) + R"("})", std::nullopt},
        {R"({"data_pack_key": ")" + hex.substr(2) + "zz" + R"("})", std::nullopt},
        {R"({"data_pack_key": ")" + hex.substr(0, 63) + "z" + R"("})", std::nullopt},
        {R"({"data_pack_key": ")" + hex + "0" + R"("})", std::nullopt},
        {R"({"data_pack_key": ")" + hex + "00" + R"("})", std::nullopt},
        {R"({"data_pack_key": ")" + hex + R"(", "deep": )" + std::string(129, '[') + std::string(129, ']') + "}",
         std::nullopt},
        {R"({"data_pack_key": 12})", std::nullopt},
        {R"([1, 2])", quillmere::default_data_pack_key()},
        {R"({"data_pack_key": )", std::nullopt},
    };
    for (const auto& r : rows) {
        // Cleared for each row so that a message from an earlier one cannot satisfy the check
        // below.
        error.clear();
        const auto got = quillmere::read_data_pack_key(write("settings.default.json", r.file), error);
        EXPECT_EQ(got, r.key) << r.file;
        // A message must be present exactly when there is no key, so a caller can rely on either
        // sign.
        EXPECT_EQ(error.empty(), r.key.has_value()) << r.file << ": " << error;
    }
    EXPECT_EQ(quillmere::parse_data_pack_key(quillmere::data_pack_key_hex(quillmere::default_data_pack_key())),
              quillmere::default_data_pack_key());
}

TEST_F(data_pack, the_packer_collects_files_by_the_names_the_game_reads) {
    dir.write("assets/items/items.json", "items");
    // This folder stays empty. A path collected below passes through it as assets/x/.., and POSIX
    // systems resolve .. only through a folder that exists.
    std::filesystem::create_directories(dir.path() / "assets/x");
    dir.write("assets/skins/catalog.json", "skins");
    dir.write("assets/models/tree.glb", "model");
    dir.write("levels/town.json", "town");
    dir.write("levels/readme.txt", "no");
    dir.write("levels/sub/deep.json", "deep");
    // The default list is narrower than the folders: it leaves out the model, the text file and
    // the level in a subfolder.
    EXPECT_EQ(quillmere::tools::game_data_paths(dir.path()),
              (std::vector<std::string>{"assets/items/items.json", "assets/skins/catalog.json", "levels/town.json"}));

    // Naming a folder takes everything below it, readme.txt and sub/deep.json included. The names
    // come back relative to the root, tidied of ./ and .. and in sorted order, not in the order
    // they were asked for.
    const auto entries = quillmere::tools::collect_pack_entries(dir.path(), {"levels", "./assets/items/items.json",
                                                                            "assets/x/../skins/catalog.json"});
    std::vector<std::string> names;
    for (const auto& e : entries) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"assets/items/items.json", "assets/skins/catalog.json",
                                               "levels/readme.txt", "levels/sub/deep.json", "levels/town.json"}));
    EXPECT_THROW(quillmere::tools::collect_pack_entries(dir.path(), {"missing.json"}), std::runtime_error);
    // The file exists, but it lies outside the given root, so it could not get a name relative to
    // it and is refused.
    EXPECT_THROW(quillmere::tools::collect_pack_entries(dir.path() / "levels", {"../assets/items/items.json"}),
                 std::runtime_error);

    const auto key = key_of(10);
    const auto target = dir.path() / "data.pak";
    quillmere::tools::write_data_pack_file(target, entries, key);
    // No file with the .tmp suffix may be left next to the finished pack.
    EXPECT_FALSE(std::filesystem::exists(dir.str() + "/data.pak.tmp"));
    ASSERT_TRUE(quillmere::load_data_pack(target.string(), key));
    // The lookup accepts backslashes for the stored forward slashes.
    EXPECT_EQ(quillmere::read_game_data("assets\\skins\\catalog.json"), "skins");
    EXPECT_EQ(quillmere::read_game_data("levels/sub/deep.json"), "deep");
}

}  // namespace
