/*
 * Checks the rules by which a release list is read, refused, written and read back from a program
 * folder. Small builders make the JSON text, and most tests run it through a table that pairs each
 * input with the result it must give, printing the input of a row that fails. The rules build up:
 * first a single path and a single digest, then whole lists with the reasons for refusing them,
 * then the written text, which must parse back to an equal manifest, and last the installed
 * record. The tests share only constant data and make their own folders, so they can run in any
 * order.
 */
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

#include "launcher/manifest.hpp"
#include "tests/support/release_fixture.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

using quillmere::launcher::is_digest;
using quillmere::launcher::is_safe_path;
using quillmere::launcher::manifest;
using quillmere::launcher::manifest_to_json;
using quillmere::launcher::parse_manifest;
using quillmere::launcher::read_installed;

// Has the shape is_digest takes, so an entry that carries it can be refused only for something
// else.
const std::string d64(64, 'a');

// Each argument goes into the text as raw JSON, so the caller brings the quotes. That lets a row
// try a value of the wrong type: one_file("7") gives "path":7, while a path of a needs its own
// quotes around it.
std::string one_file(const std::string& path, const std::string& size = "1", const std::string& sha = "\"" + std::string(64, 'a') + "\"") {
    return R"({"files":[{"path":)" + path + R"(,"size":)" + size + R"(,"sha256":)" + sha + "}]}";
}

// A manifest listing these paths, each with a valid size and digest.
std::string files_of(std::initializer_list<std::string> paths) {
    // Needs at least one path: the last character is overwritten below, and with no entries that
    // would be the opening bracket.
    std::string text = R"({"files":[)";
    // Paths go between the quotes unescaped, so one holding a quote or a backslash would change
    // the JSON itself; such paths are tried through one_file, with their JSON escapes written out.
    for (const auto& p : paths) text += R"({"path":")" + p + R"(","size":1,"sha256":")" + d64 + R"("},)";
    // Turns the comma after the last entry into the list's closing bracket: "...}," becomes
    // "...}]".
    text.back() = ']';
    return text + "}";
}

// Repeats a piece of several bytes, which std::string's own count-and-character constructor cannot
// do. A count of zero gives an empty string.
std::string repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

TEST(is_safe_path, table) {
    struct row {
        std::string path;
        bool safe;
    };
    // A reserved name counts only as the whole first part of a path: "installed.json/c" is
    // refused, but "installed.jsonx" and "sub/installed.json" are not. The path with a zero byte
    // is given its length, 3, because a plain literal would end at that byte and test "a", which
    // is safe.
    const row rows[] = {
        {"a", true}, {"data/.hidden", true}, {"a/b.", true}, {"...", true}, {"a b/ü.txt", true},
        {"installed.jsonx", true}, {"sub/installed.json", true}, {"x/.update", true}, {".updates", true},
        {"", false}, {"/x", false}, {"\\x", false}, {"C:x", false}, {"a:b", false}, {"../x", false},
        {"a/../b", false}, {"a//b", false}, {"./a", false}, {"a/./b", false}, {".", false}, {"..", false},
        {"a\\b", false}, {"a/", false}, {std::string("a\0b", 3), false},
        // the updater's own files, and folders of their names, whatever the case
        {"installed.json", false}, {"installed.json.new", false}, {".update", false}, {".update/" + d64, false},
        {"installed.json/c", false}, {"installed.json.new/c", false}, {".update/installed.json/c", false},
        {"Installed.JSON", false}, {"INSTALLED.json.New/c", false}, {".UPDATE/x", false},
        // the left-overs every start deletes
        {"quillmere-launcher.old", false}, {"Quillmere Launcher.exe.old", false}, {"quillmere-online.exe/x", false},
        {"QUILLMERE-LAUNCHER.OLD", false},
        // the programs: files, never folders
        {"quillmere-launcher", true}, {"quillmere-online", true}, {"quillmere-launcher/c", false},
        {"quillmere-online/c", false}, {"Quillmere-Launcher/c/d", false}, {".update/quillmere-launcher/c", false},
        {"quillmere-launcher.d/c", true}, {"sub/quillmere-launcher/c", true}, {"sub/installed.json/c", true},
    };
    // Expects rather than asserts, so one wrong row does not hide those after it; the quotes make
    // an empty path visible in the message.
    for (const auto& r : rows) EXPECT_EQ(is_safe_path(r.path), r.safe) << '"' << r.path << '"';
}

