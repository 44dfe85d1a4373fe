/*
 * Writes .qma bundles into a temporary program folder, mounts its assets directory and compares
 * what comes back through the game's asset calls, the engine's file calls and the level loader.
 * Well-formed bundles come from build_bundle; bundle_from_parts joins a hand-written directory to
 * raw data, so that a test can state claims the writer would not make. Failures show in two
 * places: a malformed bundle is refused at mount with a line on stderr, while a bad stored file is
 * found only when it is read. Mounted bundles outlive the call that mounts them, so they have to
 * be unmounted before the next test starts.
 */
#include "game/assets/bundles.hpp"

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/core/files.hpp"
#include "engine/core/json_depth.hpp"
#include "game/assets/game_data.hpp"
#include "game/world/level/level_loading.hpp"
#include "tests/support/memory_cap.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/bundle_writer.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::tools::bundle_file;
using quillmere::tools::bundle_from_parts;
using quillmere::tools::build_bundle;

// A fixed pattern rather than a random key, so a failing run can be repeated exactly: byte 0 is
// 11, byte 1 is 14, byte 2 is 17, and the cast keeps the low eight bits.
const quillmere::seal_key bundle_key = [] {
    quillmere::seal_key k;
    for (std::size_t i = 0; i < k.size(); ++i) k[i] = static_cast<std::uint8_t>(3 * i + 11);
    return k;
}();

// Works inside a fresh program folder: paths are relative to it, as in the game.
class bundles : public ::testing::Test {
protected:
    // The old working folder has to be saved before the move, since TearDown returns to it.
    // Everything after this, the relative "assets" in mount() included, resolves against the
    // temporary folder.
    void SetUp() override {
        previous_ = fs::current_path();
        fs::current_path(dir.path());
    }
    // Unmounts while the working folder is still the test's own, then leaves that folder. dir is a
    // member and is destroyed after this runs, so the process no longer stands in the folder when
    // its owner goes.
    void TearDown() override {
        quillmere::unmount_bundles();
        fs::current_path(previous_);
    }
    // Seals with the same key that mount() passes, so a refusal in a test comes from the bundle's
    // contents and not from a key mismatch. The name must end in .qma for the mount to take the
    // file up.
    void write_bundle(const std::string& name, const std::vector<bundle_file>& files,
                      const quillmere::tools::bundle_options& options = {}) {
        dir.write("assets/" + name, build_bundle(files, bundle_key, options));
    }
    // True only when at least one bundle indexed a file. False therefore covers a folder without
    // bundles as well as one where each bundle was refused; tests that need to tell these apart
    // look at stderr.
    bool mount() { return quillmere::mount_bundles("assets", bundle_key); }

    qm_test::temp_folder dir;

private:
    fs::path previous_;
};

std::string read(const std::string& path) { return quillmere::read_asset(path).value_or("<none>"); }

TEST_F(bundles, stored_paths_are_found_however_they_are_spelt) {
    write_bundle("models.qma", {{"assets/characters/Wizard.gltf", "wizard"}, {"assets/ui/frame.png", "frame"}});
    ASSERT_TRUE(mount());
    // The spellings cover a leading ./, a doubled slash, a step through .. and a change of case.
    // Each must lead to the one stored key, for existence checks as well as for reads.
    for (const char* spelling :
         {"assets/characters/Wizard.gltf", "./assets/characters/Wizard.gltf", "assets//characters/Wizard.gltf",
          "assets/ui/../characters/Wizard.gltf", "ASSETS/Characters/WIZARD.GLTF"}) {
        EXPECT_EQ(read(spelling), "wizard") << spelling;
        EXPECT_TRUE(quillmere::asset_exists(spelling)) << spelling;
    }
    EXPECT_EQ(read((dir.path() / "assets/characters/Wizard.gltf").string()), "wizard") << "absolute inside the tree";
    // Only stored files are indexed; their folders are listed, not found.
    EXPECT_FALSE(quillmere::asset_exists("assets/characters"));
    EXPECT_EQ(quillmere::list_asset_folder("assets/characters"),
              std::vector<std::string>{"assets/characters/Wizard.gltf"});
    // The bundle file is itself a file on disk under assets, so it appears in the listing between
    // the two paths it stores. The merged result is sorted.
    EXPECT_EQ(quillmere::list_asset_folder("assets"),
              (std::vector<std::string>{"assets/characters/Wizard.gltf", "assets/models.qma", "assets/ui/frame.png"}));
}

