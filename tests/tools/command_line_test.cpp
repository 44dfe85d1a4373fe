// Every qm-* program, run as a newcomer first tries it in an empty folder: asked for help (-h or
// --help, alone or after an operand), it prints its usage on standard output, ends with status 0
// and writes nothing; given a command line it cannot take, it says why on the error stream and
// ends with status 2, writing nothing. An option given twice takes its last value, and "--" ends
// the options. The packers asked for what they cannot do (a folder that is not there, one with
// nothing in it, a PATH that is no file or folder or that they may not look at, a settings file
// named that is missing or holds no key, an output they cannot write) say so and end with status
// 1, leaving nothing; what the user had beside the output stays as it was.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "game/assets/bundles.hpp"
#include "game/assets/data_pack.hpp"
#include "game/assets/game_data.hpp"
#include "tests/support/game_run.hpp"
#include "tests/support/refusing_folder.hpp"
#include "tests/support/temp_folder.hpp"
#include "tools/child_process.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each program with an operand it takes: help asked after it is still only help.
struct tool_case {
    const char* program;
    const char* operand;
};

const tool_case every_tool[] = {
    {"qm-pack", "assets"},         {"qm-bundle", "assets"},    {"qm-splash", "out.png"},
    {"qm-sample-content", "content"}, {"qm-demo-world", "world"}, {"qm-ui-images", "assets"},
};

struct tool_run {
    int status = -1;
    std::string out;
    std::string errors;
    std::vector<std::string> written;  // what it left in the folder it ran in
    std::vector<std::string> changed;  // files planted before it ran that are gone or hold other bytes
};

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied))
        names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `program` in `folder`; `written` is what the folder holds afterwards that it did not before.
// `without_file_powers`: as a user whom permission bits refuse (root too).
tool_run run_in(const fs::path& folder, const std::string& program, const std::vector<std::string>& arguments,
                bool without_file_powers = false) {
    qm_test::temp_folder logs;
    const std::vector<std::string> before = listing(folder);
    std::vector<std::string> args{fs::absolute(program).string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    quillmere::tools::start_options how;
    how.folder = folder;
    how.errors = logs.path() / "errors";
    how.without_file_powers = without_file_powers;
    tool_run run;
    {
        quillmere::tools::child_process child(args, logs.path() / "out", {}, how);
        if (!child.started()) return run;
        run.status = child.wait(60s);
    }
    run.out = qm_test::read_file(logs.path() / "out");
    run.errors = qm_test::read_file(logs.path() / "errors");
    const std::vector<std::string> after = listing(folder);
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(run.written));
    return run;
}

// Runs `program` in a folder holding only `planted` (relative path, content; a path ending in "/"
// is an empty folder); `written` is what the folder holds afterwards that it did not before.
tool_run run_in_folder(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, std::string>>& planted = {}) {
    qm_test::temp_folder folder;
    for (const auto& [path, content] : planted) {
        if (path.ends_with('/')) fs::create_directories(folder.path() / path);
        else folder.write(path, content);
    }
    tool_run run = run_in(folder.path(), program, arguments);
    for (const auto& [path, content] : planted) {
        if (!path.ends_with('/') && qm_test::read_file(folder.path() / path) != content) run.changed.push_back(path);
    }
    return run;
}

std::string listed(const std::vector<std::string>& names) {
    std::string out;
    for (const auto& name : names) out += name + " ";
    return out;
}

TEST(tool_command_line, every_tool_answers_help_with_its_usage_and_writes_nothing) {
    for (const tool_case& t : every_tool) {
        const std::vector<std::vector<std::string>> asks = {{"-h"}, {"--help"}, {t.operand, "--help"}};
        for (const auto& ask : asks) {
            SCOPED_TRACE(std::string(t.program) + " " + listed(ask));
            const tool_run run = run_in_folder(t.program, ask);
            EXPECT_EQ(0, run.status);
            EXPECT_EQ(0u, run.out.find("usage: " + std::string(t.program) + " ")) << run.out;
            EXPECT_EQ("", run.errors);
            EXPECT_TRUE(run.written.empty()) << listed(run.written);
        }
    }
}

