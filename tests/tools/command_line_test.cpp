// Every qm-* program, run as a newcomer first tries it in an empty folder: asked for help (-h or
// --help, alone or after an operand), it prints its usage on standard output, ends with status 0
// and writes nothing; given a command line it cannot take, it says why on the error stream and
// ends with status 2, writing nothing. An option given twice takes its last value, and "--" ends
// the options.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/game_run.hpp"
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

// Runs `program` in a folder holding only `planted` (relative path, content); `written` is what
// the folder holds afterwards that it did not before.
tool_run run_in_folder(const std::string& program, const std::vector<std::string>& arguments,
                       const std::vector<std::pair<std::string, std::string>>& planted = {}) {
    qm_test::temp_folder folder, logs;
    for (const auto& [path, content] : planted) folder.write(path, content);
    const std::vector<std::string> before = listing(folder.path());
    std::vector<std::string> args{fs::absolute(program).string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    quillmere::tools::start_options how;
    how.folder = folder.path();
    how.errors = logs.path() / "errors";
    tool_run run;
    {
        quillmere::tools::child_process child(args, logs.path() / "out", {}, how);
        if (!child.started()) return run;
        run.status = child.wait(60s);
    }
    run.out = qm_test::read_file(logs.path() / "out");
    run.errors = qm_test::read_file(logs.path() / "errors");
    const std::vector<std::string> after = listing(folder.path());
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(run.written));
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