TEST(is_digest, only_64_hex_digits) {
    EXPECT_TRUE(is_digest(std::string(64, 'f')));
    EXPECT_TRUE(is_digest(std::string(64, 'F')));
    EXPECT_TRUE(is_digest("0123456789abcdefABCDEF" + std::string(42, '0')));
    EXPECT_FALSE(is_digest(std::string(63, 'a')));
    EXPECT_FALSE(is_digest(std::string(65, 'a')));
    // 22 characters and 42 more make exactly 64, so the length is right and only the look at each
    // character can refuse it.
    EXPECT_FALSE(is_digest("../../../../etc/passwd" + std::string(42, 'a')));
    EXPECT_FALSE(is_digest(std::string(63, 'a') + "g"));
}

TEST(parse_manifest, accepted_and_rejected_texts) {
    struct row {
        std::string text;
        bool accepted;
    };
    // The version may be left out but must be a string when present, and "files" must be there,
    // though null or an object will do. In the raw strings a backslash escape is JSON's, undone by
    // the parser: "a\\b" arrives as a path with one backslash. For the row with "ab." and "ab-",
    // byte order is ab, ab-c/d, ab.c, ab/c, so comparing only neighbours in a sorted list would
    // miss that ab is the folder of ab/c.
    const row rows[] = {
        {R"({"files":[]})", true},
        {R"({"files":null})", true},
        {R"({"files":{}, "other": [1, {"x": null}]})", true},
        {R"( {"version":"1.2","files":[]} )", true},
        {one_file(R"("data/.hidden")"), true},
        {one_file(R"("...")"), true},
        {one_file(R"("a")", "1", "\"" + std::string(64, 'A') + "\""), true},  // upper case reads; never matches later
        {one_file(R"("a")", "1", "\"" + std::string(64, 'z') + "\""), false},  // not hexadecimal
        {one_file(R"("a")", "1", "\"" + std::string(63, 'a') + "-\""), false},
        {one_file(R"("a")", "1", "\"" + std::string(63, 'a') + "/\""), false},
        {R"({})", false},
        {R"([])", false},
        {R"("x")", false},
        {R"({"version":1,"files":[]})", false},
        {R"({"version":null,"files":[]})", false},
        {R"({"files":[]} x)", false},
        {R"({"files":[]} // note)", false},
        {R"({"files":[1]})", false},
        {R"({"files":5})", false},
        {"{\"version\":\"\xff\",\"files\":[]}", false},
        {one_file(R"("../x")"), false},
        {one_file(R"("/x")"), false},
        {one_file(R"("\\x")"), false},
        {one_file(R"("C:x")"), false},
        {one_file(R"("a//b")"), false},
        {one_file(R"("./a")"), false},
        {one_file(R"("a/./b")"), false},
        {one_file(R"("a\\b")"), false},
        {one_file(R"("a/")"), false},
        {one_file(R"("a\u0000b")"), false},
        {one_file(R"("installed.json")"), false},
        {one_file(R"(".update/x")"), false},
        {one_file(R"(7)"), false},
        {one_file(R"("a")", R"("1")"), false},
        {one_file(R"("a")", "null"), false},
        {one_file(R"("a")", "1", "\"" + std::string(63, 'a') + "\""), false},
        {one_file(R"("a")", "1", "\"" + std::string(65, 'a') + "\""), false},
        {one_file(R"("a")", "1", "[1]"), false},
        {R"({"files":[{"size":1,"sha256":")" + d64 + R"("}]})", false},
        {R"({"files":[{"path":"a","sha256":")" + d64 + R"("}]})", false},
        {R"({"files":[{"path":"a","size":1}]})", false},
        // a later duplicate key wins, as the library reads objects
        {R"({"files":[{"path":"a","path":{"deep":[1]},"size":1,"sha256":")" + d64 + R"("}]})", false},
        {R"({"files":[{"path":{"deep":[1]},"path":"a","size":1,"sha256":")" + d64 + R"("}]})", true},
        // another entry's ".new" or ".old": the launcher works under names of its own, never these
        {files_of({"a", "a.new"}), true},
        {files_of({"b/a.old", "b/a"}), true},
        {files_of({"ab", "ab.new/c", "ab.old/d"}), true},
        {files_of({"a.new"}), true},
        // names up to the 255 bytes a file system takes
        {files_of({std::string(255, 'n'), "d/" + std::string(255, 'n') + "/" + std::string(255, 'm')}), true},
        {files_of({repeat("\u20AC", 85)}), true},  // bytes count, not letters: 85 three-byte euro signs
        {files_of({repeat("\u20AC", 86)}), false},
        {files_of({std::string(256, 'n')}), false},
        {files_of({"d/" + std::string(256, 'n')}), false},
        {files_of({std::string(256, 'n') + "/c"}), false},
        // a path that another entry needs as its folder
        {files_of({"ab", "ab/c"}), false},
        {files_of({"ab/c", "ab"}), false},
        {files_of({"a", "x", "a/b/c"}), false},
        {files_of({"d/a/b", "d/a/b/c/e"}), false},
        {files_of({"ab", "ab.c", "ab-c/d", "ab/c"}), false},  // "ab." and "ab-" sort between "ab" and "ab/"
        {files_of({"a/bc", "a/b.c", "a/b", "a"}), false},
        {files_of({"ab", "abc/d", "ab.c/d", "x/bc", "x/b"}), true},
        // one path named twice, in any case
        {files_of({"ab", "ab"}), false},
        {files_of({"a/b", "x", "a/b"}), false},
        {files_of({"Ab", "ab"}), false},
        {files_of({"data/Ω", "DATA/ω"}), false},
        {files_of({"\u212A", "k"}), false},  // kelvin sign
        {files_of({"\u1E9E", "\u00DF"}), false},  // capital and small sharp s
        {files_of({"stra\u00DFe", "STRASSE"}), true},  // "ss" is not a simple folding of it
        {files_of({"ab", "abc", "ab c", "a/b"}), true},
        // a folder and a file, once case is folded
        {files_of({"Ab", "ab/c"}), false},
        {files_of({"ab", "AB/c"}), false},
        {files_of({"AB/c", "ab"}), false},
        {files_of({"x/Σ", "x/σ/y"}), false},
        {files_of({"a", "A.NEW"}), true},
        {files_of({"B/A.old", "b/a"}), true},
        {"", false},
        {R"({"files":[)", false},
    };
    // Looks only at whether a manifest came back; the reasons and the fields read have tests of
    // their own below.
    for (const auto& r : rows) EXPECT_EQ(parse_manifest(r.text).has_value(), r.accepted) << r.text;
}

// A list that reads as JSON but cannot be installed says why, in words the status line shows;
// a text that is no release list gives no reason.
TEST(parse_manifest, says_why_a_list_cannot_be_installed) {
    struct row {
        std::string text;
        std::string why;
    };
    // Only 252 characters but one byte over the limit, so a check that counted characters would
    // let it through.
    const std::string long_name = std::string(250, 'n') + "\u20AC\u20AC";  // 256 bytes
    // The reason quotes only the overlong name, cut to 60 characters, and not the folder before
    // it. Two spellings that differ in case get other words than one path given twice. A digest
    // that is a string of the wrong kind has a reason, but an entry with its fields missing makes
    // the text no release list, and the reason stays empty.
    const row rows[] = {
        {files_of({"ok", "d/" + long_name}), "the name " + std::string(60, 'n') + "\u2026 is longer than a file system allows (255 bytes)"},
        {files_of({"ab", "ab/c"}), "it names ab both as a file and as the folder of ab/c"},
        {files_of({"x/ab", "x/ab"}), "it names x/ab twice"},
        {files_of({"Ab", "ab"}), "it names Ab and ab, one name where letter case is not told apart"},
        {files_of({".update/x"}), "it names .update/x, which the launcher keeps for itself"},
        {files_of({"installed.json"}), "it names installed.json, which the launcher keeps for itself"},
        {files_of({"a/../b"}), "it names a/../b, which is not a path inside the program folder"},
        {one_file(R"("a")", "1", "\"" + std::string(64, 'z') + "\""), "it gives a no SHA-256 digest"},
        {"{", ""},
        {R"({"files":5})", ""},
        {R"({"files":[{"path":"a"}]})", ""},
    };
    for (const auto& r : rows) {
        // Starts with text in it, so the rows that expect no reason pass only if parse_manifest
        // clears what the caller had there.
        std::string why = "left over";
        EXPECT_FALSE(parse_manifest(r.text, &why)) << r.text;
        EXPECT_EQ(why, r.why) << r.text;
    }
    // The same on success: an accepted list must leave no earlier reason standing.
    std::string why = "left over";
    EXPECT_TRUE(parse_manifest(files_of({"a", "a.new"}), &why));
    EXPECT_EQ(why, "");
}

TEST(parse_manifest, reads_fields_in_order) {
    // The entries are out of alphabetical order on purpose: they must come back as b, a, c, not
    // sorted. Unknown keys, beside the list and inside an entry, are passed over, and a size of 0
    // is valid.
    const auto m = parse_manifest(R"({"version":"v7","extra":{"a":[[[]]]},"files":[
        {"path":"b","size":3,"sha256":")" + d64 + R"(","note":"x"},
        {"path":"a","size":0,"sha256":")" + d64 + R"("},
        {"path":"c","size":3,"sha256":")" + std::string(64, 'F') + R"("}]})");
    // Asserts, because the lines below look inside the result, which would be undefined if it were
    // empty; the count is asserted before indexing for the same reason.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->version, "v7");
    ASSERT_EQ(m->files.size(), 3u);
    EXPECT_EQ(m->files[0].path, "b");
    EXPECT_EQ(m->files[1].path, "a");
    EXPECT_EQ(m->files[2].path, "c");
    EXPECT_EQ(m->files[0].size, 3u);
    EXPECT_EQ(m->files[2].sha256, std::string(64, 'F'));  // as it stands; it never matches a file later
}