TEST(tool_command_line, every_tool_refuses_an_unknown_option_by_name_and_writes_nothing) {
    for (const tool_case& t : every_tool) {
        for (const std::vector<std::string>& ask : {std::vector<std::string>{"--no-such-option"},
                                                    std::vector<std::string>{t.operand, "-q"}}) {
            SCOPED_TRACE(std::string(t.program) + " " + listed(ask));
            const tool_run run = run_in_folder(t.program, ask);
            EXPECT_EQ(2, run.status);
            EXPECT_NE(std::string::npos, run.errors.find(std::string(t.program) + ": unknown option " + ask.back()))
                << run.errors;
            EXPECT_EQ("", run.out);
            EXPECT_TRUE(run.written.empty()) << listed(run.written);
        }
    }
}

const std::string key(64, '7');  // a data pack key, as --key takes it

// A command line, what the folder holds before it runs, and how it ends: its status, a line its
// error stream holds (none when empty: the stream is then empty), and what it writes.
struct line_case {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> planted;
    int status;
    std::string error;
    std::vector<std::string> written;
};

const std::vector<line_case> line_cases = {
    // A valued option given last has no value: refused, never read past the last argument.
    {"qm-demo-world", {"--game-port"}, {}, 2, "qm-demo-world: --game-port needs a value", {}},
    {"qm-pack", {"--game-data", "-o"}, {}, 2, "qm-pack: -o needs a value", {}},
    {"qm-bundle", {"-o", "out.qma", "assets", "-C"}, {}, 2, "qm-bundle: -C needs a value", {}},
    // "--" ends the options: what follows is an operand, though it begins with "-".
    {"qm-splash", {"--", "-h"}, {}, 0, "", {"-h"}},
    {"qm-demo-world", {"--", "-h"}, {}, 2, "qm-demo-world: unexpected argument -h", {}},
    {"qm-pack", {"-o", "data.pak", "--key", key, "--", "-C"}, {{"-C", "a file"}}, 0, "", {"data.pak"}},
    // An option given twice takes its last value.
    {"qm-demo-world", {"--game-port", "70000", "--game-port", "-1"}, {}, 2,
     "qm-demo-world: --game-port takes a port from 0 to 65535, not '-1'", {}},
    {"qm-pack", {"-o", "first.pak", "--key", "0", "-o", "data.pak", "--key", key, "-C", "elsewhere", "-C", ".", "a.json"},
     {{"a.json", "{}"}}, 0, "", {"data.pak"}},
    // A value the option cannot take, or options that exclude each other.
    {"qm-bundle", {"-o", "out.qma", "--key", "7", "a.json"}, {{"a.json", "{}"}}, 2, "qm-bundle: --key needs 64 hexadecimal digits", {}},
    {"qm-pack", {"-o", "data.pak", "--game-data", "assets/items/items.json"}, {{"assets/items/items.json", "{}"}}, 2,
     "qm-pack: takes --game-data or PATH..., not both", {}},
    // The game's data asked for where there is none: a failure, with nothing written.
    {"qm-pack", {"-o", "data.pak", "--key", key, "--game-data"}, {{"assets/notes.txt", "not game data"}}, 1,
     "qm-pack: no game data in .: no catalogue under ./assets and no level in ./levels; nothing written", {}},
    {"qm-pack", {"-o", "data.pak", "--key", key, "--game-data"}, {{"levels/meadow.json", "{}"}}, 0, "", {"data.pak"}},
    // A -C folder that is not there is said to be missing, before anything is looked for in it.
    {"qm-pack", {"-o", "data.pak", "--key", key, "-C", "nonexistent", "--game-data"}, {}, 1,
     "qm-pack: the folder nonexistent (-C) does not exist; nothing written", {}},
    {"qm-pack", {"-o", "data.pak", "--key", key, "-C", "nonexistent", "a.json"}, {}, 1,
     "qm-pack: the folder nonexistent (-C) does not exist; nothing written", {}},
    {"qm-bundle", {"-o", "out.qma", "--key", key, "-C", "nonexistent", "a.json"}, {}, 1,
     "qm-bundle: the folder nonexistent (-C) does not exist; nothing written", {}},
    {"qm-pack", {"-o", "data.pak", "-C", "shipped", "--game-data"}, {{"shipped", "a file"}}, 1,
     "qm-pack: shipped (-C) is not a folder; nothing written", {}},
    // A folder named that holds no file would make a pack or bundle missing what was meant.
    {"qm-pack", {"-o", "data.pak", "--key", key, "empty"}, {{"empty/", ""}}, 1,
     "qm-pack: empty: a folder with no file in it; nothing written", {}},
    {"qm-pack", {"-o", "data.pak", "--key", key, "a.json", "levels"}, {{"a.json", "{}"}, {"levels/stages/", ""}}, 1,
     "qm-pack: levels: a folder with no file in it; nothing written", {}},
    {"qm-bundle", {"-o", "out.qma", "--key", key, "empty"}, {{"empty/", ""}}, 1,
     "qm-bundle: empty: a folder with no file in it; nothing written", {}},
    // An output that cannot be written is named as given, with the system's reason, and nothing
    // is left beside it.
    {"qm-pack", {"-o", "nodir/out.pak", "--key", key, "a.json"}, {{"a.json", "{}"}}, 1,
     "qm-pack: nodir/out.pak: cannot be written: No such file or directory", {}},
    {"qm-bundle", {"-o", "nodir/out.qma", "--key", key, "a.json"}, {{"a.json", "{}"}}, 1,
     "qm-bundle: nodir/out.qma: cannot be written: No such file or directory", {}},
    {"qm-pack", {"-o", "data.pak", "--key", key, "a.json"}, {{"a.json", "{}"}, {"data.pak/", ""}}, 1,
     "qm-pack: data.pak: cannot be written: Is a directory", {}},
    // A name is said printably: a control character in it never reaches the terminal.
    {"qm-splash", {"--\033[2J"}, {}, 2, "qm-splash: unknown option --?[2J", {}},
    {"qm-pack", {"-o", "data.pak", "--key", key, "a\n\033[31mb"}, {}, 1, "qm-pack: a??[31mb: no such file or folder; nothing written", {}},
    {"qm-bundle", {"-o", "out.qma", "--settings", "s\n.json", "a.json"}, {{"a.json", "{}"}}, 1,
     "qm-bundle: the settings file s?.json (--settings) does not exist; nothing written", {}},
    // An empty name names no file: refused as such, not looked for.
    {"qm-pack", {"-o", "", "--key", key, "a.json"}, {{"a.json", "{}"}}, 2, "qm-pack: -o needs a name; an empty one names nothing", {}},
    {"qm-bundle", {"-o", "", "--key", key, "a.json"}, {{"a.json", "{}"}}, 2,
     "qm-bundle: -o needs a name; an empty one names nothing", {}},
    {"qm-pack", {"-o", "data.pak", "-C", "", "a.json"}, {{"a.json", "{}"}}, 2, "qm-pack: -C needs a name; an empty one names nothing", {}},
    {"qm-bundle", {"-o", "out.qma", "--settings", "", "a.json"}, {{"a.json", "{}"}}, 2,
     "qm-bundle: --settings needs a name; an empty one names nothing", {}},
    // What lies at OUTPUT.tmp is the user's: the output is written under a name of the program's
    // own, and the file or folder there stays as it was.
    {"qm-pack", {"-o", "data.pak", "--key", key, "a.json"}, {{"a.json", "{}"}, {"data.pak.tmp", "mine"}}, 0, "", {"data.pak"}},
    {"qm-bundle", {"-o", "out.qma", "--key", key, "a.json"}, {{"a.json", "{}"}, {"out.qma.tmp", "mine"}}, 0, "", {"out.qma"}},
    {"qm-pack", {"-o", "data.pak", "--key", key, "a.json"}, {{"a.json", "{}"}, {"data.pak.tmp/", ""}}, 0, "", {"data.pak"}},
    // A settings file named on purpose gives its key or the run fails: never the built-in key in
    // its place.
    {"qm-pack", {"-o", "data.pak", "--settings", "nothere.json", "a.json"}, {{"a.json", "{}"}}, 1,
     "qm-pack: the settings file nothere.json (--settings) does not exist; nothing written", {}},
    {"qm-bundle", {"-o", "out.qma", "--settings", "nothere.json", "a.json"}, {{"a.json", "{}"}}, 1,
     "qm-bundle: the settings file nothere.json (--settings) does not exist; nothing written", {}},
    {"qm-pack", {"-o", "data.pak", "--settings", "s.json", "a.json"}, {{"a.json", "{}"}, {"s.json", R"({"server_host": "x"})"}}, 1,
     "qm-pack: the settings file s.json (--settings) holds no \"data_pack_key\" setting; nothing written", {}},
    {"qm-bundle", {"-o", "out.qma", "--settings", "s.json", "a.json"}, {{"a.json", "{}"}, {"s.json", "{\"data_pack_key\": \"" + key + "\"}"}},
     1, "qm-bundle: the settings file s.json (--settings) holds no \"seal_key\" setting; nothing written", {}},
    {"qm-pack", {"-o", "data.pak", "--settings", "s.json", "a.json"}, {{"a.json", "{}"}, {"s.json", "[]"}}, 1,
     "qm-pack: the settings file s.json (--settings) holds no \"data_pack_key\" setting; nothing written", {}},
    {"qm-bundle", {"-o", "out.qma", "--settings", "conf", "a.json"}, {{"a.json", "{}"}, {"conf/", ""}}, 1,
     "qm-bundle: the settings file conf (--settings) is a folder, not a regular file; nothing written", {}},
    {"qm-pack", {"-o", "data.pak", "--settings", "s.json", "a.json"}, {{"a.json", "{}"}, {"s.json", "{\"data_pack_key\": \"" + key + "\"}"}},
     0, "", {"data.pak"}},
    // The defaults file beside the programs is the packager's to leave out, or to leave without
    // keys: then the built-in key serves.
    {"qm-pack", {"-o", "data.pak", "a.json"}, {{"a.json", "{}"}}, 0, "", {"data.pak"}},
    {"qm-bundle", {"-o", "out.qma", "a.json"}, {{"a.json", "{}"}, {"settings.default.json", R"({"server_host": "x"})"}}, 0, "", {"out.qma"}},
};

