// scripts/play builds the programs and the files they read, and nothing of the tests or the
// benchmarks; scripts/test builds everything. Each script is run as it is, its set-up included,
// with a stand-in for cmake first on PATH that writes down what it is asked to build and builds
// nothing (and stand-ins for what the set-up would change on the machine). What a target asked
// for holds is read from the tree itself, configured by the real cmake through its file API.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/scripts/script_runs.hpp"
#include "tests/support/game_run.hpp"
#include "tests/support/temp_folder.hpp"

namespace {

namespace fs = std::filesystem;
using qm_test::scripts::lines_of;
using qm_test::scripts::on_path;
using qm_test::scripts::run;

struct build_request {
    int builds = 0;                 // `cmake --build` calls
    std::set<std::string> targets;  // named by them; none: everything
};

// Runs scripts/NAME in a tree of its own whose build folder is never made: once it has asked for
// its build it stops, as it finds no program there.
build_request build_asked_by(const std::string& name) {
    const qm_test::scripts::script_tree tree;
    const auto ran = tree.run(name, {}, {"QM_BUILD_DIR=" + (tree.root() / "build").string(), "QM_JOBS=1"});
    EXPECT_NE(0, ran.status) << "scripts/" << name << " went on past a build that made nothing\n" << ran.out;

    build_request asked;
    for (const std::string& line : tree.calls("cmake")) {
        std::istringstream words(line);
        std::string word;
        if (!(words >> word) || word != "--build") continue;
        ++asked.builds;
        while (words >> word) {
            if (word == "--target" && words >> word) asked.targets.insert(word);
        }
    }
    return asked;
}

struct target_facts {
    std::string type;
    std::vector<std::string> sources;    // relative to the tree
    std::vector<std::string> depends_on; // names, link and build order both
};

// Every target of the tree, as the real cmake configures it (tests and benchmarks on, as
// scripts/build leaves them).
std::map<std::string, target_facts> targets_of_the_tree() {
    qm_test::temp_folder build;
    build.write(".cmake/api/v1/query/codemodel-v2", "");  // asks cmake to describe every target
    const auto configured = run({on_path("cmake").string(), "-S", QM_SOURCE_DIR, "-B", build.str()});
    EXPECT_EQ(0, configured.status) << configured.out;

    const fs::path reply = build.path() / ".cmake" / "api" / "v1" / "reply";
    fs::path index;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(reply, ec)) {
        if (entry.path().filename().string().starts_with("codemodel-v2-")) index = entry.path();
    }
    std::map<std::string, target_facts> targets;
    if (index.empty()) {
        ADD_FAILURE() << "cmake wrote no code model into " << reply;
        return targets;
    }
    const auto model = nlohmann::json::parse(qm_test::read_file(index));
    std::map<std::string, nlohmann::json> by_id;
    for (const auto& t : model["configurations"][0]["targets"])
        by_id[t["id"].get<std::string>()] = nlohmann::json::parse(qm_test::read_file(reply / t["jsonFile"].get<std::string>()));
    for (const auto& [id, t] : by_id) {
        target_facts& facts = targets[t["name"].get<std::string>()];
        facts.type = t["type"].get<std::string>();
        for (const auto& s : t.value("sources", nlohmann::json::array())) facts.sources.push_back(s["path"].get<std::string>());
        for (const auto& d : t.value("dependencies", nlohmann::json::array()))
            facts.depends_on.push_back(by_id[d["id"].get<std::string>()]["name"].get<std::string>());
    }
    return targets;
}

// The targets a build of `asked` makes: they and all they depend on.
std::set<std::string> closure(const std::map<std::string, target_facts>& targets, const std::set<std::string>& asked) {
    std::set<std::string> made;
    std::vector<std::string> next(asked.begin(), asked.end());
    while (!next.empty()) {
        const std::string name = next.back();
        next.pop_back();
        if (!made.insert(name).second || !targets.count(name)) continue;
        for (const auto& d : targets.at(name).depends_on) next.push_back(d);
    }
    return made;
}

// A test program, a benchmark, or what only they are made of: a target with a source there.
bool of_the_tests(const target_facts& t) {
    return std::any_of(t.sources.begin(), t.sources.end(),
                       [](const std::string& s) { return s.starts_with("tests/") || s.starts_with("bench/"); });
}

TEST(play_build, scripts_play_builds_the_programs_and_their_files_and_no_test_or_benchmark) {
    ASSERT_FALSE(on_path("cmake").empty());
    const build_request asked = build_asked_by("play");
    ASSERT_EQ(1, asked.builds) << "scripts/play is to build once, before it starts anything";
    ASSERT_FALSE(asked.targets.empty()) << "scripts/play builds everything, tests and benchmarks too";

    const auto targets = targets_of_the_tree();
    std::size_t test_programs = 0;
    for (const auto& [name, t] : targets) test_programs += t.type == "EXECUTABLE" && of_the_tests(t);
    ASSERT_GT(test_programs, 0u) << "the tree configured without its tests: nothing to tell apart";

    const std::set<std::string> made = closure(targets, asked.targets);
    for (const auto& name : made) {
        ASSERT_TRUE(targets.count(name)) << "scripts/play asks for " << name << ", which the tree does not have";
        EXPECT_FALSE(of_the_tests(targets.at(name))) << "scripts/play builds " << name;
    }
    // What it starts, and what the game reads beside itself.
    for (const char* needed : {"quillmere-online", "quillmere-launcher", "qm-demo-world", "qm_runtime_data"})
        EXPECT_TRUE(made.count(needed)) << "scripts/play does not build " << needed;
}

TEST(play_build, scripts_test_builds_everything) {
    const build_request asked = build_asked_by("test");
    EXPECT_EQ(1, asked.builds);
    EXPECT_TRUE(asked.targets.empty()) << "scripts/test builds only some targets";
}

}  // namespace