TEST_F(bundles, the_engine_reads_through_the_same_bundles) {
    write_bundle("shaders.qma", {{"assets/shaders/default_vert.glsl", "void main() {}"}});
    dir.write("assets/loose.txt", "loose");
    ASSERT_TRUE(mount());
    // Only mount_bundles was called, so this shows that mounting also redirects the engine's reads
    // and that the engine gets the same case folding as the game.
    EXPECT_EQ(orv::files::read("assets/shaders/default_vert.glsl"), "void main() {}");
    EXPECT_TRUE(orv::files::exists("assets/Shaders/DEFAULT_vert.glsl"));
    EXPECT_EQ(orv::files::read("assets/loose.txt"), "loose") << "loose files keep working beside bundles";
    EXPECT_FALSE(orv::files::exists("assets/missing.txt"));

    // After unmounting, a path that existed only in the bundle is gone for both the engine and the
    // game, while loose files are still read from disk.
    quillmere::unmount_bundles();
    EXPECT_EQ(orv::files::read("assets/shaders/default_vert.glsl"), std::nullopt);
    EXPECT_EQ(quillmere::read_asset("assets/shaders/default_vert.glsl"), std::nullopt);
    EXPECT_EQ(orv::files::read("assets/loose.txt"), "loose");
}

TEST_F(bundles, case_folding_prefers_the_exact_key_then_the_smallest) {
    // Two keys that differ only in case must both survive indexing. A request for assets/A.PNG
    // equals neither, so both fold to it and the byte order decides: 'A' is 0x41 and 'a' is 0x61.
    write_bundle("a.qma", {{"assets/a.png", "lower"}, {"assets/A.png", "upper"}});
    ASSERT_TRUE(mount());
    EXPECT_EQ(read("assets/a.png"), "lower");
    EXPECT_EQ(read("assets/A.png"), "upper");
    EXPECT_EQ(read("assets/A.PNG"), "upper") << "assets/A.png sorts before assets/a.png";
}

TEST_F(bundles, listing_merges_bundles_with_the_disk) {
    dir.write("assets/ui/a.png", "disk a");
    dir.write("assets/ui/deep/c.png", "disk c");
    // assets/ui/a.png is both on disk and in the bundle and must be listed once. assets/uix/d.png
    // shares the text prefix assets/ui but lies in another folder, so a match that ignored the
    // separator would list it wrongly.
    write_bundle("ui.qma", {{"assets/ui/a.png", "bundle a"}, {"assets/ui/b.png", "bundle b"}, {"assets/uix/d.png", "d"}});
    ASSERT_TRUE(mount());
    EXPECT_EQ(quillmere::list_asset_folder("assets/ui"),
              (std::vector<std::string>{"assets/ui/a.png", "assets/ui/b.png", "assets/ui/deep/c.png"}));
    // A folder given with a trailing slash yields a double slash, because the separator is added
    // to the text as given. Disk and bundle entries must be spelt alike, or the same file would be
    // listed twice.
    EXPECT_EQ(quillmere::list_asset_folder("./assets/ui/"),
              (std::vector<std::string>{"./assets/ui//a.png", "./assets/ui//b.png", "./assets/ui//deep/c.png"}))
        << "the folder text is kept as given on both sides";
    EXPECT_EQ(read("assets/ui/a.png"), "bundle a") << "an indexed path is served by its bundle";
    EXPECT_EQ(read("assets/ui/deep/c.png"), "disk c");
    EXPECT_TRUE(quillmere::list_asset_folder("assets/nothing").empty());
}

TEST_F(bundles, a_shared_path_is_served_by_the_bundle_whose_name_sorts_last) {
    // b.qma is written first and still wins over a.qma, so the order comes from the names and not
    // from when the files were made. Only the shared path is overridden: assets/y.txt from a.qma
    // remains.
    write_bundle("b.qma", {{"assets/x.txt", "from b"}});
    write_bundle("a.qma", {{"assets/x.txt", "from a"}, {"assets/y.txt", "only a"}});
    // The same path twice in one directory: the later element wins.
    const std::string directory = R"({"files": [["assets/z.txt", 0, 5], ["assets/z.txt", 5, 6]]})";
    // The data area is the two texts end to end: bytes 0 to 4 are "first" and bytes 5 to 10 are
    // "second", so the text read back tells which of the two elements was kept.
    dir.write("assets/c.qma", bundle_from_parts(directory, "firstsecond"));
    ASSERT_TRUE(mount());
    EXPECT_EQ(read("assets/x.txt"), "from b");
    EXPECT_EQ(read("assets/y.txt"), "only a");
    EXPECT_EQ(read("assets/z.txt"), "second");
}