TEST(tool_command_line, each_command_line_ends_as_its_row_says) {
    for (const line_case& c : line_cases) {
        SCOPED_TRACE(std::string(c.program) + " " + listed(c.args));
        const tool_run run = run_in_folder(c.program, c.args, c.planted);
        EXPECT_EQ(c.status, run.status);
        if (c.error.empty()) {
            EXPECT_EQ("", run.errors);
        } else {
            EXPECT_EQ(0u, run.errors.find(c.error + "\n")) << run.errors;
        }
        EXPECT_EQ(c.written, run.written) << listed(run.written);
        EXPECT_TRUE(run.changed.empty()) << listed(run.changed);
    }
}

// What a test makes for real in the folder before a packer runs: a FIFO, or a file or folder whose
// mode refuses everyone (the packer then runs without root's power over modes, as CI runs as root).
enum class made { fifo, unreadable };

struct made_case {
    const char* program;
    std::vector<std::string> args;
    std::vector<std::pair<std::string, std::string>> planted;
    std::vector<std::pair<std::string, made>> made_there;
    int status;
    std::string error;
    std::vector<std::string> written;
};

const std::string seal_settings = "{\"seal_key\": \"" + key + "\"}";

const std::vector<made_case> made_cases = {
    // A FIFO is neither a file nor a folder: said as what it is, and never opened (that would wait
    // for a writer).
    {"qm-pack", {"-o", "data.pak", "--key", key, "pipe"}, {}, {{"pipe", made::fifo}}, 1,
     "qm-pack: pipe: a FIFO, not a regular file or folder; nothing written", {}},
    {"qm-bundle", {"-o", "out.qma", "--key", key, "a.json", "pipe"}, {{"a.json", "{}"}}, {{"pipe", made::fifo}}, 1,
     "qm-bundle: pipe: a FIFO, not a regular file or folder; nothing written", {}},
    {"qm-pack", {"-o", "data.pak", "--settings", "pipe", "a.json"}, {{"a.json", "{}"}}, {{"pipe", made::fifo}}, 1,
     "qm-pack: the settings file pipe (--settings) is a FIFO, not a regular file; nothing written", {}},
    // A FIFO of the user's at OUTPUT.tmp stays; the output is written beside it.
    {"qm-pack", {"-o", "data.pak", "--key", key, "a.json"}, {{"a.json", "{}"}}, {{"data.pak.tmp", made::fifo}}, 0, "", {"data.pak"}},
    {"qm-bundle", {"-o", "out.qma", "--key", key, "a.json"}, {{"a.json", "{}"}}, {{"out.qma.tmp", made::fifo}}, 0, "", {"out.qma"}},
    // What the user may not look into is said with the system's reason, not as missing or empty.
    {"qm-pack", {"-o", "data.pak", "--key", key, "-C", "shipped", "a.json"}, {{"shipped/a.json", "{}"}},
     {{"shipped", made::unreadable}}, 1, "qm-pack: shipped/a.json: cannot be looked at: Permission denied; nothing written", {}},
    {"qm-bundle", {"-o", "out.qma", "--key", key, "-C", "shipped", "assets"}, {{"shipped/assets/a.json", "{}"}},
     {{"shipped", made::unreadable}}, 1, "qm-bundle: shipped/assets: cannot be looked at: Permission denied; nothing written", {}},
    {"qm-pack", {"-o", "data.pak", "--key", key, "-C", "shipped", "--game-data"}, {{"shipped/levels/a.json", "{}"}},
     {{"shipped", made::unreadable}}, 1,
     "qm-pack: shipped/assets/items/items.json: cannot be looked at: Permission denied; nothing written", {}},
    {"qm-pack", {"-o", "data.pak", "--key", key, "--game-data"}, {{"levels/a.json", "{}"}}, {{"levels", made::unreadable}}, 1,
     "qm-pack: levels: cannot be listed: Permission denied; nothing written", {}},
    {"qm-pack", {"-o", "data.pak", "--key", key, "assets"}, {{"assets/a.json", "{}"}, {"assets/items/b.json", "{}"}},
     {{"assets/items", made::unreadable}}, 1, "qm-pack: assets/items: cannot be listed: Permission denied; nothing written", {}},
    {"qm-bundle", {"-o", "out.qma", "--key", key, "a.json"}, {{"a.json", "{}"}}, {{"a.json", made::unreadable}}, 1,
     "qm-bundle: a.json: cannot be read: Permission denied; nothing written", {}},
    {"qm-pack", {"-o", "data.pak", "--settings", "locked/s.json", "a.json"}, {{"a.json", "{}"}, {"locked/s.json", "{}"}},
     {{"locked", made::unreadable}}, 1,
     "qm-pack: the settings file locked/s.json (--settings) cannot be looked at: Permission denied; nothing written", {}},
    {"qm-bundle", {"-o", "out.qma", "--settings", "s.json", "a.json"}, {{"a.json", "{}"}, {"s.json", seal_settings}},
     {{"s.json", made::unreadable}}, 1, "qm-bundle: the settings file s.json (--settings) cannot be read: Permission denied; nothing written",
     {}},
};

