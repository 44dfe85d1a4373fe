// Every qm-* program, run as a newcomer first tries it in an empty folder: asked for help (-h or
// --help, alone or after an operand), it prints its usage on standard output, ends with status 0
// and writes nothing; given an option it does not know, it names it on the error stream and ends
// with a failing status, writing nothing.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>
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

tool_run run_in_empty_folder(const std::string& program, const std::vector<std::string>& arguments) {
    qm_test::temp_folder folder, logs;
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
    for (const auto& entry : fs::recursive_directory_iterator(folder.path())) {
        run.written.push_back(fs::relative(entry.path(), folder.path()).string());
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
            const tool_run run = run_in_empty_folder(t.program, ask);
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
            const tool_run run = run_in_empty_folder(t.program, ask);
            EXPECT_GT(run.status, 0);
            EXPECT_NE(std::string::npos, run.errors.find(std::string(t.program) + ": unknown option " + ask.back()))
                << run.errors;
            EXPECT_EQ("", run.out);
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