TEST_F(bundles, further_elements_and_members_are_ignored_and_the_last_files_member_counts) {
    // The first top-level "files" is an object, which alone would refuse the bundle, but the later
    // array takes its place. The "files" members nested under "version" and "more" sit deeper and
    // must not count. Values after the third in an element are skipped whatever their type.
    const std::string directory = R"({"version": [[{"files": [["assets/not.txt", 0, 1]]}]],
        "files": {"a": 1},
        "files": [["assets/first.txt", 0, 5, {"crc": [1, 2]}, "note"], ["assets/second.txt", 5, 6, null]],
        "more": {"files": 7}})";
    dir.write("assets/d.qma", bundle_from_parts(directory, "firstsecond"));
    ASSERT_TRUE(mount());
    EXPECT_EQ(read("assets/first.txt"), "first");
    EXPECT_EQ(read("assets/second.txt"), "second");
    EXPECT_FALSE(quillmere::asset_exists("assets/not.txt"));
}

TEST_F(bundles, a_files_list_named_again_replaces_the_earlier_one_whole) {
    // Replacing differs from merging only for a path that the second list leaves out:
    // assets/old.txt must vanish, while assets/both.txt would read "second" under either rule.
    const std::string directory = R"({"files": [["assets/old.txt", 0, 5], ["assets/both.txt", 0, 5]],
        "files": [["assets/new.txt", 5, 6], ["assets/both.txt", 5, 6]]})";
    dir.write("assets/e.qma", bundle_from_parts(directory, "firstsecond"));
    ASSERT_TRUE(mount());
    EXPECT_EQ(read("assets/new.txt"), "second");
    EXPECT_EQ(read("assets/both.txt"), "second");
    EXPECT_FALSE(quillmere::asset_exists("assets/old.txt"));
    EXPECT_EQ(read("assets/old.txt"), "<none>");
}

TEST_F(bundles, plain_directories_and_files_mount_like_sealed_ones) {
    // The first bundle is built with the three options off, the second with the outer two on and
    // the middle one off. Both go through the same mount with the same key, so the reader must
    // tell from the bytes which parts are sealed.
    write_bundle("plain.qma", {{"assets/p.json", "{\"plain\": true}"}}, {false, false, false});
    write_bundle("mixed.qma", {{"assets/m.json", "{\"mixed\": true}"}}, {true, false, true});
    ASSERT_TRUE(mount());
    EXPECT_EQ(read("assets/p.json"), "{\"plain\": true}");
    EXPECT_EQ(read("assets/m.json"), "{\"mixed\": true}");
}

