/*
 * Exercises the reading of settings from JSON, their writing back to disk, and the overlay of a
 * defaults file on a record. A file that cannot be parsed yields defaults throughout, while a bad
 * member costs only itself. Writes are judged by the bytes on disk and by what lies at the
 * temporary's name afterwards, because a failed write has to leave the old file whole. The overlay
 * tests come last and tie the parts together: the addresses in the record change, yet the written
 * file keeps those read before.
 */
#include "game/app/settings.hpp"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/immutable_folder.hpp"
#include "tests/support/planted.hpp"
#include "tests/support/recorded_writes.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using quillmere::settings;

// Binary mode keeps the bytes as they lie on disk, so comparisons are exact. A file that cannot be
// opened gives an empty string, which the tests below use for a settings file that was never made.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The result is built before the folder object is destroyed, so the file is still there while it
// is read.
settings read_text(const std::string& text) {
    qm_test::temp_folder folder;
    return quillmere::read_settings(folder.write("settings.json", text).string());
}

// The named fields make a failure easy to place; the comparison of the whole serialised text then
// covers the other written fields.
void expect_defaults(const settings& s) {
    const settings d;
    EXPECT_EQ(s.server_host, d.server_host);
    EXPECT_EQ(s.server_port, d.server_port);
    EXPECT_EQ(s.site_url, d.site_url);
    EXPECT_EQ(s.max_fps, d.max_fps);
    EXPECT_EQ(s.bloom, d.bloom);
    EXPECT_TRUE(s.keys.empty());
    EXPECT_EQ(quillmere::settings_text(s), quillmere::settings_text(d));
}

TEST(settings_read, missing_broken_or_non_object_files_give_all_defaults) {
    qm_test::temp_folder folder;
    expect_defaults(quillmere::read_settings((folder.path() / "absent.json").string()));
    expect_defaults(quillmere::read_settings(folder.str()));  // a folder, not a file
    // Each text has to be refused as a whole. Those holding max_fps 30 would show a half-accepted
    // parse at once, because the default is 60.
    for (const char* text : {"", "{", "[1, 2]", "\"x\"", "{\"max_fps\": 30} x", "{\"max_fps\": 30, // no\n}",
                             "/* c */ {\"max_fps\": 30}", "{\"max_fps\": 30,}", "\xff\xfe{}"}) {
        SCOPED_TRACE(text);
        expect_defaults(read_text(text));
    }
}

TEST(settings_read, numbers_are_cut_and_clamped_per_field) {
    // Values out of range move to the nearest bound: 5000 becomes 1000, port 0 becomes 1, volume
    // -1 becomes 0. Whole-number fields also lose their fraction, so 99.9 passes still end at the
    // upper bound of 16. A boolean counts as a number here, true as 1 and false as 0.
    const settings s = read_text(R"({"max_fps": 5000, "server_port": 0, "music_volume": -1,
        "shadow_resolution": 3000, "bloom_passes": 99.9, "prop_distance": -4, "npc_distance": 1e300,
        "monster_distance": 12.5, "max_climb_slope": true, "shadow_distance": false})");
    EXPECT_EQ(s.max_fps, 1000);
    EXPECT_EQ(s.server_port, 1);
    EXPECT_EQ(s.music_volume, 0.0f);
    EXPECT_EQ(s.shadow_resolution, 3000);  // no rounding to a power of two
    EXPECT_EQ(s.bloom_passes, 16);
    EXPECT_EQ(s.prop_distance, 0.0f);
    EXPECT_GT(s.npc_distance, 1e38f);  // no upper bound, but never past the float range
    EXPECT_EQ(s.monster_distance, 12.5f);
    EXPECT_EQ(s.max_climb_slope, 1.0f);
    EXPECT_EQ(s.shadow_distance, 0.0f);

    // The opposite bounds. True counts as 1 and is then raised to the smallest resolution, 256.
    // The number given for bloom_passes is the largest unsigned 64-bit value, which would turn
    // into -1 if narrowed to a signed type; it has to end at 16, not at the lower bound.
    const settings t = read_text(R"({"server_port": 70000.9, "max_fps": -3.9, "music_volume": 7,
        "shadow_resolution": true, "bloom_passes": 18446744073709551615, "server_host": ""})");
    EXPECT_EQ(t.server_port, 65535);
    EXPECT_EQ(t.max_fps, 0);
    EXPECT_EQ(t.music_volume, 1.0f);
    EXPECT_EQ(t.shadow_resolution, 256);
    EXPECT_EQ(t.bloom_passes, 16);
    EXPECT_EQ(t.server_host, "");  // an empty string is taken
}

