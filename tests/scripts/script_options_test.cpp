// Every script a developer runs, run as a newcomer tries it, in a checkout of its own with stand-ins
// for cmake, apt-get, sudo and npm first on PATH: -h and --help print its usage with status 0, and
// an option it does not know (or one without its value) is refused with status 2, each before any
// work: no package asked for, nothing configured or built, nothing made in the checkout.
//
// And the sanitized and test runs never pass a check that checked nothing: their real ctest step,
// reached through the stand-in build against a build folder holding one small test, fails where
// the options find no test; scripts/tsan fails where a program's filter matches no test; and
// scripts/asan and scripts/soak, where ImGui's source cannot be fetched, fail before their build
// unless told to go on, and then close saying that ImGui's code went unchecked.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/scripts/script_runs.hpp"
#include "tests/support/game_run.hpp"

namespace {

namespace fs = std::filesystem;
using qm_test::scripts::joined;
using qm_test::scripts::lines_of;
using qm_test::scripts::on_path;
using qm_test::scripts::program_output;
using qm_test::scripts::script_tree;

// The scripts a developer runs: each program file of scripts/ (the others are read by them).
std::set<std::string> runnable_scripts() {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(fs::path(QM_SOURCE_DIR) / "scripts")) {
        const std::string text = qm_test::read_file(entry.path());
        const bool runnable = (fs::status(entry.path()).permissions() & fs::perms::owner_exec) != fs::perms::none;
        if (runnable && text.starts_with("#!")) names.insert(entry.path().filename().string());
    }
    return names;
}

// A command line, and how the script ends before any work: its status and a text its standard
// output (status 0) or error stream (otherwise) holds.
struct option_case {
    const char* script;
    std::vector<std::string> args;
    int status;
    std::string says;
};