TEST(tool_command_line, a_packer_says_what_a_fifo_or_an_unreadable_path_is_and_leaves_what_the_user_had) {
    for (const made_case& c : made_cases) {
        SCOPED_TRACE(std::string(c.program) + " " + listed(c.args));
        qm_test::temp_folder folder;
        for (const auto& [path, content] : c.planted) folder.write(path, content);
        bool refused_by_mode = false;
        for (const auto& [path, what] : c.made_there) {
            const fs::path at = folder.path() / path;
            if (what == made::fifo) {
                ASSERT_EQ(0, ::mkfifo(at.c_str(), 0600)) << at;
            } else {
                fs::permissions(at, fs::perms::none);
                refused_by_mode = true;
            }
        }
        const tool_run run = run_in(folder.path(), c.program, c.args, refused_by_mode);
        for (const auto& [path, what] : c.made_there) {
            const fs::path at = folder.path() / path;
            struct stat st {};
            if (::lstat(at.c_str(), &st) != 0) {
                ADD_FAILURE() << path << " is gone";
            } else if (what == made::fifo) {
                EXPECT_TRUE(S_ISFIFO(st.st_mode)) << path << " is no longer the FIFO";
            } else {
                EXPECT_EQ(0u, st.st_mode & 07777) << path;
                fs::permissions(at, fs::perms::owner_all);  // so that the folder can go
            }
        }
        EXPECT_EQ(c.status, run.status);
        if (c.error.empty()) {
            EXPECT_EQ("", run.errors);
        } else {
            EXPECT_EQ(c.error + "\n", run.errors);
        }
        EXPECT_EQ(c.written, run.written) << listed(run.written);
    }
}