TEST(settings_read, a_member_of_the_wrong_type_costs_only_its_own_field) {
    // Good members stand among the bad ones: port 9000 and fullscreen must still arrive, which
    // shows that the reader goes on after a mismatch. Text is not converted, so "30" leaves
    // max_fps at 60, whereas true is taken as 1 for bloom_threshold.
    const settings s = read_text(R"({"bloom": 1, "bloom_threshold": true, "server_host": 42, "server_port": 9000,
        "notes_seen": ["x"], "vsync": "false", "fullscreen": true, "site_url": null, "keys": [1],
        "max_fps": "30", "unknown": {"deep": [1, 2, 3]}})");
    EXPECT_TRUE(s.bloom);
    EXPECT_EQ(s.bloom_threshold, 1.0f);
    EXPECT_EQ(s.server_host, "127.0.0.1");
    EXPECT_EQ(s.server_port, 9000);
    EXPECT_EQ(s.notes_seen, "");
    EXPECT_TRUE(s.vsync);
    EXPECT_TRUE(s.fullscreen);
    EXPECT_EQ(s.site_url, quillmere::default_site_url);
    EXPECT_TRUE(s.keys.empty());
    EXPECT_EQ(s.max_fps, 60);
}

TEST(settings_read, keys_keep_integer_members_under_any_name) {
    const settings s = read_text(
        R"({"keys": {"slot_1": 76, "rest": 67.5, "nobody": 3, "target": "9", "page_2": -7, "huge": 9999999999}})");
    // 67.5 and the text "9" are dropped since they are not integers, not cut or converted.
    // 9999999999 is an integer but too large for 32 bits, so it is held at 2147483647. Negative
    // codes pass unchanged.
    const std::map<std::string, std::int32_t> want{{"slot_1", 76}, {"nobody", 3}, {"page_2", -7}, {"huge", 2147483647}};
    EXPECT_EQ(s.keys, want);

    // The next write keeps the member of no action.
    qm_test::temp_folder folder;
    const std::string path = (folder.path() / "settings.json").string();
    quillmere::write_settings(s, path);
    EXPECT_EQ(quillmere::read_settings(path).keys, want);
}

TEST(settings_write, defaults_print_twenty_members_in_byte_order) {
    // Byte order puts shadow_distance before shadows, because the underscore sorts below the
    // letter s. The long fractions are the float 0.6 widened to double, and floats with a whole
    // value keep their ".0".
    const std::string want =
        "{\n"
        "  \"bloom\": true,\n"
        "  \"bloom_intensity\": 0.6000000238418579,\n"
        "  \"bloom_passes\": 4,\n"
        "  \"bloom_threshold\": 1.0,\n"
        "  \"fullscreen\": false,\n"
        "  \"keys\": {},\n"
        "  \"max_climb_slope\": 50.0,\n"
        "  \"max_fps\": 60,\n"
        "  \"monster_distance\": 140.0,\n"
        "  \"music_volume\": 0.6000000238418579,\n"
        "  \"notes_seen\": \"\",\n"
        "  \"npc_distance\": 160.0,\n"
        "  \"prop_distance\": 220.0,\n"
        "  \"server_host\": \"127.0.0.1\",\n"
        "  \"server_port\": 7777,\n"
        "  \"shadow_distance\": 120.0,\n"
        "  \"shadow_resolution\": 1024,\n"
        "  \"shadows\": false,\n"
        "  \"site_url\": \"https://quillmere.online\",\n"
        "  \"vsync\": true\n"
        "}\n";
    qm_test::temp_folder folder;
    const fs::path path = folder.path() / "deep" / "er" / "settings.json";  // missing folders are made
    quillmere::write_settings(settings{}, path.string());
    EXPECT_EQ(slurp(path), want);
    // A temporary still present would mean that the write had not ended with its rename.
    EXPECT_FALSE(fs::exists(path.string() + ".tmp"));
}