const std::vector<option_case> option_cases = {
    {"asan", {"-h"}, 0, "scripts/asan [--imgui-unchecked] [CTEST OPTIONS...]"},
    {"asan", {"--help"}, 0, "scripts/asan [--imgui-unchecked] [CTEST OPTIONS...]"},
    {"asan", {"-R", "x", "--help"}, 0, "scripts/asan [--imgui-unchecked] [CTEST OPTIONS...]"},
    {"asan", {"--bogus"}, 2, "asan: unknown option '--bogus'"},
    {"asan", {"-R"}, 2, "asan: -R needs a value"},
    {"asan", {"-R", "x", "-E"}, 2, "asan: -E needs a value"},
    {"asan", {"field_edit"}, 2, "asan: unexpected argument 'field_edit'"},
    {"asan", {"-N"}, 2, "asan: unknown option '-N'"},
    {"asan", {"--no-tests=ignore"}, 2, "asan: unknown option '--no-tests=ignore'"},
    {"test", {"-h"}, 0, "scripts/test [CTEST OPTIONS...]"},
    {"test", {"--help"}, 0, "scripts/test [CTEST OPTIONS...]"},
    {"test", {"--bogus"}, 2, "test: unknown option '--bogus'"},
    {"test", {"-L"}, 2, "test: -L needs a value"},
    {"test", {"--imgui-unchecked"}, 2, "test: unknown option '--imgui-unchecked'"},
    {"tsan", {"-h"}, 0, "scripts/tsan [--build-only] [PROGRAM[:GTEST_FILTER]]..."},
    {"tsan", {"--help"}, 0, "scripts/tsan [--build-only] [PROGRAM[:GTEST_FILTER]]..."},
    {"tsan", {"--bogus"}, 2, "tsan: unknown option '--bogus'"},
    {"tsan", {"test_game_net", "--bogus"}, 2, "tsan: unknown option '--bogus'"},
    {"tsan", {":socket*"}, 2, "tsan: ':socket*' names no program"},
    {"soak", {"-h"}, 0, "scripts/soak [--tsan] [--sound none|dummy] [--seed N] [--imgui-unchecked]"},
    {"soak", {"--help"}, 0, "scripts/soak [--tsan] [--sound none|dummy] [--seed N] [--imgui-unchecked]"},
    {"soak", {"--bogus"}, 2, "soak: unknown option '--bogus'"},
    {"soak", {"--seed"}, 2, "soak: --seed takes a number"},
    {"fuzz", {"-h"}, 0, "scripts/fuzz [-t SECONDS] [-j JOBS] [-m] [TARGET...]"},
    {"fuzz", {"--help"}, 0, "scripts/fuzz [-t SECONDS] [-j JOBS] [-m] [TARGET...]"},
    {"fuzz", {"--bogus"}, 2, "fuzz: unknown option '--bogus'"},
    {"fuzz", {"-t"}, 2, "fuzz: -t needs a value"},
    {"fuzz", {"no_such_target"}, 2, "fuzz: unknown target no_such_target"},
    {"imgui-source", {"-h"}, 0, "scripts/imgui-source [--] FOLDER"},
    {"imgui-source", {"--help"}, 0, "scripts/imgui-source [--] FOLDER"},
    {"imgui-source", {"--bogus"}, 2, "imgui-source: unknown option '--bogus'"},
    {"imgui-source", {}, 2, "imgui-source: usage: scripts/imgui-source [--] FOLDER"},
    {"play", {"-h"}, 0, "scripts/play --no-demo"},
    {"play", {"--help"}, 0, "scripts/play --no-demo"},
    {"play", {"--bogus"}, 2, "play: unknown option --bogus"},
    {"build", {"-h"}, 0, "scripts/build [--target NAME]... [CMAKE OPTIONS...]"},
    {"build", {"--help"}, 0, "scripts/build [--target NAME]... [CMAKE OPTIONS...]"},
    {"build", {"--bogus"}, 2, "build: unknown option '--bogus'"},
    {"build", {"-DQM_WERROR=ON", "--target"}, 2, "build: --target needs a value"},
    {"build-times", {"-h"}, 0, "scripts/build-times [-j N]... [commit]"},
    {"build-times", {"--help"}, 0, "scripts/build-times [-j N]... [commit]"},
    {"build-times", {"--bogus"}, 2, "build-times: unknown option '--bogus'"},
    {"build-times", {"-j"}, 2, "build-times: -j needs a number of jobs"},
    {"bench-reader-budgets", {"-h"}, 0, "scripts/bench-reader-budgets [jpeg|others]..."},
    {"bench-reader-budgets", {"--help"}, 0, "scripts/bench-reader-budgets [jpeg|others]..."},
    {"bench-reader-budgets", {"--bogus"}, 2, "bench-reader-budgets: unknown option '--bogus'"},
    {"bench-reader-budgets", {"jpeg", "nopart"}, 2, "bench-reader-budgets: no part named nopart"},
    {"setup", {"-h"}, 0, "scripts/setup"},
    {"setup", {"--help"}, 0, "scripts/setup"},
    {"setup", {"--bogus"}, 2, "setup: takes no arguments, not '--bogus'"},
};

TEST(script_options, each_script_answers_help_and_refuses_what_it_does_not_take_before_any_work) {
    for (const option_case& c : option_cases) {
        SCOPED_TRACE("scripts/" + std::string(c.script) + " " + joined(c.args, " "));
        const script_tree tree;
        const program_output ran = tree.run(c.script, c.args);
        EXPECT_EQ(c.status, ran.status) << ran.out << ran.errors;
        const std::string& said = c.status == 0 ? ran.out : ran.errors;
        EXPECT_NE(std::string::npos, said.find(c.says)) << "out:\n" << ran.out << "errors:\n" << ran.errors;
        if (c.status == 0) {
            EXPECT_EQ("", ran.errors);
        }
        EXPECT_TRUE(tree.calls("cmake").empty()) << joined(tree.calls("cmake"), " ");
        EXPECT_TRUE(tree.calls("apt-get").empty()) << joined(tree.calls("apt-get"), " ");
        EXPECT_TRUE(tree.made().empty()) << joined(tree.made(), " ");
    }
}

// Every script a developer runs is in the table above, asked for help and given an option it does
// not know.
TEST(script_options, the_table_holds_every_script) {
    std::set<std::string> helped, refused;
    for (const option_case& c : option_cases) {
        if (c.args == std::vector<std::string>{"--help"} && c.status == 0) helped.insert(c.script);
        if (c.args == std::vector<std::string>{"--bogus"} && c.status == 2) refused.insert(c.script);
    }
    EXPECT_EQ(runnable_scripts(), helped);
    EXPECT_EQ(runnable_scripts(), refused);
}

