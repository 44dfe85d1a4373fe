// Every qm-* program, run as a newcomer first tries it in an empty folder: asked for help (-h or
// --help, alone or after an operand), it prints its usage on standard output, ends with status 0
// and writes nothing; given a command line it cannot take, it says why on the error stream and
// ends with status 2, writing nothing. An option given twice takes its last value, and "--" ends
// the options. The packers asked for what they cannot do (a folder that is not there, one with
// nothing in it, an output they cannot write) say so and end with status 1, leaving nothing.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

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
};

std::vector<std::string> listing(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(entry.path(), folder).string());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs `program` in `folder`; `written` is what the folder holds afterwards that it did not before.
tool_run run_in(const fs::path& folder, const std::string& program, const std::vector<std::string>& arguments) {
    qm_test::temp_folder logs;
    const std::vector<std::string> before = listing(folder);
    std::vector<std::string> args{fs::absolute(program).string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    quillmere::tools::start_options how;
    how.folder = folder;
    how.errors = logs.path() / "errors";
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
    return run_in(folder.path(), program, arguments);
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
    }
}

// The packers' output in a folder that refuses it, each way made for real: the output is named as
// given, with the system's reason (or what lies in the way), and neither it nor its temporary is
// left there.
TEST(tool_command_line, a_pack_or_bundle_its_folder_refuses_says_why_and_leaves_nothing) {
    const std::pair<const char*, const char*> packers[] = {{"qm-pack", "out.pak"}, {"qm-bundle", "out.qma"}};
    for (const auto& [program, output] : packers) {
        for (const auto way : {qm_test::refusal::read_only, qm_test::refusal::full, qm_test::refusal::folder_at_temporary}) {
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