TEST(settings_write, round_trips_byte_identically_and_drops_find_server) {
    qm_test::temp_folder folder;
    const std::string path = (folder.path() / "settings.json").string();
    settings s;
    s.server_host = "h\xc3\xa9te";  // UTF-8 stays UTF-8
    s.keys = {{"slot_2", 81}, {"autorun", 88}};
    s.notes_seen = "Winter \"update\"";
    // Set to true so that both its absence from the text and the false read back mean something.
    s.find_server = true;
    // 0.1 has no exact float form; its widened value is what gets printed, and it narrows back to
    // the same float, so an exact comparison holds.
    s.prop_distance = 0.1f;
    s.bloom = false;
    s.max_fps = 0;
    // Records the disk operations so their order can be checked. The data must be flushed before
    // the rename, or a crash could leave the final name on a file whose contents never reached the
    // disk.
    qm_test::recorded_writes disk;
    quillmere::write_settings(s, path, disk.ops());
    EXPECT_TRUE(disk.flushed_before_rename(path)) << disk.listing();
    const std::string first = slurp(path);
    EXPECT_EQ(first.find("find_server"), std::string::npos);
    EXPECT_NE(first.find("\"h\xc3\xa9te\""), std::string::npos);

    const settings back = quillmere::read_settings(path);
    EXPECT_FALSE(back.find_server);
    EXPECT_EQ(back.keys, s.keys);
    EXPECT_EQ(back.notes_seen, s.notes_seen);
    EXPECT_EQ(back.prop_distance, 0.1f);
    // The file already exists by now, so these writes replace it. A record read back and written
    // again must not drift by a byte.
    quillmere::write_settings(back, path);
    EXPECT_EQ(slurp(path), first);
    quillmere::write_settings(back, path);
    EXPECT_EQ(slurp(path), first);
}

TEST(settings_write, failures_throw_and_leave_the_old_file) {
    qm_test::temp_folder folder;
    const std::string path = (folder.path() / "settings.json").string();
    // 144 and 30 differ, so the saved bytes tell which of the two records is on disk.
    settings old;
    old.max_fps = 144;
    quillmere::write_settings(old, path);
    const std::string before = slurp(path);
    settings next;
    next.max_fps = 30;

    // The temporary file cannot be opened: a folder stands in its place.
    fs::create_directory(path + ".tmp");
    try {
        quillmere::write_settings(next, path);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "could not write settings " + path + ": a folder named settings.json.tmp lies beside it");
    }
    EXPECT_EQ(slurp(path), before);
    // The folder has to go, because the next stage expects nothing at the temporary's name.
    fs::remove(path + ".tmp");

    // Text that is not UTF-8 cannot be serialised; nothing reaches the disk.
    settings broken = next;
    // The byte 0xff occurs nowhere in valid UTF-8, so the JSON library refuses to print this key.
    // Its type_error is not a std::runtime_error, so a caller that catches only the latter would
    // miss it.
    broken.keys["\xff"] = 1;
    EXPECT_THROW(quillmere::write_settings(broken, path), nlohmann::json::type_error);
    EXPECT_EQ(slurp(path), before);
    EXPECT_FALSE(fs::exists(path + ".tmp"));

    // The rename fails: the target is a folder that is not empty.
    const std::string blocked = (folder.path() / "blocked").string();
    fs::create_directories(fs::path(blocked) / "inside");
    try {
        quillmere::write_settings(next, blocked);
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        const std::string text = e.what();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. The system's own reason follows the prefix and is not spelled out; the length
        // check only asks that there is one.
        EXPECT_EQ(text.rfind("could not replace settings " + blocked + ": ", 0), 0u) << text;
        EXPECT_GT(text.size(), ("could not replace settings " + blocked + ": ").size());
    }
    EXPECT_TRUE(fs::is_directory(blocked));
    EXPECT_FALSE(fs::exists(blocked + ".tmp")) << "no second settings file beside the first";
}