// A build folder as the stand-in cmake leaves it, holding only what ctest reads: one test, "tiny",
// that runs `true`.
void small_test_folder(const fs::path& folder) {
    fs::create_directories(folder);
    std::ofstream(folder / "CTestTestfile.cmake") << "add_test([=[tiny]=] \"" << on_path("true").string() << "\")\n";
}

// scripts/imgui-source stand-ins: one that hands over a tree, one that cannot reach the archive.
const char* const imgui_fetched = "#!/usr/bin/env bash\nmkdir -p \"$1/imgui-1.0\" && echo \"$1/imgui-1.0\"\n";
const char* const imgui_not_fetched = "#!/usr/bin/env bash\necho 'imgui-source: FAILED: no way to the archive' >&2\nexit 1\n";

std::string last_line(const std::string& text) {
    const auto lines = lines_of(text);
    return lines.empty() ? std::string() : lines.back();
}

struct ctest_case {
    const char* script;
    std::vector<std::string> args;
    int status;  // -1: any failure
    std::string closing;  // the last line of its output when it passes
};

TEST(script_options, a_test_run_whose_options_find_no_test_fails) {
    ASSERT_FALSE(on_path("xvfb-run").empty()) << "xvfb is not installed (scripts/setup installs it)";
    const std::vector<ctest_case> cases = {
        {"test", {"-R", "tiny"}, 0, ""},
        {"test", {"-R", "misspelt"}, -1, ""},
        {"test", {"-L", "no_such_label"}, -1, ""},
        {"asan", {"-R", "tiny"}, 0, "asan: all tests passed"},
        {"asan", {"-R", "misspelt"}, -1, ""},
        {"asan", {"-E", "tiny"}, -1, ""},
    };
    for (const ctest_case& c : cases) {
        SCOPED_TRACE("scripts/" + std::string(c.script) + " " + joined(c.args, " "));
        const script_tree tree;
        tree.replace_script("imgui-source", imgui_fetched);
        const fs::path build = tree.root() / "build";
        small_test_folder(build);
        const program_output ran =
            tree.run(c.script, c.args, {"QM_BUILD_DIR=" + build.string(), "QM_ASAN_DIR=" + build.string(), "QM_JOBS=1", "QM_ASAN_JOBS=1"});
        if (c.status == 0) {
            EXPECT_EQ(0, ran.status) << ran.out << ran.errors;
            EXPECT_NE(std::string::npos, ran.out.find("tiny")) << "the test did not run:\n" << ran.out;
            if (!c.closing.empty()) {
                EXPECT_EQ(c.closing, last_line(ran.out)) << ran.out;
            }
        } else {
            EXPECT_NE(0, ran.status) << ran.out << ran.errors;
            EXPECT_NE(std::string::npos, (ran.out + ran.errors).find("No tests were found")) << ran.out << ran.errors;
            EXPECT_EQ(std::string::npos, ran.out.find("passed")) << ran.out;
        }
    }
}

// The long session's program as the stand-in build leaves it: a session that holds at once.
const char* const session_held = "#!/usr/bin/env bash\necho 'rest 1' >soak-counts.txt\n";

struct imgui_case {
    const char* script;
    const char* fetch;  // the stand-in for scripts/imgui-source; none: the real one
    std::vector<std::string> args;
    int status;
    std::string closing;  // the last line of the output (status 0) or of the error stream
};