TEST(parse_manifest, files_object_reads_member_values_in_key_order) {
    // The key z stands first in the text, yet the entry under a must come out first. The keys only
    // set the order: each path is taken from the entry's own "path" field.
    const auto m = parse_manifest(R"({"files":{"z":{"path":"first-by-key-z","size":1,"sha256":")" + d64 +
                                  R"("},"a":{"path":"first-by-key-a","size":2,"sha256":")" + d64 + R"("}}})");
    ASSERT_TRUE(m);
    ASSERT_EQ(m->files.size(), 2u);
    EXPECT_EQ(m->files[0].path, "first-by-key-a");
    EXPECT_EQ(m->files[1].path, "first-by-key-z");
}

TEST(parse_manifest, size_converts_saturating) {
    struct row {
        std::string json;
        std::uint64_t size;
    };
    // A number out of range is brought to the nearest end rather than refused or wrapped: -1 gives
    // 0, not a huge size, and 18446744073709551616, one more than the largest 64-bit value, gives
    // that largest value. Fractions are cut toward zero, so 2.9 gives 2.
    const row rows[] = {
        {"0", 0}, {"12", 12}, {"18446744073709551615", UINT64_MAX}, {"-1", 0}, {"-9223372036854775808", 0},
        {"2.9", 2}, {"-0.5", 0}, {"1e300", UINT64_MAX}, {"-1e300", 0}, {"18446744073709551616", UINT64_MAX},
    };
    for (const auto& r : rows) {
        const auto m = parse_manifest(one_file(R"("a")", r.json));
        ASSERT_TRUE(m) << r.json;
        EXPECT_EQ(m->files[0].size, r.size) << r.json;
    }
}