TEST_F(bundles, unreadable_bundles_are_rejected_whole_with_one_line_each) {
    using quillmere::tools::seal_blob;
    // The 64 data bytes back the small ranges used in the rows below, so a row with a bad path is
    // refused for that path and not for a range outside the data.
    auto dir_of = [](const std::string& json) { return bundle_from_parts(json, std::string(64, 'd')); };
    auto entry = [&](const std::string& element) { return dir_of(R"({"files": [)" + element + "]}"); };
    // The length follows the magic as eight little-endian bytes: 01 00 00 10 reads as 0x10000001.
    // No directory follows it at all.
    std::string huge_length(quillmere::bundle_magic);
    huge_length += std::string("\x01\x00\x00\x10\x00\x00\x00\x00", 8);  // 256 MiB + 1
    // Claims a directory of 0x40, that is 64 bytes, but only the 13 bytes of {"files": []} follow.
    std::string short_directory(quillmere::bundle_magic);
    short_directory += std::string("\x40\x00\x00\x00\x00\x00\x00\x00", 8) + "{\"files\": []}";

    // Each name becomes a file name and each row should break one rule. In the offset row 2^64-1
    // plus a size of 1 wraps to 0, so a plain sum would look in range. In good_then_bad the valid
    // element comes first, to show that nothing from a bundle is kept once a later element fails.
    const std::vector<std::pair<const char*, std::string>> rejected = {
        {"short", std::string(quillmere::bundle_magic).substr(0, 12)},
        {"magic", "\x8bQMBNDL\x02" + std::string(8, '\0') + "{}"},
        {"too_long", huge_length},
        {"short_directory", short_directory},
        {"not_unsealable", bundle_from_parts(quillmere::tools::seal_raw(0, 99, "{}", bundle_key, {}), "")},
        {"not_json", dir_of("{\"files\": [")},
        {"array", dir_of("[1, 2]")},
        {"empty_object", dir_of("{}")},
        {"no_files", dir_of(R"({"other": 1})")},
        {"files_not_array", dir_of(R"({"files": {"a": 1}})")},
        {"element_not_array", entry(R"("assets/a.png")")},
        {"two_values", entry(R"(["assets/a.png", 0])")},
        {"path_not_string", entry(R"([5, 0, 1])")},
        {"negative_offset", entry(R"(["assets/a.png", -1, 1])")},
        {"fractional_size", entry(R"(["assets/a.png", 0, 1.5])")},
        {"offset_overflow", entry(R"(["assets/a.png", 18446744073709551615, 1])")},
        {"size_overflow", entry(R"(["assets/a.png", 0, 9223372036854775807])")},
        {"empty_path", entry(R"(["", 0, 1])")},
        {"absolute_path", entry(R"(["/etc/passwd", 0, 1])")},
        {"climbing_path", entry(R"(["assets/../../outside.txt", 0, 1])")},
        {"dot_segment", entry(R"(["assets/./a.png", 0, 1])")},
        {"empty_segment", entry(R"(["assets//a.png", 0, 1])")},
        {"trailing_separator", entry(R"(["assets/ui/", 0, 1])")},
        {"backslash", entry(R"(["assets\\a.png", 0, 1])")},
        {"zero_byte", entry(R"(["assets/a\u0000.png", 0, 1])")},
        {"good_then_bad", entry(R"(["assets/first.png", 0, 1], ["..", 0, 1])")},
        {"path_an_array", entry(R"([["assets/a.png"], 0, 1])")},
        {"files_only_deeper", dir_of(R"({"other": {"files": [["assets/a.png", 0, 1]]}})")},
        {"files_named_twice_last_bad", dir_of(R"({"files": [["assets/a.png", 0, 1]], "files": 5})")},
        {"trailing_text", dir_of(R"({"files": []} [])")},
        {"text", "this is a text file, not a bundle"},
    };
    for (const auto& [name, bytes] : rejected) dir.write("assets/" + std::string(name) + ".qma", bytes);
    // A folder whose name ends in .qma is reported like a bad bundle rather than skipped or
    // entered.
    fs::create_directory(dir.path() / "assets/folder.qma");
    // A name the folder holds is outside text: its line must not clear the player's terminal or
    // start a line of its own.
    const std::string escaping = "clear\033[2J\nassets: forged.qma";
    dir.write("assets/" + escaping, "junk");
    // Sorts after every refused name, so it is reached only if the mount carries on past each
    // failure.
    write_bundle("zz_good.qma", {{"assets/good.png", "good"}});
    // Other names are not bundles at all and are passed over without a word.
    dir.write("assets/old.qma.bak", "junk");
    // The suffix is matched with its case, so this junk file must not add a line to the output.
    dir.write("assets/SHOUT.QMA", "junk");

    testing::internal::CaptureStderr();
    ASSERT_TRUE(mount());
    const std::string err = testing::internal::GetCapturedStderr();

    std::string expected;
    std::vector<std::string> names;
    for (const auto& r : rejected) names.push_back(std::string(r.first) + ".qma");
    names.push_back("folder.qma");
    names.push_back(escaping);
    // The messages must come out in byte order of the file names, whatever order the folder is
    // read in, so the expected text is built from a sorted list.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        // The escape character and the newline each become one '?', and the printable rest is
        // kept. The name therefore stays on a single line, and its "assets: forged.qma" cannot
        // pass for a message of its own.
        const std::string shown = n == escaping ? "clear?[2J?assets: forged.qma" : n;
        expected += "assets: assets/" + shown + " is not a bundle this game can read\n";
    }
    EXPECT_EQ(err, expected);
    EXPECT_EQ(read("assets/good.png"), "good");
    EXPECT_FALSE(quillmere::asset_exists("assets/first.png")) << "a rejected bundle adds nothing";
}

TEST_F(bundles, nothing_is_installed_when_no_bundle_indexes_a_file) {
    // Has to run before the first dir.write, while the temporary folder still has no assets
    // directory.
    EXPECT_FALSE(mount()) << "no assets folder";
    dir.write("assets/empty.qma", build_bundle({}, bundle_key));
    dir.write("assets/loose.txt", "loose");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mount());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << "an empty bundle is no error";
    dir.write("assets/bad.qma", "not a bundle at all");
    // The return value is false here as it was for the empty bundle, so stderr is the only sign
    // that a bundle was refused. The loose file must still be readable afterwards.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(mount());
    EXPECT_NE(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(read("assets/loose.txt"), "loose");
}

TEST_F(bundles, damaged_stored_files_read_as_nothing_without_falling_back_to_disk) {
    // Offsets past the end, a payload that does not unseal, and a bundle cut short after mounting.
    const std::string directory =
        R"({"files": [["assets/past_end.png", 100, 10], ["assets/bad_seal.png", 0, 40], ["assets/fine.png", 40, 4]]})";
    // Seven payload bytes with a claimed plain length of 1000, so the unsealing has to fail. The
    // bundle still mounts, because stored files are not unsealed at mount.
    const std::string bad_seal = quillmere::tools::seal_raw(0, 1000, std::string(7, 'x'), bundle_key, {});
    // The directory above is written with this size in it: the bad file takes bytes 0 to 39 and
    // "fine" starts at 40. If the seal's layout changes, this stops the test before the offsets
    // mislead.
    ASSERT_EQ(bad_seal.size(), 40u);
    dir.write("assets/d.qma", bundle_from_parts(directory, bad_seal + "fine"));
    // A readable copy at the same path would expose any fallback to disk. The entry starts at
    // offset 100 while the data area has 44 bytes, so the read must give nothing.
    dir.write("assets/past_end.png", "on disk");
    ASSERT_TRUE(mount());
    EXPECT_EQ(quillmere::read_asset("assets/past_end.png"), std::nullopt);
    // Existence is answered from the index alone, so a path can exist and still not be readable.
    EXPECT_TRUE(quillmere::asset_exists("assets/past_end.png"));
    EXPECT_EQ(quillmere::read_asset("assets/bad_seal.png"), std::nullopt);
    EXPECT_EQ(read("assets/fine.png"), "fine");
    // Takes off the last two bytes, leaving "fi" of "fine". The index was made before the cut, so
    // the read itself has to notice that the range is no longer whole.
    fs::resize_file(dir.path() / "assets/d.qma", fs::file_size(dir.path() / "assets/d.qma") - 2);
    EXPECT_EQ(quillmere::read_asset("assets/fine.png"), std::nullopt);
}

TEST_F(bundles, claims_the_file_cannot_back_are_refused_before_allocating) {
    if (!qm_test::address_space_capped_runs) GTEST_SKIP() << "no address-space cap under AddressSanitizer";
    constexpr std::size_t cap = std::size_t{64} << 20;
    // The first size is 2^40 bytes, 1 TiB, against a four-byte data area. The second entry is read
    // under the same cap to show that the cap leaves room for an ordinary read, so the first
    // result is a refusal and not a lack of memory.
    const std::string directory = R"({"files": [["assets/huge.png", 0, 1099511627776], ["assets/fine.png", 0, 4]]})";
    dir.write("assets/d.qma", bundle_from_parts(directory, "fine"));
    ASSERT_TRUE(mount());
    EXPECT_EQ(qm_test::run_with_memory_cap(cap, [] { return quillmere::read_asset("assets/huge.png") ? 1 : 0; }), 0);
    EXPECT_EQ(qm_test::run_with_memory_cap(cap, [] { return quillmere::read_asset("assets/fine.png") ? 1 : 0; }), 1);
    quillmere::unmount_bundles();

    // A directory length past the end, and a 52-byte bundle whose sealed directory claims 2 GiB.
    std::string long_directory = bundle_from_parts("{}", "");
    // Index 8 + 3 is the fourth byte of the little-endian length behind the eight-byte magic.
    // Setting it to 1 adds 2^24 to the real length of 2.
    long_directory[8 + 3] = 1;  // 16 MiB
    const std::string packed = quillmere::tools::zlib_compress("{}");
    // The payload inflates to the two bytes {} but the seal claims 2^31 - 1, so a reader that
    // sized its buffer from the claim would exceed the 64 MiB cap.
    const std::string bomb = bundle_from_parts(quillmere::tools::seal_raw(1, (std::uint64_t{1} << 31) - 1, packed, bundle_key, {}), "");
    for (const std::string& bytes : {long_directory, bomb}) {
        dir.write("assets/d.qma", bytes);
        EXPECT_EQ(qm_test::run_with_memory_cap(cap, [this] { return mount() ? 1 : 0; }), 0) << bytes.size();
    }
}

// A sealed directory may inflate a thousandfold: its plain length and its count of files are held
// to caps before anything is built for them, and a bundle past either is refused like any other.
TEST_F(bundles, directories_past_their_caps_are_refused) {
    using quillmere::bundle_max_directory_text;
    using quillmere::bundle_max_entries;
    using quillmere::tools::seal_blob;
    // A directory of exactly `length` bytes listing one file, padded with spaces that deflate to nothing.
    const auto padded = [](std::size_t length) {
        // The 2 taken off below is for the closing quote and brace, which makes the result exactly
        // `length` bytes. `length` must be at least the opening text plus 2, or the unsigned
        // subtraction wraps.
        std::string text = R"({"files": [["assets/padded.txt", 0, 4]], "pad": ")";
        text += std::string(length - text.size() - 2, ' ');
        return text + "\"}";
    };
    // A directory listing `count` empty files.
    const auto listing = [](std::size_t count) {
        std::string text = R"({"files": [)";
        // A comma goes before each element but the first. The names run from f0 to f(count-1), so
        // they are distinct, and offset 0 with size 0 needs no data behind it.
        for (std::size_t i = 0; i < count; ++i) text += (i ? ",[\"assets/f" : "[\"assets/f") + std::to_string(i) + "\",0,0]";
        return text + "]}";
    };
    const std::string over_text = padded(bundle_max_directory_text + 1);
    struct row {
        const char* name;
        std::string directory;  // as stored
        // Null also means that the bundle must be refused; the loop below takes the expected mount
        // result from it.
        const char* listed;     // a file it lists, when it mounts
    };
    // Each cap is tried at its exact value and one past it. The overlong text appears sealed and
    // plain, because the limit must hold in both forms. Expecting assets/f65535 needs a cap of at
    // least 65536 files.
    const std::vector<row> rows = {
        {"at_the_length_cap", seal_blob(padded(bundle_max_directory_text), bundle_key), "assets/padded.txt"},
        {"past_the_length_cap", seal_blob(over_text, bundle_key), nullptr},
        {"plain_past_the_length_cap", over_text, nullptr},
        {"at_the_file_cap", seal_blob(listing(bundle_max_entries), bundle_key), "assets/f65535"},
        {"past_the_file_cap", seal_blob(listing(bundle_max_entries + 1), bundle_key), nullptr},
    };
    ASSERT_LT(rows[1].directory.size(), 64u << 10) << "a small file";
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        dir.write("assets/d.qma", bundle_from_parts(r.directory, "data"));
        testing::internal::CaptureStderr();
        EXPECT_EQ(mount(), r.listed != nullptr);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  r.listed ? "" : "assets: assets/d.qma is not a bundle this game can read\n");
        if (r.listed) {
            EXPECT_TRUE(quillmere::asset_exists(r.listed));
        }
        // The same file name is used for each row, so the previous row's index must be gone before
        // the next mount is judged.
        quillmere::unmount_bundles();
    }
    if (qm_test::address_space_capped_runs) {
        // Repeats the sealed overlong directory with only 16 MiB of address space: the refusal has
        // to come before the text is inflated. The message was checked in the loop, so the
        // captured output is dropped here.
        dir.write("assets/d.qma", bundle_from_parts(rows[1].directory, "data"));
        testing::internal::CaptureStderr();
        EXPECT_EQ(qm_test::run_with_memory_cap(std::size_t{16} << 20, [this] { return mount() ? 1 : 0; }), 0);
        testing::internal::GetCapturedStderr();
    }

    // The bundler refuses to make what the game would refuse to read.
    std::vector<bundle_file> many(bundle_max_entries + 1);
    // Starts one file over the cap with distinct paths, so only the count can be refused. Dropping
    // the last one leaves exactly the cap, which must build.
    for (std::size_t i = 0; i < many.size(); ++i) many[i].path = "assets/f" + std::to_string(i);
    EXPECT_THROW(build_bundle(many, bundle_key), std::invalid_argument);
    many.pop_back();
    EXPECT_NO_THROW(build_bundle(many, bundle_key, {true, false, true}));
}