// What the system will not let change (`chattr +i`, which stops root too): the settings file, a
// file at its temporary's name, the folder the settings folder is to be made in. Each is said with
// its own reason and what stands in the way, the old file stays whole, and no temporary of the
// game's is left beside it.
TEST(settings_write, what_the_system_will_not_change_is_said_with_its_reason_and_leaves_no_temporary) {
    // One obstacle for each row. The reasons array below runs in the same order and is read with
    // the same index, so a new row needs a reason at the same place.
    struct row {
        const char* what;
        const char* immutable;  // relative to the user folder
        const char* said;       // after "...<path>: "
        bool temporary_stays;   // the one that lay there before, which could not go
    };
    const row rows[] = {
        {"the settings file", "quillmere/settings.json", "could not replace settings", false},
        {"a file at the temporary's name", "quillmere/settings.json.tmp", "could not write settings", true},
        {"the folder the settings folder is made in", ".", "could not write settings", false},
    };
    // Taken from the system's error text instead of being written out, since the wording differs
    // between platforms.
    const std::string not_permitted = std::error_code(EPERM, std::generic_category()).message();
    const std::string reasons[] = {not_permitted,
                                   "a file named settings.json.tmp lies beside it and cannot be removed: " + not_permitted,
                                   not_permitted};
    settings next;
    next.max_fps = 30;
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const row& r = rows[i];
        SCOPED_TRACE(r.what);
        qm_test::temp_folder user;
        const fs::path path = user.path() / "quillmere" / "settings.json";
        std::string before;
        // For "." nothing is written beforehand, because the quillmere folder must not exist yet.
        // The text in before then stays empty and matches what slurp gives for a missing file.
        if (std::string(r.immutable) != ".") {
            settings old;
            old.max_fps = 144;
            quillmere::write_settings(old, path.string());
            before = slurp(path);
            // Planted after the first write, which leaves nothing at that name when it succeeds.
            if (std::string(r.immutable).ends_with(".tmp")) user.write(r.immutable, "a left-over");
        }
        const fs::path fixed = user.path() / r.immutable;
        // Setting the attribute needs support from the file system and enough rights. Where it is
        // refused, the whole test ends here with a note, not only this row.
        if (const int error = qm_test::set_immutable(fixed, true); error != 0) {
            std::cout << "skipped: no immutable files here: " << std::error_code(error, std::generic_category()).message() << "\n";
            return;
        }
        // Declared after the temporary folder and therefore destroyed before it, also when an
        // exception passes through. An immutable entry could not be deleted along with the folder.
        const qm_test::mutable_again undo{fixed};
        try {
            quillmere::write_settings(next, path.string());
            // Does not return, unlike FAIL, so the checks of the files below still run for this
            // row.
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), std::string(r.said) + " " + path.string() + ": " + reasons[i]);
        }
        EXPECT_EQ(slurp(path), before) << "the old file whole";
        // Looks at the entry itself without following a link, so even a dangling link counts as
        // left behind.
        EXPECT_EQ(fs::exists(fs::symlink_status(path.string() + ".tmp")), r.temporary_stays);
    }
}

// What lies at the settings file's place, or at its temporary's, never holds the write (a FIFO
// opened for writing waits for a reader) nor carries it to a file elsewhere. A folder at either
// is left as it is, and the write fails saying so.
TEST(settings_write, nothing_at_the_file_or_its_temporary_holds_the_write_or_takes_it_elsewhere) {
    settings next;
    next.max_fps = 30;
    for (const char* at : {"settings.json.tmp", "settings.json"}) {
        for (const auto& way : qm_test::planted_ways) {
            SCOPED_TRACE(std::string(way.name) + " at " + at);
            qm_test::temp_folder user;
            const std::string path = (user.path() / "settings.json").string();
            // A settings file is written first only when the obstacle goes to the temporary's
            // name; in the other case it would occupy the very place the obstacle needs.
            if (std::string(at) == "settings.json.tmp") quillmere::write_settings(settings{}, path);
            const qm_test::planted_at spot(user.path() / at, way.what);
            const bool folder = way.what == qm_test::planted::folder;
            if (folder) {
                EXPECT_THROW(quillmere::write_settings(next, path), std::runtime_error);
                EXPECT_EQ(spot.planted_changed(), "") << "a folder is never removed";
            } else {
                // Anything but a folder has to give way: the write succeeds and a regular file
                // ends up at the path.
                quillmere::write_settings(next, path);
                EXPECT_EQ(quillmere::read_settings(path).max_fps, 30);
                // A link to a regular file would pass if the status were followed, so the entry
                // itself is examined.
                EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
                EXPECT_FALSE(fs::exists(fs::symlink_status(path + ".tmp")));
            }
            EXPECT_EQ(spot.outside_changed(), "");
        }
    }
}