TEST(parse_manifest, hostile_nesting_under_ignored_keys_is_cheap_and_harmless) {
    // Two million levels: code that called itself once for each level, to read the value or to
    // free it, would be likely to run out of stack. Under an ignored key the list is still
    // accepted; as the version it is refused, not being a string.
    const std::string deep = std::string(2'000'000, '[') + std::string(2'000'000, ']');
    EXPECT_TRUE(parse_manifest(R"({"x":)" + deep + R"(,"files":[]})"));
    EXPECT_FALSE(parse_manifest(R"({"version":)" + deep + R"(,"files":[]})"));
    EXPECT_FALSE(parse_manifest(std::string(2'000'000, '[')));
}

// Whether a path is another entry's folder is one look-up per entry: a path of 200,000 folders
// reads at once, where a look-up for each of its folders would compare hours of bytes.
TEST(parse_manifest, a_long_deep_path_costs_its_length) {
    // Makes a path of 400,000 bytes. The 255-byte limit is on each name, here one letter, not on
    // the whole path.
    std::string deep;
    for (int i = 0; i < 200'000; ++i) deep += "a/";
    EXPECT_TRUE(parse_manifest(files_of({deep + "b", deep + "c", "a/b"})));
    // Without its last slash the string names the innermost folder, which the two other entries
    // need as a folder, so the list is refused. Above, "a/b" is no other entry's folder and all
    // three stand together.
    EXPECT_FALSE(parse_manifest(files_of({deep + "b", deep + "c", deep.substr(0, deep.size() - 1)})));
}

TEST(manifest_to_json, golden_text) {
    // An empty list stays on one line, and no newline follows the closing brace.
    EXPECT_EQ(manifest_to_json(manifest{"1.0", {}}), "{\n \"files\": [],\n \"version\": \"1.0\"\n}");
    const manifest m{"2 – ü", {{"bin/game", 5, d64}}};
    // Keys come out in alphabetical order, so sha256 stands before size although the struct is
    // filled with the size first. Each level is indented by one space, and letters outside ASCII
    // are written as they are, not as escapes.
    EXPECT_EQ(manifest_to_json(m), "{\n"
                                   " \"files\": [\n"
                                   "  {\n"
                                   "   \"path\": \"bin/game\",\n"
                                   "   \"sha256\": \"" + d64 + "\",\n"
                                   "   \"size\": 5\n"
                                   "  }\n"
                                   " ],\n"
                                   " \"version\": \"2 – ü\"\n"
                                   "}");
}

TEST(manifest_to_json, reads_back_as_the_same_manifest) {
    qm_test::release_fixture r;
    r.add("a", "x").add("dir/b c", "").add("b", "y");
    // Quotes and a line break must be escaped in the writing, or the text would not parse again.
    r.manifest.version = "v\"1\"\n";
    // Added by hand, since no content of that size could be given to add. The largest size would
    // change if it passed through a double on the way, and the upper-case digest must keep its
    // case.
    r.manifest.files.push_back({"big", UINT64_MAX, std::string(64, 'B')});
    // An optional with no value equals no manifest, so a text that failed to parse fails here too.
    EXPECT_EQ(parse_manifest(manifest_to_json(r.manifest)), r.manifest);
}

TEST(read_installed, absent_or_broken_record_reads_empty) {
    qm_test::temp_folder dir;
    // The folder is still empty here: a missing record reads as nothing installed, not as an
    // error.
    EXPECT_EQ(read_installed(dir.path()), manifest{});
    // The last text is sound JSON with a version but no "files"; the result must be wholly empty,
    // so that version must not be kept.
    for (const std::string& text : {std::string(), std::string("{\"files\":["), std::string("{\"version\":\"1\"}")}) {
        dir.write("installed.json", text);
        EXPECT_EQ(read_installed(dir.path()), manifest{}) << text;
    }
    // The file has to go first, as a folder cannot be made where a file of that name stands. A
    // folder in the record's place must also read as nothing installed.
    std::filesystem::remove(dir.path() / "installed.json");
    std::filesystem::create_directory(dir.path() / "installed.json");
    EXPECT_EQ(read_installed(dir.path()), manifest{});
}

TEST(read_installed, reads_what_was_written) {
    qm_test::temp_folder dir;
    qm_test::release_fixture r;
    r.add("a/b", "hello");
    // Set before install_into, which puts the record in the folder: a version changed afterwards
    // would not be in it, and the comparison would fail.
    r.manifest.version = "9";
    r.install_into(dir.path());
    EXPECT_EQ(read_installed(dir.path()), r.manifest);
}

}  // namespace