// A key named in a settings file is the key the pack and the bundle are made with: the game reads
// them with it, and not with the built-in one.
TEST(tool_command_line, a_packer_seals_with_the_key_its_settings_file_names) {
    const std::string pack_hex(64, 'a'), seal_hex(64, 'b');
    qm_test::temp_folder folder;
    folder.write("a.json", R"({"mine": true})");
    folder.write("s.json", "{\"data_pack_key\": \"" + pack_hex + "\", \"seal_key\": \"" + seal_hex + "\"}");
    fs::create_directories(folder.path() / "bundled");
    ASSERT_EQ(0, run_in(folder.path(), "qm-pack", {"-o", "data.pak", "--settings", "s.json", "a.json"}).status);
    ASSERT_EQ(0, run_in(folder.path(), "qm-bundle", {"-o", "bundled/out.qma", "--settings", "s.json", "a.json"}).status);

    const std::string pack = (folder.path() / "data.pak").string();
    for (const auto& [pack_key, right] : {std::pair{*quillmere::parse_data_pack_key(pack_hex), true},
                                          std::pair{quillmere::default_data_pack_key(), false}}) {
        ASSERT_TRUE(quillmere::load_data_pack(pack, pack_key));
        EXPECT_EQ(right, quillmere::read_game_data("a.json") == R"({"mine": true})") << "read with the right key: " << right;
    }
    for (const auto& [seal, right] : {std::pair{*quillmere::parse_data_pack_key(seal_hex), true},
                                      std::pair{quillmere::default_seal_key(), false}}) {
        EXPECT_EQ(right, quillmere::mount_bundles((folder.path() / "bundled").string(), seal)) << "read with the right key: " << right;
        quillmere::unmount_bundles();
    }
}