// A stored file may inflate a thousandfold: what it would make is held to a cap, checked before
// anything is inflated, and the JSON a data file holds to a count of values, checked before it is
// parsed; the game's read path reports either as for any file it cannot have.
TEST_F(bundles, files_past_what_a_reader_may_make_are_refused_before_it_is_made) {
    using quillmere::bundle_max_file_length;
    using quillmere::tools::seal_raw;
    using quillmere::tools::zlib_repeated;
    // Spaces in an empty list, `length` bytes in all: about a thousandth of that deflated.
    const auto spaces = [](std::uint64_t length) {
        // Takes 2 off for the brackets, so the claimed length is the true one and the text is
        // valid JSON. Nothing but the length cap can then refuse it.
        return seal_raw(1, length, zlib_repeated("[", " ", length - 2, "]"), bundle_key, {});
    };
    const std::string past_cap = spaces(bundle_max_file_length + 1);
    ASSERT_LT(past_cap.size(), 128u << 10) << "a small file";
    std::string many_values = "{\"monster_slots\": [0";
    // With the zero already in the list this makes max_level_values + 1 zeros, which is over the
    // limit even if the object and the list are not counted.
    for (std::size_t i = 0; i < quillmere::max_level_values; ++i) many_values += ",0";
    many_values += "]}";
    const std::string many = quillmere::tools::seal_blob(many_values, bundle_key);
    // nlohmann::json turns a brace list into an object when each element is a pair that starts
    // with a string. "files" and its list form such a pair; the inner lists have three values and
    // so stay arrays, as the directory needs. The second offset is the first file's size because
    // the two blobs are joined in that order.
    const std::string directory = nlohmann::json{
        {"files",
         {{"levels/past_cap.json", 0, past_cap.size()},
          {"levels/many_values.json", past_cap.size(), many.size()}}}}.dump();
    dir.write("assets/d.qma", bundle_from_parts(directory, past_cap + many));
    // The bundler writes a file at the cap, and the game reads it whole.
    write_bundle("e.qma", {{"assets/at_cap.txt", std::string(bundle_max_file_length, ' ')}});
    ASSERT_LT(fs::file_size(dir.path() / "assets/e.qma"), 1u << 20);
    ASSERT_TRUE(mount());

    // A refused read would count as size 0 here, so the comparison also proves that the file was
    // found.
    EXPECT_EQ(quillmere::read_asset("assets/at_cap.txt").value_or("").size(), bundle_max_file_length);
    EXPECT_TRUE(quillmere::asset_exists("levels/past_cap.json"));
    EXPECT_FALSE(quillmere::read_asset("levels/past_cap.json").has_value());
    // Catches only std::runtime_error. std::bad_alloc is not one, so running out of memory escapes
    // instead of passing for an ordinary load failure.
    const auto load_error = [](const std::string& path) -> std::string {
        try {
            quillmere::load_level(path);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return "loaded";
    };
    // The two files fail at different stages: the overlong one is refused by the read and looks
    // like a file that cannot be opened, while the other is read in full and then stopped by the
    // count of values.
    EXPECT_EQ(load_error("levels/past_cap.json"), "could not open level levels/past_cap.json");
    EXPECT_EQ(load_error("levels/many_values.json"),
              "could not parse level levels/many_values.json: JSON holds more than " +
                  std::to_string(quillmere::max_level_values) + " values");
    if (qm_test::address_space_capped_runs) {
        constexpr std::size_t cap = std::size_t{16} << 20;
        for (const char* path : {"levels/past_cap.json", "levels/many_values.json"}) {
            // Zero means that the load ended in an ordinary error within 16 MiB; a successful load
            // would give 1.
            const int status = qm_test::run_with_memory_cap(cap, [&] { return load_error(path) == "loaded" ? 1 : 0; });
            EXPECT_EQ(status, 0) << path;
        }
    }

    // The bundler refuses to make what the game would refuse to read.
    EXPECT_THROW(build_bundle({{"assets/big.bin", std::string(bundle_max_file_length + 1, ' ')}}, bundle_key),
                 std::invalid_argument);
}

TEST_F(bundles, paths_outside_the_mounted_tree_come_from_the_disk) {
    // The bundle holds a key under another top folder: it is served only inside the program folder.
    write_bundle("a.qma", {{"assets/a.txt", "bundled"}, {"levels/town.json", "bundled level"}});
    qm_test::temp_folder elsewhere;
    // Has the same tail, assets/a.txt, as a key in the bundle. Matching by the end of the path
    // instead of by its place in the tree would return "bundled".
    const auto outside = elsewhere.write("assets/a.txt", "outside");
    ASSERT_TRUE(mount());
    EXPECT_EQ(read(outside.string()), "outside");
    // Climbs out of the program folder and down into the other one: from /t/p, the file
    // /t/q/assets/a.txt becomes ../q/assets/a.txt.
    EXPECT_EQ(read("../" + outside.lexically_relative(fs::current_path().parent_path()).generic_string()), "outside");
    EXPECT_EQ(read("levels/town.json"), "bundled level") << "keys are relative to the folder holding assets";
    EXPECT_EQ(quillmere::read_asset("/"), std::nullopt);
    // The explicit length of 14 keeps the zero byte and the x after it. If the path were cut at
    // the zero byte it would name assets/a.txt, which the bundle does hold.
    EXPECT_EQ(quillmere::read_asset(std::string("assets/a.txt\0x", 14)), std::nullopt);
}

TEST_F(bundles, every_cut_and_flipped_byte_is_survived) {
    const std::string whole = build_bundle({{"assets/a.json", std::string(300, 'a')}, {"assets/b.png", "png"}}, bundle_key);
    // The fixed seed makes the damage the same on each run, so a failing length can be reproduced.
    std::mt19937 gen(7);
    testing::internal::CaptureStderr();
    // Tries each length from nothing to the whole bundle. Odd lengths also get one byte
    // overwritten; even ones are only cut. Damaged bytes may still mount, so no result is
    // expected, only that mounting, reading and listing return.
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        std::string damaged = whole.substr(0, n);
        if (n % 2 == 1 && n > 0) damaged[gen() % n] = static_cast<char>(gen());
        dir.write("assets/cut.qma", damaged);
        if (mount()) {
            (void)quillmere::read_asset("assets/a.json");
            (void)quillmere::list_asset_folder("assets");
        }
        quillmere::unmount_bundles();
    }
    testing::internal::GetCapturedStderr();
    // The undamaged bundle must mount and read correctly afterwards, which shows that the failed
    // rounds left nothing behind.
    dir.write("assets/cut.qma", whole);
    ASSERT_TRUE(mount());
    EXPECT_EQ(read("assets/a.json"), std::string(300, 'a'));
}