TEST(settings_defaults_file, replaces_exactly_the_four_address_fields) {
    qm_test::temp_folder folder;
    // Every address field differs from its built-in default, so a fall back to the default is
    // visible in each.
    settings user;
    user.server_host = "play.example";
    user.server_port = 9100;
    user.site_url = "https://mine.example";
    user.find_server = true;
    user.max_fps = 30;

    // Absent: nothing changes.
    settings kept = user;
    // The return value tells whether something was found at the path. A missing file and an empty
    // path both give false and leave the record alone.
    EXPECT_FALSE(quillmere::overlay_default_settings(kept, (folder.path() / "absent.json").string()));
    EXPECT_FALSE(quillmere::overlay_default_settings(kept, ""));
    EXPECT_EQ(kept.server_host, "play.example");
    EXPECT_TRUE(kept.find_server);

    // Only site_url: the other three fall back to their built-in defaults.
    settings overlaid = user;
    // The max_fps of 5 is a lure: the player's 30 has to survive the overlay.
    const auto only_site = folder.write("a.json", R"({"site_url": "https://site.example", "max_fps": 5})");
    EXPECT_TRUE(quillmere::overlay_default_settings(overlaid, only_site.string()));
    EXPECT_EQ(overlaid.site_url, "https://site.example");
    EXPECT_EQ(overlaid.server_host, "127.0.0.1");
    EXPECT_EQ(overlaid.server_port, 7777);
    EXPECT_FALSE(overlaid.find_server);
    EXPECT_EQ(overlaid.max_fps, 30);  // nothing else of the defaults file is used

    // Broken, or something other than a file: still all four replaced.
    settings broken = user;
    // True although the text cannot be parsed: being there is enough. All four fields then take
    // their built-in defaults, just as for a file that names none of them.
    EXPECT_TRUE(quillmere::overlay_default_settings(broken, folder.write("b.json", "{oops").string()));
    EXPECT_EQ(broken.site_url, quillmere::default_site_url);
    settings by_folder = user;
    fs::create_directory(folder.path() / "c.json");
    EXPECT_TRUE(quillmere::overlay_default_settings(by_folder, (folder.path() / "c.json").string()));
    EXPECT_EQ(by_folder.server_host, "127.0.0.1");

    settings full = user;
    // find_server is taken from a defaults file, although write_settings leaves it out of what it
    // prints.
    const auto all = folder.write("d.json", R"({"server_host": "10.0.0.2", "server_port": 7000, "find_server": true})");
    EXPECT_TRUE(quillmere::overlay_default_settings(full, all.string()));
    EXPECT_EQ(full.server_host, "10.0.0.2");
    EXPECT_EQ(full.server_port, 7000);
    EXPECT_TRUE(full.find_server);
}

// The overlay decides where one run connects; the file goes on holding the player's own addresses,
// however often it is written, and a second overlay does not take the first one's values for the
// player's.
TEST(settings_defaults_file, the_written_file_keeps_the_players_own_addresses) {
    qm_test::temp_folder folder;
    const auto user_path = folder.write("user.json", R"({"server_host": "play.example", "server_port": 9100,)"
                                                     R"( "site_url": "https://mine.example", "bloom": false})");
    settings record = quillmere::read_settings(user_path.string());
    const auto demo = folder.write("demo.json", R"({"server_host": "127.0.0.1", "server_port": 40123})");
    ASSERT_TRUE(quillmere::overlay_default_settings(record, demo.string()));
    // By now the record holds port 40123. The second overlay must still keep 9100 as the port to
    // be written.
    ASSERT_TRUE(quillmere::overlay_default_settings(record, demo.string()));
    EXPECT_EQ(record.server_port, 40123);
    // The demo file names no site_url, so the record shows the built-in one while the player's own
    // address has to come back in the saved file.
    EXPECT_EQ(record.site_url, quillmere::default_site_url);

    // Changed after the overlay and not an address, so this value must reach the file: 0, not the
    // default 60.
    record.max_fps = 0;
    quillmere::write_settings(record, user_path.string());
    // Written twice to show that the first write does not use up the kept addresses.
    quillmere::write_settings(record, user_path.string());
    const settings saved = quillmere::read_settings(user_path.string());
    EXPECT_EQ(saved.server_host, "play.example");
    EXPECT_EQ(saved.server_port, 9100);
    EXPECT_EQ(saved.site_url, "https://mine.example");
    EXPECT_EQ(saved.max_fps, 0);
    EXPECT_FALSE(saved.bloom);

    // Without a defaults file the record's own fields are the player's.
    settings plain;
    plain.server_host = "other.example";
    // Goes through the serialised text alone, with no file involved, on a record that was never
    // overlaid.
    EXPECT_EQ(nlohmann::json::parse(quillmere::settings_text(plain))["server_host"], "other.example");
}

}  // namespace