// The packers' output in a folder that refuses it, each way made for real: the output is named as
// given, with the system's reason, and neither it nor its temporary is left there.
TEST(tool_command_line, a_pack_or_bundle_its_folder_refuses_says_why_and_leaves_nothing) {
    const std::pair<const char*, const char*> packers[] = {{"qm-pack", "out.pak"}, {"qm-bundle", "out.qma"}};
    for (const auto& [program, output] : packers) {
        for (const auto way : {qm_test::refusal::read_only, qm_test::refusal::full}) {
            SCOPED_TRACE(std::string(program) + " into " + qm_test::refusal_name(way));
            qm_test::temp_folder folder;
            folder.write("a.json", "{}");
            qm_test::refusing_folder refusing(folder.path() / "out", output, way);
            if (!refusing.made()) {
                std::cout << "skipped " << qm_test::refusal_name(way) << ": " << refusing.why_not() << "\n";
                continue;
            }
            refusing.arm();
            const tool_run run = run_in(folder.path(), program, {"-o", std::string("out/") + output, "--key", key, "a.json"});
            refusing.disarm();
            EXPECT_EQ(1, run.status);
            EXPECT_EQ(std::string(program) + ": out/" + output + ": cannot be written: " + refusing.reason() + "\n", run.errors);
            EXPECT_TRUE(run.written.empty()) << listed(run.written);
        }
    }
}

// The table above holds every tool the build makes: each tools/NAME_main.cpp becomes qm-NAME.
TEST(tool_command_line, the_table_holds_every_tool) {
    std::set<std::string> built;
    for (const auto& entry : fs::directory_iterator(fs::path(QM_SOURCE_DIR) / "tools")) {
        std::string stem = entry.path().stem().string();
        if (!stem.ends_with("_main") || entry.path().extension() != ".cpp") continue;
        stem.resize(stem.size() - 5);
        std::replace(stem.begin(), stem.end(), '_', '-');
        built.insert("qm-" + stem);
    }
    std::set<std::string> tabled;
    for (const tool_case& t : every_tool) tabled.insert(t.program);
    EXPECT_EQ(built, tabled);
}

}  // namespace