TEST(bundle_paths, normalise_and_safety) {
    const std::string cwd = fs::current_path().generic_string();
    // The . is dropped, b is undone by .., the doubled and the trailing slash vanish, and a
    // relative path gets the working folder in front. In the next check the second .. is already
    // at the root and has no effect.
    EXPECT_EQ(quillmere::normalise_path("a/./b/../c//d/"), cwd + "/a/c/d");
    EXPECT_EQ(quillmere::normalise_path("/x/../../y"), "/y");
    EXPECT_EQ(quillmere::normalise_path("/"), "/");
    EXPECT_EQ(quillmere::normalise_path(std::string("a\0b", 3)), "");
    // A leading dot or two dots inside a name are ordinary characters; only a whole segment of .
    // or .. is refused. Bundle paths are refused where normalise_path would tidy them, so a//b
    // fails here.
    for (const char* ok : {"assets/a.png", "a", "assets/.hidden", "assets/a..b/c"})
        EXPECT_TRUE(quillmere::is_safe_bundle_path(ok)) << ok;
    for (const char* bad : {"", "/a", "a/", "./a", "a/./b", "a/../b", "..", "a//b", "a\\b"})
        EXPECT_FALSE(quillmere::is_safe_bundle_path(bad)) << bad;
}

}  // namespace