TEST(script_options, a_sanitized_run_without_imgui_source_fails_before_its_build_or_says_imgui_went_unchecked) {
    ASSERT_FALSE(on_path("xvfb-run").empty()) << "xvfb is not installed (scripts/setup installs it)";
    const std::string refused =
        "FAILED: ImGui's source could not be fetched (above): its own code would go unchecked; --imgui-unchecked goes on with "
        "the package's library";
    const std::string unchecked = ", but ImGui's own code went unchecked: its source could not be fetched";
    const std::vector<imgui_case> cases = {
        {"asan", imgui_fetched, {"-R", "tiny"}, 0, "asan: all tests passed"},
        {"asan", imgui_not_fetched, {"-R", "tiny"}, 1, "asan: " + refused},
        {"asan", imgui_not_fetched, {"--imgui-unchecked", "-R", "tiny"}, 0, "asan: all tests passed" + unchecked},
        // The real fetch, with an archive that does not answer: apt-get fails.
        {"asan", nullptr, {"-R", "tiny"}, 1, "asan: " + refused},
        {"soak", imgui_fetched, {}, 0, "soak: the session held"},
        {"soak", imgui_not_fetched, {}, 1, "soak: " + refused},
        {"soak", imgui_not_fetched, {"--imgui-unchecked"}, 0, "soak: the session held" + unchecked},
        {"soak", imgui_not_fetched, {"--tsan", "--imgui-unchecked"}, 0, "soak: the session held" + unchecked},
    };
    for (const imgui_case& c : cases) {
        SCOPED_TRACE("scripts/" + std::string(c.script) + " " + joined(c.args, " ") + (c.fetch ? "" : " (the real fetch)"));
        const script_tree tree;
        if (c.fetch) tree.replace_script("imgui-source", c.fetch);
        else qm_test::scripts::write_stand_in(tree.bin(), "apt-get", "#!/usr/bin/env bash\necho 'E: no way to the archive' >&2\nexit 100\n");
        const fs::path build = tree.root() / "build";
        small_test_folder(build);
        const bool tsan = std::find(c.args.begin(), c.args.end(), "--tsan") != c.args.end();
        qm_test::scripts::write_stand_in(build / (tsan ? "tsan" : "asan"), "test_soak_gl", session_held);
        const program_output ran = tree.run(c.script, c.args,
                                            {"QM_ASAN_DIR=" + build.string(), "QM_SOAK_DIR=" + build.string(), "QM_ASAN_JOBS=1",
                                             "QM_SOAK_JOBS=1", "QM_SOAK_SECONDS=1"});
        EXPECT_EQ(c.status, ran.status) << ran.out << ran.errors;
        EXPECT_EQ(c.closing, last_line(c.status == 0 ? ran.out : ran.errors)) << ran.out << ran.errors;
        // Refused before the build: nothing configured or built.
        if (c.status != 0) {
            EXPECT_TRUE(tree.calls("cmake").empty()) << joined(tree.calls("cmake"), " ");
        }
    }
}

// scripts/tsan runs each program named with its filter; a filter that matches none of its tests
// fails the run. The program is a small test program of our build, put where the stand-in build
// would have left it.
TEST(script_options, tsan_fails_where_a_filter_matches_no_test) {
    const fs::path program = fs::current_path() / "test_docs";
    ASSERT_TRUE(fs::exists(program)) << "build test_docs first";
    struct row {
        std::vector<std::string> args;
        int status;  // -1: any failure
        std::string says;
    };
    const row rows[] = {
        {{"test_docs:doc_links*"}, 0, "tsan: clean"},
        {{"test_docs:misspelt*"}, -1, "tsan: test_docs failed: no test matches misspelt*"},
        {{"test_docs:doc_links*", "test_docs:-*"}, -1, "tsan: test_docs failed: no test matches -*"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE("scripts/tsan " + joined(r.args, " "));
        const script_tree tree;
        const fs::path build = tree.root() / "build-tsan";
        fs::create_directories(build);
        fs::create_symlink(program, build / "test_docs");
        const program_output ran = tree.run("tsan", r.args, {"QM_TSAN_DIR=" + build.string(), "QM_TSAN_JOBS=1"});
        if (r.status == 0) {
            EXPECT_EQ(0, ran.status) << ran.out << ran.errors;
            EXPECT_EQ(r.says, last_line(ran.out)) << ran.out;
        } else {
            EXPECT_NE(0, ran.status) << ran.out << ran.errors;
            EXPECT_NE(std::string::npos, ran.errors.find(r.says)) << ran.errors;
            EXPECT_EQ(std::string::npos, ran.out.find("tsan: clean")) << ran.out;
        }
    }
}

}  // namespace
